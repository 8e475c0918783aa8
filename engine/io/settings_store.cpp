#include "engine/io/settings_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/engine.h"

namespace eb::io {

namespace {
constexpr const char* kFormat = "eightball-settings";
constexpr int kVersion = 1;

std::string errnoText() { return std::strerror(errno); }
}  // namespace

std::string writeFileAtomically(const std::string& path, const std::string& data) {
    namespace fs = std::filesystem;
    fs::path target(path);
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    std::string tmp = path + ".tmp." + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot create " + tmp + ": " + errnoText();
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string err = "cannot write " + tmp + ": " + errnoText();
            ::close(fd);
            ::unlink(tmp.c_str());
            return err;
        }
        p += n;
        left -= std::size_t(n);
    }
    if (::fsync(fd) != 0) {
        std::string err = "cannot flush " + tmp + ": " + errnoText();
        ::close(fd);
        ::unlink(tmp.c_str());
        return err;
    }
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string err = "cannot replace " + path + ": " + errnoText();
        ::unlink(tmp.c_str());
        return err;
    }
    // Make the rename itself durable.
    std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

void SettingsStore::load() {
    values_.clear();
    dirty_ = false;
    if (path_.empty()) return;
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;  // no settings yet
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string text = buf.str();
    auto fail = [&](const std::string& why) {
        log::warn("settings file " + path_ + " is unreadable (" + why + "); using defaults");
        values_.clear();
    };
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return fail("corrupt or truncated");
    if (!doc.is_object() || doc.value("format", "") != kFormat || !doc.contains("values") || !doc["values"].is_object())
        return fail("not a settings file");
    if (!doc.contains("version") || !doc["version"].is_number_integer() || doc["version"].get<int>() != kVersion)
        return fail("unknown version");
    for (auto& [key, v] : doc["values"].items()) {
        if (v.is_string()) {
            values_[key] = v.get<std::string>();
        } else if (v.is_number_integer()) {
            auto n = v.get<long long>();
            if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) {
                log::warn("settings key '" + key + "' is out of range; ignored");
                continue;
            }
            values_[key] = int(n);
        } else if (v.is_number_float()) {
            values_[key] = float(v.get<double>());
        } else {
            log::warn("settings key '" + key + "' has an unknown type; ignored");
        }
    }
}

bool SettingsStore::save(bool force) {
    if (!dirty_ && !force) return true;
    if (path_.empty()) {
        dirty_ = false;
        return true;
    }
    nlohmann::json values = nlohmann::json::object();
    for (const auto& [key, v] : values_) {
        if (auto* s = std::get_if<std::string>(&v)) values[key] = *s;
        else if (auto* i = std::get_if<int>(&v)) values[key] = *i;
        else {
            float f = std::get<float>(v);
            // JSON has no infinities or NaN; keep the key with a neutral value.
            values[key] = std::isfinite(f) ? double(f) : 0.0;
        }
    }
    nlohmann::json doc = {{"format", kFormat}, {"version", kVersion}, {"values", values}};
    std::string text = doc.dump(1, '\t', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::string err = writeFileAtomically(path_, text);
    if (!err.empty()) {
        log::error("settings not saved: " + err);
        failed_ = true;
        return false;
    }
    dirty_ = false;
    failed_ = false;
    return true;
}

const SettingsStore::Value* SettingsStore::get(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

void SettingsStore::set(const std::string& key, Value v) {
    auto it = values_.find(key);
    if (it != values_.end() && it->second == v) return;
    values_[key] = std::move(v);
    dirty_ = true;
    failed_ = false;
}

void SettingsStore::erase(const std::string& key) {
    if (values_.erase(key)) dirty_ = true, failed_ = false;
}

void SettingsStore::clear() {
    if (!values_.empty()) dirty_ = true, failed_ = false;
    values_.clear();
}

}  // namespace eb::io
