// Easing curves and coordinate paths: parsing and sharing through the caches, references and
// their use counts, evaluation with the search hints, and the checks of document indices.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "src/core/motion/MMotionCurve.h"
#include "src/core/motion/MMotionFrameState.h"
#include "tests/motion/MotionTestSupport.h"

namespace {

class MotionCurveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        document = LoadMotionFixture("curves");
        ASSERT_TRUE(document);
    }
    PSBValueRef Frame(uint32_t i) const { return document->Root().GetKey("frames").Item(i); }
    PSBValueRef Path(uint32_t i) const { return document->Root().GetKey("paths").Item(i); }
    PSBValueRef EasingEntry(uint32_t i) const { return document->Root().GetKey("easing").Item(i); }

    // A reference to the easing entry named by item i of the fixture's "indices" (item i holds
    // the index i for the first five items, then -1).
    MMotionEasingRef Easing(uint32_t i, MMotionCurveCache* cache)
    {
        MMotionEasingRef ref;
        ref.Acquire(document->Root().GetKey("indices").Item(i), cache);
        return ref;
    }

    std::unique_ptr<PSBObject> document;
    MMotionCurveCache cache;
};

TEST_F(MotionCurveTest, FramesNamingOneEasingIndexShareOneCurve)
{
    MMotionEasingRef first, second;
    first.Acquire(Frame(0).GetKey("ccc"), &cache);
    second.Acquire(Frame(1).GetKey("ccc"), &cache);
    ASSERT_NE(first.curve, nullptr);
    EXPECT_EQ(first.curve, second.curve);
    EXPECT_EQ(first.curve->useCount, 2);
    EXPECT_EQ(cache.Size(), 1u);
    EXPECT_EQ(first.curve->key.position, EasingEntry(1).Position());

    first.Reset();
    EXPECT_EQ(second.curve->useCount, 1);
    second.Reset();
    EXPECT_EQ(cache.Size(), 0u);

    // The next use parses the entry again.
    MMotionEasingRef third;
    third.Acquire(Frame(1).GetKey("ccc"), &cache);
    EXPECT_EQ(cache.Size(), 1u);
    EXPECT_EQ(third.curve->useCount, 1);
    EXPECT_EQ(third.curve->segments.size(), 1u);
}

TEST_F(MotionCurveTest, ANullEasingValueIsLinear)
{
    MMotionEasingRef ref;
    ref.Acquire(Frame(4).GetKey("ccc"), &cache);
    EXPECT_TRUE(ref.IsEmpty());
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(MotionEase(ref, 0.3f), 0.3f);
    ref.Acquire(PSBValueRef(), &cache);
    EXPECT_TRUE(ref.IsEmpty());
}

TEST_F(MotionCurveTest, CopiesTakeTheirOwnUses)
{
    MMotionEasingRef original = Easing(2, &cache);
    original.segmentHint = 1;
    original.pointHint = 1;
    {
        MMotionEasingRef copy = original;
        EXPECT_EQ(copy.curve, original.curve);
        EXPECT_EQ(copy.segmentHint, 1);
        EXPECT_EQ(copy.pointHint, 1);
        EXPECT_EQ(original.curve->useCount, 2);

        // Assigning over a reference gives up its old curve.
        MMotionEasingRef other = Easing(0, &cache);
        EXPECT_EQ(cache.Size(), 2u);
        other = original;
        EXPECT_EQ(cache.Size(), 1u);
        EXPECT_EQ(original.curve->useCount, 3);
    }
    EXPECT_EQ(original.curve->useCount, 1);
    MMotionEasingRef& self = original;
    original = self;
    ASSERT_FALSE(original.IsEmpty());
    EXPECT_EQ(original.curve->useCount, 1);
    EXPECT_EQ(original.segmentHint, 1);
    MMotionEasingRef moved = std::move(original);
    EXPECT_TRUE(original.IsEmpty());
    EXPECT_EQ(moved.curve->useCount, 1);
}

// A key frame's decoding takes its uses from the layer's references that hold the curve already
// (no lock, no search of the cache), and from the cache otherwise; either way the reference
// starts its search from the curve's start.
TEST_F(MotionCurveTest, SharedAcquisitionTakesTheUseFromAHolder)
{
    MMotionCurveCache other;
    MMotionEasingRef holder = Easing(1, &cache);
    holder.segmentHint = 1;
    holder.pointHint = 1;
    MMotionEasingRef foreign = Easing(2, &other);
    const MMotionEasingRef* const holders[] = {&foreign, &holder};
    struct Case {
        const char* name;
        uint32_t index; // into the fixture's "indices"
        bool fromHolder;
    };
    const Case cases[] = {
        {"held curve", 1, true},
        {"curve of another cache's holder", 2, false},
        {"curve no holder has", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t parsed = cache.Size();
        MMotionEasingRef ref;
        ref.AcquireShared(document->Root().GetKey("indices").Item(c.index), &cache, holders);
        ASSERT_FALSE(ref.IsEmpty());
        EXPECT_EQ(ref.Cache(), &cache);
        EXPECT_EQ(ref.curve->key.position, EasingEntry(c.index).Position());
        EXPECT_EQ(ref.curve == holder.curve, c.fromHolder);
        EXPECT_EQ(ref.curve->useCount, c.fromHolder ? 2 : 1);
        EXPECT_EQ(cache.Size(), parsed + (c.fromHolder ? 0u : 1u));
        EXPECT_EQ(ref.segmentHint, 0);
        EXPECT_EQ(ref.pointHint, 0);
    }
    EXPECT_EQ(holder.curve->useCount, 1);
    EXPECT_EQ(cache.Size(), 1u);
    // A reference that is its own holder keeps its curve; a null value empties it.
    holder.AcquireShared(document->Root().GetKey("indices").Item(1), &cache, holders);
    ASSERT_FALSE(holder.IsEmpty());
    EXPECT_EQ(holder.curve->useCount, 1);
    holder.AcquireShared(Frame(4).GetKey("ccc"), &cache, holders);
    EXPECT_TRUE(holder.IsEmpty());
    EXPECT_EQ(cache.Size(), 0u);
}

// Every evaluation reads a curve's parsed data while other threads take and drop uses of it: the
// data must not share the count's cache line.
TEST_F(MotionCurveTest, ParsedDataStartsAfterTheUseCountsLine)
{
    MMotionEasingCurve easing;
    MMotionPathCurve path;
    auto distance = [](const void* data, const void* count) {
        return static_cast<const char*>(data) - static_cast<const char*>(count);
    };
    EXPECT_GE(distance(&easing.segments, &easing.useCount), 64);
    EXPECT_GE(distance(&path.controlX, &path.useCount), 64);
}

TEST_F(MotionCurveTest, EasingValues)
{
    struct Case {
        const char* name;
        uint32_t entry;
        float x;
        float expected;
    };
    const Case cases[] = {
        {"linear at 0", 0, 0.0f, 0.0f},
        {"linear at 0.3", 0, 0.3f, 0.3f},
        {"linear at 1", 0, 1.0f, 1.0f},
        {"spline term at 0.25", 1, 0.25f, 0.4375f},
        {"shared point", 1, 0.5f, 0.8f},
        {"end", 1, 1.0f, 1.0f},
        {"interval ending at a repeated x", 3, 0.5f, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MMotionEasingRef ref = Easing(c.entry, &cache);
        EXPECT_FLOAT_EQ(MotionEase(ref, c.x), c.expected);
    }
    // Hints resting on the zero-width interval give its end value instead of 0 / 0.
    MMotionEasingRef ref = Easing(3, &cache);
    ref.pointHint = 1;
    EXPECT_EQ(MotionEase(ref, 0.5f), 0.7f);
    EXPECT_EQ(ref.pointHint, 1);
}

TEST_F(MotionCurveTest, HintsMoveForwardAndBackAcrossSegments)
{
    MMotionEasingRef ref = Easing(2, &cache);
    const float early = MotionEase(ref, 0.1f);
    EXPECT_EQ(ref.segmentHint, 0);
    const float late = MotionEase(ref, 0.9f);
    EXPECT_EQ(ref.segmentHint, 1);
    EXPECT_EQ(ref.pointHint, 1);
    EXPECT_EQ(MotionEase(ref, 0.1f), early);
    EXPECT_EQ(ref.segmentHint, 0);
    EXPECT_EQ(ref.pointHint, 0);
    EXPECT_GT(late, 0.9f);
    EXPECT_LT(early, 0.1f);
}

TEST_F(MotionCurveTest, ArgumentsOutsideTheCurveStopAtItsEnds)
{
    MMotionEasingRef ref = Easing(2, &cache);
    const float below = MotionEase(ref, -0.5f);
    EXPECT_EQ(ref.segmentHint, 0);
    EXPECT_EQ(ref.pointHint, 0);
    const float above = MotionEase(ref, 1.5f);
    EXPECT_EQ(ref.segmentHint, 1);
    EXPECT_EQ(ref.pointHint, 1);
    EXPECT_TRUE(std::isfinite(below));
    EXPECT_TRUE(std::isfinite(above));
    // Hints left out of range (a copied reference of an older curve) are brought back in.
    ref.segmentHint = 40;
    ref.pointHint = -3;
    EXPECT_FLOAT_EQ(MotionEase(ref, 1.0f), 1.0f);
    EXPECT_TRUE(std::isnan(MotionEase(ref, std::nanf(""))));
}

TEST_F(MotionCurveTest, EasingIndicesAndListLengthsAreChecked)
{
    struct Case {
        const char* name;
        uint32_t item;
        const char* message;
    };
    const Case cases[] = {
        {"index past the list", 4, "psb: index 4 of 'easing' is out of range."},
        {"negative index", 5, "psb: index 4294967295 of 'easing' is out of range."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FatalMessageOf([&] { Easing(c.item, &cache); }), c.message);
    }
    EXPECT_EQ(FatalMessageOf([&] {
                  MMotionEasingRef ref;
                  ref.Acquire(Frame(2).GetKey("ccc"), &cache);
              }),
              "psb: index 9 of 'easing' is out of range.");

    const PSBValueRef bad = document->Root().GetKey("badEasing");
    EXPECT_EQ(FatalMessageOf([&] { MMotionEasingCurve::AcquireEntry(bad.Item(0), &cache); }),
              "psb: index 1 of 'y' is out of range.");
    EXPECT_EQ(FatalMessageOf([&] { MMotionEasingCurve::AcquireEntry(bad.Item(1), &cache); }),
              "psb: index 1 of 'p' is out of range.");
    EXPECT_EQ(FatalMessageOf([&] { MMotionEasingCurve::AcquireEntry(bad.Item(2), &cache); }),
              "psb: undefined object key 'p' is referenced.");
    EXPECT_EQ(cache.Size(), 0u);

    auto noEasing = MotionDocumentFromJson(R"({"v": 0})");
    EXPECT_EQ(FatalMessageOf([&] { MMotionEasingCurve::Acquire(noEasing->Root().GetKey("v"), &cache); }),
              "psb: undefined object key 'easing' is referenced.");
}

TEST_F(MotionCurveTest, PathsAreSharedByTheirCpValue)
{
    MMotionPathCurve* first = MMotionPathCurve::Acquire(Path(0), &cache);
    MMotionPathCurve* again = MMotionPathCurve::Acquire(Path(0), &cache);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->useCount, 2);
    EXPECT_EQ(first->knots, (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(first->controlX.size(), 7u);
    EXPECT_EQ(first->splines.size(), 2u);
    cache.Release(first);
    cache.Release(again);
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(MMotionPathCurve::Acquire(PSBValueRef(), &cache), nullptr);
}

TEST_F(MotionCurveTest, PathValuesAroundAKnot)
{
    MMotionPathRef path;
    path.Acquire(Path(0), &cache);
    struct Case {
        const char* name;
        float t;
        MotionPoint expected;
    };
    // Segment 0 runs (0,0) -> (1,0) with its inner control points on the start, so x = b^3;
    // segment 1 runs (1,0) -> (1,1) with its inner points on the end.
    auto segment0 = [](float b) { return MotionPoint{b * b * b, 0.0f}; };
    auto segment1 = [](float b) {
        const float c = 1.0f - b;
        return MotionPoint{1.0f, 3.0f * c * c * b + 3.0f * c * b * b + b * b * b};
    };
    const Case cases[] = {
        // u = 0 is before the first spline point (x 0.2): the parameter is that point's y.
        {"before the first spline point", 0.0f, segment0(0.1f)},
        {"after the last spline point", 0.45f, segment0(0.9f)},
        {"inside the spline", 0.25f, segment0(0.5f)},
        {"just after the knot", 0.5001f, segment1(0.0002f)},
        {"end", 1.0f, {1.0f, 1.0f}},
        {"back before the knot", 0.4999f, segment0(0.9f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MotionPoint p = MMotionPathCurve::Evaluate(path.curve, &path.segmentHint, &path.pointHint, c.t);
        EXPECT_NEAR(p.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-5f);
    }
    // A zero-width segment gives its end point.
    MMotionPathRef flat;
    flat.Acquire(Path(5), &cache);
    const MotionPoint end = MMotionPathCurve::Evaluate(flat.curve, &flat.segmentHint, &flat.pointHint, 0.0f);
    EXPECT_EQ(end.x, 3.0f);
}

TEST_F(MotionCurveTest, PathListsMustMatchTheKnots)
{
    struct Case {
        const char* name;
        uint32_t path;
        const char* message;
    };
    const Case cases[] = {
        {"too few control x", 2, "psb: index 3 of 'x' is out of range."},
        {"a single knot", 3, "psb: index 1 of 't' is out of range."},
        {"no spline", 4, "psb: index 0 of 's' is out of range."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FatalMessageOf([&] { MMotionPathCurve::Acquire(Path(c.path), &cache); }), c.message);
    }
    EXPECT_EQ(cache.Size(), 0u);
    auto noS = MotionDocumentFromJson(R"({"cp": {"x": [0, 1, 2, 3], "y": [0, 0, 0, 0], "t": [0, 1]}})");
    EXPECT_EQ(FatalMessageOf([&] { MMotionPathCurve::Acquire(noS->Root().GetKey("cp"), &cache); }),
              "psb: undefined object key 's' is referenced.");
}

// Player trees on several worker threads share one cache set: they take, copy and drop
// references to the same curves and tables at once. Every use is counted once, every curve is
// parsed into one object per key, and when the last reference goes the caches are empty.
TEST_F(MotionCurveTest, ThreadsShareOneCacheSet)
{
    MMotionCaches caches;
    const PSBValueRef easingValue = document->Root().GetKey("indices").Item(2);
    MMotionEasingRef held;
    held.Acquire(easingValue, &caches.easings);
    MMotionBernsteinHandle heldTable(&caches.bernstein);
    heldTable.SetDivision(8);
    constexpr int kThreads = 4, kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                MMotionEasingRef easing;
                easing.Acquire(easingValue, &caches.easings);
                MMotionEasingRef copy = easing;
                MMotionPathRef path;
                path.Acquire(Path(0), &caches.paths);
                MMotionPathRef pathCopy;
                pathCopy = path;
                // Uses taken from a holder and from the cache, dropped while other threads take
                // and drop theirs (a path's last use frees it).
                const MMotionEasingRef* const easingHolders[] = {&held};
                MMotionEasingRef shared;
                shared.AcquireShared(easingValue, &caches.easings, easingHolders);
                const MMotionPathRef* const pathHolders[] = {&path};
                MMotionPathRef sharedPath, ownPath;
                sharedPath.AcquireShared(Path(0), &caches.paths, pathHolders);
                ownPath.AcquireShared(Path(1), &caches.paths, pathHolders);
                if (shared.curve != held.curve || sharedPath.curve != path.curve || ownPath.IsEmpty()) {
                    ADD_FAILURE() << "shared, thread " << t << " round " << round;
                    return;
                }
                MMotionBernsteinHandle table(&caches.bernstein);
                table.SetDivision(1 + (round + t) % 3);
                MMotionBernsteinHandle tableCopy = table;
                if (easing.curve != held.curve || copy.curve != held.curve ||
                    MotionEase(copy, 0.25f) != MotionEase(easing, 0.25f) || tableCopy.Table() != table.Table()) {
                    ADD_FAILURE() << "thread " << t << " round " << round;
                    return;
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(held.curve->useCount, 1);
    EXPECT_EQ(caches.easings.Size(), 1u);
    EXPECT_EQ(caches.paths.Size(), 0u);
    ASSERT_EQ(caches.bernstein.Size(), 1u);
    EXPECT_EQ(heldTable.Table()->references, 1);
    held.Reset();
    heldTable.Release();
    EXPECT_EQ(caches.easings.Size(), 0u);
    EXPECT_EQ(caches.bernstein.Size(), 0u);
}

TEST(MotionCurveCachesTest, TheSharedCachesAreOneSet) { EXPECT_EQ(&MotionSharedCaches(), &MotionSharedCaches()); }

} // namespace

namespace {

TEST_F(MotionCurveTest, KeyFrameCopiesCountEachCurveReference)
{
    MMotionFrameState source, target;
    source.coordEasing = Easing(1, &cache);
    source.angleEasing = Easing(1, &cache);
    source.x = 4.0f;
    target.zoomEasing = Easing(2, &cache);
    MMotionEasingCurve* shared = source.coordEasing.curve;
    MMotionEasingCurve* old = target.zoomEasing.curve;
    ASSERT_NE(shared, old);
    EXPECT_EQ(shared->useCount, 2);
    EXPECT_EQ(cache.Size(), 2u);

    target = source;
    EXPECT_EQ(target.x, 4.0f);
    EXPECT_EQ(shared->useCount, 4);
    // The old curve lost its last use and left the cache.
    EXPECT_TRUE(target.zoomEasing.IsEmpty());
    EXPECT_EQ(cache.Size(), 1u);

    // Assigning a record to itself keeps every count.
    MMotionFrameState& self = target;
    target = self;
    EXPECT_EQ(shared->useCount, 4);
    source = MMotionFrameState();
    target = MMotionFrameState();
    EXPECT_EQ(cache.Size(), 0u);
}

} // namespace
