#pragma once
// The UI system: finds the canvases, answers the core's pointer routing (top
// canvas first, the topmost element that takes the pointer), feeds typed
// text, editing keys and the wheel to the focused field / the scroll view
// under the pointer, lays out list content, and emits the canvases' draw
// items (screen space) for the renderer.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_internal.h"
#include "engine/render/draw_list.h"
#include "engine/render/render_system.h"
#include "platform/engine.h"

namespace eb::ui {

class SdlEventPump;

using render::TextureResolver;

class UISystem : public EngineSystem, public PointerRouter, public render::DrawSource {
public:
    explicit UISystem(const EngineOptions& options);
    ~UISystem() override;

    void pollEvents() override;
    void onComponentAdded(Component& c) override;
    void onComponentRemoved(Component& c) override;
    void frame(float dt) override;
    void sceneUnloaded() override;
    GameObject* uiHit(Vec2 screen) override;

    // Active canvases, the one drawn last (top) first.
    std::vector<Canvas*> canvasesTopFirst() const;
    // The UI graphic under a point (before choosing its handler), or null.
    GameObject* graphicAt(Vec2 screen) const;
    // Appends the screen-space items of every active canvas, bottom canvas
    // first (the render system asks for them once per drawn frame).
    void buildDrawList(render::DrawList& list, const TextureResolver& textures) const override;

    UIInputField* focusedField() const;
    // The clipboard: the window system's when there is one, else in memory.
    std::string clipboard() const;
    void setClipboard(const std::string& text);

private:
    void routeText();
    void routeWheel();
    bool headless_ = true;
    std::vector<Canvas*> canvases_;        // every canvas, in the order they were added
    std::vector<UIInputField*> fields_;    // every input field
    std::unique_ptr<SdlEventPump> pump_;
    std::string memoryClipboard_;
};

}  // namespace eb::ui
