// The script class "Motion": the "MOTION" table, the three constructor forms and their placement,
// playing, and the defaults once the layer has gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bind/core/layer/SQLayer.h"
#include "bind/core/layer/SQMotion.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/motion/MMotion.h"
#include "src/core/motion/MMotionLayer.h"
#include "tests/motion/MotionClipBuilder.h"
#include "tests/sqlayer/LayerScriptSupport.h"
#include "tools/psbjson/PSBJson.h"

namespace {

class MotionScript : public LayerScriptTest {
protected:
    void SetUp() override
    {
        LayerScriptTest::SetUp();
        const std::string clip = MotionClipJson({}, {{"lastTime", "30"}});
        const std::string json = MotionDocumentJson({{"c1", {{"m", clip}, {"n", clip}}}}, {{"source", "{}"}});
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(PSBJsonEncode(json, ".", &bytes, &error)) << error;
        std::unique_ptr<PSBObject> document = PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied, &error);
        ASSERT_TRUE(document) << error;
        HSQUIRRELVM v = sqobject::GetVM();
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, "doc", -1);
        SQPSBObject::PushOwned(v, std::move(document));
        sq_newslot(v, -3, SQFalse);
        sq_settop(v, top);
        ASSERT_EQ(Run("::l <- Layer(); l.registerMotionResource(doc);"), "");
    }

    // The position of the task of Motion `name` in its layer's motion set.
    int SetIndex(const char* name)
    {
        SQMotion* motion = Native<SQMotion>(name);
        int index = 0, found = -1;
        Native<SQLayer>("l")->GetMotionSet()->ForEachChild([&](MTask& task) {
            if (&task == static_cast<MTask*>(motion->Task()))
                found = index;
            ++index;
        });
        return found;
    }
};

TEST_F(MotionScript, TheConstantTableSpellsTheNamesAsTheEngineKnowsThem)
{
    const struct {
        const char* name;
        const char* value;
    } cases[] = {{"FORCE", "1"},
                 {"JOIN", "8"},
                 {"STEALTH", "16"},
                 {"TRANFORM_FLIP", "0"},
                 {"TRANFORM_ANGLE", "1"},
                 {"TRANFORM_SLANT", "3"},
                 {"LAYER_TYPE_ANCHOR", "9"},
                 {"COORDINATE_RECUTANGULAR_XZ", "1"},
                 {"SHAPE_TYPE_QUAD", "3"},
                 {"COLOR_FILTER_NEGATE", "4"},
                 {"BACK", "0"},
                 {"FORE", "1"},
                 {"APPEND", "0"},
                 {"INSERT", "1"}};
    for (const auto& c : cases)
        EXPECT_EQ(Eval(std::string("MOTION.") + c.name), c.value) << c.name;
}

TEST_F(MotionScript, ConstructionPlacesTheTaskOnThePlaneAndInTheOrderAsked)
{
    ASSERT_EQ(Run("::a <- Motion(l); ::b <- Motion(l, MOTION.FORE); ::c <- Motion(l, 1.7, MOTION.INSERT);"
                  "::d <- Motion(l, a, 1); ::e <- Motion(b, 0); ::f <- Motion(l, true);"),
              "");
    SQLayer* layer = Native<SQLayer>("l");
    const struct {
        const char* name;
        MMotionManager* host;
    } cases[] = {{"a", layer->GetBack()}, {"b", layer->GetFore()}, {"c", layer->GetFore()},
                 {"d", layer->GetFore()}, {"e", layer->GetFore()}, {"f", layer->GetFore()}};
    for (const auto& c : cases)
        EXPECT_EQ(Native<SQMotion>(c.name)->Task()->Host(), c.host) << c.name;
    EXPECT_EQ(SetIndex("c"), 0);
    EXPECT_EQ(SetIndex("a"), 1);
    EXPECT_EQ(SetIndex("f"), 5);

    const char* refused[] = {
        "Motion()",
        "Motion(5)",
        "Motion(doc)",
        "Motion(l, 0, 0, 0)",
        "Motion(l, a, 0, 0, 0)",
        "Motion(a, 0, 0, 0)",
        "Motion(l, a, 0, 0, 0, 0)",
    };
    for (const char* call : refused)
        EXPECT_EQ(Run(std::string("::x <- ") + call + ";"), "invalid argument.") << call;
}

TEST_F(MotionScript, PlayingThroughTheScript)
{
    ASSERT_EQ(Run("::a <- Motion(l); a.setChara(\"c1\"); a.play(\"m\");"), "");
    EXPECT_EQ(Eval("a.getPlaying()"), "true");
    EXPECT_EQ(Eval("a.getMotion()"), "m");
    EXPECT_EQ(Eval("a.getChara()"), "c1");
    EXPECT_EQ(Eval("a.getLastTime()"), "30");
    // The first step after "play" starts the clip at 0; the next ones advance it.
    ASSERT_EQ(Run("a.progress(5); a.progress(5);"), "");
    EXPECT_EQ(Eval("a.getTickCount()"), "5");
    ASSERT_EQ(Run("a.setTickCount(12);"), "");
    EXPECT_EQ(Eval("a.getTickCount()"), "12");
    ASSERT_EQ(Run("a.setSpeed(2); a.setPriority(3);"), "");
    EXPECT_EQ(Eval("a.getSpeed() + \" \" + a.getPriority()"), "2 3");
    ASSERT_EQ(Run("a.setStealthMotion(\"n\");"), "");
    EXPECT_EQ(Eval("a.getMotion() + \"/\" + a.getStealthMotion()"), "m/n");
    ASSERT_EQ(Run("a.stop();"), "");
    EXPECT_EQ(Eval("a.getPlaying()"), "false");

    const char* refused[] = {"a.play();",
                             "a.play(1);",
                             "a.play(\"m\", 0, 0);",
                             "a.setTickCount();",
                             "a.setTickCount(null);",
                             "a.setTickCount(1, 2);"};
    for (const char* call : refused)
        EXPECT_EQ(Run(call), "invalid argument.") << call;

    ASSERT_EQ(Run("a.pause(true);"), "");
    EXPECT_EQ(Native<SQMotion>("a")->Task()->GetState(), MTask::kInactive);
    ASSERT_EQ(Run("a.pause(false);"), "");
    EXPECT_EQ(Native<SQMotion>("a")->Task()->GetState(), MTask::kActive);
    Frame();
    Frame();
}

TEST_F(MotionScript, AMotionOutlivingItsLayerAnswersTheDefaults)
{
    ASSERT_EQ(Run("::a <- Motion(l); a.setChara(\"c1\"); a.play(\"m\"); a.setSpeed(3); a.setEventEnabled(true);"
                  "::l = null; collectgarbage();"),
              "");
    EXPECT_EQ(Eval("a.getPlaying() + \" \" + a.getSpeed() + \" \" + a.getPriority() + \" \" + a.getTickCount()"),
              "false 1 0 0");
    EXPECT_EQ(Eval("a.getMotion() + a.getChara() + \"|\""), "|");
    EXPECT_EQ(Run("a.play(\"m\"); a.setTickCount(\"x\"); a.progress(1); a.pause(true); a.stop();"), "");
    EXPECT_EQ(Eval("a.getEventEnabled()"), "true");
    EXPECT_EQ(Run("::b <- Motion(a);"), "invalid argument.");
    ASSERT_EQ(Run("::a = null;"), "");
}

TEST_F(MotionScript, AReleasedMotionLeavesTheSetAtItsNextUpdate)
{
    ASSERT_EQ(Run("::a <- Motion(l); a.setChara(\"c1\"); a.play(\"m\"); ::a = null;"), "");
    Frame();
    Frame();
    EXPECT_TRUE(Native<SQLayer>("l")->GetMotionSet()->IsEmpty());
}

} // namespace
