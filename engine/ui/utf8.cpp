/*
 * Decodes, encodes and measures UTF-8 for text editing. sanitize runs raw text through next and
 * builds well-formed output with append; length, offset, prefix and slice then count characters by
 * skipping continuation bytes, which is right only for such text.
 */
#include "engine/ui/utf8.h"

namespace eb::ui::utf8 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// pos must be below s.size(), as the first byte is read unchecked. Each call advances by at least
// one byte, so loops over it end.
char32_t next(std::string_view s, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = byte(pos);
    if (c < 0x80) { ++pos; return c; }
    int extra;
    char32_t cp;
    char32_t minimum;
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; minimum = 0x80; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; minimum = 0x800; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; minimum = 0x10000; }
    else { ++pos; return kReplacement; }
    std::size_t i = pos + 1;
    for (int k = 0; k < extra; ++k, ++i) {
        // The byte that broke the sequence is not consumed: E2 41 gives one replacement, and the
        // next call reads 41 as a letter.
        if (i >= s.size() || !isContinuation(byte(i))) { pos = i; return kReplacement; }
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    pos = i;
    // An overlong form decodes below the minimum for its length: C0 AF gives 0x2F, under 0x80.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string sanitize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t start = pos;
        char32_t cp = next(text, pos);
        if (cp < 0x20) continue;   // tabs, newlines and other controls
        if (cp == 0x7F) continue;
        // A U+FFFD already present in the text is exactly these three bytes and is copied below;
        // other cases are failed decodes.
        if (cp == kReplacement && !(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) {
            append(out, kReplacement);
            continue;
        }
        out.append(text.substr(start, pos - start));
    }
    return out;
}

int length(std::string_view text) {
    int n = 0;
    for (unsigned char c : text)
        if (!isContinuation(c)) ++n;
    return n;
}

std::size_t offset(std::string_view text, int index) {
    if (index <= 0) return 0;
    int n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isContinuation(static_cast<unsigned char>(text[i]))) {
            if (n == index) return i;
            ++n;
        }
    }
    // For the bytes 61 C3 A9, index 1 returns 1, while index 2 or more ends here with 3.
    return text.size();
}

std::string_view prefix(std::string_view text, int count) { return text.substr(0, offset(text, count)); }

std::string_view slice(std::string_view text, int from, int to) {
    // A reversed range becomes empty, which keeps b - a from wrapping around.
    if (to < from) to = from;
    std::size_t a = offset(text, from), b = offset(text, to);
    return text.substr(a, b - a);
}

}  // namespace eb::ui::utf8
