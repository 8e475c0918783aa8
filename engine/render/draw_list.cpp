#include "engine/render/draw_list.h"

#include <cmath>

namespace eb::render {

std::vector<Vec3> circlePoints(int segments, float rx, float ry, float startDegrees) {
    std::vector<Vec3> pts;
    if (segments < 1) return pts;
    pts.reserve(std::size_t(segments) + 1);
    for (int i = 0; i <= segments; ++i) {
        float t = (startDegrees + float(i) * 360.0f / float(segments)) * kDeg2Rad;
        pts.push_back({std::sin(t) * rx, std::cos(t) * ry, 0});
    }
    return pts;
}

}  // namespace eb::render
