// "MotionLayerSetter", "MotionLayerGetter" and "MotionShapeContains" on a real player: the
// script state a setter writes, the evaluated state a getter reads, children, nested motions,
// shapes and hit tests, and what they answer once their clip has been replaced.
#include <gtest/gtest.h>

#include <string>

#include "bind/core/layer/SQMotion.h"
#include "bind/core/layer/SQMotionLayerAccess.h"
#include "src/core/motion/MMotionPlayer.h"
#include "tests/sqlayer/MotionSceneScript.h"

namespace {

// Adds two helpers on top of the scene fixture: finding a layer node in Motion a's live player,
// and placing a native shape value in the root table.
class MotionLayerAccess : public MotionSceneScript {
protected:
    MMotionLayerNode* Node(const char* label)
    {
        // Assumes the root value "a" holds a Motion with a live player, so tests call PlayM before
        // using Node.
        MMotionPlayer* player = Native<SQMotion>("a")->LivePlayer();
        int32_t index = 0;
        // An unknown label gives null, which the tests check with ASSERT_NE before touching the
        // node.
        if (!player->FindLayerIndex(label, &index, true))
            return nullptr;
        return player->GetLayer(static_cast<uint32_t>(index), nullptr);
    }
    void PushShape(const char* name, const MotionShape& shape)
    {
        HSQUIRRELVM v = sqobject::GetVM();
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        // Push leaves the shape on top of the key, so the root table is at -3 for sq_newslot,
        // which pops both.
        SQMotionShapeContains::Push(v, shape);
        sq_newslot(v, -3, SQFalse);
        // Drops the root table as well, returning the stack to where it was.
        sq_settop(v, top);
    }
};

TEST_F(MotionLayerAccess, NoneOfTheClassesCanBeMadeByAScript)
{
    // Each of the three classes refuses construction from script with the same error text.
    for (const char* name : {"MotionLayerSetter", "MotionLayerGetter", "MotionShapeContains"})
        EXPECT_EQ(Run(std::string("::x <- ") + name + "();"), "can't create instance") << name;
}

TEST_F(MotionLayerAccess, ASetterWritesTheLayersScriptState)
{
    PlayM();
    MMotionLayerNode* hit = Node("hit");
    ASSERT_NE(hit, nullptr);
    // Cleared first so the check below shows that making the setter itself marked the layer.
    hit->script.changed = false;
    ASSERT_EQ(Run("::s <- a.getLayerSetter(\"hit\");"), "");
    EXPECT_TRUE(hit->script.changed) << "made setters mark their layer once";
    const struct {
        const char* set;
        const char* get;
        const char* expected;
    } cases[] = {
        {"s.setVisible(false);", "s.getVisible() + \",\" + s.getBranchVisible()", "false,true"},
        {"s.setBranchVisible(false);", "s.getVisible() + \",\" + s.getBranchVisible()", "true,false"},
        {"s.setCoord(5, 6);", "s.getLeft() + \",\" + s.getTop()", "5,6"},
        {"s.setLeft(7); s.setTop(8);", "s.getLeft() + \",\" + s.getTop()", "7,8"},
        {"s.setFlip(true, false); s.setFlipY(true);", "s.getFlipX() + \",\" + s.getFlipY()", "true,true"},
        {"s.setZoom(2, 3); s.setZoomX(-1);", "s.getZoomX() + \",\" + s.getZoomY()", "-1,3"},
        {"s.setSlant(0.5, 1); s.setSlantY(2);", "s.getSlantX() + \",\" + s.getSlantY()", "0.5,2"},
        {"s.setAngleRad(6.2831855);", "s.getAngleDeg()", "360"},
        {"s.setAngleDeg(180);", "s.getAngleRad() == 3.1415927", "true"},
        {"s.setOpacity(300);", "s.getOpacity()", "300"},
    };
    for (const auto& c : cases) {
        // Every case starts from the same reset state, so its expected text depends only on its
        // own calls. E.g. setZoom(2, 3) then setZoomX(-1) leaves y at 3 and reads "-1,3".
        ASSERT_EQ(Run("s.setVisible(true); s.setBranchVisible(true); s.setCoord(0, 0); s.setFlip(false, false);"
                      "s.setZoom(1, 1); s.setSlant(0, 0); s.setAngleDeg(0); s.setOpacity(255);"),
                  "");
        ASSERT_EQ(Run(c.set), "") << c.set;
        // Opacity 300 reads back as 300, so the setter does not clamp to 255; 6.2831855 radians
        // reads back as 360 degrees.
        EXPECT_EQ(Eval(c.get), c.expected) << c.set;
    }
    // The same value twice marks the layer once.
    hit->script.changed = false;
    ASSERT_EQ(Run("s.setZoom(4, 4);"), "");
    EXPECT_TRUE(hit->script.changed);
    hit->script.changed = false;
    // Zoom is already 4,4, so both calls find nothing to change and leave the flag false.
    ASSERT_EQ(Run("s.setZoom(4, 4); s.setZoomX(4);"), "");
    EXPECT_FALSE(hit->script.changed);
    EXPECT_EQ(hit->script.zoomX, 4.0f);
    // Evaluation applies it: the getter reads the evaluated values.
    ASSERT_EQ(Run("s.setZoom(1, 1); s.setCoord(10, 0); a.progress(1); ::g <- a.getLayerGetter(\"hit\");"), "");
    // The getter reads the evaluated layer: the script offset 10 adds to hit's own left of 100,
    // giving 110 after the progress step.
    EXPECT_EQ(Eval("g.getLeft()"), "110");
}

TEST_F(MotionLayerAccess, AGetterReadsTheEvaluatedLayer)
{
    PlayM();
    // Expected values come from the scene PlayM loads: hit sits at 100,0; types read 0 for pic, 2
    // for body and 3 for nest; the nested group has one child at top 40.
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"a.getLayerGetter(\"hit\").getLeft() + \",\" + a.getLayerGetter(\"hit\").getTop()", "100,0"},
        {"join(a.getLayerGetter(\"dot\").getPosition())", "[0,-40,-0]"},
        {"a.getLayerGetter(\"hit\").getVisible() + \",\" + a.getLayerGetter(\"hit\").getLayerVisible()", "true,true"},
        {"a.getLayerGetter(\"hit\").getOpacity() + \",\" + a.getLayerGetter(\"hit\").getZoomX()", "255,1"},
        {"a.getLayerGetter(\"body\").getType() + \",\" + a.getLayerGetter(\"pic\").getType()", "2,0"},
        {"a.getLayerGetter(\"nest\").getType()", "3"},
        {"a.getLayerGetter(\"hit\").getChildren().len()", "0"},
        {"a.getLayerGetter(\"body\").getChildren()[0].getChildren()[0].getType()", "1"},
        // A nested motion's layer lists its own children.
        {"a.getLayerGetter(\"group\").getChildren().len()", "1"},
        {"a.getLayerGetter(\"group\").getChildren()[0].getTop()", "40"},
        {"a.getLayerGetter(\"nest\").getMotion().getMotion()", "sub"},
        // Hit tests: a LAYOUT layer finds a shape two levels down, an OBJ layer never hits.
        {"a.getLayerGetter(\"body\").contains(100, 0)", "true"},
        {"a.getLayerGetter(\"inner\").contains(100, 0)", "true"},
        {"a.getLayerGetter(\"hit\").contains(100, 0)", "true"},
        {"a.getLayerGetter(\"pic\").contains(0, 0)", "false"},
        {"a.getLayerGetter(\"nest\").contains(-50, 0)", "true"},
        {"a.getLayerGetter(\"nest\").containsArea(-50, 0, \"area\")", "true"},
        {"a.getLayerGetter(\"nest\").containsArea(0, 40, \"area\")", "false"},
        {"a.getLayerGetter(\"nest\").containsArea(0, 40, \"group\")", "true"},
        {"a.getLayerGetter(\"body\").containsArea(-50, 0, \"area\")", "false"},
    };
    // Each expression runs on its own, so one wrong answer does not hide the others.
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    const struct {
        const char* call;
        const char* error;
    } refused[] = {
        {"a.getLayerGetter(\"hit\").getMotion();", "'hit' is not motion layer."},
        {"a.getLayerGetter(\"body\").getShape();", "'body' is not shape layer."},
        {"a.getLayerGetter(\"nest\").containsArea(0, 0, 1);", "wrong argument type, expected 'string' got 'integer'"},
    };
    // These calls fail, so Run returns the error text instead of an empty string.
    for (const auto& c : refused)
        EXPECT_EQ(Run(c.call), c.error) << c.call;
}

TEST_F(MotionLayerAccess, ShapesDescribeThemselvesAndKeepTheirPosition)
{
    // Each shape fills p with its own layout: point x,y; circle x,y,r; rect left,top,right,bottom;
    // quad four corners as x,y pairs.
    MotionShape point;
    point.type = kMotionShapePoint;
    point.p[0] = 7, point.p[1] = 8;
    MotionShape circle;
    circle.type = kMotionShapeCircle;
    circle.p[0] = 1, circle.p[1] = 2, circle.p[2] = 3;
    MotionShape rect;
    rect.type = kMotionShapeRect;
    rect.p[0] = 10, rect.p[1] = 20, rect.p[2] = 30, rect.p[3] = 60;
    MotionShape quad;
    quad.type = kMotionShapeQuad;
    const float corners[8] = {0, 0, 10, 2, 8, 12, -2, 9};
    std::copy(corners, corners + 8, quad.p);
    MotionShape other;
    // 7 is none of the four named kinds: its delegate has no "x" and contains answers false.
    other.type = 7;
    PushShape("point", point);
    PushShape("circle", circle);
    PushShape("rect", rect);
    PushShape("quad", quad);
    PushShape("other", other);
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"point.type + \":\" + point.x + \",\" + point.y + \",\" + point.contains(7, 8)", "0:7,8,false"},
        {"circle.type + \":\" + circle.x + \",\" + circle.y + \",\" + circle.r", "1:1,2,3"},
        {"circle.contains(4, 2) + \",\" + circle.contains(4.1, 2)", "true,false"},
        {"rect.type + \":\" + rect.left + \",\" + rect.top + \",\" + rect.right + \",\" + rect.bottom",
         "2:10,20,30,60"},
        {"rect.width + \",\" + rect.height + \",\" + rect.contains(10, 20) + \",\" + rect.contains(30, 30)",
         "20,40,true,false"},
        {"quad.left + \",\" + quad.top + \",\" + quad.right + \",\" + quad.bottom", "-2,0,10,12"},
        {"quad.width + \",\" + quad.height + \",\" + quad.p.len() + \",\" + quad.p[2].x + \",\" + quad.p[2].y",
         "12,12,4,8,12"},
        {"quad.contains(4, 4) + \",\" + quad.contains(20, 4)", "true,false"},
        {"other.type + \",\" + (\"x\" in other.getDelegate()) + \",\" + other.contains(0, 0)", "7,false,false"},
    };
    // Worked numbers: circle at 1,2 with radius 3 contains 4,2 at distance exactly 3 but not
    // 4.1,2. Rect width is 30-10=20 and height 60-20=40; 10,20 is inside, 30,30 is not. Quad
    // bounds are min and max of its corners: x -2..10, y 0..12.
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;

    // A shape taken from a layer keeps the place it had then.
    PlayM();
    // h is taken before the setter moves hit by 500, so after progress h still answers at 100
    // while a fresh shape does not.
    ASSERT_EQ(Run("::h <- a.getLayerGetter(\"hit\").getShape(); a.getLayerSetter(\"hit\").setLeft(500);"
                  "a.progress(1);"),
              "");
    EXPECT_EQ(
        Eval("h.type + \",\" + h.contains(100, 0) + \",\" + a.getLayerGetter(\"hit\").getShape().contains(100, 0)"),
        "2,true,false");
    // The motion itself now hits at 600, the old left of 100 plus 500.
    EXPECT_EQ(Eval("a.contains(600, 0)"), "true");
}

TEST_F(MotionLayerAccess, AnotherClipLeavesSettersAndGettersWithTheDefaults)
{
    PlayM();
    // Holds setters and getters on a top-level layer and on layers of the nested motion, and
    // changes some values, to see what survives the clip change.
    ASSERT_EQ(Run("::s <- a.getLayerSetter(\"hit\"); ::g <- a.getLayerGetter(\"hit\");"
                  "::ns <- a.getLayerSetter(\"area\"); ::ng <- a.getLayerGetter(\"group\");"
                  "s.setZoom(3, 3); ns.setOpacity(7);"),
              "");
    EXPECT_EQ(Eval("s.getZoomX() + \",\" + ns.getOpacity() + \",\" + ng.getChildren().len()"), "3,7,1");
    // Playing clip "n" replaces the clip, so every object made above detaches from its layer.
    ASSERT_EQ(Run("a.play(\"n\"); a.progress(1);"), "");
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"s.getZoomX() + \",\" + s.getVisible() + \",\" + s.getOpacity()", "0,false,255"},
        {"ns.getOpacity() + \",\" + ns.getLeft()", "255,0"},
        {"g.getLeft() + \",\" + g.getVisible() + \",\" + g.getType() + \",\" + g.contains(100, 0)", "0,false,0,false"},
        {"join(g.getPosition()) + \",\" + g.getChildren().len() + \",\" + ng.getChildren().len()", "[0,0,0],0,0"},
        {"(g.getMotion() == null) + \",\" + (g.getShape() == null) + \",\" + g.containsArea(0, 0, \"x\")",
         "true,true,false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    // Setters on detached objects do nothing, and Run reports no error.
    EXPECT_EQ(Run("s.setZoom(2, 2); ns.setCoord(1, 1); s.setAngleRad(1);"), "");
    // The same clip again is a new set-up: the old objects stay detached.
    ASSERT_EQ(Run("a.play(\"m\"); a.progress(1);"), "");
    // Even with clip "m" back, the detached setter and getter still read the defaults.
    EXPECT_EQ(Eval("s.getZoomX() + \",\" + g.getLeft()"), "0,0");
    // Releases the motion and collects it; the frame then runs without it, and the detached
    // objects still answer 255.
    ASSERT_EQ(Run("::a = null; collectgarbage();"), "");
    Frame();
    EXPECT_EQ(Eval("s.getOpacity() + \",\" + g.getOpacity()"), "255,255");
}

} // namespace
