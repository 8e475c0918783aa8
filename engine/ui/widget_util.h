#pragma once
// Small helpers shared by the widgets.
#include <functional>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace eb::ui {

// Calls every listener on a copy of the list (a listener may add or remove
// listeners); a listener that throws is logged and the others still run.
template <class... Params, class... Args>
void notifyAll(const char* what, const std::vector<std::function<void(Params...)>>& listeners, Args&&... args) {
    auto copy = listeners;
    for (auto& f : copy) {
        if (!f) continue;
        try {
            f(args...);
        } catch (const std::exception& e) {
            log::error(std::string(what) + " listener threw: " + e.what());
        } catch (...) {
            log::error(std::string(what) + " listener threw");
        }
    }
}

// The point (pixels) is inside the element and inside every scroll view
// around it (which clip their content).
bool pointerInside(const GameObject& object, Vec2 screen);
// The nearest scroll view around the object (not on the object itself).
UIScrollView* enclosingScrollView(const GameObject& object);
// Screen pixels a press may travel before it becomes a drag.
float dragThreshold();

// Every component of type T on active objects of the engine.
template <class T>
std::vector<T*> allComponents(Engine& engine) {
    std::vector<T*> out;
    for (GameObject* o : engine.allObjects())
        if (!o->destroyed())
            for (T* c : o->getComponents<T>()) out.push_back(c);
    return out;
}

}  // namespace eb::ui
