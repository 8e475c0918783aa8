#include "tools/poolsim/poolsim_recorder.h"

#include "game/match/cue/cue_controller.h"
#include "game/match/table/ball_tags.h"
#include "game/match/table/lock_z_position.h"

namespace eb::poolsim {

double Recorder::now() const { return double(done_) * double(Time::fixedDeltaTime()); }

void Recorder::takeBalls() {
    for (std::size_t i = 0; i < balls.size(); ++i) {
        bodies_[i] = balls[i] ? balls[i]->getComponent<Rigidbody>() : nullptr;
        locks_[i] = balls[i] ? balls[i]->getComponent<game::LockZPosition>() : nullptr;
    }
}

bool Recorder::inPlay(int ball) const {
    GameObject* o = balls[std::size_t(ball)];
    if (!o || !o->activeInHierarchy() || pots_[std::size_t(ball)]) return false;
    auto* lock = locks_[std::size_t(ball)];
    return !lock || lock->ballActive;
}

bool Recorder::allAtRest() const {
    for (int i = 0; i < 16; ++i) {
        if (!inPlay(i)) continue;
        auto* body = bodies_[std::size_t(i)];
        if (!body || body->isSleeping()) continue;
        if (body->velocity().sqrLength() >= 1e-10f || body->angularVelocity().sqrLength() >= 1e-10f) return false;
    }
    return true;
}

void Recorder::sample() {
    Sample s;
    s.t = now();
    for (int i = 0; i < 16; ++i) {
        if (!inPlay(i)) continue;
        GameObject* o = balls[std::size_t(i)];
        auto* body = bodies_[std::size_t(i)];
        Vec3 p = o->transform().position();
        Vec3 v = body ? body->velocity() : Vec3{};
        s.balls.push_back({i, {p.x, p.y}, {v.x, v.y}, body ? body->angularVelocity() : Vec3{}});
    }
    result->samples.push_back(std::move(s));
}

void Recorder::FixedUpdate() {
    if (finished_ || !result) return;
    if (!started_) {
        if (start == Start::AtStrike && !(cue && cue->dataSent)) return;
        started_ = true;
    }
    // done_ steps have run since the start; the state is the one after them.
    if (firstContactStep_ >= 0 && done_ == firstContactStep_ && result->firstContact) {
        auto velocityOf = [&](int ball) {
            GameObject* o = balls[std::size_t(ball)];
            auto* body = o ? o->getComponent<Rigidbody>() : nullptr;
            Vec3 v = body ? body->velocity() : Vec3{};
            return Vec2{v.x, v.y};
        };
        result->firstContact->cueBallVelocity = velocityOf(0);
        result->firstContact->ballVelocity = velocityOf(result->firstContact->ball);
    }
    if (sampleEvery > 0 && done_ % sampleEvery == 0) sample();
    if ((done_ > 0 || restAtStart) && allAtRest()) {
        finished_ = true;
        result->rest = true;
        return;
    }
    if (done_ >= maxSteps) {
        finished_ = true;
        result->rest = false;
        return;
    }
    if (balls[0]) cueBallAtStepStart_ = balls[0]->transform().position();
    ++done_;   // the step that follows; its contacts carry its end time
}

void Recorder::onCollision(int ball, const Collision& c) {
    // A potted ball sinking through the pocket is out of play: its knocks are not events.
    if (!started_ || finished_ || !c.gameObject || pots_[std::size_t(ball)]) return;
    const std::string& tag = c.gameObject->tag();
    if (tag == game::kBumperTag) {
        result->events.push_back({now(), Event::Type::Cushion, ball, 0});
        return;
    }
    std::optional<int> other = tag == game::kWhiteBallTag ? std::optional<int>(0) : game::objectBallNumber(tag);
    if (!other || *other == ball || pots_[std::size_t(*other)]) return;
    int a = std::min(ball, *other), b = std::max(ball, *other);
    if (!contacts_.insert({done_, {a, b}}).second) return;   // the other ball reported it already
    result->events.push_back({now(), Event::Type::Ball, a, b});
    if (a == 0 && !result->firstContact && balls[0]) {
        // The step detects its contacts where the balls stood when it began.
        Vec3 p = cueBallAtStepStart_;
        result->firstContact = Result::FirstContact{{p.x, p.y}, b, {}, {}};
        firstContactStep_ = done_ + 1;
    }
}

void Recorder::onTrigger(int ball, Collider& other) {
    if (!started_ || finished_ || pots_[std::size_t(ball)]) return;
    std::optional<int> pocket = game::pocketNumberFromTag(other.gameObject().tag());
    if (!pocket || !game::isPotTag(other.gameObject().tag())) return;
    pots_[std::size_t(ball)] = *pocket;
    Vec3 p = balls[std::size_t(ball)] ? balls[std::size_t(ball)]->transform().position() : Vec3{};
    pottedAt_[std::size_t(ball)] = {p.x, p.y};
    result->events.push_back({now(), Event::Type::Pot, ball, *pocket});
}

}  // namespace eb::poolsim
