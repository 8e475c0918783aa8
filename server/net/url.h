#pragma once
// Percent-decoding of paths and query strings.
#include <map>
#include <string>

namespace eb::net {

// Decodes %XX escapes (and '+' as a blank when plusIsSpace); a bad escape is kept as it is.
std::string urlDecode(const std::string& s, bool plusIsSpace = false);
// "a=1&b=x%20y" -> {a: 1, b: "x y"}.
std::map<std::string, std::string> parseQuery(const std::string& query);

}  // namespace eb::net
