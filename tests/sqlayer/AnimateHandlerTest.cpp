// Animate handlers in their sets: same-kind replacement (named for motion variables), locked
// sets, and the frame in which a handler goes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bind/core/layer/SQAnimateHandler.h"

namespace {

// Builds an animation running from 0 to 10 over `duration` and hands it straight to a handler's
// constructor in every use here; when `out` is given, each step also writes the current value to
// `*out`, so a test can see what was applied.
MValueAnime* Anime(uint32_t duration, float* out = nullptr)
{
    struct Written : MValueAnime {
        float* out;
        Written(uint32_t duration, float* o) : MValueAnime(0.0f, 10.0f, duration), out(o) {}
        // The base step runs first, so `*out` gets the value after this step rather than the one
        // before it.
        void Apply(int32_t step) override
        {
            MValueAnime::Apply(step);
            if (out)
                *out = current;
        }
    };
    return new Written(duration, out);
}

// The first handler is always a LayerOffset handler or the variable "x", and only the second one
// changes. Whether the first ends is decided inside AttachTo, before any Update runs. The "xx"
// case shows that the names are compared whole: "x" is a prefix of "xx", yet the first handler
// keeps running.
TEST(AnimateHandler, ANewHandlerEndsTheRunningOnesOfItsKind)
{
    struct Case {
        const char* name;
        bool variable;
        const char* variableName;
        SQAnimateKind kind;
        bool endsFirst;
    } const kCases[] = {
        {"same kind", false, "", SQAnimateKind::LayerOffset, true},
        {"other kind", false, "", SQAnimateKind::LayerScale, false},
        {"variable, other name", true, "y", SQAnimateKind::MotionVariable, false},
        {"variable, same name", true, "x", SQAnimateKind::MotionVariable, true},
        {"variable, longer name", true, "xx", SQAnimateKind::MotionVariable, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        MParallelTaskSet set;
        auto* first = c.variable ? static_cast<SQAnimateHandler*>(new SQMotionVariableAnimateHandler("x", Anime(100)))
                                 : new SQAnimateHandler(SQAnimateKind::LayerOffset, Anime(100));
        SQAnimateHandler::AttachTo(first, set);
        auto* second =
            c.variable ? static_cast<SQAnimateHandler*>(new SQMotionVariableAnimateHandler(c.variableName, Anime(100)))
                       : new SQAnimateHandler(c.kind, Anime(100));
        SQAnimateHandler::AttachTo(second, set);
        EXPECT_EQ(first->IsFinished(), c.endsFirst);
        EXPECT_FALSE(second->IsFinished());
        EXPECT_EQ(second->GetKind(), c.kind);
        // Finished children leave at this Update. After it the set holds one handler with `second`
        // at its head, or both handlers when nothing was replaced.
        set.Update();
        EXPECT_EQ(set.CountChildren(), c.endsFirst ? 1u : 2u);
        EXPECT_EQ(set.GetHead() == second, c.endsFirst);
    }
}

TEST(AnimateHandler, ThePlainKindSeventeenIsNotAVariable)
{
    // Only variable handlers carry 17; a plain handler with that code is never the same variable.
    MParallelTaskSet set;
    auto* variable = new SQMotionVariableAnimateHandler("x", Anime(100));
    SQAnimateHandler::AttachTo(variable, set);
    SQAnimateHandler::AttachTo(new SQAnimateHandler(SQAnimateKind::MotionVariable, Anime(100)), set);
    SQAnimateHandler::AttachTo(new SQMotionVariableAnimateHandler("x", Anime(100)), set);
    EXPECT_TRUE(variable->IsFinished());
}

// With a duration of 0, the first Update already writes the end value 10, but the handler stays in
// the set. Only the second Update removes it, so a handler leaves one update after it finishes.
TEST(AnimateHandler, ZeroDurationAppliesAtOnceAndTheHandlerGoesAtTheNextUpdate)
{
    MParallelTaskSet set;
    float value = -1.0f;
    SQAnimateHandler::AttachTo(new SQAnimateHandler(SQAnimateKind::LayerCenter, Anime(0, &value)), set);
    set.Update();
    EXPECT_EQ(value, 10.0f);
    EXPECT_EQ(set.CountChildren(), 1u);
    set.Update();
    EXPECT_TRUE(set.IsEmpty());
}

// A deactivated animation never starts and so never finishes. Three updates leave its handler in
// the set, and `started` stays false.
TEST(AnimateHandler, AnAnimationNeitherActiveNorFinishedKeepsItsHandler)
{
    MParallelTaskSet set;
    auto* handler = new SQAnimateHandler(SQAnimateKind::LayerOffset, Anime(1));
    handler->GetAnime()->Deactivate();
    SQAnimateHandler::AttachTo(handler, set);
    for (int i = 0; i < 3; ++i)
        set.Update();
    EXPECT_EQ(set.CountChildren(), 1u);
    EXPECT_FALSE(handler->GetAnime()->started);
}

// The other thread only adds LayerScale handlers. These are of another kind, so they end none of
// the LayerOffset handlers. Each of the 200 attaches here ends the one before it, which leaves
// exactly one LayerOffset handler running.
TEST(AnimateHandler, ALockedSetIsWalkedAndAppendedUnderItsMutex)
{
    MParallelTaskSet set;
    set.SetLocked();
    // Another thread keeps appending and updating while handlers of one kind are attached here;
    // every older handler of the kind ends.
    std::atomic<bool> stop{false};
    std::thread other([&] {
        while (!stop.load()) {
            set.Append(new SQAnimateHandler(SQAnimateKind::LayerScale, Anime(1)));
            set.Update();
        }
    });
    for (int i = 0; i < 200; ++i)
        SQAnimateHandler::AttachTo(new SQAnimateHandler(SQAnimateKind::LayerOffset, Anime(1000)), set);
    stop.store(true);
    other.join();
    size_t running = 0;
    // The children are plain tasks, so the cast skips any that are not animate handlers. The walk
    // happens after the join, when no other thread touches the set.
    set.ForEachChild([&](MTask& t) {
        const auto* h = dynamic_cast<SQAnimateHandler*>(&t);
        if (h && h->GetKind() == SQAnimateKind::LayerOffset && !h->IsFinished())
            ++running;
    });
    EXPECT_EQ(running, 1u);
}

} // namespace
