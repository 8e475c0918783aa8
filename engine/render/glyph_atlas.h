#pragma once
// Distance-field glyphs packed into one single-channel picture, added on first
// use. GL-free: the renderer uploads the rows that changed.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/render/font.h"

namespace eb::render {

class GlyphAtlas {
public:
    struct Entry {
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;   // atlas uv, v = 0 at the top row
        float width = 0, height = 0;            // pixels at Font::kSdfSize
        float xoff = 0, yoff = 0;               // from the pen, y down
        bool empty = true;                      // nothing to draw (a space)
    };

    explicit GlyphAtlas(int size = 2048);
    int size() const { return size_; }
    // The glyph's entry, made on first use. When the atlas is full it starts
    // over (logged) and `generation()` changes.
    const Entry& get(const Font& font, int fontIndex, int glyph);
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    // Rows [dirtyTop, dirtyBottom) changed since the last markClean().
    bool dirty() const { return dirtyTop_ < dirtyBottom_; }
    int dirtyTop() const { return dirtyTop_; }
    int dirtyBottom() const { return dirtyBottom_; }
    void markClean() { dirtyTop_ = size_; dirtyBottom_ = 0; }
    int generation() const { return generation_; }
    std::size_t glyphCount() const { return entries_.size(); }

private:
    void reset();
    int size_;
    std::vector<std::uint8_t> pixels_;
    std::unordered_map<std::uint64_t, Entry> entries_;
    int shelfX_ = 0, shelfY_ = 0, shelfH_ = 0;
    int dirtyTop_ = 0, dirtyBottom_ = 0;
    int generation_ = 0;
};

}  // namespace eb::render
