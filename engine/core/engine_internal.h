#pragma once
// What the engine's own libraries (physics, render, audio, ui, headless, app)
// use to plug into the core. Game code never includes this file.
//
// Plug-in points:
//  * EngineSystem (platform/engine.h): added with Engine::addSystem. The core calls
//      pollEvents()            first thing in every frame, before input dispatch
//                              (the UI system pumps SDL events there into the
//                              injection API of engine/input/input_state.h);
//      onComponentAdded/Removed, onEnabledChanged, onActiveChanged;
//      fixedStep(dt)           after every FixedUpdate of a fixed step (physics steps
//                              Bullet there and delivers collisions/triggers with
//                              the send* helpers below);
//      frame(dt)               after delayed calls and coroutines;
//      render()                after frame();
//      sceneUnloaded()         after the old scene's objects are gone, before the
//                              new scene is built.
//  * PointerRouter: the UI system implements it; pointer input asks it first.
//  * PointerRaycaster: the physics system implements it; pointer input asks it for
//      the collider under the pointer when the UI took nothing.
//  * FrameCapture: the render system implements it (--screenshot).
//  * setScreenRay: the composition layer (harness, app runner) installs the main
//      camera's screen-to-world mapping, so core stays free of the renderer.
//  * Factories each library exports (the app runner and the harness call the
//      ones whose library is linked; see the EB_HAS_* definitions they get).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/engine.h"

namespace eb {

// ------------------------------------------------------------ factories
// eb_engine_physics: the Bullet world; implements PointerRaycaster.
std::unique_ptr<EngineSystem> makePhysicsSystem();
// eb_engine_render: opens the window (never called headless); implements FrameCapture.
std::unique_ptr<EngineSystem> makeRenderSystem(const EngineOptions& options);
// eb_engine_audio: opens the sound device; no device means silent no-ops (never called headless).
std::unique_ptr<EngineSystem> makeAudioSystem();
// eb_engine_ui: layout, widgets, animators; implements PointerRouter. Also created
// headless (then it pumps no SDL events).
std::unique_ptr<EngineSystem> makeUISystem(const EngineOptions& options);

// ------------------------------------------------------------ interfaces
// Implemented by the UI system. Returns the object whose behaviours get the
// pointer hooks for a press at `screen` (pixels, origin bottom-left), or
// nullptr when no UI element that takes the pointer is there. The UI system
// chooses the handler (for example the nearest ancestor with a widget).
class PointerRouter {
public:
    virtual ~PointerRouter() = default;
    virtual GameObject* uiHit(Vec2 screen) = 0;
};

// Implemented by the physics system: the first non-trigger collider along the ray.
class PointerRaycaster {
public:
    virtual ~PointerRaycaster() = default;
    virtual bool pointerRaycast(Vec3 origin, Vec3 direction, float maxDistance, RaycastHit& hit) = 0;
    // The object whose behaviours get the pointer hooks for a hit: by default the collider's.
    virtual GameObject* pointerTarget(const RaycastHit& hit) {
        return hit.collider ? &hit.collider->gameObject() : nullptr;
    }
};

// Implemented by the render system: writes the last rendered frame as PNG.
class FrameCapture {
public:
    virtual ~FrameCapture() = default;
    virtual bool screenshot(const std::string& path) = 0;
};

namespace core {

// A count that grows with every change of any transform's pose, scale or
// parent (a transform's version is the count at its last change).
std::uint64_t transformChanges();

// ------------------------------------------------------------ safe hooks
// Runs `f`, logging (not propagating) any exception as
// "<what> of <Type> on '<object>' threw: <message>". Returns false when it threw.
bool safeCall(const char* what, const Component* component, const std::function<void()>& f);

// Deliver physics events to every awoken behaviour of an active object (also to
// disabled behaviours, as collision messages are), each call guarded by safeCall.
void sendCollisionEnter(GameObject& target, const Collision& collision);
void sendTriggerEnter(GameObject& target, Collider& other);
void sendTriggerExit(GameObject& target, Collider& other);
// Any hook on every active-and-enabled behaviour of the object, guarded.
void sendToBehaviours(GameObject& target, const char* what, const std::function<void(Behaviour&)>& f);

// The behaviour whose hook, delayed call or coroutine is running now (or null).
Behaviour* currentBehaviour();

// ------------------------------------------------------------ screen, application
void setScreenSize(Engine& engine, int width, int height);   // the render system on resize
// Installed by whoever can open links (the desktop: SDL_OpenURL). Without it openURL only logs.
void setOpenUrlHandler(Engine& engine, std::function<void(const std::string&)> handler);
// Values for Application::setting, overriding the settings file (command line, tests).
void setApplicationSetting(Engine& engine, const std::string& key, const std::string& value);
bool quitRequested(Engine& engine);

// ------------------------------------------------------------ pointer geometry
struct ScreenRay {
    Vec3 origin;       // on the camera's near side
    Vec3 direction;    // unit, into the scene (+z for the table camera)
    Vec3 planePoint;   // where the ray meets z = 0
};
// Maps a screen pixel to a ray through the main camera; nullopt when there is no camera.
using ScreenRayFn = std::function<std::optional<ScreenRay>(Vec2 screen)>;
void setScreenRay(Engine& engine, ScreenRayFn fn);
std::optional<ScreenRay> screenRay(Engine& engine, Vec2 screen);

// ------------------------------------------------------------ scenes
// Builds the named scene now (tests, the app runner's first scene). False for an unknown name.
bool loadSceneNow(Engine& engine, const std::string& name);
bool hasScene(Engine& engine, const std::string& name);
void registerScene(Engine& engine, const std::string& name, SceneManager::Builder builder);

}  // namespace core
}  // namespace eb
