/*
 * Implements component ownership, unique names and the class registry. A component joins its
 * owner's list when constructed; destroying it marks its whole owned tree as destroying, deletes
 * the owned components last-created first, then leaves its own owner, which notifies the
 * components still in that owner's list. The registry maps short class names to meta-objects, and
 * Create builds instances through the owner-taking constructor.
 */
#include "Classes.h"

#include <QMetaMethod>

#include <algorithm>
#include <map>

namespace Vcl {

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner)
{
    if (FOwner)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent()
{
    MarkDestroying();
    // Owned components are popped one at a time rather than walked, since each deletion runs
    // arbitrary destructors.
    while (!FComponents.empty()) {
        TComponent* last = FComponents.back();
        FComponents.pop_back();
        // Detached before deletion so its destructor skips RemoveOwned on an owner that already
        // popped it.
        last->FOwner = nullptr;
        delete last;
    }
    if (FOwner)
        FOwner->RemoveOwned(this);
}

void TComponent::MarkDestroying()
{
    // Already marked means the subtree is marked too, so a derived destructor's earlier call makes
    // the base one return at once.
    if (FComponentState & csDestroying)
        return;
    FComponentState |= csDestroying;
    for (TComponent* c : FComponents)
        c->MarkDestroying();
}

void TComponent::RemoveOwned(TComponent* AComponent)
{
    std::erase(FComponents, AComponent);
    for (TComponent* c : FComponents)
        c->Notification(AComponent);
}

void TComponent::SetName(const std::string& Value)
{
    // Empty names skip the check, so any number of components may be unnamed.
    if (!Value.empty() && FOwner) {
        const TComponent* other = FOwner->FindComponent(Value);
        // Excluding this lets a component be renamed to its own name in other letter case.
        if (other && other != this)
            throw EComponentError("A component named " + Value + " already exists");
    }
    FName = Value;
    setObjectName(QString::fromStdString(Value));
}

TComponent* TComponent::FindComponent(const std::string& AName) const
{
    if (AName.empty())
        return nullptr;
    for (TComponent* c : FComponents)
        if (SameText(c->FName, AName))
            return c;
    return nullptr;
}

namespace {
std::map<std::string, const QMetaObject*>& Registry()
{
    static std::map<std::string, const QMetaObject*> registry;
    return registry;
}
} // namespace

std::string ShortClassName(const QMetaObject* Class)
{
    const std::string name = Class->className();
    const auto colon = name.rfind("::");
    // For example, "Vcl::TButton" gives "TButton", and "A::B::C" gives "C".
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

void TClassRegistry::Register(const QMetaObject* Class)
{
    // A later class with the same short name replaces the earlier one.
    Registry()[ShortClassName(Class)] = Class;
}

const QMetaObject* TClassRegistry::Find(const std::string& ClassName)
{
    const auto it = Registry().find(ClassName);
    return it == Registry().end() ? nullptr : it->second;
}

TComponent* TClassRegistry::Create(const QMetaObject* Class, TComponent* AOwner)
{
    // The constructor that takes the owner, however its declaration spells
    // the type (a class outside this namespace writes Vcl::TComponent*).
    QObject* object = nullptr;
    for (int i = 0; i < Class->constructorCount(); ++i) {
        const QMetaMethod constructor = Class->constructor(i);
        if (constructor.parameterCount() == 1 &&
            constructor.parameterMetaType(0) == QMetaType::fromType<TComponent*>()) {
            // Slot 0 receives the new object's pointer; slot 1 points to the owner argument.
            void* arguments[] = {&object, &AOwner};
            Class->static_metacall(QMetaObject::CreateInstance, i, arguments);
            break;
        }
    }
    auto* component = qobject_cast<TComponent*>(object);
    if (!component) {
        delete object;
        throw EComponentError(std::string("Class ") + Class->className() + " cannot be created");
    }
    return component;
}

} // namespace Vcl
