#pragma once
// The core's input state: a queue of injected events and what the current
// frame saw. Engine::Impl owns one; process() runs at the input step.
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/input/input_state.h"

namespace eb::input {

struct Event {
    enum class Kind { Down, Move, Up, Wheel, Back, Text, Key } kind;
    Vec2 position;
    int pointerId = 0;
    float amount = 0;
    std::string text;
    KeyEvent keyEvent{Key::Enter, false};
};

class InputSystem {
public:
    void push(Event e) { queue_.push_back(std::move(e)); }
    // Applies the queued events, dispatching pointer hooks.
    void process(Engine& engine);
    // An object goes away: it no longer receives drags and ups.
    void forget(const GameObject& object);
    void clear();

    // Frame state, read by Input:: and the UI system.
    bool down = false, held = false, up = false, back = false, overUI = false;
    Vec2 position;
    Vec2 axes;
    float wheel = 0;
    std::vector<std::string> text;
    std::vector<KeyEvent> keys;
    GameObject* lastPress = nullptr;

    GameObject* pressed(int pointerId) const;

private:
    struct Pointer {
        GameObject* target = nullptr;
        bool held = false;
        Vec2 last;
    };
    GameObject* pick(Engine& engine, Vec2 screen, bool& ui);
    void dispatchDown(Engine& engine, const Event& e);
    void dispatchMove(Engine& engine, const Event& e);
    void dispatchUp(Engine& engine, const Event& e);
    PointerEvent makeEvent(Engine& engine, Vec2 screen, int id, Vec2 delta);

    std::vector<Event> queue_;
    std::unordered_map<int, Pointer> pointers_;
    bool havePosition_ = false;
};

}  // namespace eb::input
