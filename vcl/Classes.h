// The component core: ownership, names, the loading state and the class
// registry that form descriptions create their objects through.
#pragma once

#include "SysUtils.h"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

namespace Vcl {

// The root of every class of the library: what an event's sender is.
class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
};

// An event with its sender, as the form description binds it.
using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TComponentStateFlag { csLoading = 0x1, csDestroying = 0x2 };

// Base of every component. An owner destroys what it owns, last created
// first; a component removes itself from its owner when destroyed first.
// Published properties are Q_PROPERTY declarations, found by the form
// reader through Qt's meta-object system.
class TComponent : public QObject, public TObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ QName WRITE SetQName)
    // Where the designer shows a component that has no window; controls
    // declare Left and Top of their own.
    Q_PROPERTY(int Left READ DesignLeft WRITE SetDesignLeft)
    Q_PROPERTY(int Top READ DesignTop WRITE SetDesignTop)

public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value);

    // The owned component with that name (case-insensitive), or nullptr.
    TComponent* FindComponent(const std::string& AName) const;
    int ComponentCount() const { return int(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(size_t(Index)); }

    int DesignLeft() const { return FDesignLeft; }
    void SetDesignLeft(int Value) { FDesignLeft = Value; }
    int DesignTop() const { return FDesignTop; }
    void SetDesignTop(int Value) { FDesignTop = Value; }

    int ComponentState() const { return FComponentState; }
    bool IsLoading() const { return FComponentState & csLoading; }

    // Form reading sets csLoading on every new object and clears it, then
    // calls Loaded, once all objects and their references are in place.
    void BeginLoading() { FComponentState |= csLoading; }
    void EndLoading() { FComponentState &= ~csLoading; }
    virtual void Loaded() {}

    // Called on every component that holds a reference to AComponent
    // just before AComponent is destroyed.
    virtual void Notification(TComponent* AComponent) { (void)AComponent; }

protected:
    // Derived destructors that need to know call this first. It marks the
    // owned components too: they go next, and hold off their events meanwhile.
    void MarkDestroying();

private:
    QString QName() const { return QString::fromStdString(FName); }
    void SetQName(const QString& Value) { SetName(Value.toStdString()); }
    void RemoveOwned(TComponent* AComponent);

    TComponent* FOwner;
    std::string FName;
    int FComponentState = 0;
    int FDesignLeft = 0;
    int FDesignTop = 0;
    std::vector<TComponent*> FComponents;
};

// A class's name without its namespace, as form descriptions name classes.
std::string ShortClassName(const QMetaObject* Class);

// Looks component classes up by name; the form reader asks it after the
// root form's own published field classes. Every component class declares
// its constructor Q_INVOKABLE, so the meta-object can create it.
class TClassRegistry {
public:
    static void Register(const QMetaObject* Class);
    // The class of that name, or nullptr.
    static const QMetaObject* Find(const std::string& ClassName);
    // A new instance of Class owned by AOwner; raises when Class cannot be created.
    static TComponent* Create(const QMetaObject* Class, TComponent* AOwner);
};

// Registers T with the class registry at start-up.
#define VCL_REGISTER_CLASS(T)                                                                                          \
    static const bool T##Registered = (::Vcl::TClassRegistry::Register(&T::staticMetaObject), true)

// A collection property (a dataset's aggregates or parameters). Form
// descriptions write an empty one as <>.
class TCollection : public QObject {
    Q_OBJECT

public:
    TCollection() = default;
    int Count() const { return 0; }
};

} // namespace Vcl

Q_DECLARE_METATYPE(Vcl::TNotifyEvent)
