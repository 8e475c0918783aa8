#include "engine/render/glyph_atlas.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

namespace eb::render {

GlyphAtlas::GlyphAtlas(int size) : size_(std::max(64, size)) {
    pixels_.assign(std::size_t(size_) * std::size_t(size_), 0);
    markClean();
}

void GlyphAtlas::reset() {
    std::fill(pixels_.begin(), pixels_.end(), std::uint8_t(0));
    entries_.clear();
    shelfX_ = shelfY_ = shelfH_ = 0;
    dirtyTop_ = 0;
    dirtyBottom_ = size_;
    ++generation_;
}

const GlyphAtlas::Entry& GlyphAtlas::get(const Font& font, int fontIndex, int glyph) {
    std::uint64_t key = (std::uint64_t(std::uint32_t(fontIndex)) << 32) | std::uint32_t(glyph);
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;

    SdfGlyph g = font.sdfGlyph(glyph);
    Entry e;
    if (g.width > 0 && g.height > 0 && g.width + 2 <= size_ && g.height + 2 <= size_) {
        int w = g.width + 1, h = g.height + 1;   // one pixel gap between glyphs
        if (shelfX_ + w > size_) { shelfY_ += shelfH_; shelfX_ = 0; shelfH_ = 0; }
        if (shelfY_ + h > size_) {
            spdlog::warn("glyph atlas is full ({} glyphs); starting over", entries_.size());
            reset();
        }
        int x = shelfX_, y = shelfY_;
        for (int row = 0; row < g.height; ++row)
            std::memcpy(&pixels_[std::size_t(y + row) * std::size_t(size_) + std::size_t(x)],
                        &g.pixels[std::size_t(row) * std::size_t(g.width)], std::size_t(g.width));
        shelfX_ += w;
        shelfH_ = std::max(shelfH_, h);
        dirtyTop_ = std::min(dirtyTop_, y);
        dirtyBottom_ = std::max(dirtyBottom_, y + g.height);
        float s = float(size_);
        e.u0 = float(x) / s; e.v0 = float(y) / s;
        e.u1 = float(x + g.width) / s; e.v1 = float(y + g.height) / s;
        e.width = float(g.width); e.height = float(g.height);
        e.xoff = g.xoff; e.yoff = g.yoff;
        e.empty = false;
    }
    return entries_.emplace(key, e).first->second;
}

}  // namespace eb::render
