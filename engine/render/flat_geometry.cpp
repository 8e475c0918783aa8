#include "engine/render/flat_geometry.h"

#include <algorithm>
#include <cmath>

namespace eb::render {

std::uint8_t toByte(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return std::uint8_t(std::lround(v * 255.0f));
}

namespace {
const float kUnitUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
const float kNoExtra[4][4] = {};

void setColor(FlatVertex& v, Color c) {
    v.color[0] = toByte(c.r); v.color[1] = toByte(c.g); v.color[2] = toByte(c.b); v.color[3] = toByte(c.a);
}
}  // namespace

void FlatBuilder::quad(const Mat4& m, const Vec3 corners[4], const float uv[4][2], Color color,
                       const float extra[4][4], const float params[4]) {
    auto base = std::uint32_t(vertices.size());
    for (int i = 0; i < 4; ++i) {
        FlatVertex v{};
        Vec3 p = m.transformPoint(corners[i]);
        v.pos[0] = p.x; v.pos[1] = p.y; v.pos[2] = p.z;
        v.uv[0] = uv[i][0]; v.uv[1] = uv[i][1];
        setColor(v, color);
        for (int k = 0; k < 4; ++k) { v.extra[k] = extra[i][k]; v.params[k] = params[k]; }
        vertices.push_back(v);
    }
    const std::uint32_t idx[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
    indices.insert(indices.end(), idx, idx + 6);
}

void FlatBuilder::disc(const Mat4& m, const DiscItem& d, float pixelsPerUnit) {
    if (!(d.radius > 0)) return;
    // A margin of a pixel or two around the edge for the anti-aliased rim.
    float margin = 1 + 2.0f / std::max(1.0f, d.radius * pixelsPerUnit);
    float r = d.radius * margin;
    const Vec3 c[4] = {{-r, -r, 0}, {r, -r, 0}, {r, r, 0}, {-r, r, 0}};
    const float e[4][4] = {{-margin, -margin, 0, 0}, {margin, -margin, 0, 0}, {margin, margin, 0, 0}, {-margin, margin, 0, 0}};
    const float params[4] = {float(FlatMode::Disc), std::clamp(d.softEdge, 0.0f, 1.0f), 0, 0};
    quad(m, c, kUnitUv, d.color, e, params);
}

void FlatBuilder::sprite(const Mat4& m, const SpriteItem& s) {
    float w = s.size.x, h = s.size.y;
    float x0 = -s.pivot.x * w, y0 = -s.pivot.y * h;
    const Vec3 c[4] = {{x0, y0, 0}, {x0 + w, y0, 0}, {x0 + w, y0 + h, 0}, {x0, y0 + h, 0}};
    float su = s.uvScale.x > 0 ? s.uvScale.x : 1, sv = s.uvScale.y > 0 ? s.uvScale.y : 1;
    float u0 = s.flipX ? su : 0.0f, u1 = su - u0;
    // Pictures are stored top row first: v = 0 is the top.
    float vTop = s.flipY ? sv : 0.0f, vBottom = sv - vTop;
    const float uv[4][2] = {{u0, vBottom}, {u1, vBottom}, {u1, vTop}, {u0, vTop}};
    const float params[4] = {float(FlatMode::Textured), 0, 0, 0};
    quad(m, c, uv, s.color, kNoExtra, params);
}

void FlatBuilder::line(const LineItem& l, float pixelsPerUnit) {
    std::size_t n = l.points.size();
    if (n < 2 || !(l.width > 0)) return;
    Mat4 m = Mat4::pose(l.pose);
    std::vector<Vec3> p;
    p.reserve(n);
    for (const Vec3& q : l.points) {
        Vec3 w = m.transformPoint(q);
        if (!w.isFinite()) return;
        if (!p.empty() && Vec3::distance(p.back(), w) < 1e-7f) continue;
        p.push_back(w);
    }
    bool loop = l.loop;
    if (loop && p.size() > 2 && Vec3::distance(p.front(), p.back()) < 1e-6f) p.pop_back();
    if (p.size() < 2) return;
    n = p.size();

    // Lines thinner than 1.5 pixels are drawn 1.5 pixels wide and fainter.
    float px = std::max(pixelsPerUnit, 1e-6f);
    float width = l.width;
    Color color = l.color;
    const float minWidth = 1.5f / px;
    if (width < minWidth) {
        color.a *= width / minWidth;
        width = minWidth;
    }
    float half = width * 0.5f + 0.5f / px;   // half a pixel more for the soft edge
    float edge = (0.5f / px) / half;        // fraction of the half width that fades

    auto normalOf = [&](Vec3 a, Vec3 b) {
        Vec2 d = Vec2{b.x - a.x, b.y - a.y}.normalized();
        return Vec2{-d.y, d.x};
    };
    std::size_t segs = loop ? n : n - 1;
    // Offsets at each point: mitred between the neighbouring segments.
    std::vector<Vec2> off(n);
    for (std::size_t i = 0; i < n; ++i) {
        bool hasPrev = loop || i > 0, hasNext = loop || i + 1 < n;
        Vec2 nPrev = hasPrev ? normalOf(p[(i + n - 1) % n], p[i]) : Vec2{};
        Vec2 nNext = hasNext ? normalOf(p[i], p[(i + 1) % n]) : Vec2{};
        Vec2 mit = (!hasPrev) ? nNext : (!hasNext) ? nPrev : (nPrev + nNext).normalized();
        if (mit.sqrLength() < 1e-12f) mit = hasNext ? nNext : nPrev;
        float cosHalf = Vec2::dot(mit, hasNext ? nNext : nPrev);
        float len = half / std::max(cosHalf, 0.5f);   // mitre limit of twice the half width
        off[i] = mit * len;
    }
    const float params[4] = {float(FlatMode::Line), edge, 0, 0};
    for (std::size_t s = 0; s < segs; ++s) {
        std::size_t a = s, b = (s + 1) % n;
        auto base = std::uint32_t(vertices.size());
        const Vec3 pts[4] = {{p[a].x - off[a].x, p[a].y - off[a].y, p[a].z}, {p[b].x - off[b].x, p[b].y - off[b].y, p[b].z},
                             {p[b].x + off[b].x, p[b].y + off[b].y, p[b].z}, {p[a].x + off[a].x, p[a].y + off[a].y, p[a].z}};
        const float across[4] = {-1, -1, 1, 1};
        for (int i = 0; i < 4; ++i) {
            FlatVertex v{};
            v.pos[0] = pts[i].x; v.pos[1] = pts[i].y; v.pos[2] = pts[i].z;
            v.uv[0] = 0; v.uv[1] = 0;
            setColor(v, color);
            v.extra[0] = across[i];
            for (int k = 0; k < 4; ++k) v.params[k] = params[k];
            vertices.push_back(v);
        }
        const std::uint32_t idx[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
        indices.insert(indices.end(), idx, idx + 6);
    }
}

void FlatBuilder::image(const ImageItem& img, int textureWidth, int textureHeight) {
    Rect r = img.rect;
    if (!(r.w > 0) || !(r.h > 0)) return;
    if (img.preserveAspect && img.texture && textureWidth > 0 && textureHeight > 0) {
        float aspect = float(textureWidth) / float(textureHeight);
        if (r.w / r.h > aspect) {
            float w = r.h * aspect;
            r.x += (r.w - w) / 2; r.w = w;
        } else {
            float h = r.w / aspect;
            r.y += (r.h - h) / 2; r.h = h;
        }
    }
    float hw = r.w / 2, hh = r.h / 2;
    const Vec3 c[4] = {{r.x, r.y, 0}, {r.x + r.w, r.y, 0}, {r.x + r.w, r.y + r.h, 0}, {r.x, r.y + r.h, 0}};
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const float e[4][4] = {{-hw, -hh, hw, hh}, {hw, -hh, hw, hh}, {hw, hh, hw, hh}, {-hw, hh, hw, hh}};
    // params: mode, corner radius (negative: circle), fill amount, fill code
    // (0 none, 1 horizontal, 2 vertical, 3 radial; +4 when counter-clockwise).
    float corner = img.circle ? -1.0f : std::clamp(img.cornerRadius, 0.0f, std::min(hw, hh));
    float fillCode = float(int(img.fill)) + (img.fillClockwise ? 0.0f : 4.0f);
    float amount = std::clamp(std::isfinite(img.fillAmount) ? img.fillAmount : 1.0f, 0.0f, 1.0f);
    const float params[4] = {float(FlatMode::Shape), corner, img.fill == Fill::None ? 1.0f : amount, fillCode};
    quad(Mat4{}, c, uv, img.color, e, params);
}

void FlatBuilder::glyph(const Mat4& m, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                        Color color, float sharpness) {
    const Vec3 c[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
    const float uv[4][2] = {{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}};
    const float params[4] = {float(FlatMode::Sdf), sharpness, 0, 0};
    quad(m, c, uv, color, kNoExtra, params);
}

}  // namespace eb::render
