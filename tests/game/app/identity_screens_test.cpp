// The identity provider's dialog on the sign-in screen as a player sees it,
// with each error text it can show, drawn by the GL renderer under a virtual
// X server at 16:9 and 20:9: its controls lie on the screen, clear of each
// other, and the text fits its line. The frames are written as PNGs (to
// EB_SHOTS_DIR, else the build folder).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/core/engine_internal.h"
#include "engine/render/render_system.h"
#include "game/accounts/authentication.h"
#include "game/accounts/identity_dialog_names.h"
#include "game/accounts/login_splash_names.h"
#include "game/app/game_scene.h"
#include "game/app/login_splash_scene.h"
#include "game/match/state/game_manager.h"
#include "game/session/play_fab_manager.h"
#include "tests/game/support/screen_window.h"

namespace eb::game {
namespace {

class IdentityScreensTest : public ::testing::TestWithParam<Shape>, protected ScreenWindow {
protected:
    void SetUp() override {
        GameManager::Instance() = GameManager{};
        if (!openWindow(GetParam())) GTEST_SKIP() << "no GL display (run under xvfb-run)";
        registerGameScenes();
        registerLoginSplashScene();
        GameObject& s = engine_->createObject("PlayFabManager");
        dontDestroyOnLoad(s);
        s.addComponent<PlayFabManager>();
        SceneManager::loadScene("LoginSplash");
        frames(3);
    }
    void TearDown() override {
        engine_.reset();
        GameManager::Instance() = GameManager{};
    }
    GameObject& object(const char* name) {
        GameObject* o = engine_->find(name, true);
        if (!o) throw std::runtime_error(std::string("no object ") + name);
        return *o;
    }
    RectTransform::Rect rect(const char* name) { return object(name).getComponent<RectTransform>()->screenRect(); }
    static bool inside(const RectTransform::Rect& a, float w, float h) {
        return a.x >= -0.5f && a.y >= -0.5f && a.x + a.w <= w + 0.5f && a.y + a.h <= h + 0.5f;
    }
    static bool overlap(const RectTransform::Rect& a, const RectTransform::Rect& b) {
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    }

};

TEST_P(IdentityScreensTest, TheButtonAndEachErrorOfTheDialogFit) {
    const float w = float(GetParam().width), h = float(GetParam().height);
    ASSERT_TRUE(object(names::kLoginCanvas).activeInHierarchy());
    EXPECT_TRUE(inside(rect(names::kIdentityButton), w, h));
    // The status line at the foot of the screen keeps clear of the buttons.
    Authentication::setMessage("Please sign in again.");
    frames(2);
    for (const char* other : {"GuestButton", "SocialButton", "EmailButton", "StatusLineBox"})
        EXPECT_FALSE(overlap(rect(names::kIdentityButton), rect(other))) << other;
    for (const char* button : {"GuestButton", "SocialButton", "EmailButton", "ClearStoredSettingsButton"})
        EXPECT_FALSE(overlap(rect("StatusLineBox"), rect(button))) << "the status line covers " << button;
    shot("identity_button");

    Authentication::setMessage("");
    object(names::kLoginCanvas).setActive(false);
    object(names::kIdentityDialog).setActive(true);
    const char* controls[] = {names::kIdentityEmail, names::kIdentityPassword, names::kIdentityName,
                              "IdentitySignInButton", "IdentityNewAccountButton", "IdentityResetButton"};
    for (int code : {6, 8, 11, 12, 14, 23, 37, 38, 19}) {
        const std::string text = Authentication::GetErrorMessage(platform::AuthError(code));
        ASSERT_NE(Authentication::Instance, nullptr);
        Authentication::Instance->ShowError(text);
        frames(2);
        GameObject& notice = object(names::kIdentityNotice);
        ASSERT_TRUE(notice.activeInHierarchy()) << code;
        EXPECT_EQ(notice.getComponent<UIText>()->text, text);
        EXPECT_TRUE(inside(rect(names::kIdentityNotice), w, h)) << code;
        for (const char* c : controls) {
            EXPECT_TRUE(inside(rect(c), w, h)) << c;
            EXPECT_FALSE(overlap(rect(names::kIdentityNotice), rect(c))) << code << " " << c;
        }
        shot("identity_error_" + std::to_string(code));
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, IdentityScreensTest,
                         ::testing::Values(Shape{"4x3", 960, 720}, Shape{"16x9", 1280, 720}, Shape{"20x9", 1280, 576},
                                           Shape{"21x9", 1680, 720}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace eb::game
