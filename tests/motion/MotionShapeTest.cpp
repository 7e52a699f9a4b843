// Shape hit tests of SHAPE layers and the listener base.

#include <gtest/gtest.h>

#include "src/core/motion/MMotionEventListener.h"
#include "src/core/motion/MotionShape.h"

namespace {

// Copies the listed values into the front of p and leaves the rest as a default MotionShape has
// them. The list must be no longer than p.
MotionShape Shape(uint32_t type, std::initializer_list<float> p)
{
    MotionShape shape;
    shape.type = type;
    std::copy(p.begin(), p.end(), shape.p);
    return shape;
}

// Every case goes through both the member Contains and the static ContainsPoint, which takes a
// pointer, so the two entry points must agree.
TEST(MotionShapeTest, ContainsByShapeCode)
{
    struct Case {
        const char* name;
        MotionShape shape;
        float x, y;
        bool expected;
    };
    const Case cases[] = {
        {"point never contains, not even itself", Shape(kMotionShapePoint, {3, 4}), 3, 4, false},
        {"circle radius 0 contains its centre", Shape(kMotionShapeCircle, {5, 5, 0}), 5, 5, true},
        {"circle radius 0 nothing else", Shape(kMotionShapeCircle, {5, 5, 0}), 5.001f, 5, false},
        {"circle boundary is inside", Shape(kMotionShapeCircle, {0, 0, 5}), 3, 4, true},
        {"circle outside", Shape(kMotionShapeCircle, {0, 0, 5}), 4, 4, false},
        {"rect top-left corner", Shape(kMotionShapeRect, {0, 0, 10, 10}), 0, 0, true},
        {"rect just inside bottom-right", Shape(kMotionShapeRect, {0, 0, 10, 10}), 9.999f, 9.999f, true},
        {"rect right edge", Shape(kMotionShapeRect, {0, 0, 10, 10}), 10, 5, false},
        {"rect bottom edge", Shape(kMotionShapeRect, {0, 0, 10, 10}), 5, 10, false},
        {"rect left of it", Shape(kMotionShapeRect, {0, 0, 10, 10}), -0.001f, 5, false},
        {"inverted rect contains nothing", Shape(kMotionShapeRect, {10, 10, 0, 0}), 5, 5, false},
        {"unknown code", Shape(7, {0, 0, 10, 10, 10, 10, 0, 10}), 5, 5, false},
        {"quad through Contains", Shape(kMotionShapeQuad, {0, 0, 10, 0, 10, 10, 0, 10}), 5, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.shape.Contains(c.x, c.y), c.expected);
        EXPECT_EQ(MotionShape::ContainsPoint(&c.shape, c.x, c.y), c.expected);
    }
}

// Unlike the rectangle, a quad includes every edge and corner. The same square is checked in both
// corner orders.
TEST(MotionShapeTest, QuadsInEitherWindingIncludeEdgesAndCorners)
{
    const float clockwise[8] = {0, 0, 10, 0, 10, 10, 0, 10};
    // The same square as clockwise with its corners listed in the opposite direction.
    const float counter[8] = {0, 0, 0, 10, 10, 10, 10, 0};
    struct Case {
        const char* name;
        float x, y;
        bool expected;
    };
    const Case cases[] = {
        {"centre", 5, 5, true},
        {"corner", 0, 0, true},
        {"opposite corner", 10, 10, true},
        {"edge", 10, 5, true},
        {"edge midpoint", 5, 0, true},
        {"outside right", 10.01f, 5, false},
        {"outside above", 5, -0.01f, false},
        {"far away", 100, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MotionShape::QuadContains(clockwise, c.x, c.y), c.expected);
        EXPECT_EQ(MotionShape::QuadContains(counter, c.x, c.y), c.expected);
    }
}

TEST(MotionShapeTest, DegenerateQuadsAsSpecified)
{
    // Every edge term is 0: every point is inside.
    const float coincident[8] = {3, 3, 3, 3, 3, 3, 3, 3};
    EXPECT_TRUE(MotionShape::QuadContains(coincident, 3, 3));
    EXPECT_TRUE(MotionShape::QuadContains(coincident, -100, 250));
    // Corners on one line contain exactly that line.
    const float collinear[8] = {0, 0, 1, 1, 2, 2, 3, 3};
    // Points on the line through the corners count even outside the segment they span, as (7, 7)
    // and (-2, -2) show.
    EXPECT_TRUE(MotionShape::QuadContains(collinear, 7, 7));
    EXPECT_TRUE(MotionShape::QuadContains(collinear, -2, -2));
    EXPECT_FALSE(MotionShape::QuadContains(collinear, 1, 2));
    EXPECT_FALSE(MotionShape::QuadContains(collinear, 2, 1));
}

TEST(MotionShapeTest, TheListenerBaseIgnoresEvents)
{
    MMotionEventListener listener;
    MMotionEventListener* base = &listener;
    // The base accepts a null player and an empty label without doing anything.
    base->OnAction(nullptr, "", "jump");
    base->OnSync(nullptr);
    // Nothing to observe but that a derived listener can take just one of the two.
    struct SyncCounter : MMotionEventListener {
        // Only OnSync is overridden. OnAction called through the base pointer falls to the base's
        // no-op.
        void OnSync(MMotionPlayer*) override { ++syncs; }
        int syncs = 0;
    } counter;
    base = &counter;
    base->OnAction(nullptr, "layer", "jump");
    base->OnSync(nullptr);
    EXPECT_EQ(counter.syncs, 1);
}

} // namespace
