#include "Classes.h"

#include <algorithm>
#include <map>

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner)
{
    if (FOwner)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent()
{
    MarkDestroying();
    while (!FComponents.empty()) {
        TComponent* last = FComponents.back();
        FComponents.pop_back();
        last->FOwner = nullptr;
        delete last;
    }
    if (FOwner)
        FOwner->RemoveOwned(this);
}

void TComponent::MarkDestroying()
{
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
    if (!Value.empty() && FOwner) {
        const TComponent* other = FOwner->FindComponent(Value);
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

void TClassRegistry::Register(const QMetaObject* Class)
{
    Registry()[Class->className()] = Class;
}

const QMetaObject* TClassRegistry::Find(const std::string& ClassName)
{
    const auto it = Registry().find(ClassName);
    return it == Registry().end() ? nullptr : it->second;
}

TComponent* TClassRegistry::Create(const QMetaObject* Class, TComponent* AOwner)
{
    QObject* object = Class->newInstance(Q_ARG(TComponent*, AOwner));
    auto* component = qobject_cast<TComponent*>(object);
    if (!component) {
        delete object;
        throw EComponentError(std::string("Class ") + Class->className() + " cannot be created");
    }
    return component;
}
