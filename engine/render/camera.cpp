// Camera: the main camera and its screen/world mapping (orthographic, looking
// along the camera's forward axis, +z for the table camera). GL-free, so
// headless runs map pointers the same way.
#include <cmath>

#include "engine/core/engine_internal.h"
#include "platform/engine.h"

namespace eb {

namespace {
struct Frame {
    Vec3 position, right, up, forward;
    float halfW, halfH;
    float width, height;
};
Frame frameOf(const Camera& c) {
    Frame f;
    const Transform& t = c.transform();
    Quat q = t.rotation();
    f.position = t.position();
    f.right = q * Vec3{1, 0, 0};
    f.up = q * Vec3{0, 1, 0};
    f.forward = q * Vec3{0, 0, 1};
    f.width = float(Screen::width() > 0 ? Screen::width() : 1);
    f.height = float(Screen::height() > 0 ? Screen::height() : 1);
    f.halfH = c.orthographicSize > 1e-6f ? c.orthographicSize : 1e-6f;
    f.halfW = f.halfH * f.width / f.height;
    return f;
}
}  // namespace

Camera* Camera::main() {
    if (!Engine::hasCurrent()) return nullptr;
    Camera* any = nullptr;
    for (GameObject* o : Engine::current().allObjects()) {
        if (o->destroyed() || !o->activeInHierarchy()) continue;
        for (const auto& comp : o->components()) {
            auto* cam = dynamic_cast<Camera*>(comp.get());
            if (!cam || !cam->enabled()) continue;
            if (o->compareTag("MainCamera")) return cam;
            if (!any) any = cam;
        }
    }
    return any;
}

float Camera::aspect() const {
    int w = Screen::width(), h = Screen::height();
    return h > 0 ? float(w > 0 ? w : 1) / float(h) : 1.0f;
}

Vec3 Camera::screenToWorldPoint(Vec2 screen, float worldZ) const {
    Frame f = frameOf(*this);
    float ox = (screen.x / f.width * 2 - 1) * f.halfW;
    float oy = (screen.y / f.height * 2 - 1) * f.halfH;
    Vec3 p = f.position + f.right * ox + f.up * oy;
    // Slide along the view axis to the requested depth.
    if (std::fabs(f.forward.z) > 1e-6f) p += f.forward * ((worldZ - p.z) / f.forward.z);
    else p.z = worldZ;
    return p;
}

Vec2 Camera::worldToScreenPoint(Vec3 world) const {
    Frame f = frameOf(*this);
    Vec3 d = world - f.position;
    float ox = Vec3::dot(d, f.right), oy = Vec3::dot(d, f.up);
    return {(ox / f.halfW + 1) * 0.5f * f.width, (oy / f.halfH + 1) * 0.5f * f.height};
}

}  // namespace eb
