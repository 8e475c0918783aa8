#pragma once
// The device's key-value settings: strings, integers and floats in one JSON
// file. Writes go to a temporary file that is flushed to disk and renamed over
// the old one, so a crash leaves either the old or the new file. A file that
// cannot be read back (corrupt, truncated, wrong format) gives empty settings
// and a logged warning.
#include <map>
#include <string>
#include <variant>

namespace eb::io {

class SettingsStore {
public:
    using Value = std::variant<std::string, int, float>;

    SettingsStore() = default;
    explicit SettingsStore(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }
    // Reads the file; a missing file is an empty store, a bad one a warning.
    void load();
    // Writes atomically when changed since the last save (or always with force).
    bool save(bool force = false);
    bool dirty() const { return dirty_; }
    // Changed and not yet tried to save since the change (a failed save waits for the next change).
    bool autoSaveDue() const { return dirty_ && !failed_; }

    bool has(const std::string& key) const { return values_.count(key) != 0; }
    const Value* get(const std::string& key) const;
    void set(const std::string& key, Value v);
    void erase(const std::string& key);
    void clear();
    std::size_t size() const { return values_.size(); }

private:
    std::string path_;
    std::map<std::string, Value> values_;
    bool dirty_ = false;
    bool failed_ = false;
};

// Writes `data` to `path` atomically (temp file in the same folder, fsync, rename,
// fsync of the folder). Returns an error text, empty on success.
std::string writeFileAtomically(const std::string& path, const std::string& data);

}  // namespace eb::io
