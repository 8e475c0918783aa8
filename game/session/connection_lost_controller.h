#pragma once
// ConnectionLostController: the no-connection dialog. One persistent object
// for the run, registered in the match state; it opens by itself when the
// device has no internet at start, and the session opens it when the
// connection to the game's services is lost. Its buttons quit the game or go
// back to the menu (which connects again).
#include "platform/engine.h"

namespace eb::game {

inline constexpr const char* kNoConnectionTitle = "No connection";
inline constexpr const char* kNoConnectionText = "The connection to the game server was lost. Check your internet connection.";

class ConnectionLostController : public Behaviour {
public:
    GameObject* canvas = nullptr;   // the dialog
    UIText* text = nullptr;         // its message

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    // Shows the dialog with the usual message, or with the server's word on
    // what became of the match.
    void showDialog(const std::string& message = kNoConnectionText);
    void hideDialog();
    bool shown() const { return canvas && canvas->activeSelf(); }
    void closeApp();
    // Back to the menu, which connects again.
    void backToMenu();
    void destroy();

    // Makes the dialog once (it survives scene loads); returns the existing one otherwise.
    static ConnectionLostController& ensure(Engine& e);
};


}  // namespace eb::game
