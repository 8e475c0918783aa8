#pragma once
// A headless engine with the UI system, and helpers to build UI and press it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/engine_internal.h"
#include "engine/input/input_state.h"
#include "platform/engine.h"

namespace eb::uitest {

class UiFixture : public ::testing::Test {
protected:
    void SetUp() override { start(1280, 720); }

    void start(int w, int h) {
        engine.reset();
        EngineOptions o;
        o.headless = true;
        o.width = w;
        o.height = h;
        engine = std::make_unique<Engine>(o);
        engine->addSystem(makeUISystem(o));
        core::setScreenSize(*engine, w, h);
    }
    void resize(int w, int h) { core::setScreenSize(*engine, w, h); }
    void frame(int n = 1) {
        for (int i = 0; i < n; ++i) engine->runFrame(1.0f / 60.0f);
    }

    Canvas& canvas(const std::string& name, int sortOrder = 0) {
        GameObject& o = engine->createObject(name);
        auto& c = o.addComponent<Canvas>();
        c.sortOrder = sortOrder;
        return c;
    }
    // An element with a RectTransform under `parent`.
    RectTransform& element(const std::string& name, GameObject& parent, Vec2 aMin, Vec2 aMax, Vec2 pivot,
                           Vec2 pos, Vec2 size) {
        GameObject& o = engine->createObject(name, &parent.transform());
        auto& rt = o.addComponent<RectTransform>();
        rt.anchorMin = aMin;
        rt.anchorMax = aMax;
        rt.pivot = pivot;
        rt.anchoredPosition = pos;
        rt.sizeDelta = size;
        return rt;
    }
    RectTransform& centred(const std::string& name, GameObject& parent, Vec2 pos, Vec2 size) {
        return element(name, parent, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, pos, size);
    }
    static Vec2 centreOf(const RectTransform& rt) {
        auto r = rt.screenRect();
        return {r.x + r.w / 2, r.y + r.h / 2};
    }

    void press(Vec2 p) { input::pointerDown(*engine, p); frame(); }
    void drag(Vec2 p) { input::pointerMove(*engine, p); frame(); }
    void release(Vec2 p) { input::pointerUp(*engine, p); frame(); }
    void tap(Vec2 p) { press(p); release(p); }

    std::unique_ptr<Engine> engine;
};

}  // namespace eb::uitest
