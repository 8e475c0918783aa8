#pragma once
// Injection side of the input state. The platform layer (the UI system's SDL
// event pump, or the test harness) feeds events here between frames or from
// EngineSystem::pollEvents(); the core applies them at the input step of the
// next frame, in order: it updates what Input:: reports and dispatches the
// pointer hooks (UI first, then the collider under the pointer). Drag and up
// go to the object that got the down.
//
// Screen positions are pixels, origin bottom-left, y up.
#include <string>
#include <vector>

#include "platform/engine.h"

namespace eb::input {

enum class Key { Backspace, Delete, Left, Right, Home, End, Enter, Tab, SelectAll, Copy, Paste, Cut };

struct KeyEvent {
    Key key;
    bool shift = false;
};

void pointerDown(Engine& engine, Vec2 screen, int pointerId = 0);
void pointerMove(Engine& engine, Vec2 screen, int pointerId = 0);
void pointerUp(Engine& engine, Vec2 screen, int pointerId = 0);
void wheel(Engine& engine, float notches);               // positive: away from the user (scroll up)
void backKey(Engine& engine);                            // Escape / the phone's back key
void textInput(Engine& engine, const std::string& utf8);
void key(Engine& engine, Key k, bool shift = false);     // editing keys for focused input fields

// What happened in the current frame; the UI system reads these in frame().
const std::vector<std::string>& frameText(Engine& engine);
const std::vector<KeyEvent>& frameKeys(Engine& engine);
float frameWheel(Engine& engine);
// The object that got the press of this pointer and still holds it (or null).
GameObject* pressedObject(Engine& engine, int pointerId = 0);
// The object that got the last press of any pointer in this frame (or null).
GameObject* lastPressTarget(Engine& engine);

}  // namespace eb::input
