// The script class "Motion" beyond playing: the root layer's placement and transform, the
// transform order, colours, variables, the property animations, the layer accessors and the
// camera, on a real player; and what each answers once the layer (or a child view's nested
// player) has gone.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "bind/core/layer/SQLayer.h"
#include "bind/core/layer/SQMotion.h"
#include "src/core/motion/MMotion.h"
#include "src/core/task/MTaskSet.h"
#include "tests/sqlayer/MotionSceneScript.h"

namespace {

// Adds access to a Motion's live player, the root node's script transform, and a count of the
// handlers still running on Motion a.
class MotionProperties : public MotionSceneScript {
protected:
    void TearDown() override
    {
        // TransformOrdersAreValidated changes the default order from script; restoring [0,3,2,1]
        // keeps later tests on the order they expect.
        SetMotionDefaultTransformOrder({0, 3, 2, 1});
        MotionSceneScript::TearDown();
    }
    MMotionPlayer* Player(const char* name = "a") { return Native<SQMotion>(name)->LivePlayer(); }
    // The first node's script transform, which the root setters write, as the marking and angle
    // tests check.
    MMotionLayerTransform& RootScript() { return Player()->Nodes()[0].script; }
    // The handlers of Motion a's handler set that are not finished.
    int RunningHandlers()
    {
        int count = 0;
        // A missing handler set counts as 0; each child adds 1 unless its state is kFinished.
        if (MParallelTaskSet* set = Native<SQMotion>("a")->GetHandlerSet())
            set->ForEachChild([&](MTask& task) { count += task.GetState() != MTask::kFinished; });
        return count;
    }
};

TEST_F(MotionProperties, RootSettersAndGettersOnAPlayingMotion)
{
    PlayM();
    const struct {
        const char* set;
        const char* get;
        const char* expected;
    } cases[] = {
        {"a.setCoord(3, 4);", "a.getLeft() + \",\" + a.getTop()", "3,4"},
        {"a.setCoord(3, 4); a.setLeft(7);", "a.getLeft() + \",\" + a.getTop()", "7,4"},
        {"a.setCoord(3, 4); a.setTop(-2);", "a.getLeft() + \",\" + a.getTop()", "3,-2"},
        {"a.setFlip(true, false); a.setFlipY(true);", "a.getFlipX() + \",\" + a.getFlipY()", "true,true"},
        {"a.setFlip(true, true); a.setFlipX(false);", "a.getFlipX() + \",\" + a.getFlipY()", "false,true"},
        {"a.setZoom(2, -3);", "a.getZoomX() + \",\" + a.getZoomY()", "2,-3"},
        {"a.setZoom(2, 2); a.setZoomY(0.5);", "a.getZoomX() + \",\" + a.getZoomY()", "2,0.5"},
        {"a.setSlant(0.25, 0); a.setSlantY(-1);", "a.getSlantX() + \",\" + a.getSlantY()", "0.25,-1"},
        {"a.setAngleRad(3.1415927);", "a.getAngleDeg()", "180"},
        {"a.setAngleDeg(370);", "a.getAngleDeg()", "370"},
        {"a.setAngleDeg(90);", "a.getAngleRad() == 1.5707964", "true"},
        {"a.setOpacity(300);", "a.getOpacity()", "300"},
        {"a.setVisible(false);", "a.getVisible()", "false"},
        {"a.setCoordinate(MOTION.COORDINATE_RECUTANGULAR_XZ);", "a.getCoordinate()", "1"},
        {"a.setIndependentLayerInherit(true);", "a.getIndependentLayerInherit()", "true"},
        {"a.setColorWeight(0x404040FF);", "a.getColorWeight() == 0x404040FF", "true"},
        {"a.setEmissiveColor(0xFF0000FF);", "a.getEmissiveColor() == 0xFF0000FF", "true"},
        {"a.setIgnoreAmbient(true);", "a.getAmbientFactor() + \",\" + a.getIgnoreAmbient()", "0,true"},
        {"a.setIgnoreAmbient(false);", "a.getAmbientFactor() + \",\" + a.getIgnoreAmbient()", "1,false"},
        {"a.setAmbientFactor(0.5);", "a.getAmbientFactor() + \",\" + a.getIgnoreAmbient()", "0.5,false"},
        {"a.setMeshDivisionRatio(2.5);", "a.getMeshDivisionRatio()", "2.5"},
        {"a.setPosition(1, 2, 3);", "join(a.getPosition()) + a.getLeft()", "[0,0,0]0"},
        {"", "join(a.getCameraOffset()) + join(a.getCameraPosition()) + join(a.getCameraTarget())",
         "[0,0][0,0,0][0,0,0]"},
        {"", "a.getCameraAlive() + \",\" + a.getCameraFOV()", "false,0"},
        {"", "a.getBoundsLeft() + \",\" + a.getBoundsTop() + \",\" + a.getBoundsRight() + \",\" + a.getBoundsBottom()",
         "-1,-2,3,4"},
        {"", "a.animatePosition(1, 2, 3, 4)", "null"},
    };
    for (const auto& c : cases) {
        // Resets placement, flip, zoom, slant, angle and visibility before every case, so each
        // case reads only what it set itself.
        ASSERT_EQ(Run("a.setCoord(0, 0); a.setFlip(false, false); a.setZoom(1, 1); a.setSlant(0, 0); a.setAngleDeg(0);"
                      "a.setVisible(true);"),
                  "");
        ASSERT_EQ(Run(c.set), "") << c.set;
        // On this plain clip 370 degrees reads back as 370 and opacity 300 stays 300. setPosition
        // leaves the position [0,0,0] and left 0. The bounds -1,-2,3,4 come from the scene, and
        // animatePosition returns null.
        EXPECT_EQ(Eval(c.get), c.expected) << c.set << " " << c.get;
    }
    // The colour filter goes to the nested player too.
    ASSERT_EQ(Run("a.setColorFilter(MOTION.COLOR_FILTER_ADD, 0x10203040);"), "");
    std::vector<MMotionPlayer*> children;
    Player()->CollectChildPlayers(&children);
    ASSERT_EQ(children.size(), 1u);
    // The nested player gets the same filter; COLOR_FILTER_ADD reads back as type 2.
    EXPECT_EQ(children[0]->ColorFilterType(), 2);
    EXPECT_EQ(children[0]->ColorFilterColor(), 0x10203040u);
}

TEST_F(MotionProperties, ASelectorClipKeepsTheAngleAsItsSelectorAngle)
{
    PlayM();
    // On the selector clip the angle is held by the selector, so the root's script angle stays 0,
    // as checked below.
    ASSERT_EQ(Run("a.setAngleDeg(30); a.play(\"sel\");"), "");
    EXPECT_EQ(Eval("a.getAngleDeg()"), "30") << "the root's angle moves to the selector";
    ASSERT_EQ(Run("a.setAngleDeg(370);"), "");
    // Unlike the plain clip, 370 wraps to 10 here.
    EXPECT_EQ(Eval("a.getAngleDeg()"), "10");
    EXPECT_EQ(RootScript().angle, 0.0f);
    // The slot picked for 10 degrees; 180 keeps it, while -90 (read as 270) selects another.
    const int32_t upper = Player()->SelectedSlot();
    ASSERT_EQ(Run("a.setAngleRad(3.1415927);"), "");
    EXPECT_EQ(Eval("a.getAngleDeg()"), "180");
    EXPECT_EQ(Player()->SelectedSlot(), upper);
    ASSERT_EQ(Run("a.setAngleDeg(-90);"), "");
    EXPECT_EQ(Eval("a.getAngleDeg()"), "270");
    EXPECT_NE(Player()->SelectedSlot(), upper);
    // An angle animation starts from the selector angle and moves it the shorter way.
    ASSERT_EQ(Run("a.animateAngleDeg(10, 2, 0);"), "");
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(Eval("a.getAngleDeg()"), "10");
    EXPECT_EQ(Player()->SelectedSlot(), upper);
    EXPECT_EQ(RootScript().angle, 0.0f);
}

TEST_F(MotionProperties, ASetterMarksTheRootOnlyWhenItChangesSomething)
{
    PlayM();
    // Most setters mark the root only when the value changes. A NaN never compares equal, so
    // setZoomX(NaN) marks every time; setCoordinate(1) never marks; modifyRoot marks on each call.
    const struct {
        const char* call;
        bool marksAgain; // a second identical call marks the root again
        bool marks;      // the first call marks the root
    } cases[] = {
        {"a.setOpacity(200);", false, true},    {"a.setCoord(5, 6);", false, true},
        {"a.setZoom(2, 3);", false, true},      {"a.setFlipX(true);", false, true},
        {"a.setAngleDeg(45);", false, true},    {"a.setTransformOrder([1, 0, 2, 3]);", false, true},
        {"a.setZoomX(0.0 / 0.0);", true, true}, // a NaN never equals the stored value
        {"a.setCoordinate(1);", false, false},  {"a.modifyRoot();", true, true},
    };
    for (const auto& c : cases) {
        // Cleared before each call so each check sees only that call's effect.
        RootScript().changed = false;
        ASSERT_EQ(Run(c.call), "") << c.call;
        EXPECT_EQ(RootScript().changed, c.marks) << c.call;
        RootScript().changed = false;
        ASSERT_EQ(Run(c.call), "") << c.call;
        EXPECT_EQ(RootScript().changed, c.marksAgain) << c.call << " again";
    }
}

TEST_F(MotionProperties, TransformOrdersAreValidated)
{
    PlayM();
    // Both the class-wide default and a's own order start at [0,3,2,1].
    EXPECT_EQ(Eval("join(Motion.getDefaultTransformOrder())"), "[0,3,2,1]");
    EXPECT_EQ(Eval("join(a.getTransformOrder())"), "[0,3,2,1]");
    ASSERT_EQ(Run("a.setTransformOrder([0, 1, 2, 3]);"), "");
    EXPECT_EQ(Eval("join(a.getTransformOrder()) + join(Motion.getDefaultTransformOrder())"), "[0,1,2,3][0,3,2,1]");
    // A three-entry list is accepted and the missing index is appended: [1,2,3] becomes [1,2,3,0].
    ASSERT_EQ(Run("a.setTransformOrder([1, 2, 3]);"), "");
    EXPECT_EQ(Eval("join(a.getTransformOrder())"), "[1,2,3,0]");
    // Non-integer entries are coerced: 3.9 reads as 3, true as 1, and the string yields 0, the one
    // index not yet used.
    ASSERT_EQ(Run("a.setTransformOrder([3.9, true, \"x\", 2]);"), "");
    EXPECT_EQ(Eval("join(a.getTransformOrder())"), "[3,1,0,2]");

    // Refused: duplicates, indices outside 0..3, empty or two-entry lists, and non-arrays. The
    // per-motion setter and the default setter apply the same check.
    const char* refused[] = {"[0, 1, 1, 3]", "[0, 1, 2, 4]", "[-1, 0, 1, 2]", "[]", "[1, 2]", "5", "null"};
    for (const char* order : refused) {
        EXPECT_EQ(Run(std::string("a.setTransformOrder(") + order + ");"), "invalid argument") << order;
        EXPECT_EQ(Run(std::string("Motion.setDefaultTransformOrder(") + order + ");"), "invalid argument") << order;
    }
    EXPECT_EQ(Run("a.setTransformOrder([0, 1, 2, 3], 1);"), "invalid argument");
    EXPECT_EQ(Run("Motion.setDefaultTransformOrder();"), "invalid argument");
    // None of the refused calls changed a's order.
    EXPECT_EQ(Eval("join(a.getTransformOrder())"), "[3,1,0,2]");

    // The default goes to the roots of players made afterwards.
    ASSERT_EQ(Run("Motion.setDefaultTransformOrder([2, 1, 0, 3]); ::b <- Motion(l);"), "");
    EXPECT_EQ(Eval("join(b.getTransformOrder()) + join(Motion.getDefaultTransformOrder())"), "[2,1,0,3][2,1,0,3]");
    EXPECT_EQ(Eval("join(a.getTransformOrder())"), "[3,1,0,2]");
}

TEST_F(MotionProperties, Variables)
{
    PlayM();
    ASSERT_EQ(Run("a.setVariable(\"x\", 5); a.setVariable(\"y\", 2.5, 0); a.setVariable(\"z\", \"text\");"), "");
    // The string value of z reads back as 0, and getVariableKeys lists only x and y.
    EXPECT_EQ(Eval("a.getVariable(\"x\") + \",\" + a.getVariable(\"y\") + \",\" + a.getVariable(\"z\")"), "5,2.5,0");
    EXPECT_EQ(Eval("join(a.getVariableKeys())"), "[x,y]");
    const struct {
        const char* call;
        const char* error;
    } refused[] = {
        {"a.setVariable(\"x\");", "invalid argument."},
        {"a.setVariable(\"x\", 1, 0, 0);", "invalid argument."},
        {"a.setVariable(1, 2);", "invalid argument."},
        {"a.getVariable(1);", "wrong argument type, expected 'string' got 'integer'"},
        {"a.getVariable();", "wrong argument type, expected 'string' got 'null'"},
        {"a.animateVariable(null, 1, 1, 0);", "wrong argument type, expected 'string' got 'null'"},
    };
    // Wrong argument counts give "invalid argument."; a wrong name type gives the VM's type error.
    for (const auto& c : refused)
        EXPECT_EQ(Run(c.call), c.error) << c.call;
}

TEST_F(MotionProperties, AnimationsOfEveryKindReachTheirTargets)
{
    PlayM();
    // Ten animate calls, each length 4: coordinate, zoom, slant, angle, opacity, colour filter,
    // colour weight, emissive colour and two variables, so ten handlers run.
    ASSERT_EQ(Run("a.setOpacity(100); a.setColorWeight(0x808080FF);"
                  "a.animateCoord(30, -40, 4, 0); a.animateZoom(2, 3, 4, 0); a.animateSlant(0.5, -0.5, 4, 0);"
                  "a.animateAngleDeg(90, 4, 0); a.animateOpacity(200, 4, 0);"
                  "a.animateColorFilter(MOTION.COLOR_FILTER_BLEND, 0x10203040, 4, 0);"
                  "a.animateColorWeight(0x404040FF, 4, 0); a.animateEmissiveColor(0xFF0000FF, 4, 0);"
                  "a.animateVariable(\"v\", 8, 4, 0); a.animateVariable(\"w\", -8, 4, 0);"),
              "");
    EXPECT_EQ(RunningHandlers(), 10);
    EXPECT_EQ(Eval("a.getAnimating()"), "true");
    // Six frames are more than the length of 4, so every animation reaches its target and
    // finishes.
    for (int i = 0; i < 6; ++i)
        Frame();
    const struct {
        const char* get;
        const char* expected;
    } cases[] = {
        {"a.getLeft() + \",\" + a.getTop()", "30,-40"},
        {"a.getZoomX() + \",\" + a.getZoomY()", "2,3"},
        {"a.getSlantX() + \",\" + a.getSlantY()", "0.5,-0.5"},
        {"a.getAngleDeg()", "90"},
        {"a.getOpacity()", "200"},
        {"a.getColorWeight() == 0x404040FF", "true"},
        {"a.getEmissiveColor() == 0xFF0000FF", "true"},
        {"a.getVariable(\"v\") + \",\" + a.getVariable(\"w\")", "8,-8"},
        {"a.getAnimating()", "false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.get), c.expected) << c.get;
    // The animated filter was COLOR_FILTER_BLEND, which reads back as type 1.
    EXPECT_EQ(Player()->ColorFilterType(), 1);
    EXPECT_EQ(Player()->ColorFilterColor(), 0x10203040u);
}

TEST_F(MotionProperties, ANewAnimationOfAPropertyReplacesTheRunningOne)
{
    PlayM();
    const struct {
        const char* first;
        const char* second;
        int running;
    } cases[] = {
        {"a.animateZoom(2, 2, 100, 0);", "a.animateZoom(3, 3, 100, 0);", 1},
        {"a.animateZoom(2, 2, 100, 0);", "a.animateCoord(3, 3, 100, 0);", 2},
        {"a.animateAngleDeg(20, 100, 0);", "a.animateAngleRad(1, 100, 0);", 1},
        {"a.animateVariable(\"v\", 1, 100, 0);", "a.animateVariable(\"v\", 2, 100, 0);", 1},
        {"a.animateVariable(\"v\", 1, 100, 0);", "a.animateVariable(\"w\", 2, 100, 0);", 2},
        {"a.animateColorWeight(0, 100, 0);", "a.animateEmissiveColor(0, 100, 0);", 2},
    };
    for (const auto& c : cases) {
        // Stops everything first, so each pair starts with no handlers running.
        ASSERT_EQ(Run("a.stopAnime();"), "");
        EXPECT_EQ(Eval("a.getAnimating()"), "false");
        ASSERT_EQ(Run(c.first), "");
        ASSERT_EQ(Run(c.second), "");
        EXPECT_EQ(RunningHandlers(), c.running) << c.first << " " << c.second;
    }
    // stopAnime leaves the values where the last step put them.
    ASSERT_EQ(Run("a.stopAnime(); a.setZoom(1, 1); a.animateZoom(3, 3, 4, 0);"), "");
    Frame();
    Frame();
    ASSERT_EQ(Run("a.stopAnime();"), "");
    const float zoom = RootScript().zoomX;
    EXPECT_GT(zoom, 1.0f);
    EXPECT_LT(zoom, 3.0f);
    Frame();
    EXPECT_EQ(RootScript().zoomX, zoom);
}

TEST_F(MotionProperties, AngleAnimationsTurnTheShorterWay)
{
    PlayM();
    // From 10 to 350 the shorter turn is down through 0, so the angle stays within -10..10 instead
    // of sweeping up through 180.
    ASSERT_EQ(Run("a.setAngleDeg(10); a.animateAngleDeg(350, 4, 0);"), "");
    for (int i = 0; i < 3; ++i) {
        Frame();
        const float angle = RootScript().angle;
        EXPECT_LE(angle, 10.0f);
        EXPECT_GE(angle, -10.0f);
    }
    // 0.17453292 radians is 10 degrees; from 350 the short way goes up through 360, so each step
    // is at least 350 or at most 10.
    ASSERT_EQ(Run("a.setAngleDeg(350); a.animateAngleRad(0.17453292, 4, 0);"), "");
    for (int i = 0; i < 3; ++i) {
        Frame();
        const float angle = RootScript().angle;
        EXPECT_TRUE(angle >= 350.0f || angle <= 10.0f) << angle;
    }
}

TEST_F(MotionProperties, LayerNamesAndTheLayerAccessors)
{
    PlayM();
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"join(a.getLayerNames())", "[area,body,dot,group,hit,inner,nest,pic]"},
        {"join(a.getLayerNames(\"\"))", "[area,body,dot,group,hit,inner,nest,pic]"},
        {"join(a.getLayerNames(\"n\"))", "[inner,nest]"},
        {"join(a.getLayerNames(\"bo\"))", "[body]"},
        {"join(a.getLayerNames(\"zz\"))", "[]"},
        {"a.getLayerMotion(\"pic\")", "null"},
        {"a.getLayerMotion(\"none\")", "null"},
        {"a.getLayerSetter(\"none\")", "null"},
        {"a.getLayerGetter(\"none\")", "null"},
        {"a.getLayerMotion(\"nest\").getMotion()", "sub"},
        {"a.getLayerGetter(\"hit\").getType()", "1"},
        {"a.getLayerGetter(\"area\").getType()", "1"},
        {"a.contains(100, 0) + \",\" + a.contains(-50, 0) + \",\" + a.contains(300, 300)", "true,true,false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    const struct {
        const char* call;
        const char* error;
    } refused[] = {
        {"a.getLayerNames(1);", "invalid argument."},
        {"a.getLayerNames(\"a\", \"b\");", "invalid argument."},
        {"a.getLayerMotion(1);", "wrong argument type, expected 'string' got 'integer'"},
        {"a.getLayerSetter(null);", "wrong argument type, expected 'string' got 'null'"},
        {"a.getLayerGetter([]);", "wrong argument type, expected 'string' got 'array'"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(Run(c.call), c.error) << c.call;
}

TEST_F(MotionProperties, AChildViewWorksOnTheNestedPlayerUntilItGoes)
{
    PlayM();
    // v is the view of the nested motion on layer "nest".
    ASSERT_EQ(Run("::v <- a.getLayerMotion(\"nest\"); v.setCoord(12, 13); v.pause(true);"
                  "v.animateOpacity(0, 100, 0); v.setEventEnabled(true);"),
              "");
    std::vector<MMotionPlayer*> children;
    Player()->CollectChildPlayers(&children);
    ASSERT_EQ(children.size(), 1u);
    MMotionPlayer* nested = children[0];
    // The view works directly on the parent's nested player; it owns no task, and enabling events
    // adds no listener to that player.
    EXPECT_EQ(Native<SQMotion>("v")->LivePlayer(), nested);
    EXPECT_EQ(nested->Nodes()[0].script.x, 12.0f);
    EXPECT_FALSE(Native<SQMotion>("v")->OwnsTask());
    // The parent's task keeps running while the view is paused.
    EXPECT_EQ(Native<SQMotion>("a")->Task()->GetState(), MTask::kActive);
    EXPECT_TRUE(nested->Listeners().empty());
    EXPECT_EQ(Eval("v.getAnimating()"), "true");
    Frame();

    // Another clip on the parent frees the nested player: the view and its animation let go.
    ASSERT_EQ(Run("a.play(\"n\"); a.progress(1);"), "");
    // After the nested player is freed, the view reads defaults: left 0, opacity 255, speed 1, no
    // motion, not playing, no layer names, default transform order.
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"v.getLeft() + \",\" + v.getOpacity() + \",\" + v.getSpeed()", "0,255,1"},
        {"v.getMotion() + \"|\" + v.getPlaying() + \"|\" + join(v.getLayerNames())", "|false|[]"},
        {"join(v.getTransformOrder())", "[0,3,2,1]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    // Setters, animations and progress on the detached view are ignored without error.
    EXPECT_EQ(Run("v.setCoord(1, 1); v.setVariable(\"x\", 1); v.animateZoom(2, 2, 4, 0); v.progress(1);"), "");
    // The layer accessors do report an error once the layer has gone.
    EXPECT_EQ(Run("v.getLayerSetter(\"x\");"), "Motion.getLayerSetter() owner layer already desructed.\n");
    Frame();
    Frame();
    // The animation started before detaching has ended by these two frames.
    EXPECT_EQ(Eval("v.getAnimating()"), "false");
    // A view released while its animations run leaves them to end on their own.
    ASSERT_EQ(Run("a.play(\"m\"); a.progress(1); a.progress(1); ::w <- a.getLayerMotion(\"nest\");"
                  "w.animateZoom(2, 2, 2, 0); ::w = null;"),
              "");
    // Four frames outlast the two-frame zoom, which runs out with no view holding it; only then is
    // v released.
    for (int i = 0; i < 4; ++i)
        Frame();
    ASSERT_EQ(Run("::v = null;"), "");
}

TEST_F(MotionProperties, AMotionOutlivingItsLayerAnswersTheDefaults)
{
    PlayM();
    // Releasing and collecting the layer l leaves motion a, its view, its getter and its setter
    // without a layer.
    ASSERT_EQ(Run("a.setOpacity(9); a.setZoom(4, 4); a.setVariable(\"x\", 3); a.animateZoom(2, 2, 100, 0);"
                  "::v <- a.getLayerMotion(\"nest\"); ::g <- a.getLayerGetter(\"hit\");"
                  "::s <- a.getLayerSetter(\"hit\");"
                  "::l = null; collectgarbage();"),
              "");
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"a.getVisible() + \",\" + a.getFlipX() + \",\" + a.getFlipY()", "false,false,false"},
        {"a.getLeft() + \",\" + a.getTop() + \",\" + a.getZoomX() + \",\" + a.getZoomY()", "0,0,0,0"},
        {"a.getSlantX() + \",\" + a.getSlantY() + \",\" + a.getAngleDeg() + \",\" + a.getAngleRad()", "0,0,0,0"},
        {"a.getOpacity() + \",\" + a.getCoordinate() + \",\" + a.getModified()", "255,0,false"},
        {"a.getBoundsLeft() + a.getBoundsTop() + a.getBoundsRight() + a.getBoundsBottom()", "0"},
        {"a.getColorWeight() + \",\" + a.getEmissiveColor()", "1,1"},
        {"a.getAmbientFactor() + \",\" + a.getIgnoreAmbient() + \",\" + a.getMeshDivisionRatio()", "1,true,1"},
        {"a.getIndependentLayerInherit() + \",\" + a.getAnimating() + \",\" + a.contains(100, 0)", "false,false,false"},
        {"join(a.getTransformOrder()) + join(a.getPosition()) + join(a.getCameraOffset())", "[0,3,2,1][0,0,0][0,0]"},
        {"a.getVariable(\"x\") + join(a.getVariableKeys()) + join(a.getLayerNames())", "0[][]"},
        {"a.getCameraAlive() + \",\" + a.getCameraFOV()", "false,0"},
        {"g.getLeft() + \",\" + g.getOpacity() + \",\" + g.getType() + \",\" + (g.getMotion() == null)",
         "0,255,0,true"},
        {"s.getOpacity() + \",\" + s.getZoomX()", "255,0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    // Every setter, animation and query here returns without an error on the layerless motion.
    EXPECT_EQ(Run("a.setTransformOrder([9]); a.setVariable(\"x\", 1); a.animateCoord(1, 1, 1, 0);"
                  "a.animateVariable(\"x\", 1, 1, 0); a.stopAnime(); a.setCoord(1, 1); a.modifyRoot();"
                  "s.setZoom(2, 2); g.getChildren(); g.contains(0, 0);"),
              "");
    const struct {
        const char* call;
        const char* error;
    } refused[] = {
        {"a.getLayerMotion(\"nest\");", "Motion.getLayerMotion() owner layer already desructed.\n"},
        {"a.getLayerSetter(\"hit\");", "Motion.getLayerSetter() owner layer already desructed.\n"},
        {"a.getLayerGetter(\"hit\");", "Motion.getLayerGetter() owner layer already desructed.\n"},
        {"v.getLayerGetter(\"area\");", "Motion.getLayerGetter() owner layer already desructed.\n"},
    };
    // The layer accessors raise the same error, including through the nested view v.
    for (const auto& c : refused)
        EXPECT_EQ(Run(c.call), c.error) << c.call;
    // Releases the remaining script values so they go before TearDown.
    ASSERT_EQ(Run("::a = null; ::v = null; ::g = null; ::s = null;"), "");
}

} // namespace
