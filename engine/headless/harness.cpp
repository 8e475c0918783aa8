#include "engine/headless/harness.h"

#include <cmath>
#include <cstdlib>

#include "engine/headless/camera_ray.h"

namespace eb::headless {

namespace {
std::string makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "eb-harness-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary data folder");
    return pattern;
}
}  // namespace

Harness::Harness(HarnessOptions options) : options_(std::move(options)) {
    if (!(options_.fps > 0) || !std::isfinite(options_.fps)) options_.fps = 60;
    if (options_.dataDir.empty()) {
        dataDir_ = makeTempDir();
        ownsDataDir_ = true;
    } else {
        dataDir_ = options_.dataDir;
    }
    EngineOptions eo;
    eo.headless = true;
    eo.width = options_.width;
    eo.height = options_.height;
    eo.dataDir = dataDir_;
    eo.fixedDeltaTime = options_.fixedDeltaTime;
    eo.maxCatchUpSteps = options_.maxCatchUpSteps;
    engine_ = std::make_unique<Engine>(eo);
#ifdef EB_HAS_PHYSICS
    if (options_.physics) engine_->addSystem(makePhysicsSystem());
#endif
#ifdef EB_HAS_UI
    if (options_.ui) engine_->addSystem(makeUISystem(eo));
#endif
    installCameraRay(*engine_);
    pointer_ = {float(options_.width) / 2, float(options_.height) / 2};
}

Harness::~Harness() {
    engine_.reset();
    if (ownsDataDir_) {
        std::error_code ec;
        std::filesystem::remove_all(dataDir_, ec);
    }
}

void Harness::registerScene(const std::string& name, SceneManager::Builder builder) {
    core::registerScene(*engine_, name, std::move(builder));
}

bool Harness::loadScene(const std::string& name) { return core::loadSceneNow(*engine_, name); }

void Harness::step(int frames) {
    const float dt = frameDelta();
    for (int i = 0; i < frames; ++i) engine_->runFrame(dt);
}

void Harness::stepSeconds(float seconds) {
    if (!(seconds > 0)) return;
    step(int(std::ceil(double(seconds) * double(options_.fps) - 1e-6)));
}

bool Harness::stepUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
        step(1);
        if (done()) return true;
    }
    return false;
}

void Harness::pressScreen(Vec2 screen) {
    pointer_ = screen;
    input::pointerDown(*engine_, screen);
    step(1);
}

void Harness::dragScreen(Vec2 screen, int frames) {
    if (frames < 1) frames = 1;
    const Vec2 from = pointer_;
    for (int i = 1; i <= frames; ++i) {
        Vec2 p = from + (screen - from) * (float(i) / float(frames));
        input::pointerMove(*engine_, p);
        step(1);
    }
    pointer_ = screen;
}

void Harness::releaseScreen(Vec2 screen) {
    if (screen.x != pointer_.x || screen.y != pointer_.y) input::pointerMove(*engine_, screen);
    pointer_ = screen;
    input::pointerUp(*engine_, screen);
    step(1);
}

void Harness::tapScreen(Vec2 screen) {
    pressScreen(screen);
    releaseScreen(screen);
}

Vec2 Harness::toScreen(Vec3 world) const { return worldToScreen(world); }

Vec3 Harness::toWorld(Vec2 screen, float worldZ) const { return screenToWorld(screen, worldZ); }

void Harness::back() {
    input::backKey(*engine_);
    step(1);
}

void Harness::type(const std::string& utf8) {
    input::textInput(*engine_, utf8);
    step(1);
}

void Harness::key(input::Key k, bool shift) {
    input::key(*engine_, k, shift);
    step(1);
}

GameObject* Harness::find(std::string_view name, bool includeInactive) const {
    return engine_->find(name, includeInactive);
}

GameObject& Harness::get(std::string_view name, bool includeInactive) const {
    GameObject* o = find(name, includeInactive);
    if (!o) throw std::runtime_error("no object named '" + std::string(name) + "'");
    return *o;
}

void Harness::setAppSetting(const std::string& key, const std::string& value) {
    core::setApplicationSetting(*engine_, key, value);
}

}  // namespace eb::headless
