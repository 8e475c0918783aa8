#pragma once
// Drains SDL's event queue once per frame into the core's input injection:
// mouse and touch as one pointer, the wheel, typed text and editing keys,
// Escape / the phone's back key, window focus and minimise as pause and
// resume, and window size changes. Does nothing while SDL's video is not up
// (headless runs).
#include <string>

#include "platform/engine.h"

namespace eb::ui {

class SdlEventPump {
public:
    void poll(Engine& engine);
    // Shows or hides the text entry (the phone's keyboard) as fields gain and lose focus.
    void setTextInput(bool on);
    static bool videoAvailable();
    static std::string clipboard();
    static void setClipboard(const std::string& text);

private:
    bool textInput_ = true;   // SDL starts with text input on
    bool fingerDown_ = false;
    long long finger_ = 0;
    bool paused_ = false;
};

// Printable keys (letters in lower case, digits, space) pressed in this frame,
// for tools and demo scenes (the game itself uses the pointer and back key).
bool keyPressedThisFrame(char key);

}  // namespace eb::ui
