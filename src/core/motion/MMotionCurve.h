#pragma once
// Easing curves and coordinate paths of motion documents, parsed once per cache and shared.
//
// Key frames name an easing curve by its index in the document root's "easing" list and a path
// by an inline "cp" object. A cache maps (document, value position) to the parsed curve; a curve
// stays in its cache while at least one MMotionCurveRef holds it and is destroyed by the last
// release, so the document must stay loaded while its curves are referenced. There are three
// process-wide caches (Bernstein tables, paths, easing curves: MotionSharedCaches), used by every
// player tree, whether it is stepped on the main thread or on the worker pool.
//
// Threads: a parsed curve never changes, so evaluations read it from any thread without a lock
// (the search hints live in the reference, which belongs to one player). Only finding or parsing
// a curve and freeing it after its last use take the cache's lock; adding or dropping any other
// use is one atomic step on the curve's count, as a player decodes key frames (and so takes and
// drops uses) on every thread of the pool at once. A curve is therefore parsed once for all the
// players that hold it, instead of once per player tree.

#include <atomic>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "src/core/motion/MMotionMesh.h"
#include "src/core/motion/MotionTypes.h"
#include "src/core/psb/PSBValueRef.h"

// Where a curve was parsed from; keys order by document first, then by position.
struct MMotionCurveKey {
    const PSBObject* document = nullptr;
    uint32_t position = 0;
    auto operator<=>(const MMotionCurveKey&) const = default;
};

// One point of a cubic spline: abscissa, value and spline term (second derivative).
struct MotionSplinePoint {
    float x = 0.0f;
    float y = 0.0f;
    float p = 0.0f;
};
using MotionSplineSegment = std::vector<MotionSplinePoint>;

class MMotionCurveCache;

// Common part of the two curve kinds: the key, the cache that holds the curve, and the number of
// references and acquisitions.
// The count has a cache line of its own, and the parsed data of the derived curves starts on the
// next one (their first member is aligned: otherwise it would share the count's line): threads
// that take and drop uses then do not keep taking from each other the line that every
// evaluation reads.
class MMotionCurve {
public:
    virtual ~MMotionCurve() = default;
    MMotionCurveKey key;
    MMotionCurveCache* cache = nullptr;
    alignas(64) std::atomic<int32_t> useCount{0};
};

// An easing curve: a chain of spline segments over increasing x mapping the fraction between two
// key frames to a new fraction.
class MMotionEasingCurve : public MMotionCurve {
public:
    // The curve of easing index `value` (a key frame's "ccc", "acc", ... or a variable frame's
    // "easing") with one use for the caller; null for a null value. The root "easing" list is
    // required and the index must name one of its entries (both fatal otherwise).
    static MMotionEasingCurve* Acquire(const PSBValueRef& value, MMotionCurveCache* cache);
    // The curve of an "easing" entry itself.
    static MMotionEasingCurve* AcquireEntry(const PSBValueRef& entry, MMotionCurveCache* cache);
    // The "easing" entry that easing index `value` names (checked as by Acquire); a null value
    // for a null value.
    static PSBValueRef Entry(const PSBValueRef& value);

    // The curve at x, starting the search from the hints and leaving them where it found x.
    // Outside the curve's range the hints stop at the first or last interval; a zero-width
    // interval gives its end value.
    static float Evaluate(const MMotionEasingCurve* curve, int32_t* segmentHint, int32_t* pointHint, float x);

    alignas(64) std::vector<MotionSplineSegment> segments;
};

// A coordinate path: a chain of cubic Bezier segments in the chord frame of two key frames, with
// one spline per segment mapping the time within the segment to the Bezier parameter.
class MMotionPathCurve : public MMotionCurve {
public:
    // The path of a "cp" value with one use for the caller; null for a null value. "x", "y", "t"
    // and "s" are required, with 3n + 1 control points and n splines for n + 1 knots (n >= 1).
    static MMotionPathCurve* Acquire(const PSBValueRef& value, MMotionCurveCache* cache);
    static MMotionPathCurve* AcquireEntry(const PSBValueRef& entry, MMotionCurveCache* cache)
    {
        return Acquire(entry, cache);
    }
    // A path is parsed from the "cp" value itself.
    static PSBValueRef Entry(const PSBValueRef& value) { return value; }

    // The point of the path at t (knot time), with the hints as for easing curves.
    static MotionPoint Evaluate(const MMotionPathCurve* path, int32_t* segmentHint, int32_t* pointHint, float t);

    alignas(64) std::vector<float> controlX;
    std::vector<float> controlY;
    std::vector<float> knots;
    std::vector<MotionSplineSegment> splines;
};

// Curves by key. The map holds no use of its own. Every operation takes the cache's lock, so
// player trees on several threads may share one cache.
class MMotionCurveCache {
public:
    // Parses the curve of a document entry into a new curve.
    using Parser = std::unique_ptr<MMotionCurve> (*)(const PSBValueRef& entry);

    MMotionCurveCache() = default;
    MMotionCurveCache(const MMotionCurveCache&) = delete;
    MMotionCurveCache& operator=(const MMotionCurveCache&) = delete;

    MMotionCurve* Find(const MMotionCurveKey& key) const;
    // The curve of `entry` with one more use, parsed with `parse` and entered with one use when
    // the cache does not hold it. Parsing happens under the lock, so two threads asking for one
    // new curve parse it once.
    MMotionCurve* Acquire(const PSBValueRef& entry, Parser parse);
    // Adds one use to a curve of this cache (a reference copied); the caller holds a use, so the
    // curve cannot be freed meanwhile: no lock.
    void AddUse(MMotionCurve* curve);
    // Drops one use of a curve of this cache; the last use takes the lock, and the curve leaves
    // the map and is freed unless it was acquired again meanwhile.
    void Release(MMotionCurve* curve);
    size_t Size() const;
    // Forgets every entry (the process-wide caches at exit).
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::map<MMotionCurveKey, std::unique_ptr<MMotionCurve>> m_curves;
};

// The three caches of the process.
struct MMotionCaches {
    MMotionBernsteinCache bernstein;
    MMotionCurveCache paths;
    MMotionCurveCache easings;
};

// The process-wide caches, shared by every player tree on every thread.
MMotionCaches& MotionSharedCaches();

// A counted reference to one curve of one cache, with the search hints of its evaluations. Every
// reference accounts for exactly one use of its curve; copies take their own.
template <class Curve>
class MMotionCurveRef {
public:
    MMotionCurveRef() = default;
    MMotionCurveRef(const MMotionCurveRef& other) { *this = other; }
    MMotionCurveRef(MMotionCurveRef&& other) noexcept { Swap(other); }
    ~MMotionCurveRef() { Reset(); }

    // Takes a use of the source's curve, gives up its own, then copies curve and hints.
    MMotionCurveRef& operator=(const MMotionCurveRef& other)
    {
        // Read before the reset, which would empty `other` too when it is this reference.
        Curve* const sourceCurve = other.curve;
        const int32_t sourceSegment = other.segmentHint, sourcePoint = other.pointHint;
        if (sourceCurve && sourceCurve->cache)
            sourceCurve->cache->AddUse(sourceCurve);
        Reset();
        curve = sourceCurve;
        segmentHint = sourceSegment;
        pointHint = sourcePoint;
        return *this;
    }
    MMotionCurveRef& operator=(MMotionCurveRef&& other) noexcept
    {
        if (this != &other) {
            Reset();
            Swap(other);
        }
        return *this;
    }

    // Becomes the reference to the curve of `value` in `cache` (empty for a null value); the
    // acquisition's use passes to the reference.
    void Acquire(const PSBValueRef& value, MMotionCurveCache* target)
    {
        Curve* acquired = Curve::Acquire(value, target);
        Reset();
        curve = acquired;
    }

    // As Acquire, but when one of `holders` (references to curves of `target`; this reference
    // may be one of them) already holds the curve of `value`, adds a use to it instead: no lock,
    // no search of the cache. A player decoding a key frame passes the references of the layer's
    // frames, which mostly name the same easing curves again. The search hints start at 0 either
    // way.
    void AcquireShared(const PSBValueRef& value, MMotionCurveCache* target,
                       std::span<const MMotionCurveRef* const> holders)
    {
        const PSBValueRef entry = Curve::Entry(value);
        if (entry.IsNull()) {
            Reset();
            return;
        }
        const MMotionCurveKey key{entry.Document(), entry.Position()};
        Curve* shared = nullptr;
        for (const MMotionCurveRef* holder : holders) {
            if (holder->curve && holder->curve->cache == target && holder->curve->key == key) {
                shared = holder->curve;
                target->AddUse(shared);
                break;
            }
        }
        if (!shared)
            shared = Curve::AcquireEntry(entry, target);
        Reset();
        curve = shared;
    }

    // Releases the curve and becomes empty.
    void Reset()
    {
        if (curve && curve->cache)
            curve->cache->Release(curve);
        curve = nullptr;
        segmentHint = 0;
        pointHint = 0;
    }

    bool IsEmpty() const { return curve == nullptr; }
    // The cache of the curve; null for an empty reference.
    MMotionCurveCache* Cache() const { return curve ? curve->cache : nullptr; }

    // Sixteen bytes: a layer's two key frames hold a dozen references, read at every evaluation.
    Curve* curve = nullptr;
    int32_t segmentHint = 0;
    int32_t pointHint = 0;

private:
    void Swap(MMotionCurveRef& other) noexcept
    {
        std::swap(curve, other.curve);
        std::swap(segmentHint, other.segmentHint);
        std::swap(pointHint, other.pointHint);
    }
};

using MMotionEasingRef = MMotionCurveRef<MMotionEasingCurve>;
using MMotionPathRef = MMotionCurveRef<MMotionPathCurve>;

// The eased fraction: the curve at u, or u itself for an empty reference.
float MotionEase(MMotionEasingRef& easing, float u);
