// Transform: local pose, world pose through the parent chain, the hierarchy.
#include <algorithm>
#include <cmath>
#include <deque>

#include "engine/core/engine_impl.h"

namespace eb {

namespace {
std::uint64_t& versionCounter() {
    static std::uint64_t counter = 0;
    return counter;
}

Quat normalizedQuat(Quat q) {
    float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(n > 1e-8f) || !std::isfinite(n)) return Quat::identity();
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

float safeDiv(float a, float b) { return std::fabs(b) > 1e-12f ? a / b : 0.0f; }

std::vector<Transform*>& siblingsOf(Transform& t) {
    if (Transform* p = t.parent()) return const_cast<std::vector<Transform*>&>(p->children());
    return t.gameObject().engine().impl().roots;
}
}  // namespace

void Transform::touch() { version_ = ++versionCounter(); }

std::uint64_t core::transformChanges() { return versionCounter(); }

std::uint64_t Transform::version() const {
    std::uint64_t v = version_;
    for (const Transform* p = parent_; p; p = p->parent_) v = std::max(v, p->version_);
    return v;
}

void Transform::setLocalPosition(Vec3 p) {
    localPosition_ = p;
    touch();
}

void Transform::setLocalRotation(Quat q) {
    localRotation_ = normalizedQuat(q);
    touch();
}

void Transform::setLocalScale(Vec3 s) {
    localScale_ = s;
    touch();
}

Vec3 Transform::transformPoint(Vec3 local) const {
    Vec3 scaled{local.x * localScale_.x, local.y * localScale_.y, local.z * localScale_.z};
    Vec3 inParent = localPosition_ + localRotation_ * scaled;
    return parent_ ? parent_->transformPoint(inParent) : inParent;
}

Vec3 Transform::inverseTransformPoint(Vec3 world) const {
    Vec3 inParent = parent_ ? parent_->inverseTransformPoint(world) : world;
    Vec3 d = localRotation_.inverse() * (inParent - localPosition_);
    return {safeDiv(d.x, localScale_.x), safeDiv(d.y, localScale_.y), safeDiv(d.z, localScale_.z)};
}

Vec3 Transform::position() const { return parent_ ? parent_->transformPoint(localPosition_) : localPosition_; }

void Transform::setPosition(Vec3 p) {
    localPosition_ = parent_ ? parent_->inverseTransformPoint(p) : p;
    touch();
}

Quat Transform::rotation() const { return parent_ ? parent_->rotation() * localRotation_ : localRotation_; }

void Transform::setRotation(Quat q) {
    q = normalizedQuat(q);
    localRotation_ = parent_ ? normalizedQuat(parent_->rotation().inverse() * q) : q;
    touch();
}

Vec3 Transform::lossyScale() const {
    if (!parent_) return localScale_;
    Vec3 p = parent_->lossyScale();
    return {p.x * localScale_.x, p.y * localScale_.y, p.z * localScale_.z};
}

void Transform::rotate(Vec3 eulerDegrees) { setLocalRotation(localRotation_ * Quat::euler(eulerDegrees)); }

void Transform::setParent(Transform* parent, bool worldPositionStays) {
    if (parent == parent_) return;
    for (Transform* t = parent; t; t = t->parent_) {
        if (t == this) {
            log::error("setParent: '" + owner_->name() + "' cannot become a child of its own descendant");
            return;
        }
    }
    if (parent && &parent->gameObject().engine() != &owner_->engine()) {
        log::error("setParent: '" + owner_->name() + "' and its new parent belong to different engines");
        return;
    }
    const Vec3 wp = position();
    const Quat wr = rotation();
    const Vec3 ws = lossyScale();
    const bool wasActive = owner_->activeInHierarchy();

    auto& oldSiblings = siblingsOf(*this);
    oldSiblings.erase(std::remove(oldSiblings.begin(), oldSiblings.end(), this), oldSiblings.end());
    parent_ = parent;
    siblingsOf(*this).push_back(this);

    if (worldPositionStays) {
        setPosition(wp);
        setRotation(wr);
        Vec3 ps = parent_ ? parent_->lossyScale() : Vec3{1, 1, 1};
        localScale_ = {safeDiv(ws.x, ps.x), safeDiv(ws.y, ps.y), safeDiv(ws.z, ps.z)};
    }
    touch();
    if (parent_ && parent_->gameObject().persistent()) owner_->engine().dontDestroyOnLoad(*owner_);
    const bool nowActive = owner_->activeInHierarchy();
    if (wasActive != nowActive) owner_->engine().impl().activationChanged(*owner_, nowActive);
}

Transform* Transform::find(std::string_view nameOrPath) const {
    if (nameOrPath.empty()) return nullptr;
    if (nameOrPath.find('/') != std::string_view::npos) {
        const Transform* at = this;
        std::string_view rest = nameOrPath;
        while (!rest.empty()) {
            auto slash = rest.find('/');
            std::string_view part = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
            if (part.empty()) continue;
            const Transform* next = nullptr;
            for (Transform* c : at->children_)
                if (c->gameObject().name() == part) { next = c; break; }
            if (!next) return nullptr;
            at = next;
        }
        return at == this ? nullptr : const_cast<Transform*>(at);
    }
    // Nearest first: children, then grandchildren, ...
    std::deque<const Transform*> queue(children_.begin(), children_.end());
    while (!queue.empty()) {
        const Transform* t = queue.front();
        queue.pop_front();
        if (t->gameObject().name() == nameOrPath) return const_cast<Transform*>(t);
        queue.insert(queue.end(), t->children_.begin(), t->children_.end());
    }
    return nullptr;
}

int Transform::siblingIndex() const {
    auto& s = siblingsOf(const_cast<Transform&>(*this));
    auto it = std::find(s.begin(), s.end(), this);
    return it == s.end() ? 0 : int(it - s.begin());
}

void Transform::setAsLastSibling() {
    auto& s = siblingsOf(*this);
    auto it = std::find(s.begin(), s.end(), this);
    if (it == s.end()) return;
    std::rotate(it, it + 1, s.end());
    touch();
}

}  // namespace eb
