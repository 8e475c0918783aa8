/*
 * Checks scene loading and prefabs: what a load keeps, what it rebuilds, and what is left when a
 * builder fails. Scenes are registered as functions that fill the engine. loadSceneNow runs one
 * immediately, while SceneManager::loadScene only notes a request that is carried out at the end
 * of the frame. Prefabs are functions too, and instantiate places the object they return. In both
 * cases Awake waits until the function has finished, so it sees the fields set there.
 */
#include "tests/engine/core/test_engine.h"

namespace eb::test {
namespace {

struct UnloadCounter : EngineSystem {
    int unloads = 0;
    void sceneUnloaded() override { ++unloads; }
};

struct Marker : Behaviour {
    int* destroyed = nullptr;
    void OnDestroy() override {
        if (destroyed) ++*destroyed;
    }
};

struct LoadsInUpdate : Behaviour {
    std::string target;
    std::string sceneDuringFrame;
    void Update() override {
        if (target.empty()) return;
        SceneManager::loadScene(target);
        // Cleared so that the load is asked for once. The loader sits on a persistent object,
        // keeps updating in the next scene and would otherwise request the load again every frame.
        target.clear();
        // Read straight after the request to show that the old scene is still the active one.
        sceneDuringFrame = SceneManager::activeSceneName();
    }
};

TEST(Scenes, LoadKeepsPersistentObjectsWithChildrenAndRebuildsTheRest) {
    TestEngine t;
    auto counter = std::make_unique<UnloadCounter>();
    UnloadCounter* unloads = counter.get();
    t.engine.addSystem(std::move(counter));
    int sceneObjectsDestroyed = 0;
    int builtA = 0;
    core::registerScene(t.engine, "A", [&](Engine& e) {
        ++builtA;
        // Scene A is built twice in this test while its Manager stays alive, so without this check
        // the second build would add another. Passing true finds it even when inactive.
        if (!e.find("Manager", true)) {
            GameObject& m = e.createObject("Manager");
            e.createObject("ManagerChild", &m.transform());
            // Marking the parent is enough; ManagerChild is kept along with it.
            dontDestroyOnLoad(m);
        }
        e.createObject("Thing").addComponent<Marker>().destroyed = &sceneObjectsDestroyed;
    });
    core::registerScene(t.engine, "B", [](Engine& e) { e.createObject("Other"); });
    ASSERT_TRUE(core::loadSceneNow(t.engine, "A"));
    GameObject* manager = t.engine.find("Manager");
    GameObject* thing = t.engine.find("Thing");
    ASSERT_TRUE(manager && thing);
    EXPECT_TRUE(manager->persistent());

    auto& loader = manager->addComponent<LoadsInUpdate>();
    loader.target = "B";
    t.step();
    EXPECT_EQ(loader.sceneDuringFrame, "A");  // the load waits for the end of the frame
    EXPECT_EQ(SceneManager::activeSceneName(), "B");
    EXPECT_EQ(t.engine.find("Manager"), manager);
    EXPECT_NE(t.engine.find("ManagerChild"), nullptr);
    EXPECT_EQ(t.engine.find("Thing"), nullptr);
    EXPECT_NE(t.engine.find("Other"), nullptr);
    // Only the Thing of the first build carried a counter, and leaving scene A destroyed it once.
    EXPECT_EQ(sceneObjectsDestroyed, 1);
    EXPECT_EQ(unloads->unloads, 2);  // the first load unloads an empty scene too

    loader.target = "A";  // back again: a fresh Thing, the same Manager
    t.step();
    EXPECT_EQ(builtA, 2);
    // "Untagged" is the tag of objects that were given none, so this counts all that scene A
    // should hold and would reveal a leftover or a doubled Manager.
    EXPECT_EQ(t.engine.findObjectsWithTag("Untagged").size(), 3u);  // Manager, ManagerChild, Thing
    EXPECT_EQ(t.engine.find("Manager"), manager);
    EXPECT_EQ(t.engine.find("Other"), nullptr);
}

TEST(Scenes, AnUnknownSceneIsLoggedAndIgnored) {
    headless::LogCapture logs;
    TestEngine t;
    core::registerScene(t.engine, "A", [](Engine& e) { e.createObject("Thing"); });
    core::loadSceneNow(t.engine, "A");
    SceneManager::loadScene("Nowhere");
    t.step();
    // The name is looked up before anything is unloaded: scene A stays active and its Thing
    // survives.
    EXPECT_EQ(SceneManager::activeSceneName(), "A");
    EXPECT_NE(t.engine.find("Thing"), nullptr);
    EXPECT_TRUE(logs.contains("Nowhere", headless::LogLevel::Error));
}

TEST(Scenes, AThrowingBuilderIsLoggedAndTheGameGoesOn) {
    headless::LogCapture logs;
    TestEngine t;
    core::registerScene(t.engine, "Broken", [](Engine& e) {
        e.createObject("Before");
        throw std::runtime_error("builder failed");
    });
    // The load still counts as done when the builder throws, and objects made before the throw
    // stay in the scene.
    EXPECT_TRUE(core::loadSceneNow(t.engine, "Broken"));
    t.step();
    EXPECT_NE(t.engine.find("Before"), nullptr);
    EXPECT_TRUE(logs.contains("builder failed", headless::LogLevel::Error));
}

struct Ball : Behaviour {
    // The two defaults differ, so -2 means Awake never ran and -1 means it ran before the number
    // was set.
    int number = -1;
    int numberInAwake = -2;
    void Awake() override { numberInAwake = number; }
};

TEST(Scenes, InstantiatePlacesThePrefabAndWakesItAfterItIsBuilt) {
    TestEngine t;
    GameObject& table = t.engine.createObject("Table");
    table.transform().setPosition({10, 0, 0});
    Prefab ballPrefab = [](Engine& e) -> GameObject& {
        GameObject& o = e.createObject("Ball");
        o.addComponent<Ball>().number = 8;
        e.createObject("Shadow", &o.transform());
        return o;
    };
    // Position and rotation are given in world space even with a parent. The table stands at x =
    // 10, so world x = 11 becomes local x = 1.
    GameObject& b = instantiate(ballPrefab, {11, 2, 0}, Quat::euler(0, 0, 90), &table.transform());
    EXPECT_EQ(b.transform().parent(), &table.transform());
    EXPECT_NEAR(b.transform().position().x, 11, 1e-5);
    EXPECT_NEAR(b.transform().localPosition().x, 1, 1e-5);
    EXPECT_NEAR(b.transform().eulerAngles().z, 90, 1e-3);
    EXPECT_EQ(b.getComponent<Ball>()->numberInAwake, 8);
    EXPECT_EQ(b.transform().childCount(), 1);
}

TEST(Scenes, AFailingPrefabGivesAnEmptyStandIn) {
    headless::LogCapture logs;
    TestEngine t;
    // A body that only throws gives nothing to deduce a type from, so the reference return type is
    // written out.
    Prefab broken = [](Engine&) -> GameObject& { throw std::runtime_error("prefab broke"); };
    // The caller gets a usable object even though the prefab threw, because instantiate returns a
    // reference and has no null to give back.
    GameObject& o = instantiate(broken, {1, 1, 0}, Quat::identity());
    EXPECT_TRUE(o.components().empty());
    EXPECT_TRUE(logs.contains("prefab broke", headless::LogLevel::Error));
    // A Prefab without a function is handled the same way, and each failure gets an object of its
    // own.
    GameObject& o2 = instantiate(Prefab{}, {}, Quat::identity());
    EXPECT_NE(&o, &o2);
}

}  // namespace
}  // namespace eb::test
