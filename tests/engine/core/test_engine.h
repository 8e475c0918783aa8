/*
 * Gives a test an engine over a fresh temporary folder, advanced frame by frame, and a component
 * that writes its hook calls to a journal the test owns. Several components can share one journal,
 * so it shows their relative order.
 */
#pragma once
// A bare engine for core tests (no physics, no UI), stepped at 60 fps, with a
// behaviour that records its hooks.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/engine_internal.h"
#include "engine/headless/log_capture.h"
#include "platform/engine.h"

namespace eb::test {

inline std::string tempDir() {
    std::string p = (std::filesystem::temp_directory_path() / "eb-core-test-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so p then holds the real path.
    if (!::mkdtemp(p.data())) throw std::runtime_error("mkdtemp failed");
    return p;
}

struct TestEngine {
    // Declared before the engine because the initializer of that member reads it.
    std::string dir = tempDir();
    Engine engine{[this] {
        EngineOptions o;
        o.dataDir = dir;
        return o;
    }()};
    ~TestEngine() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) engine.runFrame(1.0f / 60.0f);
    }
};

// Appends "<label>:<hook>" to a shared journal.
struct Recorder : Behaviour {
    // While this is null the hooks leave no entry, so the test sets it before the first hook it
    // wants to see.
    std::vector<std::string>* journal = nullptr;
    std::string label;
    void note(const char* hook) {
        if (journal) journal->push_back(label + ":" + hook);
    }
    void Awake() override { note("Awake"); }
    void OnEnable() override { note("OnEnable"); }
    void Start() override { note("Start"); }
    void FixedUpdate() override { note("FixedUpdate"); }
    void Update() override { note("Update"); }
    void LateUpdate() override { note("LateUpdate"); }
    void OnDisable() override { note("OnDisable"); }
    void OnDestroy() override { note("OnDestroy"); }
};

}  // namespace eb::test
