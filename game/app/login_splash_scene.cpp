#include "game/app/login_splash_scene.h"

#include <string>

#include "game/accounts/authentication.h"
#include "game/accounts/clear_stored_settings.h"
#include "game/accounts/facebook_manager.h"
#include "game/accounts/login_splash_names.h"
#include "game/app/account_widgets.h"
#include "game/app/identity_dialog.h"
#include "game/match/state/game_manager.h"
#include "game/session/play_fab_manager.h"
#include "platform/back_key.h"
#include "platform/engine.h"
#include "platform/ui_builder.h"

namespace eb::game {

namespace {

using namespace widgets;

// The splash line: the session's status, with a few dots while it waits.
class SplashStatus : public Behaviour {
public:
    UIText* text = nullptr;
    void Update() override {
        if (!text) return;
        const PlayFabManager* session = PlayFabManager::Instance;
        const std::string status = session ? session->status : std::string("Starting");
        const int dots = int(Time::unscaledTime() * 2) % 4;
        text->text = status + std::string(std::size_t(dots), '.');
    }
};

// Shows the splash while a stored route signs in (or a match by name
// starts), the sign-in canvas otherwise.
class StartScriptController : public Behaviour {
public:
    GameObject* splashCanvas = nullptr;
    GameObject* LoginCanvas = nullptr;
    void Start() override {
        const PlayFabManager* session = PlayFabManager::Instance;
        const bool signInHere = session && session->accountsFlow();
        const bool splash = !signInHere || Settings::hasKey("LoggedType");
        splashCanvas->setActive(splash);
        LoginCanvas->setActive(!splash);
    }
};

FacebookManager* facebook() { return GameManager::Instance().facebookManager; }
PlayFabManager* session() { return PlayFabManager::Instance; }

void buildLoginDialog(Engine& e) {
    GameObject& p = dialog(e, names::kLoginDialog, "Log in with e-mail", {640, 520}, [] {
        if (auto* f = facebook()) f->CloseLoginDialog();
    });
    inputField(e, p, names::kLoginEmail, "E-mail", "you@example.org", {0, 110}, InputContent::Email, 254);
    inputField(e, p, names::kLoginPassword, "Password", "", {0, 10}, InputContent::Password, 128);
    notice(e, p, names::kLoginInvalid, {0, -50}, {560, 30}, kError, "Invalid email or password");
    button(e, p, "LoginButton", "Log in", {0, -112}, {300, 64}, kGreen, [] {
        if (auto* s = session()) s->OnLoginButtonPressed();
    });
    button(e, p, "ShowRegisterButton", "New account", {-140, -200}, {250, 52}, kSlate, [] {
        if (auto* f = facebook()) f->showRegisterDialog();
    }, 22);
    button(e, p, "ShowResetButton", "Forgot password?", {140, -200}, {250, 52}, kSlate, [] {
        if (auto* f = facebook()) f->showForgetPasswordDialog();
    }, 22);
}

void buildRegisterDialog(Engine& e) {
    GameObject& p = dialog(e, names::kRegisterDialog, "New account", {640, 580}, [] {
        if (auto* f = facebook()) f->CloseRegisterDialog();
    });
    inputField(e, p, names::kRegisterEmail, "E-mail", "you@example.org", {0, 150}, InputContent::Email, 254);
    inputField(e, p, names::kRegisterPassword, "Password (6 characters or more)", "", {0, 50}, InputContent::Password, 128);
    inputField(e, p, names::kRegisterNickname, "Nickname (shown to other players)", "", {0, -50}, InputContent::Standard, 20);
    notice(e, p, names::kRegisterInvalid, {0, -110}, {560, 30}, kError);
    button(e, p, "RegisterButton", "Register", {0, -180}, {300, 64}, kGreen, [] {
        if (auto* s = session()) s->OnRegisterButtonPressed();
    });
}

void buildResetDialog(Engine& e) {
    GameObject& p = dialog(e, names::kResetDialog, "Reset your password", {640, 420}, [] {
        if (auto* f = facebook()) f->CloseForgetPasswordDialog();
    });
    inputField(e, p, names::kResetEmail, "E-mail of your account", "you@example.org", {0, 50}, InputContent::Email, 254);
    notice(e, p, names::kResetInformation, {0, -20}, {580, 30}, kMuted);
    button(e, p, "ResetButton", "Send reset link", {0, -100}, {320, 64}, kGreen, [] {
        if (auto* s = session()) s->resetPassword();
    });
}

void buildSocialDialog(Engine& e) {
    GameObject& p = dialog(e, names::kSocialDialog, "Social network", {640, 520}, [] {
        if (auto* f = facebook()) f->SocialLoginCancel();
    });
    GameObject& line = ui::node(e, "Explanation", p, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 160}, {560, 30});
    ui::label(e, line, "Text", "Log in to play with your friends", 22, kMuted, TextAlign::Center, false);
    inputField(e, p, names::kSocialUser, "User id", "", {0, 70}, InputContent::Standard, 64);
    inputField(e, p, names::kSocialPassword, "Password", "", {0, -30}, InputContent::Password, 128);
    notice(e, p, names::kSocialNotice, {0, -90}, {560, 30}, kError);
    button(e, p, "SocialLoginButton", "Log in", {0, -160}, {300, 64}, kBlue, [] {
        if (auto* f = facebook()) f->SocialLoginSubmit();
    });
}

}  // namespace

void cancelSplash() {
    if (PlayFabManager* session = PlayFabManager::Instance) {
        log::info("splash: the back key cancels the connection");
        session->DisconnecteFromPhoton();
    }
    SceneManager::loadScene("Menu");
}

void buildLoginSplashScene(Engine& e) {
    GameObject& cam = e.createObject("Main Camera");
    cam.setTag("MainCamera");
    cam.transform().setPosition({0, 0, -10});
    cam.addComponent<Camera>().backgroundColor = Color::rgb(12, 18, 28);

    GameObject& root = e.createObject("LoginSplash");
    root.addComponent<Canvas>();
    GameObject& title = ui::node(e, "GameTitle", root, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 200}, {900, 110});
    ui::label(e, title, "Text", "EIGHT BALL", 84, kGold, TextAlign::Center, true);

    GameObject& splash = ui::node(e, names::kSplashCanvas, root, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {1280, 720});
    GameObject& line = ui::node(e, "SessionStatus", splash, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -40}, {900, 40});
    splash.addComponent<SplashStatus>().text = &ui::label(e, line, "Text", "Starting", 26, kMuted, TextAlign::Center, false);

    GameObject& login = ui::node(e, names::kLoginCanvas, root, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {1280, 720});
    GameObject& sub = ui::node(e, "Subtitle", login, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 112}, {900, 40});
    ui::label(e, sub, "Text", "Sign in to play online", 26, kMuted, TextAlign::Center, false);
    button(e, login, "GuestButton", "Play as guest", {0, 40}, {480, 62}, kGreen, [] {
        if (auto* f = facebook()) f->GuestLogin();
    });
    button(e, login, "SocialButton", "Log in with the social network", {0, -35}, {480, 62}, kBlue, [] {
        if (auto* f = facebook()) f->FBLogin();
    }, 26);
    button(e, login, "EmailButton", "Log in with e-mail", {0, -110}, {480, 62}, kSlate, [] {
        if (auto* f = facebook()) f->IDLoginButtonPressed();
    });
    buildIdentityButton(e, login);
    GameObject& clear = button(e, login, "ClearStoredSettingsButton", "Clear stored settings", {0, -250}, {420, 44},
                               Color::rgb(36, 46, 64), [] {}, 18);
    auto& clearer = clear.addComponent<ClearStoredSettings>();
    clearer.label = clear.getComponentInChildren<UIText>();
    clear.getComponent<UIButton>()->addListener([&clearer] { clearer.clear(); });
    login.setActive(false);

    // The back key cancels the connection and goes to the menu.
    root.addComponent<BackKeyHandler>().onBack = cancelSplash;

    auto& start = root.addComponent<StartScriptController>();
    start.splashCanvas = &splash;
    start.LoginCanvas = &login;

    buildLoginDialog(e);
    buildRegisterDialog(e);
    buildResetDialog(e);
    buildSocialDialog(e);
    buildIdentityDialog(e);

    // The status line, above the dialogs, at the very foot of the screen:
    // on a 20:9 or 21:9 screen the sign-in column reaches down to 42 units
    // from the bottom.
    GameObject& statusRoot = e.createObject("StatusCanvas");
    statusRoot.addComponent<Canvas>().sortOrder = 20;
    GameObject& status = ui::node(e, "StatusLineBox", statusRoot, {0.5f, 0}, {0.5f, 0}, {0, 4}, {1000, 32});
    GameObject& statusText = e.createObject(names::kStatusLine, &status.transform());
    statusText.addComponent<RectTransform>().stretch();
    auto& t = statusText.addComponent<UIText>();
    t.fontSize = 24;
    t.color = kInk;
    t.text = Authentication::message();

    // The sign-in behaviours, made once and kept across scenes.
    const PlayFabManager* s = PlayFabManager::Instance;
    if (s && s->accountsFlow()) {
        if (!Authentication::Instance) {
            GameObject& a = e.createObject("Authentication");
            dontDestroyOnLoad(a);
            a.addComponent<Authentication>();
        }
        if (!GameManager::Instance().facebookManager) e.createObject("FacebookManager").addComponent<FacebookManager>();
    }
}

void registerLoginSplashScene() { SceneManager::registerScene("LoginSplash", buildLoginSplashScene); }

}  // namespace eb::game
