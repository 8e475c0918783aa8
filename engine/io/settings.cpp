// Settings:: on the current engine's store. Without an engine, reads give the
// defaults and writes are dropped with a warning.
#include <cmath>

#include "engine/core/engine_impl.h"

namespace eb::Settings {

namespace {
io::SettingsStore* store(const char* what) {
    auto* im = core::currentImpl();
    if (!im) {
        log::warn(std::string("Settings::") + what + ": no engine exists");
        return nullptr;
    }
    return &im->settings;
}
}  // namespace

bool hasKey(const std::string& key) {
    auto* s = store("hasKey");
    return s && s->has(key);
}

std::string getString(const std::string& key, const std::string& def) {
    auto* s = store("getString");
    if (!s) return def;
    const auto* v = s->get(key);
    const auto* str = v ? std::get_if<std::string>(v) : nullptr;
    return str ? *str : def;
}

void setString(const std::string& key, const std::string& value) {
    if (auto* s = store("setString")) s->set(key, value);
}

int getInt(const std::string& key, int def) {
    auto* s = store("getInt");
    if (!s) return def;
    const auto* v = s->get(key);
    const auto* i = v ? std::get_if<int>(v) : nullptr;
    return i ? *i : def;
}

void setInt(const std::string& key, int value) {
    if (auto* s = store("setInt")) s->set(key, value);
}

float getFloat(const std::string& key, float def) {
    auto* s = store("getFloat");
    if (!s) return def;
    const auto* v = s->get(key);
    const auto* f = v ? std::get_if<float>(v) : nullptr;
    return f ? *f : def;
}

void setFloat(const std::string& key, float value) {
    if (!std::isfinite(value)) {
        log::warn("Settings::setFloat('" + key + "') with a value that is not finite; ignored");
        return;
    }
    if (auto* s = store("setFloat")) s->set(key, value);
}

void deleteKey(const std::string& key) {
    if (auto* s = store("deleteKey")) s->erase(key);
}

void deleteAll() {
    if (auto* s = store("deleteAll")) s->clear();
}

void save() {
    if (auto* s = store("save")) s->save();
}

}  // namespace eb::Settings
