// The engine's demo scene, headless: its buttons break the rack and set it up again.
#include <gtest/gtest.h>

#include "engine/app/app_runner.h"
#include "engine/headless/harness.h"

namespace eb::uitest {
namespace {

TEST(DemoScene, ShootButtonBreaksAndRackButtonResets) {
    headless::Harness h;
    registerDemoScene(h.engine());
    ASSERT_TRUE(h.loadScene("Demo"));
    h.step();
    ASSERT_EQ(h.withTag("bumper").size(), 4u);
    Vec3 cue0 = h.position("WhiteBall"), apex0 = h.position("Ball1"), corner0 = h.position("Ball12");
    auto centre = [&](const char* name) {
        auto r = h.component<RectTransform>(name)->screenRect();
        return Vec2{r.x + r.w / 2, r.y + r.h / 2};
    };
    Transform* statusObject = h.get("StatusPanel").transform().find("Status/Text");
    ASSERT_NE(statusObject, nullptr);
    auto* status = statusObject->gameObject().getComponent<UIText>();
    EXPECT_EQ(status->text, "Press SHOOT to break");

    h.tapScreen(centre("ShootButton"));
    h.stepSeconds(1.0f);
    EXPECT_GT(Vec3::distance(h.position("WhiteBall"), cue0), 1.0f);
    EXPECT_GT(Vec3::distance(h.position("Ball12"), corner0), 0.05f);   // the break reached the back row
    EXPECT_NE(status->text.find("rolling"), std::string::npos) << status->text;

    h.tapScreen(centre("RackButton"));
    h.step(2);
    EXPECT_LT(Vec3::distance(h.position("WhiteBall"), cue0), 1e-3f);
    EXPECT_LT(Vec3::distance(h.position("Ball1"), apex0), 1e-3f);
}

}  // namespace
}  // namespace eb::uitest
