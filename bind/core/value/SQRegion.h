#pragma once
// The script class "Region": an area of the plane kept as a list of non-overlapping
// axis-aligned rectangles, built by adding ("include") and cutting out ("exclude") rectangles.
// A value class: each script instance owns its native, and a region pushed by value is copied.
#include <vector>

#include "squirrel/include/squirrel.h"

// x0, y0 is the top-left corner; x1, y1 the bottom-right corner, exclusive.
struct MRegionRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class SQRegion {
public:
    static void Register(HSQUIRRELVM v);

    /// Makes the region the one rectangle w wide and h high whose top-left corner is x, y.
    void Set(float x, float y, float w, float h);
    /// Adds the rectangle w wide and h high at x, y: only its parts the region does not cover yet,
    /// so the rectangles never overlap.
    void Include(float x, float y, float w, float h) { RegionUnionRect({x, y, x + w, y + h}); }
    /// Cuts the rectangle w wide and h high at x, y out of the region, splitting the rectangles it
    /// overlaps; one that only touches it stays whole.
    void Exclude(float x, float y, float w, float h) { RegionSubtractRect({x, y, x + w, y + h}); }
    /// Moves every rectangle by dx to the right and dy down.
    void Offset(float dx, float dy);
    /// The number of rectangles the region is made of.
    int32_t GetCount() { return static_cast<int32_t>(m_rects.size()); }
    /// getRect(index: integer) -> table
    /// Rectangle `index` (0 to getCount() − 1) as a table of floats: "l", "t", "r" and "b" its left,
    /// top, right and bottom edges (right and bottom exclusive), "w" and "h" its size; another index
    /// raises "invalid argument.".
    SQInteger GetRect(HSQUIRRELVM v);

    // Cuts `s` out of every rectangle: each overlapped one is replaced by its parts outside `s`
    // (top band, bottom band, left piece, right piece, in that order).
    void RegionSubtractRect(const MRegionRect& s);
    // Adds the parts of `r` that the list does not cover yet, so the list stays free of overlaps.
    void RegionUnionRect(const MRegionRect& r);
    const std::vector<MRegionRect>& Rects() const { return m_rects; }

private:
    std::vector<MRegionRect> m_rects;
    std::vector<MRegionRect> m_scratch;
};
