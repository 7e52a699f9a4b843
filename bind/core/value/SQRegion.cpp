/*
 * Implements the script class Region over a vector of rectangles: Set replaces the list, Offset
 * shifts it, GetRect returns one entry as a table, and Include and Exclude go through
 * RegionUnionRect and RegionSubtractRect. Subtraction builds its result in m_scratch and swaps it
 * in, so that buffer's capacity is reused across calls.
 */
#include "bind/core/value/SQRegion.h"

#include "bind/core/sqbind/SQBind.h"

void SQRegion::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQRegion>(v, "Region", sqobject::ConstructorPolicy::ValueAllocator)
        .Method("set", &SQRegion::Set)
        .Method("include", &SQRegion::Include)
        .Method("exclude", &SQRegion::Exclude)
        .Method("offset", &SQRegion::Offset)
        .Method("getCount", &SQRegion::GetCount)
        .RawMethod("getRect", &SQRegion::GetRect);
}

void SQRegion::Set(float x, float y, float w, float h)
{
    m_rects.clear();
    m_rects.push_back({x, y, x + w, y + h});
}

void SQRegion::Offset(float dx, float dy)
{
    for (MRegionRect& r : m_rects) {
        r.x0 += dx;
        r.x1 += dx;
        r.y0 += dy;
        r.y1 += dy;
    }
}

SQInteger SQRegion::GetRect(HSQUIRRELVM v)
{
    const SQInteger i = sqobject::ReadInt(v, 2);
    if (i < 0 || i >= static_cast<SQInteger>(m_rects.size()))
        return sq_throwerror(v, "invalid argument.");
    const MRegionRect& r = m_rects[static_cast<size_t>(i)];
    sq_newtable(v);
    const std::pair<const char*, float> fields[] = {
        {"l", r.x0}, {"t", r.y0}, {"r", r.x1}, {"b", r.y1}, {"w", r.x1 - r.x0}, {"h", r.y1 - r.y0},
    };
    for (const auto& [key, value] : fields) {
        sq_pushstring(v, key, -1);
        sq_pushfloat(v, value);
        // The table sits at -3, under the key and the value; sq_newslot pops both and leaves the
        // table on top for the return of 1.
        sq_newslot(v, -3, SQFalse);
    }
    return 1;
}

void SQRegion::RegionSubtractRect(const MRegionRect& s)
{
    m_scratch.clear();
    for (const MRegionRect& r : m_rects) {
        // Touching is not overlapping.
        if (r.x0 >= s.x1 || s.x0 >= r.x1 || r.y0 >= s.y1 || s.y0 >= r.y1) {
            m_scratch.push_back(r);
            continue;
        }
        // The band above s is cut off first, then the band below, trimming w to the rows of s each
        // time, so the left and right pieces never overlap the bands; 0,0–10,10 minus 2,2–5,5
        // gives 0,0–10,2, 0,5–10,10, 0,2–2,5 and 5,2–10,5.
        MRegionRect w = r;
        if (s.y0 > w.y0) {
            m_scratch.push_back({w.x0, w.y0, w.x1, s.y0});
            w.y0 = s.y0;
        }
        if (w.y1 > s.y1) {
            m_scratch.push_back({w.x0, s.y1, w.x1, w.y1});
            w.y1 = s.y1;
        }
        if (s.x0 > w.x0)
            m_scratch.push_back({w.x0, w.y0, s.x0, w.y1});
        if (w.x1 > s.x1)
            m_scratch.push_back({s.x1, w.y0, w.x1, w.y1});
    }
    m_rects.swap(m_scratch);
}

void SQRegion::RegionUnionRect(const MRegionRect& r)
{
    // Starting from r alone and cutting each existing rectangle out of it leaves only the
    // uncovered parts of r; appending those leaves the existing rectangles unchanged.
    SQRegion added;
    added.m_rects.push_back(r);
    for (const MRegionRect& existing : m_rects)
        added.RegionSubtractRect(existing);
    m_rects.insert(m_rects.end(), added.m_rects.begin(), added.m_rects.end());
}
