// "LayerBase" through its script methods: order in the managers, owners, placement, clips and
// the locator animations with their handlers.
#include <gtest/gtest.h>

#include <cmath>

#include "bind/core/layer/SQLayer.h"
#include "bind/core/layer/SQLayerFolder.h"
#include "bind/core/layer/SQScreen.h"
#include "src/core/layer/LayerManager.h"
#include "tests/sqlayer/LayerScriptSupport.h"

namespace {

using LayerBaseScript = LayerScriptTest;

// b, at priority 3, comes first; a and c share 5 and are drawn in the order they were created.
// Setting the same priority again does not move a.
TEST_F(LayerBaseScript, EqualPrioritiesKeepTheirOrderOfEntry)
{
    ASSERT_EQ(Run("::a <- Layer(); ::b <- Layer(); ::c <- Layer();"
                  "a.setPriority(5); b.setPriority(3); c.setPriority(5);"
                  "::pa <- Probe(a, \"a\"); ::pb <- Probe(b, \"b\"); ::pc <- Probe(c, \"c\");"),
              "");
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "b a c");
    ASSERT_EQ(Run("a.setPriority(5);"), "");
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "b a c");
    // "setOwner" to the same owner moves the layer last among its equals.
    ASSERT_EQ(Run("a.setOwner(null);"), "");
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "b c a");
    EXPECT_EQ(Eval("a.getPriority()"), "5");
}

// Each refused call leaves f as the owner and a still drawn. The calls cover a number, a layer
// that has no manager, a missing argument and two arguments.
TEST_F(LayerBaseScript, SetOwnerRefusesWhatHasNoManager)
{
    ASSERT_EQ(Run("::f <- LayerFolder(); ::a <- Layer(f); ::pa <- Probe(a, \"a\");"), "");
    struct Case {
        const char* call;
    } const kCases[] = {{"a.setOwner(42)"}, {"a.setOwner(Layer())"}, {"a.setOwner()"}, {"a.setOwner(null, null)"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Run(std::string(c.call) + ";"), "invalid argument.");
        EXPECT_EQ(Eval("a.getOwner() == f"), "true");
        Frame();
        EXPECT_EQ(TakeDrawnNames(), "a");
    }
    auto* a = Native<SQLayer>("a");
    // A null owner puts the layer into the driver's default manager, while `getOwner` answers
    // null.
    ASSERT_EQ(Run("a.setOwner(null);"), "");
    EXPECT_EQ(a->GetManager(), host->Driver().GetDefaultLayerManager());
    EXPECT_EQ(Eval("a.getOwner()"), "null");
}

// Releasing the folder takes a's manager away, so a is neither drawn nor owned. Moving it to the
// live folder g2 brings the drawing back.
TEST_F(LayerBaseScript, ALayerOfAReleasedFolderStopsUntilItGetsALiveOwner)
{
    ASSERT_EQ(Run("::f <- LayerFolder(); ::a <- Layer(f); ::pa <- Probe(a, \"a\");"), "");
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "a");
    ASSERT_EQ(Run("::f <- null;"), "");
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "");
    EXPECT_EQ(Eval("a.getOwner()"), "null");
    EXPECT_EQ(Native<SQLayer>("a")->GetManager(), nullptr);
    // A released owner has no manager: moving to it is refused like any other.
    ASSERT_EQ(Run("::g <- LayerFolder(); ::b <- Layer(g); ::g <- null;"), "");
    ASSERT_EQ(Run("::g2 <- LayerFolder();"), "");
    ASSERT_EQ(Run("a.setOwner(g2);"), "");
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "a");
}

// The chain is f1, then f2, then f3, then a. A folder may not own itself or any folder below it,
// and every refusal leaves the links and a's drawing unchanged.
TEST_F(LayerBaseScript, FolderOwnershipLoopsAreRefused)
{
    ASSERT_EQ(Run("::f1 <- LayerFolder(); ::f2 <- LayerFolder(f1); ::f3 <- LayerFolder(f2);"
                  "::a <- Layer(f3); ::pa <- Probe(a, \"a\");"),
              "");
    for (const char* call : {"f1.setOwner(f1);", "f1.setOwner(f2);", "f1.setOwner(f3);", "f2.setOwner(f3);"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Run(call), "invalid argument.");
    }
    EXPECT_EQ(Eval("f1.getOwner()"), "null");
    EXPECT_EQ(Eval("f2.getOwner() == f1"), "true");
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "a");
    // Moving a folder beside its former parent is no loop.
    EXPECT_EQ(Run("f3.setOwner(f1);"), "");
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "a");
}

// Comparing this draw with the one before the change cancels out the camera. An offset of 10
// shifts the translation by -10 times the x scale, and leaves y untouched.
TEST_F(LayerBaseScript, OffsetMovesContentTowardsNegativeCoordinates)
{
    ASSERT_EQ(Run("::a <- Layer(); ::pa <- Probe(a, \"a\");"), "");
    Frame();
    ASSERT_EQ(ProbeDraws().size(), 1u);
    const Matrix3x4 before = ProbeDraws()[0].transform;
    ProbeDraws().clear();
    ASSERT_EQ(Run("a.setOffset(10, 0);"), "");
    Frame();
    ASSERT_EQ(ProbeDraws().size(), 1u);
    EXPECT_FLOAT_EQ(ProbeDraws()[0].transform.m[0][3] - before.m[0][3], -10.0f * before.m[0][0]);
    EXPECT_FLOAT_EQ(ProbeDraws()[0].transform.m[1][3], before.m[1][3]);
    EXPECT_EQ(Eval("a.getOffsetX()"), "10");
    EXPECT_EQ(Eval("a.getOffsetY()"), "0");
}

// The cases build on each other. A clip or base clip of width 0 hides the layer, but a base clip
// of width -1 still shows it.
TEST_F(LayerBaseScript, ClipsHideAndShowTheContent)
{
    ASSERT_EQ(Run("::a <- Layer(); ::pa <- Probe(a, \"a\");"), "");
    struct Case {
        const char* script;
        const char* drawn;
    } const kCases[] = {
        {"a.setClip(0, 0, 0, 0);", ""},        {"a.resetClip();", "a"},      {"a.setBaseClip(5, 5, 0, 10);", ""},
        {"a.setBaseClip(5, 5, -1, 10);", "a"}, {"a.resetBaseClip();", "a"},  {"a.setClip(-10, -10, 20, 20);", "a"},
        {"a.setVisible(false);", ""},          {"a.setVisible(true);", "a"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(Run(c.script), "");
        Frame();
        EXPECT_EQ(TakeDrawnNames(), c.drawn);
    }
    EXPECT_EQ(Eval("a.getVisible()"), "true");
}

// Going from 10 degrees to 350 takes the short way down through 0 to -10, and never passes outside
// ±10. Twelve frames outlast the duration of 10; 57.29578 is the number of degrees in a radian.
TEST_F(LayerBaseScript, AngleAnimationTakesTheShortWay)
{
    ASSERT_EQ(Run("::a <- Layer(); a.setAngleDeg(10); a.animateAngleDeg(350, 10, 0);"), "");
    auto* a = Native<SQLayer>("a");
    float smallest = 1e9f, largest = -1e9f;
    for (int i = 0; i < 12; ++i) {
        Frame();
        const float degrees = a->GetLocator().rotation * 57.29578f;
        smallest = std::min(smallest, degrees);
        largest = std::max(largest, degrees);
    }
    EXPECT_NEAR(a->GetLocator().rotation * 57.29578f, -10.0f, 1e-3f);
    EXPECT_GE(smallest, -10.001f);
    EXPECT_LE(largest, 10.001f);
}

// With a duration of 2, the offset reaches 20 after two frames, but the layer still counts as
// animating until the third frame's update removes the handler.
TEST_F(LayerBaseScript, AnimatingHoldsUntilTheUpdateAfterTheEnd)
{
    ASSERT_EQ(Run("::a <- Layer(); a.animateOffset(20, 0, 2, 0);"), "");
    auto* a = Native<SQLayer>("a");
    EXPECT_EQ(Eval("a.getAnimating()"), "true");
    Frame();
    Frame();
    EXPECT_FLOAT_EQ(a->GetLocator().offsetX, 20.0f);
    EXPECT_EQ(Eval("a.getAnimating()"), "true");
    Frame();
    EXPECT_EQ(Eval("a.getAnimating()"), "false");
    // "stopAnime" empties the set at once and leaves the value where it was.
    ASSERT_EQ(Run("a.animateScale(3, 3, 100, 0);"), "");
    Frame();
    const float scale = a->GetLocator().scaleX;
    ASSERT_EQ(Run("a.stopAnime();"), "");
    EXPECT_EQ(Eval("a.getAnimating()"), "false");
    Frame();
    EXPECT_FLOAT_EQ(a->GetLocator().scaleX, scale);
}

// Degree and radian angle animations are of one kind, so the third call ends the first. The count
// stays at 3 until the frame's update drops that finished handler. A center animation of duration
// 0 sets 7, 8 in its first frame and still animates until the next one.
TEST_F(LayerBaseScript, SameKindReplacesAndZeroDurationEndsInItsFirstFrame)
{
    ASSERT_EQ(Run("::a <- Layer(); a.animateAngleDeg(90, 100, 0); a.animateOffset(5, 5, 100, 0);"
                  "a.animateAngleRad(1, 100, 0);"),
              "");
    auto* a = Native<SQLayer>("a");
    EXPECT_EQ(a->GetAnimSet().CountChildren(), 3u);
    Frame();
    EXPECT_EQ(a->GetAnimSet().CountChildren(), 2u);
    ASSERT_EQ(Run("a.stopAnime(); a.animateCenter(7, 8, 0, 0);"), "");
    Frame();
    EXPECT_FLOAT_EQ(a->GetLocator().centerX, 7.0f);
    EXPECT_FLOAT_EQ(a->GetLocator().centerY, 8.0f);
    EXPECT_EQ(Eval("a.getAnimating()"), "true");
    Frame();
    EXPECT_EQ(Eval("a.getAnimating()"), "false");
}

// `setAngleDeg` stores radians, 90 * 0.017453292, and `setZoom` sets both scales. Assigning to
// `priority` yields the value that was assigned.
TEST_F(LayerBaseScript, PlacementSettersAndGetters)
{
    ASSERT_EQ(Run("::a <- Layer(); a.setScale(2, 3); a.setCenter(4, 5); a.setAngleDeg(90);"), "");
    auto* a = Native<SQLayer>("a");
    EXPECT_EQ(Eval("a.getScaleX() + \",\" + a.getScaleY()"), "2,3");
    EXPECT_FLOAT_EQ(a->GetLocator().centerX, 4.0f);
    EXPECT_FLOAT_EQ(a->GetLocator().rotation, 90.0f * 0.017453292f);
    ASSERT_EQ(Run("a.setZoom(0.5); a.setAngleRad(0.25); a.setSmoothing(true);"), "");
    EXPECT_EQ(Eval("a.getScaleX() + \",\" + a.getScaleY()"), "0.5,0.5");
    EXPECT_FLOAT_EQ(a->GetLocator().rotation, 0.25f);
    EXPECT_EQ(Eval("a.getSmoothing()"), "true");
    EXPECT_EQ(Eval("a.priority = 4"), "4");
    EXPECT_EQ(Eval("a.priority"), "4");
}

// The base classes cannot be built. A plain layer has no manager, so it cannot be an owner. Each
// owner puts a layer into that owner's manager: the screen's, the folder's, or the default one.
TEST_F(LayerBaseScript, ConstructorsReadTheOwnerAndRefuseTheRest)
{
    struct Case {
        const char* expression;
        const char* result;
    } const kCases[] = {
        {"LayerBase()", "error: can't create instance"},
        {"MotionLayerBase()", "error: can't create instance"},
        {"LayerView()", "error: can't create instance"},
        {"Layer(Layer())", "error: invalid argument."},
        {"Layer(null, null)", "error: invalid argument."},
        {"Layer(1)", "error: invalid argument."},
        {"LayerFolder(LayerFolder(), 1)", "error: invalid argument."},
        {"Layer(null) instanceof MotionLayerBase", "true"},
        {"Layer(LayerFolder()) instanceof LayerBase", "true"},
        {"LayerFolder(Screen(8, 8)) instanceof LayerBase", "true"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Eval(c.expression), c.result);
    }
    ASSERT_EQ(Run("::s <- Screen(8, 8); ::a <- Layer(s); ::f <- LayerFolder(); ::b <- Layer(f); ::c <- Layer();"), "");
    ASSERT_NE(Native<SQScreen>("s")->GetLayerManager(), nullptr);
    EXPECT_EQ(Native<SQLayer>("a")->GetManager(), Native<SQScreen>("s")->GetLayerManager());
    EXPECT_EQ(Native<SQLayer>("b")->GetManager(), Native<SQLayerFolder>("f")->GetManager());
    EXPECT_EQ(Native<SQLayer>("c")->GetManager(), host->Driver().GetDefaultLayerManager());
}

} // namespace
