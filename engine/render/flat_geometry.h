#pragma once
// CPU geometry of the flat items (discs, sprites, lines, images, glyphs): one
// vertex format, one shader, batched by texture and clip. GL-free.
#include <cstdint>
#include <vector>

#include "engine/render/draw_list.h"
#include "engine/render/math3d.h"

namespace eb::render {

enum class FlatMode : int { Textured = 0, Sdf = 1, Disc = 2, Line = 3, Shape = 4 };

struct FlatVertex {
    float pos[3];
    float uv[2];
    std::uint8_t color[4];
    float extra[4];    // mode-specific: local position and half size (Shape, Disc), across (Line)
    float params[4];   // mode, then mode-specific values
};

class FlatBuilder {
public:
    std::vector<FlatVertex> vertices;
    std::vector<std::uint32_t> indices;

    void clear() { vertices.clear(); indices.clear(); }
    std::size_t indexCount() const { return indices.size(); }

    // A quad from four local corners (bottom-left, bottom-right, top-right,
    // top-left) through `m`; extra and uv per corner.
    void quad(const Mat4& m, const Vec3 corners[4], const float uv[4][2], Color color, const float extra[4][4],
              const float params[4]);

    void disc(const Mat4& m, const DiscItem& d, float pixelsPerUnit);
    void sprite(const Mat4& m, const SpriteItem& s);
    // pixelsPerUnit converts widths to pixels (thin lines stay visible).
    void line(const LineItem& l, float pixelsPerUnit);
    void image(const ImageItem& img, int textureWidth, int textureHeight);
    // A glyph quad: local rectangle (x0, y0)-(x1, y1), y up, atlas uv rectangle.
    void glyph(const Mat4& m, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
               Color color, float sharpness);
};

std::uint8_t toByte(float v);

}  // namespace eb::render
