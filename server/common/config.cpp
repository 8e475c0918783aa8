#include "server/common/config.h"

#include <spdlog/spdlog.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace eb {

namespace {

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool isSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Where the authority ("user:pass@host:port") that starts at `from` ends.
size_t authorityEnd(const std::string& s, size_t from) {
    size_t e = from;
    while (e < s.size() && s[e] != '/' && s[e] != '?' && s[e] != '#' &&
           !std::isspace(static_cast<unsigned char>(s[e])))
        ++e;
    return e;
}

// A "url" setting for a log line: scheme, host and port only. The user
// information, path and query may all carry credentials (a password, a
// database name, a key in a webhook path), so they are shown as "***".
std::string urlForLog(const std::string& v) {
    if (v.empty()) return v;
    auto sep = v.find("://");
    if (sep == std::string::npos || sep == 0) return "***";
    for (size_t i = 0; i < sep; ++i)
        if (!isSchemeChar(v[i])) return "***";
    size_t begin = sep + 3, end = authorityEnd(v, begin);
    std::string authority = v.substr(begin, end - begin);
    auto at = authority.rfind('@');
    std::string out = v.substr(0, begin) + (at == std::string::npos ? authority : "***@" + authority.substr(at + 1));
    std::string rest = v.substr(end);
    if (!rest.empty() && rest != "/") out += rest[0] == '/' ? "/***" : "***";
    return out;
}

bool validKey(const std::string& k) {
    if (k.empty()) return false;
    for (char c : k)
        if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '.' ||
              c == '_'))
            return false;
    return true;
}

}  // namespace

Config Config::load(const std::string& file) {
    Config c;
    if (file.empty()) return c;
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read config file " + file);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        line = trim(line);
        if (line.empty()) continue;
        auto eq = line.find('=');
        std::string key = eq == std::string::npos ? std::string() : trim(line.substr(0, eq));
        if (!validKey(key))
            throw std::runtime_error(file + ":" + std::to_string(number) + ": expected 'key = value'");
        c.file_[key] = trim(line.substr(eq + 1));
    }
    return c;
}

std::string Config::envName(const std::string& key) {
    std::string n = "EIGHTBALL_";
    for (char c : key) n += c == '.' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n;
}

bool Config::isSecretKey(const std::string& key) {
    for (const char* word : {"secret", "password", "passwd", "credential", "key"})
        if (key.find(word) != std::string::npos) return true;
    return false;
}

bool Config::has(const std::string& key) const {
    return explicit_.count(key) || std::getenv(envName(key).c_str()) || file_.count(key);
}

std::string Config::get(const std::string& key, const std::string& def) const {
    if (auto it = explicit_.find(key); it != explicit_.end()) return it->second;
    if (const char* env = std::getenv(envName(key).c_str())) return env;
    if (auto it = file_.find(key); it != file_.end()) return it->second;
    return def;
}

long long Config::getInt(const std::string& key, long long def) const {
    std::string v = get(key);
    if (v.empty()) return def;
    try {
        size_t used = 0;
        long long n = std::stoll(v, &used);
        if (used == v.size()) return n;
    } catch (const std::exception&) {
    }
    spdlog::warn("config: {} is not an integer ({}), using {}", key, printable(key), def);
    return def;
}

double Config::getDouble(const std::string& key, double def) const {
    std::string v = get(key);
    if (v.empty()) return def;
    try {
        size_t used = 0;
        double d = std::stod(v, &used);
        if (used == v.size()) return d;
    } catch (const std::exception&) {
    }
    spdlog::warn("config: {} is not a number ({}), using {}", key, printable(key), def);
    return def;
}

bool Config::getBool(const std::string& key, bool def) const {
    std::string v = get(key);
    if (v.empty()) return def;
    if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
    if (v == "0" || v == "false" || v == "no" || v == "off") return false;
    spdlog::warn("config: {} is not a boolean ({}), using {}", key, printable(key), def);
    return def;
}

void Config::set(const std::string& key, const std::string& value) { explicit_[key] = value; }

std::string Config::maskUrlCredentials(const std::string& text) {
    std::string out;
    size_t pos = 0;
    while (true) {
        auto sep = text.find("://", pos);
        if (sep == std::string::npos) break;
        size_t begin = sep + 3, end = authorityEnd(text, begin);
        auto at = text.rfind('@', end == 0 ? 0 : end - 1);
        out += text.substr(pos, begin - pos);
        if (at != std::string::npos && at >= begin && at < end) {
            out += "***";
            out += text.substr(at, end - at);
        } else {
            out += text.substr(begin, end - begin);
        }
        pos = end;
    }
    return out + text.substr(pos);
}

std::string Config::printable(const std::string& key) const {
    if (isSecretKey(key)) return "***";
    if (key.find("url") != std::string::npos) return urlForLog(get(key));
    return maskUrlCredentials(get(key));
}

std::vector<std::string> Config::keys() const {
    std::vector<std::string> out;
    for (auto& [k, v] : file_) out.push_back(k);
    for (auto& [k, v] : explicit_)
        if (!file_.count(k)) out.push_back(k);
    return out;
}

}  // namespace eb
