#pragma once
// What the renderer draws in one frame: a camera plus a list of draw items.
// Engine systems (scene render components, the UI canvas) append items; the
// renderer sorts, batches and draws them. No SDL or GL types appear here.
//
// Spaces:
//   World  - world units; the camera looks along +z at the x-y plane (larger z
//            is farther away). Items sort by `order`, then far to near (z),
//            then by submission. Spheres, boxes and meshes also depth-test
//            against each other; flat items (sprites, discs, lines, text)
//            are painted in sort order.
//   Screen - drawable pixels, origin bottom-left, y up (the UI canvas). Drawn
//            after the world, sorted by `order`, then by submission.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/math.h"

namespace eb::render {

// A texture known to the renderer (0 = none: a plain colour).
using TextureId = std::uint32_t;
// A mesh known to the renderer.
using MeshId = std::uint32_t;

enum class Space : std::uint8_t { World, Screen };
enum class HAlign : std::uint8_t { Left, Center, Right };
enum class VAlign : std::uint8_t { Top, Middle, Bottom };
enum class Fill : std::uint8_t { None, Horizontal, Vertical, Radial360 };

// Position, rotation and (non-uniform) scale; applied scale, rotate, translate.
struct Pose {
    Vec3 position{};
    Quat rotation{};
    Vec3 scale{1, 1, 1};
};

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;   // x, y: bottom-left corner
    bool contains(Vec2 p) const { return p.x >= x && p.y >= y && p.x <= x + w && p.y <= y + h; }
};

// A lit ball. ballNumber 0 = cue ball, 1..15 = numbered balls, -1 = a plain
// sphere of `color`. The ball's picture turns with `rotation`.
struct SphereItem {
    Vec3 center{};
    float radius = 0.5f;
    Quat rotation{};
    int ballNumber = -1;
    Color color{1, 1, 1, 1};   // tint (the plain sphere's colour)
};

// An axis box of `size` around the pose's origin (rails, table bed, cushions).
struct BoxItem {
    Pose pose;
    Vec3 size{1, 1, 1};
    Color color{1, 1, 1, 1};
    TextureId texture = 0;      // mapped once per face
    Vec2 uvScale{1, 1};         // texture repeats per face
    bool uvRotate = false;      // texture u along the box's y (wood grain along a side rail)
};

// A mesh made with Renderer::createMesh or one of the built-in shapes.
struct MeshItem {
    MeshId mesh = 0;
    Pose pose;
    Color color{1, 1, 1, 1};
    TextureId texture = 0;
};

// A filled disc in the pose's x-y plane; softEdge is the fraction of the radius
// over which alpha falls to 0 (0 = a crisp, anti-aliased edge).
struct DiscItem {
    Pose pose;
    float radius = 0.5f;
    float softEdge = 0;
    Color color{0, 0, 0, 1};
};

// A textured quad in the pose's x-y plane; `size` in the space's units before
// the pose's scale; `pivot` (0..1) is the point placed at the pose's origin.
struct SpriteItem {
    Pose pose;
    TextureId texture = 0;
    Vec2 size{1, 1};
    Vec2 pivot{0.5f, 0.5f};
    Color color{1, 1, 1, 1};
    bool flipX = false, flipY = false;
    Vec2 uvScale{1, 1};         // repeats of a tiling texture across the quad
};

// A polyline of `width` (in the space's units) through points transformed by
// `pose`; `loop` closes it (outlines). Two points make a guide line.
struct LineItem {
    Pose pose;
    std::vector<Vec3> points;
    float width = 0.05f;
    bool loop = false;
    Color color{1, 1, 1, 1};
};

// Text in DejaVu Sans (UTF-8). `size` is the font size in the space's units
// (roughly the height of one line). With a box (boxSize non-zero) the text is
// aligned inside the box whose pivot sits at the pose's origin; `wrap` breaks
// lines at the box width. Without a box the alignment is relative to the
// pose's origin. A character missing from the font draws a replacement glyph.
struct TextItem {
    Pose pose;
    std::string text;
    float size = 24;
    Color color{1, 1, 1, 1};
    HAlign hAlign = HAlign::Center;
    VAlign vAlign = VAlign::Middle;
    Vec2 boxSize{0, 0};
    Vec2 pivot{0.5f, 0.5f};
    bool wrap = false;
    bool bold = false;
};

// A UI picture in a rectangle: plain colour when texture is 0, optional
// rounded corners or circle clip, and the fills used by progress bars and
// clock rings (Radial360 starts at the top).
struct ImageItem {
    Rect rect;
    TextureId texture = 0;
    Color color{1, 1, 1, 1};
    float cornerRadius = 0;     // in the space's units
    bool circle = false;        // clip to the inscribed circle (ellipse)
    Fill fill = Fill::None;
    float fillAmount = 1;       // 0..1, clamped
    bool fillClockwise = true;
    bool preserveAspect = false;
};

using ItemShape = std::variant<SphereItem, BoxItem, MeshItem, DiscItem, SpriteItem, LineItem, TextItem, ImageItem>;

struct DrawItem {
    ItemShape shape;
    Space space = Space::World;
    int order = 0;                   // sorting order (canvas order for Screen items)
    std::optional<Rect> clip;        // screen pixels; items outside are cut (scroll views)
};

// The camera: orthographic, looking along +z from `position`, turned about z
// by `rotation`. orthographicSize is half the visible height in world units.
struct View {
    Vec3 position{0, 0, -10};
    Quat rotation{};
    float orthographicSize = 5;
    float nearClip = 0.3f, farClip = 1000;
    Color background = Color::rgb(12, 18, 28);
};

class DrawList {
public:
    void clear() { items_.clear(); }
    void add(ItemShape shape, Space space = Space::World, int order = 0, std::optional<Rect> clip = {}) {
        items_.push_back(DrawItem{std::move(shape), space, order, clip});
    }
    void add(DrawItem item) { items_.push_back(std::move(item)); }
    const std::vector<DrawItem>& items() const { return items_; }
    std::size_t size() const { return items_.size(); }

private:
    std::vector<DrawItem> items_;
};

// Points of a closed circle of `segments` segments (segments + 1 points, the
// last repeating the first), starting at `startDegrees` measured from +y
// towards +x: point i = (sin t * rx, cos t * ry, 0), t = start + i * 360 / segments.
std::vector<Vec3> circlePoints(int segments, float rx, float ry, float startDegrees = 0);

}  // namespace eb::render
