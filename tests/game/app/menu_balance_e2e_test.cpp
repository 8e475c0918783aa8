// The menu's balance is the server's: a device whose last known balance is
// stale (a match left, lost by a dropped connection or settled while it
// looked elsewhere) shows what the server holds once the menu opens.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "clients/backend/http_backend.h"
#include "engine/headless/harness.h"
#include "game/accounts/coins_text.h"
#include "game/app/menu_account_bar.h"
#include "game/match/state/game_manager.h"
#include "game/session/play_fab_manager.h"
#include "tests/support/server_process.h"

namespace eb::game {
namespace {

TEST(MenuBalanceE2E, TheMenuShowsTheServersBalanceNotAStaleOne) {
    GameManager::Instance() = GameManager{};
    test::ServerOptions o;
    o.env = {{"EIGHTBALL_ECONOMY_INITIAL_COINS", "1000"}};
    test::ServerProcess server(o);
    clients::HttpBackend backend(clients::HttpBackendOptions{server.baseUrl()});
    std::optional<std::string> player;
    backend.loginWithCustomId(
        "guest-menubalance-" + std::to_string(::getpid()), true,
        [&](const platform::LoginResult& r) { player = r.playerId; },
        [&](const platform::BackendError& e) { FAIL() << e.code << " " << e.message; });
    for (int i = 0; i < 2000 && !player; ++i) {
        backend.service();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(player) << server.log();
    {
        headless::Harness h;
        GameObject& s = h.engine().createObject("PlayFabManager");
        dontDestroyOnLoad(s);
        auto& pm = s.addComponent<PlayFabManager>();
        pm.backend = &backend;
        pm.PlayFabId = *player;
        // The table's fee taken on the server, the device still counting it.
        GameManager::Instance().coinsCount = 1100;
        h.registerScene("Menu", [](Engine& e) {
            GameObject& root = e.createObject("MenuCanvas");
            root.addComponent<Canvas>();
            buildMenuAccountBar(e, root);
        });
        ASSERT_TRUE(h.loadScene("Menu"));
        auto label = [&] {
            const GameObject* t = GameManager::Instance().coinsTextMenu;
            if (!t) return std::string("?");
            if (auto* text = t->getComponent<UIText>()) return text->text;
            for (Transform* c : t->transform().children())
                if (auto* text = c->gameObject().getComponent<UIText>()) return text->text;
            return std::string("?");
        };
        for (int i = 0; i < 2000 && GameManager::Instance().coinsCount != 1000; ++i) {
            h.step(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(GameManager::Instance().coinsCount, 1000) << server.log();
        EXPECT_EQ(label(), coinsText(1000));
    }
    GameManager::Instance() = GameManager{};
}

}  // namespace
}  // namespace eb::game
