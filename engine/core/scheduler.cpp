#include "engine/core/scheduler.h"

#include <algorithm>
#include <exception>
#include <string>

namespace eb::core {

namespace {
// Time comparisons allow for the rounding of summed frame deltas.
constexpr double kTimeSlack = 1e-6;

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}
}  // namespace

Scheduler::~Scheduler() { clear(); }

// ------------------------------------------------------------ delayed calls

void Scheduler::invoke(Behaviour& owner, const std::string& name, double at, double repeat, std::function<void()> call) {
    if (!call) {
        log::warn("invoke('" + name + "') without a function is ignored");
        return;
    }
    invokes_.push_back(Invoke{nextSeq_++, &owner, name, at, repeat, 0, std::move(call)});
}

void Scheduler::cancelInvoke(const Behaviour& owner, const std::string& name) {
    std::erase_if(invokes_, [&](const Invoke& i) { return i.owner == &owner && i.name == name; });
}

void Scheduler::cancelInvokes(const Behaviour& owner) {
    std::erase_if(invokes_, [&](const Invoke& i) { return i.owner == &owner; });
}

bool Scheduler::isInvoking(const Behaviour& owner, const std::string& name) const {
    return std::any_of(invokes_.begin(), invokes_.end(),
                       [&](const Invoke& i) { return i.owner == &owner && i.name == name; });
}

void Scheduler::runDueInvokes(const Clock& clock) {
    struct Due { double at; std::uint64_t seq; };
    std::vector<Due> due;
    for (const Invoke& i : invokes_)
        if (i.at <= clock.time + kTimeSlack && i.lastFrame != clock.frame) due.push_back({i.at, i.seq});
    if (due.empty()) return;
    std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.at != b.at ? a.at < b.at : a.seq < b.seq; });
    for (const Due& d : due) {
        auto it = std::find_if(invokes_.begin(), invokes_.end(), [&](const Invoke& i) { return i.seq == d.seq; });
        if (it == invokes_.end()) continue;  // cancelled by an earlier call
        Behaviour* owner = it->owner;
        std::string what = "invoke('" + it->name + "')";
        std::function<void()> call;
        if (it->repeat > 0) {
            call = it->call;
            it->at += it->repeat;
            it->lastFrame = clock.frame;
        } else {
            call = std::move(it->call);
            invokes_.erase(it);
        }
        run_(*owner, what.c_str(), call);
    }
}

// ------------------------------------------------------------ coroutines

RoutineId Scheduler::start(Behaviour& owner, Routine routine, const Clock& clock) {
    if (!routine) {
        log::warn("startCoroutine with an empty routine is ignored");
        return 0;
    }
    auto e = std::make_unique<Entry>();
    e->id = nextId_++;
    e->owner = &owner;
    e->root = routine.release();
    Entry& ref = *e;
    index_[ref.id] = &ref;
    entries_.push_back(std::move(e));
    drive(ref, clock);  // runs to its first wait, as a call would
    compact();
    return ref.id;
}

void Scheduler::kill(Entry& e) {
    if (e.dead && !e.root) return;
    e.dead = true;
    index_.erase(e.id);
    if (e.running) return;  // drive() destroys the frames once the running one has suspended
    Routine::destroyChain(e.root);
    e.root = {};
}

void Scheduler::stop(RoutineId id) {
    auto it = index_.find(id);
    if (it != index_.end()) kill(*it->second);
}

void Scheduler::stopAll(const Behaviour& owner) {
    for (auto& e : entries_)
        if (e->owner == &owner && !e->dead) kill(*e);
}

bool Scheduler::isRunning(RoutineId id) const { return index_.count(id) != 0; }

void Scheduler::forget(const Behaviour& owner) {
    cancelInvokes(owner);
    stopAll(owner);
}

void Scheduler::clear() {
    invokes_.clear();
    for (auto& e : entries_)
        if (e->root && !e->running) Routine::destroyChain(e->root), e->root = {};
    entries_.clear();
    index_.clear();
}

void Scheduler::compact() {
    if (resuming_ > 0) return;
    std::erase_if(entries_, [](const std::unique_ptr<Entry>& e) { return e->dead && !e->running; });
}

void Scheduler::drive(Entry& e, const Clock& clock) {
    ++resuming_;
    e.running = true;
    for (;;) {
        // The innermost awaited routine is the one to resume.
        Routine::Handle parent{};
        Routine::Handle h = e.root;
        while (h.promise().wait == Routine::Wait::Child && h.promise().child) {
            parent = h;
            h = h.promise().child;
        }
        run_(*e.owner, "coroutine", [&] { h.resume(); });
        if (e.dead) break;
        auto& p = h.promise();
        if (p.error) {
            log::error("coroutine of '" + e.owner->gameObject().name() + "' threw: " + describe(p.error) +
                       "; the coroutine is stopped");
            e.dead = true;
            index_.erase(e.id);
            break;
        }
        if (h.done()) {
            if (!parent) {
                e.dead = true;
                index_.erase(e.id);
                break;
            }
            parent.promise().child = {};
            parent.promise().wait = Routine::Wait::None;
            h.destroy();
            continue;  // the awaiting routine goes on at once
        }
        e.stampFrame = clock.frame;
        e.stampFixed = clock.fixedStep;
        if (p.wait == Routine::Wait::Child) continue;  // start the awaited routine now
        if (p.wait == Routine::Wait::Seconds) p.resumeAt = clock.time + double(p.seconds);
        if (p.wait == Routine::Wait::RealSeconds) p.resumeAt = clock.unscaledTime + double(p.seconds);
        break;
    }
    e.running = false;
    if (e.dead && e.root) {
        Routine::destroyChain(e.root);
        e.root = {};
    }
    --resuming_;
}

bool Scheduler::ready(Entry& e, const Clock& clock) {
    Routine::Handle h = e.root;
    while (h.promise().wait == Routine::Wait::Child && h.promise().child) h = h.promise().child;
    auto& p = h.promise();
    switch (p.wait) {
        case Routine::Wait::FixedStep: return false;
        case Routine::Wait::Seconds: return clock.frame > e.stampFrame && clock.time + kTimeSlack >= p.resumeAt;
        case Routine::Wait::RealSeconds:
            return clock.frame > e.stampFrame && clock.unscaledTime + kTimeSlack >= p.resumeAt;
        case Routine::Wait::Until: {
            if (clock.frame <= e.stampFrame) return false;
            bool ok = false;
            bool threw = true;
            e.running = true;  // the condition may stop its own coroutine
            run_(*e.owner, "waitUntil condition", [&] {
                ok = p.condition && p.condition();
                threw = false;
            });
            e.running = false;
            if (threw) kill(e);  // already logged by the runner
            if (e.dead) {
                if (e.root) Routine::destroyChain(e.root), e.root = {};
                return false;
            }
            return ok;
        }
        default: return clock.frame > e.stampFrame;
    }
}

void Scheduler::resumeFrame(const Clock& clock) {
    ++resuming_;
    const std::size_t n = entries_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Entry& e = *entries_[i];
        if (e.dead || e.running) continue;
        if (ready(e, clock) && !e.dead) drive(e, clock);
    }
    --resuming_;
    compact();
}

void Scheduler::resumeFixed(const Clock& clock) {
    ++resuming_;
    const std::size_t n = entries_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Entry& e = *entries_[i];
        if (e.dead || e.running) continue;
        Routine::Handle h = e.root;
        while (h.promise().wait == Routine::Wait::Child && h.promise().child) h = h.promise().child;
        if (h.promise().wait == Routine::Wait::FixedStep && clock.fixedStep > e.stampFixed) drive(e, clock);
    }
    --resuming_;
    compact();
}

}  // namespace eb::core
