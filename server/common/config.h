#pragma once
// Server settings: "key = value" lines in a file ('#' starts a comment), keys
// dotted lower case ("realtime.keepalive_seconds", "token_secret").
// An environment variable EIGHTBALL_<KEY in upper case, dots as underscores>
// overrides the file; a value given with set() (the command line) overrides both.
// Values of keys containing "secret", "password" or "key" are never logged.
#include <map>
#include <string>
#include <vector>

namespace eb {

class Config {
public:
    // Reads the file; an empty name means no file. Throws std::runtime_error
    // when a named file cannot be read or a line is not "key = value".
    static Config load(const std::string& file);

    std::string get(const std::string& key, const std::string& def = "") const;
    // The value as an integer, or def when the key is unset or not a number.
    long long getInt(const std::string& key, long long def) const;
    double getDouble(const std::string& key, double def) const;
    bool getBool(const std::string& key, bool def) const;
    bool has(const std::string& key) const;
    void set(const std::string& key, const std::string& value);

    // "EIGHTBALL_REALTIME_KEEPALIVE_SECONDS" for "realtime.keepalive_seconds".
    static std::string envName(const std::string& key);
    // True for keys whose values must stay out of logs.
    static bool isSecretKey(const std::string& key);
    // The value for a log line: the value itself, or "***" for a secret key.
    std::string printable(const std::string& key) const;
    // Keys from the file and from set() (environment-only keys are not listed).
    std::vector<std::string> keys() const;

private:
    std::map<std::string, std::string> file_;
    std::map<std::string, std::string> explicit_;
};

}  // namespace eb
