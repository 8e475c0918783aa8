// Guarded calls of behaviour hooks for the engine's systems, and the
// behaviour-side API of delayed calls and coroutines.
#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "engine/core/engine_impl.h"

namespace eb {

namespace core {

std::string describe(const Component& c) {
    int status = 0;
    const char* raw = typeid(c).name();
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    std::string type = (status == 0 && name) ? name.get() : raw;
    if (type.rfind("eb::", 0) == 0) type = type.substr(4);
    return type + " on '" + c.gameObject().name() + "'";
}

bool safeCall(const char* what, const Component* component, const std::function<void()>& f) {
    auto where = [&] { return component ? " of " + describe(*component) : std::string(); };
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        log::error(std::string(what) + where() + " threw: " + e.what());
    } catch (...) {
        log::error(std::string(what) + where() + " threw an unknown exception");
    }
    return false;
}

namespace {
// Awoken behaviours of an active, living object; `enabledOnly` also skips disabled ones.
void each(GameObject& target, const char* what, bool enabledOnly, const std::function<void(Behaviour&)>& f) {
    if (target.destroyed() || !target.activeInHierarchy()) return;
    Engine::Impl& im = target.engine().impl();
    const auto& comps = target.components();
    const std::size_t n = comps.size();
    for (std::size_t i = 0; i < n && i < comps.size(); ++i) {
        auto* b = dynamic_cast<Behaviour*>(comps[i].get());
        if (!b || (enabledOnly && !b->enabled())) continue;
        im.callHook(*b, what, [&] { f(*b); });
    }
}
}  // namespace

void sendCollisionEnter(GameObject& target, const Collision& collision) {
    each(target, "OnCollisionEnter", false, [&](Behaviour& b) { b.OnCollisionEnter(collision); });
}

void sendTriggerEnter(GameObject& target, Collider& other) {
    each(target, "OnTriggerEnter", false, [&](Behaviour& b) { b.OnTriggerEnter(other); });
}

void sendTriggerExit(GameObject& target, Collider& other) {
    each(target, "OnTriggerExit", false, [&](Behaviour& b) { b.OnTriggerExit(other); });
}

void sendToBehaviours(GameObject& target, const char* what, const std::function<void(Behaviour&)>& f) {
    each(target, what, true, f);
}

Behaviour* currentBehaviour() {
    Engine::Impl* im = currentImpl();
    return im ? im->current : nullptr;
}

}  // namespace core

// ------------------------------------------------------------ Behaviour

namespace {
double sanitizeDelay(float s) { return (std::isfinite(s) && s > 0) ? double(s) : 0.0; }
}  // namespace

void Behaviour::invoke(const std::string& name, float delaySeconds, std::function<void()> call) {
    Engine::Impl& im = engine().impl();
    im.scheduler.invoke(*this, name, im.clock.time + sanitizeDelay(delaySeconds), 0, std::move(call));
}

void Behaviour::invokeRepeating(const std::string& name, float delaySeconds, float repeatSeconds,
                                std::function<void()> call) {
    Engine::Impl& im = engine().impl();
    double repeat = sanitizeDelay(repeatSeconds);
    if (repeat <= 0) {
        log::warn("invokeRepeating('" + name + "') needs a positive repeat time; it runs once");
    }
    im.scheduler.invoke(*this, name, im.clock.time + sanitizeDelay(delaySeconds), repeat, std::move(call));
}

void Behaviour::cancelInvoke(const std::string& name) { engine().impl().scheduler.cancelInvoke(*this, name); }

void Behaviour::cancelInvoke() { engine().impl().scheduler.cancelInvokes(*this); }

bool Behaviour::isInvoking(const std::string& name) const {
    return engine().impl().scheduler.isInvoking(*this, name);
}

RoutineId Behaviour::startCoroutine(Routine routine) {
    Engine::Impl& im = engine().impl();
    if (gameObject().destroyed() || !gameObject().activeInHierarchy()) {
        log::warn("startCoroutine on '" + gameObject().name() + "': the object is inactive or destroyed; not started");
        return 0;
    }
    return im.scheduler.start(*this, std::move(routine), im.clock);
}

void Behaviour::stopCoroutine(RoutineId id) { engine().impl().scheduler.stop(id); }

void Behaviour::stopAllCoroutines() { engine().impl().scheduler.stopAll(*this); }

bool Behaviour::isRunning(RoutineId id) const { return engine().impl().scheduler.isRunning(id); }

}  // namespace eb
