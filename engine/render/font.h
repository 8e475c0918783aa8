#pragma once
// Fonts (stb_truetype over DejaVu Sans), UTF-8 decoding and text layout.
// GL-free: UI code may measure text headless; the renderer draws the layout.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/draw_list.h"

namespace eb::render {

// Decodes UTF-8; each invalid or truncated sequence becomes U+FFFD.
std::u32string decodeUtf8(std::string_view utf8);

// A signed-distance glyph bitmap at Font::kSdfSize pixels per em-height.
struct SdfGlyph {
    int width = 0, height = 0;
    float xoff = 0, yoff = 0;          // top-left offset from the pen, pixels, y down
    std::vector<std::uint8_t> pixels;  // 128 = on the edge
};

struct GrayBitmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // coverage 0..255, top row first
};

class Font {
public:
    static constexpr float kSdfSize = 48;     // pixel height the distance fields are made at
    static constexpr int kSdfPadding = 6;     // pixels of distance around each glyph
    static constexpr float kSdfEdge = 128;    // byte value on the outline
    static constexpr float kSdfScale = 128.0f / 6.0f;  // byte steps per pixel of distance

    // nullptr (and an error line) when the file is missing or not a font.
    static std::shared_ptr<const Font> load(const std::string& path);
    // DejaVu Sans (and Bold), found in $EB_FONT_DIR or the system font folder; cached.
    static std::shared_ptr<const Font> sans(bool bold = false);

    ~Font();
    // The glyph for a code point; a code point the font lacks gives the
    // replacement glyph (U+FFFD, else '?'), logged once per code point.
    int glyphFor(char32_t cp) const;
    bool hasGlyph(char32_t cp) const;

    float scaleFor(float size) const;           // font units to `size` units
    float ascent(float size) const;             // above the baseline, positive
    float descent(float size) const;            // below the baseline, positive
    float lineHeight(float size) const;         // baseline to baseline
    float advance(int glyph, float size) const;
    float kerning(int left, int right, float size) const;
    // Ink box of a glyph relative to the pen, y down; false for an empty glyph.
    bool glyphBox(int glyph, float size, float& x0, float& y0, float& x1, float& y1) const;

    SdfGlyph sdfGlyph(int glyph) const;
    // Coverage bitmap of a short text at the given pixel height (ball numbers).
    GrayBitmap renderText(std::string_view utf8, float pixelHeight) const;

private:
    Font() = default;
    struct Data;
    std::unique_ptr<Data> d_;
};

struct PlacedGlyph {
    int glyph = 0;
    int line = 0;
    float x = 0;       // pen x from the start of the line
};

struct TextLayout {
    std::vector<PlacedGlyph> glyphs;
    std::vector<float> lineWidths;
    float width = 0;        // widest line
    float height = 0;       // lines * lineHeight
    float lineHeight = 0;
    float ascent = 0;
};

// Lays out text at `size`; with wrapWidth > 0 lines break at spaces (or inside
// a word longer than the width). '\n' always breaks.
TextLayout layoutText(const Font& font, std::string_view utf8, float size, float wrapWidth = 0);

}  // namespace eb::render
