// GameObject and Component: activation, components, enabling.
#include <algorithm>

#include "engine/core/engine_impl.h"

namespace eb {

GameObject::GameObject(Engine& engine, std::string name) : engine_(&engine), name_(std::move(name)), transform_(*this) {}

GameObject::~GameObject() = default;

bool GameObject::activeInHierarchy() const {
    for (const GameObject* o = this; o; o = o->transform_.parent_ ? &o->transform_.parent_->gameObject() : nullptr)
        if (!o->active_) return false;
    return true;
}

void GameObject::setActive(bool active) {
    if (active_ == active) return;
    const bool was = activeInHierarchy();
    active_ = active;
    const bool now = activeInHierarchy();
    if (was != now) engine_->impl().activationChanged(*this, now);
}

void GameObject::attach(std::unique_ptr<Component> c) {
    Engine::Impl& im = engine_->impl();
    Component& ref = *c;
    ref.gameObject_ = this;
    components_.push_back(std::move(c));
    auto* b = dynamic_cast<Behaviour*>(&ref);
    if (b) {
        im.behaviours.push_back(b);
        ++im.behavioursVersion;
    }
    im.notifyAdded(ref);
    if (b && activeInHierarchy()) {
        if (im.buildDepth > 0) im.pendingAwake.push_back(b);
        else im.awake(*b);
    }
}

void GameObject::removeComponent(Component& c) {
    auto it = std::find_if(components_.begin(), components_.end(), [&](auto& p) { return p.get() == &c; });
    if (it == components_.end()) {
        log::warn("removeComponent: the component is not on '" + name_ + "'");
        return;
    }
    auto& pending = engine_->impl().pendingRemove;
    if (std::find(pending.begin(), pending.end(), &c) == pending.end()) pending.push_back(&c);
}

// ------------------------------------------------------------ Component

Transform& Component::transform() const { return gameObject_->transform(); }

Engine& Component::engine() const { return gameObject_->engine(); }

bool Component::isActiveAndEnabled() const { return enabled_ && gameObject_ && gameObject_->activeInHierarchy(); }

void Component::setEnabled(bool e) {
    if (enabled_ == e) return;
    enabled_ = e;
    if (gameObject_) gameObject_->engine().impl().enabledChanged(*this);
}

}  // namespace eb
