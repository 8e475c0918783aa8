#include "game/app/menu_account_bar.h"

#include "game/accounts/cons_withdraw.h"
#include "game/app/account_widgets.h"
#include "game/app/versus_screen.h"
#include "game/match/state/game_manager.h"
#include "game/session/play_fab_manager.h"
#include "platform/ui_builder.h"

namespace eb::game {

namespace {

using namespace widgets;

// Puts the name and balance on the labels and registers the coin label in
// the match state for as long as the menu lives.
class MenuAccountLabels : public Behaviour {
public:
    UIText* playerName = nullptr;
    UIImage* playerAvatar = nullptr;
    GameObject* coinsText = nullptr;
    void Awake() override {
        GameManager& gm = GameManager::Instance();
        gm.coinsTextMenu = coinsText;
        playerName->text = gm.nameMy;
        if (gm.avatarMy.valid()) playerAvatar->sprite = gm.avatarMy;
        PlayFabManager* pm = PlayFabManager::Instance;
        if (!pm) return;
        pm->updateCoinsTextMenu();
        // The balance is the server's: a match left, lost by a dropped
        // connection or settled after this device looked has changed it since.
        if (pm->backend && !pm->PlayFabId.empty() && !gm.offlineMode) pm->addCoinsRequest("new_account");
    }
    // The picture may arrive after the menu opened (a download).
    void Update() override {
        const GameManager& gm = GameManager::Instance();
        if (gm.avatarMy.valid() && playerAvatar->sprite.texture.id() != gm.avatarMy.texture.id())
            playerAvatar->sprite = gm.avatarMy;
    }
    void OnDestroy() override {
        GameManager& gm = GameManager::Instance();
        if (gm.coinsTextMenu == coinsText) gm.coinsTextMenu = nullptr;
    }
};

void buildWithdrawForm(Engine& e, ConsWithdraw& form) {
    GameObject& p = dialog(e, "WithdrawPanel", "Withdraw coins", {680, 640}, [&form] { form.CloseWithdraw(); });
    form.withdrawPanel = p.transform().parent() ? &p.transform().parent()->gameObject() : &p;
    form.userNameInput = &inputField(e, p, "WithdrawName", "Your name", "", {0, 180}, InputContent::Standard, 64);
    form.emailInput = &inputField(e, p, "WithdrawEmail", "E-mail", "you@example.org", {0, 85}, InputContent::Email, 254);
    form.phoneNumber = &inputField(e, p, "WithdrawPhone", "Phone number", "", {0, -10}, InputContent::Standard, 32);
    form.amountInput = &inputField(e, p, "WithdrawAmount", "Coins to withdraw (200 or more)", "", {0, -105},
                                   InputContent::Integer, 10);
    form.errorPopup = &notice(e, p, "WithdrawErrorPopup", {0, -160}, {600, 30}, kError, "Fill in every field").gameObject();
    form.error1Popup =
        &notice(e, p, "WithdrawError1Popup", {0, -160}, {600, 30}, kError, "The smallest withdrawal is 200 coins").gameObject();
    GameObject& result = ui::node(e, "WithdrawResult", p, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -160}, {600, 30});
    form.resultText = &ui::label(e, result, "Text", "", 22, kError, TextAlign::Center, false);
    button(e, p, "WithdrawSendButton", "Send request", {0, -232}, {320, 64}, kGreen, [&form] { form.OnClickRequestWithdraw(); });
    GameObject& loading = ui::node(e, "WithdrawLoading", p, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {680, 640});
    ui::image(loading, Color{0.05f, 0.07f, 0.1f, 0.85f}, 22);
    ui::label(e, loading, "Text", "Sending...", 30, kInk, TextAlign::Center, true);
    loading.setActive(false);
    form.loadinPanel = &loading;
}

}  // namespace

void buildMenuAccountBar(Engine& e, GameObject& menuRoot) {
    const PlayFabManager* session = PlayFabManager::Instance;
    if (!session || session->PlayFabId.empty()) return;  // nobody signed in: offline play only

    GameObject& bar = ui::node(e, "AccountBar", menuRoot, {0, 1}, {0, 1}, {24, -20}, {520, 96});
    GameObject& ring = ui::node(e, "PlayerAvatarRing", bar, {0, 1}, {0, 1}, {0, -2}, {92, 92});
    ui::image(ring, kGold, 0, true);
    GameObject& avatar = ui::node(e, "PlayerAvatar", ring, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {84, 84});
    auto& avatarImage = ui::image(avatar, Color{1, 1, 1, 1}, 0, true);
    avatarImage.sprite = noAvatarPicture();
    GameObject& name = ui::node(e, "PlayerName", bar, {0, 1}, {0, 1}, {106, 0}, {414, 44});
    auto& nameText = ui::label(e, name, "PlayerNameText", "", 30, kInk, TextAlign::Left, true);
    nameText.wrap = false;
    GameObject& coinIcon = ui::node(e, "CoinIcon", bar, {0, 1}, {0, 1}, {108, -52}, {34, 34});
    ui::image(coinIcon, kGold, 0, true);
    GameObject& coins = ui::node(e, "Coins", bar, {0, 1}, {0, 1}, {154, -48}, {366, 44});
    auto& coinsText = ui::label(e, coins, "CoinsText", "0", 30, kGold, TextAlign::Left, true);
    auto& labels = bar.addComponent<MenuAccountLabels>();
    labels.playerName = &nameText;
    labels.playerAvatar = &avatarImage;
    labels.coinsText = &coinsText.gameObject();

    GameObject& actions = ui::node(e, "AccountActions", menuRoot, {1, 1}, {1, 1}, {-24, -24}, {420, 60});
    auto& form = actions.addComponent<ConsWithdraw>();
    button(e, actions, "WithdrawButton", "Withdraw", {-100, 0}, {190, 56}, kSlate, [&form] { form.OnClickWithdraw(); }, 24);
    button(e, actions, "SignOutButton", "Sign out", {100, 0}, {190, 56}, kSlate, [] {
        if (PlayFabManager::Instance) PlayFabManager::Instance->switchUser();
    }, 24);
    GameObject& notEnough = ui::node(e, "NotEnoughPopup", menuRoot, {1, 1}, {1, 1}, {-24, -92}, {560, 30});
    ui::label(e, notEnough, "Text", "You need 5 000 coins to ask for a withdrawal", 22, kError, TextAlign::Right, false);
    notEnough.setActive(false);
    form.notEnoughPopup = &notEnough;
    buildWithdrawForm(e, form);
}

}  // namespace eb::game
