#pragma once
// Server settings: "key = value" lines in a file ('#' starts a comment), keys
// dotted lower case ("realtime.keepalive_seconds", "token_secret").
// An environment variable EIGHTBALL_<KEY in upper case, dots as underscores>
// overrides the file; a value given with set() (the command line) overrides both.
// Values of keys containing "secret", "password", "passwd", "credential" or
// "key" are never logged; in other values, the user name and password of a URL
// ("scheme://user:pass@host") are masked, and a key containing "url" shows only
// the scheme, host, port and path of its URL.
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
    // The value for a log line: "***" for a secret key, the URL without its
    // credentials and query for a "url" key ("***" when it is not a URL), and
    // otherwise the value with the credentials of any URL in it masked.
    std::string printable(const std::string& key) const;
    // "postgresql://***@db:5432/x" for "postgresql://app:pw@db:5432/x": masks
    // the user information of every URL in the text.
    static std::string maskUrlCredentials(const std::string& text);
    // Keys from the file and from set() (environment-only keys are not listed).
    std::vector<std::string> keys() const;

private:
    std::map<std::string, std::string> file_;
    std::map<std::string, std::string> explicit_;
};

}  // namespace eb
