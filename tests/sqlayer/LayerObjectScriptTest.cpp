// Objects on motion layers (picture-type and view-type) and the script class "Layer": draw order
// in the object set, the object locator, both release orders, "LayerView", the planes and the
// object clip.
#include <gtest/gtest.h>

#include "bind/core/layer/SQLayer.h"
#include "src/core/layer/M2DCameraLocator.h"
#include "src/core/motion/MMotionLayer.h"
#include "src/core/task/MClip.h"
#include "tests/sqlayer/LayerScriptSupport.h"

namespace {

using LayerObjectScript = LayerScriptTest;

// An identity transform keeps an object in place, while any other transform moves it to the end of
// the draw order for good. Trace: a.setRot(0.001) gives "b c a"; b scaled to 2 and back to 1 still
// moves, giving "c a b"; a.setRot(0) does not move a back; a new d is appended, giving "c a b d";
// c.setOffset moves c, giving "a b d c".
TEST_F(LayerObjectScript, IdentityTransformsKeepThePlaceAndOthersMoveLastForGood)
{
    ASSERT_EQ(Run("::l <- Layer(); ::a <- Probe(l, \"a\"); ::b <- Probe(l, \"b\"); ::c <- Probe(l, \"c\");"), "");
    struct Case {
        const char* script;
        const char* order;
    } const kCases[] = {
        {"a.setOffset(0, 0); a.setScale(1, 1); a.setRot(0); a.setPrimaryScale(1);", "a b c"},
        {"a.setRot(0.001);", "b c a"},
        {"b.setScale(2, 2); b.setScale(1, 1);", "c a b"},
        {"a.setRot(0);", "c a b"},
        {"::d <- Probe(l, \"d\");", "c a b d"},
        {"c.setOffset(3, 0);", "a b d c"},
    };
    // The cases share one layer, so each expected order builds on the previous case.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(Run(c.script), "");
        Frame();
        EXPECT_EQ(TakeDrawnNames(), c.order);
    }
    // Only a moved object gets a locator: a has one, while d was never transformed and has none.
    auto* a = Native<SQProbe>("a");
    ASSERT_NE(a->GetObjectLocator(), nullptr);
    EXPECT_EQ(Native<SQProbe>("d")->GetObjectLocator(), nullptr);
    // Hiding an object with a locator hides the drawing task, not the locator.
    ASSERT_EQ(Run("a.setVisible(false);"), "");
    // The native drawing task is hidden but its locator is not, so a drops out of the next frame's
    // draw list.
    EXPECT_TRUE(a->GetNative()->hidden);
    EXPECT_FALSE(a->GetObjectLocator()->hidden);
    EXPECT_EQ(Eval("a.getVisible()"), "false");
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "b d c");
}

TEST_F(LayerObjectScript, ANaNTransformMakesTheLocator)
{
    // 0.0 / 0.0 is NaN, which compares unequal to 1, so the scale counts as non-identity and a
    // locator is made.
    ASSERT_EQ(Run("::l <- Layer(); ::a <- Probe(l, \"a\"); a.setScale(1, 0.0 / 0.0);"), "");
    EXPECT_NE(Native<SQProbe>("a")->GetObjectLocator(), nullptr);
}

TEST_F(LayerObjectScript, AnObjectReleasedFirstLeavesTheLayer)
{
    ASSERT_EQ(Run("::l <- Layer(); ::a <- Probe(l, \"a\"); ::b <- Probe(l, \"b\"); b.setRot(1);"), "");
    auto* layer = Native<SQLayer>("l");
    EXPECT_EQ(layer->GetObjects().size(), 2u);
    ASSERT_EQ(Run("::a <- null; ::b <- null;"), "");
    // Each object leaves the layer's object list as soon as the script lets it go, before any
    // frame; the object set is empty after the next frame.
    EXPECT_TRUE(layer->GetObjects().empty());
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "");
    EXPECT_TRUE(layer->GetObjectSet()->IsEmpty());
}

TEST_F(LayerObjectScript, ALayerReleasedFirstLeavesItsObjectsInert)
{
    ASSERT_EQ(Run("::l <- Layer(); ::a <- Probe(l, \"a\"); ::v <- ProbeView(l, 30, 10); v.animateCoord(5, 5, 10, 0);"),
              "");
    ASSERT_EQ(Run("::l <- null;"), "");
    // With the layer gone the probes stay valid script objects. Setters answer null and change
    // nothing, and getters answer false or 0.
    EXPECT_TRUE(Native<SQProbe>("a")->IsOwnerGone());
    const struct {
        const char* expression;
        const char* result;
    } kCases[] = {
        {"a.setVisible(true)", "null"}, {"a.getVisible()", "false"},
        {"a.setRot(1)", "null"},        {"a.setOffset(1, 1)", "null"},
        {"v.getWidth()", "0"},          {"v.getVisible()", "false"},
        {"v.getAnimating()", "false"},  {"v.animateCoord(1, 1, 1, 0)", "null"},
        {"v.setRight(100)", "null"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Eval(c.expression), c.result);
    }
    ASSERT_EQ(Run("::a <- null; ::v <- null;"), "");
    // The frame after releasing the inert objects must run without touching the freed layer.
    Frame();
}

TEST_F(LayerObjectScript, LayerViewPlacesItsView)
{
    // The view is 30 by 20, placed at (1, 2).
    ASSERT_EQ(Run("::l <- Layer(); ::v <- ProbeView(l, 30, 20); v.setCoord(1, 2);"), "");
    const struct {
        const char* script;
        const char* rect;
    } kCases[] = {
        {"v.setRight(100);", "70,2,100,22"},
        {"v.setBottom(50);", "70,30,100,50"},
        {"v.setLeft(-5);", "-5,30,25,50"},
        {"v.setTop(4);", "-5,4,25,24"},
        {"v.setSize(99, 99); v.setWidth(1); v.setHeight(2);", "-5,4,25,24"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(Run(c.script), "");
        EXPECT_EQ(Eval("v.getLeft() + \",\" + v.getTop() + \",\" + v.getRight() + \",\" + v.getBottom()"), c.rect);
    }
    EXPECT_EQ(Eval("v.getWidth() + \",\" + v.getHeight()"), "30,20");
    ASSERT_EQ(Run("v.setVisible(false);"), "");
    EXPECT_EQ(Eval("v.getVisible()"), "false");
}

TEST_F(LayerObjectScript, ASecondAnimateCoordReplacesTheFirst)
{
    // The view moves to (100, 0) over 10 frames.
    ASSERT_EQ(Run("::l <- Layer(); ::v <- ProbeView(l, 30, 20); v.animateCoord(100, 0, 10, 0);"), "");
    auto* view = Native<SQProbeView>("v");
    EXPECT_EQ(Eval("v.getAnimating()"), "true");
    for (int i = 0; i < 5; ++i)
        Frame();
    const float left = std::stof(Eval("v.getLeft()"));
    // After 5 of the 10 frames, left is about 50.
    EXPECT_NEAR(left, 50.0f, 1.0f);
    ASSERT_EQ(Run("v.animateCoord(50, 10, 5, 0);"), "");
    // The new animation adds a second handler at once; the first leaves the handler set on the
    // next frame.
    EXPECT_EQ(view->GetHandlerSet()->CountChildren(), 2u);
    Frame();
    EXPECT_EQ(view->GetHandlerSet()->CountChildren(), 1u);
    // The second animation started from where the first had got to.
    EXPECT_NEAR(std::stof(Eval("v.getLeft()")), 50.0f, 1.0f);
    // Top starts near 2 and climbs toward 10, so after one frame it is still below 10. Four more
    // frames make the 5 the animation asks for, and top reaches 10 exactly.
    EXPECT_LT(std::stof(Eval("v.getTop()")), 10.0f);
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(Eval("v.getTop()"), "10");
    ASSERT_EQ(Run("v.animateCoord(0, 0, 100, 0); v.stopAnime();"), "");
    EXPECT_EQ(Eval("v.getAnimating()"), "false");
    // Releasing the view finishes its handler set; the layer's child set deletes it.
    auto* layer = Native<SQLayer>("l");
    ASSERT_EQ(Run("::v <- null;"), "");
    Frame();
    // One frame after the view is released, the layer's child set holds nothing.
    EXPECT_TRUE(layer->GetChildSet().IsEmpty());
}

TEST_F(LayerObjectScript, TheLayerTreeDrawsBackObjectsFore)
{
    ASSERT_EQ(Run("::l <- Layer();"), "");
    auto* layer = Native<SQLayer>("l");
    std::vector<MTask*> order;
    // The locator's children run in draw order: the motion set, then BACK, then the object clip,
    // then FORE, so objects draw between the planes.
    layer->GetLocator().ForEachChild([&](MTask& t) { order.push_back(&t); });
    const std::vector<MTask*> expected = {layer->GetMotionSet(), layer->GetBack(), layer->GetObjectClip(),
                                          layer->GetFore()};
    EXPECT_EQ(order, expected);
    // Index 0 gives BACK, and both 1 and 7 give FORE.
    EXPECT_EQ(layer->GetMotionManager(0), static_cast<MMotionManager*>(layer->GetBack()));
    EXPECT_EQ(layer->GetMotionManager(1), static_cast<MMotionManager*>(layer->GetFore()));
    EXPECT_EQ(layer->GetMotionManager(7), static_cast<MMotionManager*>(layer->GetFore()));
    EXPECT_EQ(layer->GetPositionScale(), 1.0f);
    EXPECT_FALSE(layer->IsPositionLayer());
    // A motion task made first and an object made after it: the object still draws in the object
    // set, between the planes.
    layer->GetMotionSet()->Append(new SQAnimateHandler(SQAnimateKind::Unused, nullptr));
    ASSERT_EQ(Run("::a <- Probe(l, \"a\");"), "");
    EXPECT_EQ(layer->GetObjectSet()->GetHead(), Native<SQProbe>("a")->GetNative());
}

TEST_F(LayerObjectScript, ObjectClipAndSmoothingReachTheObjectsThenForeThenBack)
{
    ASSERT_EQ(Run("::l <- Layer(); ::a <- Probe(l, \"a\"); ::b <- Probe(l, \"b\");"), "");
    // A zero-size clip draws neither object; resetting it restores both.
    ASSERT_EQ(Run("l.setObjectClip(0, 0, 0, 0);"), "");
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "");
    ASSERT_EQ(Run("l.resetObjectClip();"), "");
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "a b");

    auto* layer = Native<SQLayer>("l");
    ASSERT_EQ(Run("l.setSmoothing(true);"), "");
    // Smoothing reaches each object, in creation order, before the planes' filters are set.
    EXPECT_EQ(ProbeEvents(), (std::vector<std::string>{"smooth:a:1", "smooth:b:1"}));
    EXPECT_EQ(layer->GetFore()->GetSmoothingMinify(), 1u);
    EXPECT_EQ(layer->GetBack()->GetSmoothingMagnify(), 1u);
    ASSERT_EQ(Run("l.setSmoothing(false);"), "");
    EXPECT_EQ(layer->GetFore()->GetSmoothingMagnify(), 0u);
    EXPECT_EQ(Eval("l.getSmoothing()"), "false");
}

TEST_F(LayerObjectScript, ReleasingALayerDeletesItsMotionTasksBeforeItsResources)
{
    ASSERT_EQ(Run("::l <- Layer();"), "");
    auto* layer = Native<SQLayer>("l");
    // A motion task that checks, when it goes, that the held resource is still held.
    struct MotionProbe : MTask {
        SQLayer* layer;
        bool* heldAtDeletion;
        MotionProbe(SQLayer* l, bool* held) : layer(l), heldAtDeletion(held) {}
        ~MotionProbe() override { *heldAtDeletion = !layer->MotionResources().empty(); }
        void Update() override {}
    };
    bool held = false;
    layer->GetMotionSet()->Append(new MotionProbe(layer, &held));
    ASSERT_EQ(Run("::doc <- {}; "), "");
    HSQUIRRELVM v = sqobject::GetVM();
    // Pushes the root table, then replaces the key "doc" with its value, leaving root and value on
    // the stack.
    sq_pushroottable(v);
    sq_pushstring(v, "doc", -1);
    sq_get(v, -2);
    // An entry with id 1 and count 1 is written straight into the map, holding the table on top of
    // the stack; sq_pop then removes that table and the root.
    layer->MotionResources()[1] = {1, sqobject::ObjectInfo(v, -1)};
    sq_pop(v, 2);
    ASSERT_EQ(Run("::l <- null;"), "");
    EXPECT_TRUE(held);
}

} // namespace
