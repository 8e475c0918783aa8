#pragma once
// Test harness: an engine without window, GPU or sound device, stepped at a
// fixed frame rate, with pointer and key injection and look-ups.
//
//   eb::headless::Harness h;                 // physics and UI systems when linked
//   h.registerScene("Table", buildTable);
//   h.loadScene("Table");                    // builds at once
//   h.step(60);                              // one second at 60 fps
//   h.pressAt({0, 0}); h.dragTo({1, 0}, 10); h.releaseAt({1, 0});
//   auto* ball = h.component<Rigidbody>("Ball1");
//
// Every injection helper steps the frames it needs, so the hooks have run when
// it returns. The same inputs give the same results: the frame delta is fixed.
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/core/engine_internal.h"
#include "engine/headless/log_capture.h"
#include "engine/input/input_state.h"
#include "platform/engine.h"

namespace eb::headless {

struct HarnessOptions {
    float fps = 60;
    int width = 1280, height = 720;
    std::string dataDir;           // empty: a fresh temporary folder, removed afterwards
    bool physics = true;           // add the physics system when eb_engine_physics is linked
    bool ui = true;                // add the UI system when eb_engine_ui is linked
    float fixedDeltaTime = 1.0f / 240.0f;
    int maxCatchUpSteps = 8;
};

class Harness {
public:
    explicit Harness(HarnessOptions options = {});
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    Engine& engine() { return *engine_; }
    LogCapture& logs() { return logs_; }
    const std::string& dataDir() const { return dataDir_; }
    float frameDelta() const { return 1.0f / options_.fps; }

    // ---- scenes
    void registerScene(const std::string& name, SceneManager::Builder builder);
    bool loadScene(const std::string& name);   // builds now; false (and logged) when unknown

    // ---- time
    void step(int frames = 1);
    void stepSeconds(float seconds);           // whole frames covering the span
    // Steps until the predicate holds (checked after each frame); false after maxFrames.
    bool stepUntil(const std::function<bool()>& done, int maxFrames = 600);

    // ---- pointer, in screen pixels (origin bottom-left) ...
    void pressScreen(Vec2 screen);
    void dragScreen(Vec2 screen, int frames = 1);   // moves there in `frames` even steps
    void releaseScreen(Vec2 screen);
    void tapScreen(Vec2 screen);
    // ... or at world points on the table plane, through the main camera.
    void pressAt(Vec3 world) { pressScreen(toScreen(world)); }
    void dragTo(Vec3 world, int frames = 1) { dragScreen(toScreen(world), frames); }
    void releaseAt(Vec3 world) { releaseScreen(toScreen(world)); }
    void tapAt(Vec3 world) { tapScreen(toScreen(world)); }
    Vec2 toScreen(Vec3 world) const;
    Vec3 toWorld(Vec2 screen, float worldZ = 0) const;
    Vec2 pointer() const { return pointer_; }

    // ---- keys
    void back();                                 // the back key, then one frame
    void type(const std::string& utf8);          // text input, then one frame
    void key(input::Key k, bool shift = false);  // an editing key, then one frame

    // ---- look-ups
    GameObject* find(std::string_view name, bool includeInactive = false) const;
    // Like find, but a missing object throws std::runtime_error naming it.
    GameObject& get(std::string_view name, bool includeInactive = false) const;
    template <class T>
    T* component(std::string_view objectName, bool includeInactive = false) const {
        GameObject* o = find(objectName, includeInactive);
        return o ? o->getComponent<T>() : nullptr;
    }
    std::vector<GameObject*> withTag(std::string_view tag) const { return engine_->findObjectsWithTag(tag); }
    Vec3 position(std::string_view name) const { return get(name, true).transform().position(); }

    // Values for Application::setting.
    void setAppSetting(const std::string& key, const std::string& value);

private:
    HarnessOptions options_;
    LogCapture logs_;
    std::string dataDir_;
    bool ownsDataDir_ = false;
    std::unique_ptr<Engine> engine_;
    Vec2 pointer_{};
};

}  // namespace eb::headless
