#include <gtest/gtest.h>

#include "engine/headless/harness.h"
#include "game/match/state/static_strings.h"

namespace eb::game {
namespace {

TEST(StaticStrings, QuickChatTablesMatch) {
    ASSERT_EQ(StaticStrings::chatNames.size(), 8u);
    ASSERT_EQ(StaticStrings::chatPrices.size(), 8u);
    ASSERT_EQ(StaticStrings::chatMessagesExtended.size(), 8u);
    EXPECT_EQ(StaticStrings::chatMessages.size(), 15u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(StaticStrings::chatMessagesExtended[i].size(), i == 0 ? 4u : 6u) << "pack " << i;
        EXPECT_EQ(StaticStrings::chatPrices[i], 100) << "pack " << i;
        EXPECT_FALSE(StaticStrings::chatNames[i].empty());
        for (const std::string& phrase : StaticStrings::chatMessagesExtended[i]) EXPECT_FALSE(phrase.empty());
    }
}

TEST(StaticStrings, ComposedMessagesPutOneSpaceAfterTheName) {
    EXPECT_EQ(StaticStrings::withName("Rook7", StaticStrings::opponentIsBreaking), "Rook7 is breaking");
    EXPECT_EQ(StaticStrings::withName("Rook7", StaticStrings::opponentCalledPocket), "Rook7 called pocket");
    EXPECT_EQ(StaticStrings::waitingForOpponentSeconds(int(StaticStrings::photonDisconnectTimeout)),
              "Waiting for your opponent 45");
}

TEST(StaticStrings, DeploymentValuesComeFromTheGameSettings) {
    headless::Harness h;
    EXPECT_EQ(StaticStrings::PlayFabTitleID(), "");  // nothing configured, nothing built in
    h.setAppSetting("PlayFabTitleID", "T1234");
    h.setAppSetting("PhotonChatID", "chat-app");
    h.setAppSetting("facebookShareLinkAndroid", "https://store.example/eightball");
    EXPECT_EQ(StaticStrings::PlayFabTitleID(), "T1234");
    EXPECT_EQ(StaticStrings::PhotonChatID(), "chat-app");
    EXPECT_EQ(StaticStrings::facebookShareLinkAndroid(), "https://store.example/eightball");
}

}  // namespace
}  // namespace eb::game
