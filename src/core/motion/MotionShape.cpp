/*
 * Point-in-shape tests: Contains dispatches on the shape code, and the quad case checks the point
 * against each edge, with the sign fixed by the winding.
 */
#include "src/core/motion/MotionShape.h"

bool MotionShape::Contains(float x, float y) const
{
    switch (type) {
    case kMotionShapeCircle: {
        const float dx = p[0] - x;
        const float dy = p[1] - y;
        // Squared distances avoid a square root, and a point exactly on the circle counts as
        // inside.
        return p[2] * p[2] >= dx * dx + dy * dy;
    }
    // Half-open on the right and bottom, so rectangles sharing an edge never both contain a point
    // there.
    case kMotionShapeRect: return p[0] <= x && x < p[2] && p[1] <= y && y < p[3];
    case kMotionShapeQuad: return QuadContains(p, x, y);
    default: return false; // POINT and unknown codes
    }
}

bool MotionShape::ContainsPoint(const MotionShape* shape, float x, float y) { return shape->Contains(x, y); }

bool MotionShape::QuadContains(const float corners[8], float x, float y)
{
    const float x0 = corners[0], y0 = corners[1];
    // Cross product of the first two edges from corner 0; a zero result is treated like a positive
    // winding.
    const float orientation = (corners[2] - x0) * (corners[5] - y0) - (corners[3] - y0) * (corners[4] - x0);
    const float sign = orientation < 0.0f ? -1.0f : 1.0f;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) & 3;
        const float xi = corners[2 * i], yi = corners[2 * i + 1];
        const float xj = corners[2 * j], yj = corners[2 * j + 1];
        // Negated cross product of edge i→j with the point's offset; edge * sign > 0 means
        // strictly outside, and points on the edge give 0 and pass.
        const float edge = (xi - xj) * (y - yi) + (yj - yi) * (x - xi);
        if (edge * sign > 0.0f)
            return false;
    }
    return true;
}
