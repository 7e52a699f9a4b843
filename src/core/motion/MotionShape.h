#pragma once
// The hit-test geometry of a SHAPE layer: a shape code and eight numbers that the player's shape
// pass rewrites every frame in the player's coordinates, and the point-in-shape tests that the
// player's own hit test, the script getters and the character runtime share.

#include <cstdint>

// Shape codes (the script table MOTION carries them too). Any other code is kept as read and
// contains nothing.
enum MotionShapeType : uint32_t {
    kMotionShapePoint = 0,
    kMotionShapeCircle = 1,
    kMotionShapeRect = 2,
    kMotionShapeQuad = 3,
};

struct MotionShape {
    // POINT: p[0], p[1] = x, y. CIRCLE: centre x, centre y, radius. RECT: left, top, right,
    // bottom. QUAD: the corners (p[0], p[1]) .. (p[6], p[7]) in order around the quadrilateral.
    uint32_t type = kMotionShapePoint;
    float p[8] = {};

    // Whether (x, y) lies inside: a point shape contains nothing, a circle includes its boundary,
    // a rectangle includes its left and top edges only, a quad includes its edges and corners.
    bool Contains(float x, float y) const;

    // The test above as a free entry point over a shape payload.
    static bool ContainsPoint(const MotionShape* shape, float x, float y);

    // The quadrilateral test alone: (x, y) against the four half-planes of the edges, on the side
    // fixed by the winding of the first three corners, so either winding works. Coincident
    // corners contain every point and collinear corners exactly their line; a quad that is not
    // convex is the intersection of the four half-planes.
    static bool QuadContains(const float corners[8], float x, float y);
};
