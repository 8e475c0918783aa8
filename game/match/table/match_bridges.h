#pragma once
// Calls from the table into the turn control and the players' panel, whose
// classes grow in other parts of the match code. Each call is made when the
// operation exists and is logged otherwise, so that the table runs (and its
// tests pass) whatever stage those parts are at.
#include <string>

#include "game/match/cue/cue_controller.h"
#include "platform/engine.h"

#if __has_include("game/presentation/game_controller_script.h")
#include "game/presentation/game_controller_script.h"
#define EB_GAME_HAS_PANEL 1
#endif

namespace eb::game::bridge {

// CueController::setTurnOffline(showTurnMessage): the offline turn change.
template <class Cue = CueController>
void setTurnOffline(Cue& cue, bool showTurnMessage) {
    if constexpr (requires { cue.setTurnOffline(showTurnMessage); })
        cue.setTurnOffline(showTurnMessage);
    else
        log::warn("offline turn change is not available yet");
}

// GameControllerScript::showMessage(text) on the registered panel.
template <class Panel>
void showMessage(Panel* panel, const std::string& text) {
    if constexpr (requires { panel->showMessage(text); }) {
        if (panel) panel->showMessage(text);
        else log::info("panel message (no panel): " + text);
    } else {
        log::info("panel message: " + text);
    }
}

}  // namespace eb::game::bridge
