#pragma once
// UTF-8 helpers for text editing: positions are counted in code points
// ("characters"), storage stays UTF-8. Malformed bytes are replaced by U+FFFD
// when text enters an input field, so the editing functions can rely on
// well-formed input.
#include <cstddef>
#include <string>
#include <string_view>

namespace eb::ui::utf8 {

// Replaces malformed sequences (stray continuation bytes, overlong forms,
// surrogates, truncated tails) by U+FFFD and drops control characters
// (input fields hold one line).
std::string sanitize(std::string_view text);
// Number of code points of well-formed UTF-8.
int length(std::string_view text);
// Byte offset of the code point at `index` (clamped to [0, length]).
std::size_t offset(std::string_view text, int index);
// At most `count` code points from the start.
std::string_view prefix(std::string_view text, int count);
// Code points [from, to) (clamped).
std::string_view slice(std::string_view text, int from, int to);
// Decodes the code point at byte `pos` and advances it; U+FFFD on bad bytes.
char32_t next(std::string_view text, std::size_t& pos);
void append(std::string& out, char32_t cp);

}  // namespace eb::ui::utf8
