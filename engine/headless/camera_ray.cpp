#include "engine/headless/camera_ray.h"

#include "engine/core/engine_internal.h"

namespace eb::headless {

#ifdef EB_HAS_RENDER
void installCameraRay(Engine& engine) {
    core::setScreenRay(engine, [](Vec2 screen) -> std::optional<core::ScreenRay> {
        const Camera* cam = Camera::main();
        if (!cam) return std::nullopt;
        float camZ = cam->transform().position().z;
        Vec3 nearPoint = cam->screenToWorldPoint(screen, camZ);
        Vec3 farPoint = cam->screenToWorldPoint(screen, camZ + 1.0f);
        Vec3 dir = (farPoint - nearPoint).normalized();
        if (dir.sqrLength() == 0) dir = cam->transform().forward();
        return core::ScreenRay{nearPoint, dir, cam->screenToWorldPoint(screen, 0)};
    });
}

Vec2 worldToScreen(Vec3 world) {
    const Camera* cam = Camera::main();
    return cam ? cam->worldToScreenPoint(world) : Vec2{world.x, world.y};
}

Vec3 screenToWorld(Vec2 screen, float worldZ) {
    const Camera* cam = Camera::main();
    return cam ? cam->screenToWorldPoint(screen, worldZ) : Vec3{screen.x, screen.y, worldZ};
}
#else
void installCameraRay(Engine& engine) {
    core::setScreenRay(engine, [](Vec2 screen) -> std::optional<core::ScreenRay> {
        return core::ScreenRay{{screen.x, screen.y, -1000.0f}, {0, 0, 1}, {screen.x, screen.y, 0}};
    });
}
Vec2 worldToScreen(Vec3 world) { return {world.x, world.y}; }
Vec3 screenToWorld(Vec2 screen, float worldZ) { return {screen.x, screen.y, worldZ}; }
#endif

}  // namespace eb::headless
