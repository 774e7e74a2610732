/*
 * Builds a closed rectangle outline from four lines and four cubic curves, starting beside the
 * corner at (x, y).
 */
#include "export/pdf/path.h"

#include <algorithm>
#include <cmath>

namespace pdf {

std::optional<Path> rounded_path(float x, float y, float w, float h, float r) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) ||
        !std::isfinite(r))
        return std::nullopt;
    // A negative radius or size gives 0, hence square corners.
    const float rr = std::max(0.0f, std::min({r, w / 2, h / 2}));
    // Handle length with which a cubic approximates a quarter circle: w 10, h 4 and r 5 give rr 2
    // and k about 1.10.
    const float k = 0.5522848f * rr;
    using Op = PathSegment::Op;
    Path path;
    path.push_back({Op::Move, {x + rr, y}});
    path.push_back({Op::Line, {x + w - rr, y}});
    path.push_back({Op::Cubic, {x + w - rr + k, y, x + w, y + rr - k, x + w, y + rr}});
    path.push_back({Op::Line, {x + w, y + h - rr}});
    path.push_back({Op::Cubic, {x + w, y + h - rr + k, x + w - rr + k, y + h, x + w - rr, y + h}});
    path.push_back({Op::Line, {x + rr, y + h}});
    path.push_back({Op::Cubic, {x + rr - k, y + h, x, y + h - rr + k, x, y + h - rr}});
    path.push_back({Op::Line, {x, y + rr}});
    path.push_back({Op::Cubic, {x, y + rr - k, x + rr - k, y, x + rr, y}});
    path.push_back({Op::Close, {}});
    // Finite inputs can still overflow when added, as in x + w.
    for (const PathSegment& segment : path)
        for (float v : segment.points)
            if (!std::isfinite(v)) return std::nullopt;
    return path;
}

}  // namespace pdf
