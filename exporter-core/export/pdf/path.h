// Outlines as the writer's path builder takes them: what the page drawing
// builds and the painter traces.
#pragma once

#include <optional>
#include <vector>

namespace pdf {

struct PathSegment {
    enum class Op { Move, Line, Cubic, Close };
    Op op;
    float points[6] = {};  // x, y pairs: one for Move and Line, three for Cubic
};
using Path = std::vector<PathSegment>;

// The outline of a rectangle with quarter-circle corners of radius r, the
// radius limited to half the width and half the height; nothing when the
// path cannot be built (a coordinate that is not finite).
std::optional<Path> rounded_path(float x, float y, float width, float height, float radius);

}  // namespace pdf
