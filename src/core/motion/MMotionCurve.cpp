#include "src/core/motion/MMotionCurve.h"

#include <algorithm>

#include "src/core/motion/MotionPSB.h"

namespace {
// One spline segment from an object with "x", "y" and "p" (each required, "y" and "p" at least as
// long as "x").
MotionSplineSegment ParseSegment(const PSBValueRef& object)
{
    const PSBValueRef xs = object.GetKey("x");
    const PSBValueRef ys = object.GetKey("y");
    const PSBValueRef ps = object.GetKey("p");
    const uint32_t count = xs.Count();
    MotionRequireCount(ys, count, "y");
    MotionRequireCount(ps, count, "p");
    MotionSplineSegment segment(count);
    for (uint32_t j = 0; j < count; ++j)
        segment[j] = {xs.Item(j).ToFloat(), ys.Item(j).ToFloat(), ps.Item(j).ToFloat()};
    return segment;
}

// `list` is a list (the callers require its length first).
std::vector<float> ParseFloats(const PSBValueRef& list)
{
    std::vector<float> values(list.Count());
    list.Children().ForEach([&values](const PSBChild& item) { values[item.index] = item.ToFloat(); });
    return values;
}

// The spline of one segment at x. The point hint walks from where the last call left it and
// stays on an interval of the segment; a zero-width interval gives its end value.
float SplineValue(const MotionSplineSegment& points, int32_t* pointHint, float x)
{
    const int32_t count = static_cast<int32_t>(points.size());
    if (count == 0)
        return x;
    if (count == 1)
        return points[0].y;
    int32_t k = std::clamp(*pointHint, 0, count - 2);
    while (k < count - 2 && x > points[k + 1].x)
        ++k;
    while (k > 0 && x < points[k].x)
        --k;
    *pointHint = k;
    const MotionSplinePoint& p0 = points[k];
    const MotionSplinePoint& p1 = points[k + 1];
    const float h = p1.x - p0.x;
    if (h == 0.0f)
        return p1.y;
    const float t = (x - p0.x) / h;
    const float s1 = 1.0f - t;
    return ((t * t * t - t) * p1.p + (s1 * s1 * s1 - s1) * p0.p) * (h * h) / 6.0f + (p0.y * s1 + p1.y * t);
}

// The curve of `entry` in `cache`, parsed by `parse` (entry, new curve) when the cache lacks it.
template <class Curve, void (*Parse)(const PSBValueRef&, Curve*)>
Curve* FindOrParse(const PSBValueRef& entry, MMotionCurveCache* cache)
{
    return static_cast<Curve*>(cache->Acquire(entry, [](const PSBValueRef& from) -> std::unique_ptr<MMotionCurve> {
        auto curve = std::make_unique<Curve>();
        Parse(from, curve.get());
        return curve;
    }));
}

void ParseEasing(const PSBValueRef& list, MMotionEasingCurve* curve)
{
    const uint32_t count = list.Count();
    for (uint32_t i = 0; i < count; ++i) {
        MotionSplineSegment segment = ParseSegment(list.Item(i));
        // An empty segment covers no range; leaving it out keeps the walk over segments from
        // ever reading one.
        if (!segment.empty())
            curve->segments.push_back(std::move(segment));
    }
}

void ParsePath(const PSBValueRef& cp, MMotionPathCurve* path)
{
    const PSBValueRef xs = cp.GetKey("x");
    const PSBValueRef ys = cp.GetKey("y");
    const PSBValueRef ts = cp.GetKey("t");
    const PSBValueRef ss = cp.GetKey("s");
    // n segments need n + 1 knots (n >= 1), 3n + 1 control points and n splines.
    MotionRequireCount(ts, 2, "t");
    const uint32_t segments = ts.Count() - 1;
    MotionRequireCount(xs, 3 * segments + 1, "x");
    MotionRequireCount(ys, 3 * segments + 1, "y");
    MotionRequireCount(ss, segments, "s");
    path->controlX = ParseFloats(xs);
    path->controlY = ParseFloats(ys);
    path->knots = ParseFloats(ts);
    for (uint32_t i = 0; i < ss.Count(); ++i)
        path->splines.push_back(ParseSegment(ss.Item(i)));
}
} // namespace

PSBValueRef MMotionEasingCurve::Entry(const PSBValueRef& value)
{
    if (value.IsNull())
        return {};
    const int32_t index = value.ToInt();
    const PSBValueRef easing = value.Document()->Root().GetKey("easing");
    return MotionRequiredItem(easing, static_cast<uint32_t>(index), "easing");
}

MMotionEasingCurve* MMotionEasingCurve::Acquire(const PSBValueRef& value, MMotionCurveCache* cache)
{
    if (value.IsNull())
        return nullptr;
    return AcquireEntry(Entry(value), cache);
}

MMotionEasingCurve* MMotionEasingCurve::AcquireEntry(const PSBValueRef& entry, MMotionCurveCache* cache)
{
    return FindOrParse<MMotionEasingCurve, ParseEasing>(entry, cache);
}

float MMotionEasingCurve::Evaluate(const MMotionEasingCurve* curve, int32_t* segmentHint, int32_t* pointHint, float x)
{
    const int32_t count = static_cast<int32_t>(curve->segments.size());
    if (count == 0)
        return x;
    int32_t s = std::clamp(*segmentHint, 0, count - 1);
    if (s != *segmentHint)
        *pointHint = 0;
    while (s < count - 1 && x > curve->segments[s].back().x) {
        ++s;
        *pointHint = 0;
    }
    while (s > 0 && x < curve->segments[s].front().x) {
        --s;
        *pointHint = static_cast<int32_t>(curve->segments[s].size()) - 2;
    }
    *segmentHint = s;
    return SplineValue(curve->segments[s], pointHint, x);
}

MMotionPathCurve* MMotionPathCurve::Acquire(const PSBValueRef& value, MMotionCurveCache* cache)
{
    if (value.IsNull())
        return nullptr;
    return FindOrParse<MMotionPathCurve, ParsePath>(value, cache);
}

MotionPoint MMotionPathCurve::Evaluate(const MMotionPathCurve* path, int32_t* segmentHint, int32_t* pointHint, float t)
{
    const int32_t count = static_cast<int32_t>(path->knots.size()) - 1;
    int32_t g = std::clamp(*segmentHint, 0, count - 1);
    if (g != *segmentHint)
        *pointHint = 0;
    while (g < count - 1 && t > path->knots[g + 1]) {
        ++g;
        *pointHint = 0;
    }
    while (g > 0 && t < path->knots[g]) {
        --g;
        *pointHint = static_cast<int32_t>(path->splines[g].size()) - 2;
    }
    *segmentHint = g;

    const float* px = &path->controlX[3 * g];
    const float* py = &path->controlY[3 * g];
    const float width = path->knots[g + 1] - path->knots[g];
    if (width == 0.0f)
        return {px[3], py[3]};
    const float u = (t - path->knots[g]) / width;
    const MotionSplineSegment& spline = path->splines[g];
    float b;
    if (spline.empty())
        b = u;
    else if (u <= spline.front().x)
        b = spline.front().y;
    else if (u > spline.back().x)
        b = spline.back().y;
    else
        b = SplineValue(spline, pointHint, u);
    const float c = 1.0f - b;
    const float w0 = c * c * c, w1 = 3.0f * c * c * b, w2 = 3.0f * c * b * b, w3 = b * b * b;
    return {px[0] * w0 + px[1] * w1 + px[2] * w2 + px[3] * w3, py[0] * w0 + py[1] * w1 + py[2] * w2 + py[3] * w3};
}

MMotionCurve* MMotionCurveCache::Find(const MMotionCurveKey& key) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_curves.find(key);
    return found == m_curves.end() ? nullptr : found->second.get();
}

MMotionCurve* MMotionCurveCache::Acquire(const PSBValueRef& entry, Parser parse)
{
    const MMotionCurveKey key{entry.Document(), entry.Position()};
    std::lock_guard lock(m_mutex);
    auto found = m_curves.find(key);
    if (found != m_curves.end()) {
        found->second->useCount.fetch_add(1, std::memory_order_relaxed);
        return found->second.get();
    }
    std::unique_ptr<MMotionCurve> curve = parse(entry);
    curve->key = key;
    curve->cache = this;
    curve->useCount.store(1, std::memory_order_relaxed);
    MMotionCurve* result = curve.get();
    m_curves.emplace(key, std::move(curve));
    return result;
}

void MMotionCurveCache::AddUse(MMotionCurve* curve) { curve->useCount.fetch_add(1, std::memory_order_relaxed); }

void MMotionCurveCache::Release(MMotionCurve* curve)
{
    // Once the count is dropped the curve may be freed by another thread's release at any time:
    // the key is read before, and afterwards the curve is only reached through the map.
    const MMotionCurveKey key = curve->key;
    if (curve->useCount.fetch_sub(1, std::memory_order_acq_rel) > 1)
        return;
    // The last use (as far as this thread saw). Acquisitions add uses under the lock, so under it
    // a count still at zero (or below) is final; a curve acquired again meanwhile stays.
    std::lock_guard lock(m_mutex);
    auto found = m_curves.find(key);
    if (found != m_curves.end() && found->second.get() == curve &&
        found->second->useCount.load(std::memory_order_acquire) <= 0)
        m_curves.erase(found);
}

size_t MMotionCurveCache::Size() const
{
    std::lock_guard lock(m_mutex);
    return m_curves.size();
}

void MMotionCurveCache::Clear()
{
    std::lock_guard lock(m_mutex);
    m_curves.clear();
}

MMotionCaches& MotionSharedCaches()
{
    static MMotionCaches caches;
    return caches;
}

float MotionEase(MMotionEasingRef& easing, float u)
{
    if (!easing.curve)
        return u;
    return MMotionEasingCurve::Evaluate(easing.curve, &easing.segmentHint, &easing.pointHint, u);
}
