// The script class "Kinra" end to end: a character document and a motion document made by our
// own tools, a real motion player on the layer's plane, the arguments each method refuses, the
// defaults once the layer has gone and the shared "MOTION" table.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bind/core/kinra/SQKinra.h"
#include "bind/core/layer/SQLayer.h"
#include "bind/core/layer/SQMotion.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "character_animation/MKinra.h"
#include "src/core/motion/MMotion.h"
#include "src/core/motion/MMotionLayer.h"
#include "src/core/motion/MMotionPlayer.h"
#include "character_animation/KPSharedRandom.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/task/MThreadPool.h"
#include "tests/kinra/KinraTestSupport.h"
#include "tests/motion/MotionClipBuilder.h"
#include "tests/sqlayer/LayerScriptSupport.h"
#include "tools/psbjson/PSBJson.h"

namespace {

// Encodes the JSON into a binary document, loads a copy of it and binds it in the root table under
// name, where scripts can pass it to Kinra or registerMotionResource. The ASSERTs here return only
// from this helper; the failure is still recorded for the test.
void PushDocument(const char* name, const std::string& json)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(PSBJsonEncode(json, ".", &bytes, &error)) << error;
    std::unique_ptr<PSBObject> document = PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied, &error);
    ASSERT_TRUE(document) << error;
    HSQUIRRELVM v = sqobject::GetVM();
    // The stack top is saved and restored afterwards, so the pushed root table, key and object
    // leave the VM stack as it was. Index -3 in sq_newslot is the root table below the key and the
    // value.
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    // PushOwned takes the unique_ptr, so the script object owns the document from here on.
    SQPSBObject::PushOwned(v, std::move(document));
    sq_newslot(v, -3, SQFalse);
    sq_settop(v, top);
}

// Builds on the layer script fixture: it registers Kinra and PSBFile, then binds a motion document
// "motion" and a character document "chara", and creates layer l with the motion registered.
// Several tests switch the default multithread flag, so SetUp saves it and TearDown restores it.
class KinraScript : public LayerScriptTest {
protected:
    void SetUp() override
    {
        LayerScriptTest::SetUp();
        SQKinra::Register(sqobject::GetVM());
        SQPSBFile::Register(sqobject::GetVM()); // the game host's class, for a holder without a document
        m_multiThread = MotionDefaultMultiThread();
        // Chara "c" holds clip "m" with one layer "hit", a lastTime of 60 and a loopTime of 0. It
        // also has a continuous parameter v from -30 to 30 in 10 divisions, which is the range the
        // stereovision test reads back.
        const std::string clip =
            MotionClipJson({MotionLayerSpec{"hit", 1, {}, {}}},
                           {{"lastTime", "60"},
                            {"loopTime", "0"},
                            {"parameter", R"([{"id": "v", "discretization": false, "rangeBegin": -30,
                                              "rangeEnd": 30, "division": 10}])"}});
        PushDocument("motion", MotionDocumentJson({{"c", {{"m", clip}}}}, {{"source", "{}"}}));
        // Each setting is used below. Mirroring flips the root and negates names that match "_lr".
        // Stereovision drives v. Transition t eases the values that setVariable sets.
        PushDocument("chara", KinraDocumentJson({{"mirror", "true"},
                                                 {"stereovisionControl", R"({"variableMatchList": ["v"]})"},
                                                 {"mirrorControl", R"({"variableMatchList": ["_lr"]})"},
                                                 {"transitionControl", R"([{"enabled": true, "label": "t"}])"}}));
        ASSERT_EQ(Run("::l <- Layer(); l.registerMotionResource(motion);"), "");
    }
    void TearDown() override
    {
        LayerScriptTest::TearDown();
        // The flag is restored only after the base fixture has torn down.
        SetMotionDefaultMultiThread(m_multiThread);
    }

    // Native finds the native object behind a script global, and LiveTask gives the character's
    // MKinra.
    MKinra* Task(const char* name) { return Native<SQKinra>(name)->LiveTask(); }
    MMotionPlayer* MainPlayer(const char* name) { return Task(name)->MainMotion().Player(); }

    // The position of a character's task in its layer's motion set.
    int SetIndex(const char* name)
    {
        // Walks the motion set's children in order and counts them. The result is -1 when the task
        // is not in the set.
        MTask* task = Task(name);
        int index = 0, found = -1;
        Native<SQLayer>("l")->GetMotionSet()->ForEachChild([&](MTask& child) {
            if (&child == task)
                found = index;
            ++index;
        });
        return found;
    }

    // One frame as the main loop runs it: the update pass, the pool's jobs, then the draw.
    void LoopFrame()
    {
        host->Frames(1);
        // Jobs that the update queued for the pool run here, before the draw reads their results.
        MThreadPool::Instance().RunAll();
        host->Driver().Draw(0);
    }

    // Overwritten in SetUp with the default in force at that moment.
    bool m_multiThread = true;
};

TEST_F(KinraScript, ConstructionPlacesTheCharacterAndRefusesBadArguments)
{
    // Arguments 3 and 4 are the plane and atHead. Calls a, b, c and d run in that order; b is put
    // first, so the order checked below is b, a, c.
    ASSERT_EQ(Run("::a <- Kinra(l, chara); ::b <- Kinra(l, chara, 1, 1); ::c <- Kinra(l, chara, 0, 0);"
                  "::d <- Kinra(l, chara, -1);"),
              "");
    SQLayer* layer = Native<SQLayer>("l");
    EXPECT_EQ(MainPlayer("a")->Host(), layer->GetBack());
    EXPECT_EQ(MainPlayer("b")->Host(), layer->GetFore());
    EXPECT_EQ(MainPlayer("d")->Host(), layer->GetFore()) << "any plane but 0 is the front";
    EXPECT_EQ(SetIndex("b"), 0) << "atHead puts it first";
    EXPECT_EQ(SetIndex("a"), 1);
    EXPECT_EQ(SetIndex("c"), 2);
    // The task takes the default multithread flag that is current when it is built.
    EXPECT_EQ(Task("a")->runOnPool, MotionDefaultMultiThread());
    EXPECT_TRUE(MainPlayer("a")->IsDrivenByCharacterRuntime());
    EXPECT_EQ(MainPlayer("a")->GetChara(), "c");
    EXPECT_EQ(MainPlayer("a")->GetMotion(), "m");
    // The document sets mirror to true, so node 0's script state has flipX set.
    EXPECT_TRUE(MainPlayer("a")->Nodes()[0].script.flipX) << "a mirrored document flips the root";

    // The refused calls have the wrong count (0, 1 or 5 arguments), something other than a layer
    // first, something other than a document second, or a PSBFile holder with no document. Each
    // one fails with the text "invalid argument.".
    const char* refused[] = {
        "Kinra()",     "Kinra(l)",    "Kinra(l, chara, 0, 0, 0)", "Kinra(5, chara)", "Kinra(chara, chara)",
        "Kinra(l, 5)", "Kinra(l, l)", "Kinra(l, PSBFile())",
    };
    for (const char* call : refused)
        EXPECT_EQ(Run(std::string("::x <- ") + call + ";"), "invalid argument.") << call;
}

TEST_F(KinraScript, TheRealPlayerShowsWhatTheScriptSet)
{
    // Single-threaded, so each Frame steps the player inline.
    SetMotionDefaultMultiThread(false);
    ASSERT_EQ(Run("::a <- Kinra(l, chara); a.setCoord(10, 20); a.setScale(2); a.setColor(0x11223344);"
                  "a.setRot(3.1415927); a.setVariable(\"head_lr\", 5); a.setVariable(\"t\", 8, 4);"),
              "");
    // Nothing has stepped yet, so the getters still give 0. They report what the player shows, not
    // what the script set.
    EXPECT_EQ(Eval("a.getLeft()"), "0") << "the getters read what the player shows after a step";
    Frame();
    EXPECT_EQ(Eval("a.getLeft() + \" \" + a.getTop() + \" \" + a.getScale()"), "10 20 2");
    EXPECT_EQ(Eval("a.getColor() == 0x11223344"), "true");
    EXPECT_EQ(Eval("format(\"%.4f\", a.getRot())"), "3.1416");
    // "head_lr" matches the "_lr" mirror pattern on a mirrored document, so the player gets -5
    // while the getter returns the 5 the script set.
    EXPECT_EQ(MainPlayer("a")->GetVariable("head_lr"), -5.0f) << "mirrored names reach the player negated";
    EXPECT_EQ(Eval("a.getVariable(\"head_lr\")"), "5");
    EXPECT_EQ(Eval("a.getAnimating()"), "true");
    // The setVariable of t above was given a time of 4. After these further frames t stands at 8
    // in the player and the getter, and animation has stopped.
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(Eval("a.getVariable(\"t\")"), "8");
    EXPECT_EQ(MainPlayer("a")->GetVariable("t"), 8.0f);
    EXPECT_EQ(Eval("a.getAnimating()"), "false");

    // The colour is read as an integer: its low byte survives.
    ASSERT_EQ(Run("a.setColor(0x808080ff); a.setQueuing(true); a.setMeshDivisionRatio(0.5);"), "");
    Frame();
    EXPECT_EQ(Eval("a.getColor() == 0x808080ff"), "true");
    // Queuing and the mesh division ratio read back as set.
    EXPECT_EQ(Eval("a.getQueuing() + \" \" + a.getMeshDivisionRatio()"), "true 0.5");

    // setVisible(false) hides the task and clears the root's script visibility at once, with no
    // frame in between.
    ASSERT_EQ(Run("a.setVisible(false);"), "");
    EXPECT_TRUE(Task("a")->hidden);
    EXPECT_FALSE(MainPlayer("a")->Nodes()[0].script.visible);
    EXPECT_EQ(Eval("a.getVisible()"), "false");
    // pause(true) makes the task inactive.
    ASSERT_EQ(Run("a.setVisible(true); a.pause(true);"), "");
    EXPECT_EQ(Task("a")->GetState(), MTask::kInactive);
    ASSERT_EQ(Run("a.pause(false); a.setHairScale(2); a.setBustScale(3); a.setPartsScale(4);"), "");
    EXPECT_EQ(Eval("a.getHairScale() + \" \" + a.getBustScale() + \" \" + a.getPartsScale()"), "2 3 4");

    // contains: a SHAPE layer of the main player by name.
    MotionShape* shape = MainPlayer("a")->FindLayerNode("hit")->As<MotionShape>();
    ASSERT_NE(shape, nullptr);
    shape->type = kMotionShapeRect;
    const float rect[] = {0, 0, 10, 10};
    std::copy(std::begin(rect), std::end(rect), shape->p);
    EXPECT_EQ(Eval("a.contains(\"hit\", 5, 5) + \" \" + a.contains(\"hit\", 50, 5) + \" \" + a.contains(\"no\", 5, 5)"),
              "true false false");
}

TEST_F(KinraScript, StereovisionCopiesTheRealPlayerAndDrawsOnlyTheSelectedOne)
{
    // Single-threaded, so the second player appears within the next Frame call.
    SetMotionDefaultMultiThread(false);
    ASSERT_EQ(Run("::a <- Kinra(l, chara);"), "");
    MKinra* task = Task("a");
    // The player reports one stereovision match, v, and 6 is the offset carried in its first pair.
    ASSERT_EQ(task->m_stereoMatches.size(), 1u) << "the real player reports the range of v";
    EXPECT_NEAR(task->m_stereoMatches.at("v").pairs[0].second, 6.0f, 1e-4);
    // The flag is set directly. The next frame adds a second player on the main player's plane.
    task->m_stereoEnabled = true;
    ASSERT_EQ(Run("a.setVariable(\"v\", 10);"), "");
    Frame();
    ASSERT_EQ(task->m_motionPlayers.size(), 2u);
    MMotionPlayer* second = task->m_motionPlayers[1]->Player();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Host(), MainPlayer("a")->Host());
    // Mirrored: player 1 takes the first pair (0.8 v + 6), player 0 the second (0.8 v - 6).
    EXPECT_NEAR(second->GetVariable("v"), 14.0f, 1e-4);
    // With v at 10 the copy gets 0.8 * 10 + 6 = 14 and the main player gets 0.8 * 10 - 6 = 2.
    EXPECT_NEAR(MainPlayer("a")->GetVariable("v"), 2.0f, 1e-4);
    // The selected index 5 is beyond both players. The test asks only that the frame runs and that
    // switching stereovision off leaves one player again.
    task->m_selectedMotionPlayer = 5;
    Frame();
    task->m_stereoEnabled = false;
    Frame();
    EXPECT_EQ(task->m_motionPlayers.size(), 1u);
}

TEST_F(KinraScript, MethodsRefuseArgumentsOutOfRange)
{
    // m is a Motion rather than a Kinra, so assignState must refuse it.
    ASSERT_EQ(Run("::a <- Kinra(l, chara); ::m <- Motion(l);"), "");
    // Each entry has a wrong argument count, or a type the method does not take, for the method it
    // calls.
    const char* refused[] = {
        "a.setCoord(1);",
        "a.setCoord(1, 2, 3, 4, 5);",
        "a.setScale();",
        "a.setRot(1, 2, 3, 4);",
        "a.setColor();",
        "a.setVariable(\"x\");",
        "a.setVariable(1, 2);",
        "a.setVariable(\"x\", 1, 2, 3, 4);",
        "a.playTimeline();",
        "a.playTimeline(1);",
        "a.playTimeline(\"x\", 1, 2, 3);",
        "a.stopTimeline(1);",
        "a.stopTimeline(\"a\", \"b\");",
        "a.getTimelinePlaying(1);",
        "a.setTimelineBlendRatio(\"x\");",
        "a.fadeInTimeline();",
        "a.fadeOutTimeline(\"x\", 1, 2, 3);",
        "a.assignState(m);",
        "a.assignState(1);",
        "a.assignState();",
    };
    for (const char* call : refused)
        EXPECT_EQ(Run(call), "invalid argument.") << call;
    // setCoord takes 2 or 4 numbers, setScale takes 3, playTimeline takes a third value,
    // stopTimeline takes 0 or 1 labels, and assignState may name the character itself.
    const char* accepted[] = {
        "a.setCoord(1, 2);",
        "a.setCoord(1, 2, 3, 4);",
        "a.setScale(1, 2, 3);",
        "a.playTimeline(\"x\", MOTION.TIMELINE_PLAY_PARALLEL, 0);",
        "a.stopTimeline();",
        "a.stopTimeline(\"x\");",
        "a.fadeOutTimeline(\"x\");",
        "a.assignState(a);",
        "a.setRoundRobin(0, 0);",
        "a.startWind(0, 100, 2, 1, 0);",
        "a.stopWind(); a.skip(); a.pass();",
    };
    for (const char* call : accepted)
        EXPECT_EQ(Run(call), "") << call;
    // A round robin of 0 is stored as 1.
    EXPECT_EQ(Task("a")->m_roundRobinCount, 1u) << "a round robin of 0 plays as 1";
    // The "chara" document has no timelines, so nothing plays and every label list is empty.
    EXPECT_EQ(Eval("a.getTimelinePlaying()"), "0");
    EXPECT_EQ(Eval("a.getPlayingTimelineInfoList().len()"), "0");
    EXPECT_EQ(Eval("a.getMainTimelineLabelList().len() + a.getDiffTimelineLabelList().len()"), "0");
}

TEST_F(KinraScript, ACharacterOutlivingItsLayerAnswersTheDefaults)
{
    // With l dropped and collected, a and b no longer have a live layer. setQueuing(false) was
    // called before that, yet the getter below answers the default true.
    ASSERT_EQ(Run("::a <- Kinra(l, chara); ::b <- Kinra(l, chara); a.setQueuing(false); a.setCoord(5, 5);"
                  "::l = null; collectgarbage();"),
              "");
    // Each getter gives a fixed default: scale 1, colour 0x808080ff, zeros for position, rotation
    // and variables, 1 for each of the three scales, false for flags and null for the lists.
    const struct {
        const char* expression;
        const char* value;
    } kCases[] = {
        {"a.getScale()", "1"},
        {"a.getQueuing()", "true"},
        {"a.getColor() == 0x808080ff", "true"},
        {"a.getLeft() + a.getTop() + a.getRot()", "0"},
        {"a.getVariable(\"t\")", "0"},
        {"a.getMeshDivisionRatio()", "1"},
        {"a.getHairScale() + a.getBustScale() + a.getPartsScale()", "3"},
        {"a.getVisible()", "false"},
        {"a.getAnimating()", "false"},
        {"a.getTimelinePlaying()", "0"},
        {"a.getTimelineBlendRatio(\"x\")", "0"},
        {"a.getLoopTimeline(\"x\")", "false"},
        {"a.getPlayingTimelineInfoList()", "null"},
        {"a.getMainTimelineLabelList()", "null"},
        {"a.getDiffTimelineLabelList()", "null"},
        {"a.contains(\"hit\", 0, 0)", "false"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
    // Setters still succeed without an error and leave the defaults unchanged.
    EXPECT_EQ(Run("a.setQueuing(false); a.setCoord(1, 2); a.setVariable(\"x\", 1); a.skip(); a.pause(true);"
                  "a.setVisible(true); a.assignState(b); a.playTimeline(\"x\"); a.startWind(0, 1, 1, 1, 1);"),
              "");
    EXPECT_EQ(Eval("a.getQueuing()"), "true");
    // Both characters are released before the fixture tears down.
    ASSERT_EQ(Run("::a = null; ::b = null;"), "");
}

TEST_F(KinraScript, AReleasedCharacterLeavesTheSetAtItsNextUpdate)
{
    // Dropping the last reference does not take the task out at once. After two frames the motion
    // set is empty.
    ASSERT_EQ(Run("::a <- Kinra(l, chara); ::a = null;"), "");
    Frame();
    Frame();
    EXPECT_TRUE(Native<SQLayer>("l")->GetMotionSet()->IsEmpty());
}

// The timeline methods on a character with two looping main timelines and a difference
// timeline: what each call plays, stops and reports, in order.
TEST_F(KinraScript, TimelineMethodsPlayStopAndReport)
{
    SetMotionDefaultMultiThread(false);
    // One variable track: a key at time 0 with value 1 and a key at time 100.
    const char* key = R"({"time": 0, "type": 1, "content": {"value": 1, "easing": 0}}, {"time": 100, "type": 0})";
    std::string timelines = "[";
    // Builds three timelines: main "a" and "b" with loopBegin 0 and loopEnd 50, and difference "d"
    // with loopBegin -1. Each drives its own variable v_<name>. Every entry after the first gets a
    // leading comma.
    for (const char* name : {"a", "b", "d"}) {
        const bool diff = name[0] == 'd';
        timelines += std::string(name[0] == 'a' ? "" : ", ") + "{\"label\": \"" + name +
                     "\", \"diff\": " + (diff ? "true" : "false") + ", \"loopBegin\": " + (diff ? "-1" : "0") +
                     ", \"loopEnd\": 50, \"lastTime\": -1, \"variableList\": [{\"label\": \"v_" + name +
                     "\", \"frameList\": [" + key + "]}]}";
    }
    PushDocument("timed", KinraDocumentJson({{"timelineControl", timelines + "]"}}));
    ASSERT_EQ(Run("::k <- Kinra(l, timed);"), "");
    // For each playing timeline it appends label, flags, "/" and blend ratio, so "a1/1 " is a with
    // flags 1 and ratio 1.
    const char* kPlaying =
        "::playing <- function() { local s = \"\"; foreach (t in k.getPlayingTimelineInfoList())"
        " s += t.label + t.flags + \"/\" + t.blendRatio + \" \"; return s; }";
    ASSERT_EQ(Run(kPlaying), "");
    // The steps run in order and state carries over from one to the next. Each step runs its
    // calls, steps its frames, then checks its expression. "2bd" is the main list's length 2, then
    // its second label, then the first difference label.
    const struct {
        const char* calls;
        int frames;
        const char* expression;
        const char* value;
    } kSteps[] = {
        {"", 0,
         "k.getMainTimelineLabelList().len() + k.getMainTimelineLabelList()[1] + k.getDiffTimelineLabelList()[0]",
         "2bd"},
        {"", 0, "k.getTimelinePlaying()", "0"},
        // Flags count when they are the second and last argument: "b" plays beside "a".
        {"k.playTimeline(\"a\"); k.playTimeline(\"b\", MOTION.TIMELINE_PLAY_PARALLEL);", 1, "playing()", "a1/1 b1/1 "},
        {"", 0, "k.getTimelinePlaying() + \" \" + k.getTimelinePlaying(\"b\") + k.getTimelinePlaying(\"d\")", "1 10"},
        // With a third value the flags are not used: "a" plays alone.
        {"k.playTimeline(\"a\", MOTION.TIMELINE_PLAY_PARALLEL, 0);", 0, "playing()", "a1/1 "},
        // A fade-in plays the difference timeline beside the others from ratio 0.
        {"k.fadeInTimeline(\"d\", 10);", 5, "playing()", "a1/1 d3/0.5 "},
        {"k.setTimelineBlendRatio(\"d\", 0.25);", 0, "k.getTimelineBlendRatio(\"d\")", "0.25"},
        {"", 0, "k.getLoopTimeline(\"a\") + \" \" + k.getLoopTimeline(\"d\") + \" \" + k.getLoopTimeline(\"x\")",
         "true false false"},
        {"k.fadeOutTimeline(\"d\");", 1, "playing()", "a1/1 "},
        {"k.stopTimeline(\"a\");", 0, "k.getTimelinePlaying()", "0"},
    };
    // In the fade-in step, "d3/0.5" is flags 1 | 2 (parallel and difference) with the ratio 5
    // frames into a 10-frame fade. getTimelinePlaying() gives 1 with two timelines playing, so it
    // is not a count. getLoopTimeline is true for "a" (loopBegin 0) and false for "d" (loopBegin
    // -1) and for unknown "x".
    for (const auto& step : kSteps) {
        ASSERT_EQ(Run(step.calls), "") << step.calls;
        for (int i = 0; i < step.frames; ++i)
            Frame();
        EXPECT_EQ(Eval(step.expression), step.value) << step.calls << " -> " << step.expression;
    }
}

TEST_F(KinraScript, TheCharacterKeepsItsDocument)
{
    SetMotionDefaultMultiThread(false);
    // The script's only reference to the document is dropped and collected, yet the character
    // keeps stepping.
    ASSERT_EQ(Run("::a <- Kinra(l, chara); ::chara = null; collectgarbage(); a.setCoord(3, 4);"), "");
    Frame();
    EXPECT_EQ(Eval("a.getLeft()"), "3");
    EXPECT_NE(Task("a")->Document(), nullptr);
}

TEST_F(KinraScript, TheMotionTableIsSharedWhicheverRegistersFirst)
{
    const struct {
        const char* name;
        const char* value;
    } kCases[] = {{"TIMELINE_PLAY_PARALLEL", "1"}, {"TIMELINE_PLAY_DIFFERENCE", "2"}, {"FORCE", "1"}, {"FORE", "1"}};
    for (const auto& c : kCases)
        EXPECT_EQ(Eval(std::string("MOTION.") + c.name), c.value) << c.name;
    // Registered again in the other order, the table keeps both.
    SQMotion::Register(sqobject::GetVM());
    for (const auto& c : kCases)
        EXPECT_EQ(Eval(std::string("MOTION.") + c.name), c.value) << c.name;
}

TEST_F(KinraScript, StepsOnThePoolAsInline)
{
    // The same script runs inline and then on the pool. Both must give the same values.
    for (bool pool : {false, true}) {
        SetMotionDefaultMultiThread(pool);
        // The move to 30 takes 10 frames, so after 5 frames left is 30 * 5 / 10 = 15.
        ASSERT_EQ(Run("::a <- Kinra(l, chara); a.setCoord(30, 0, 10); a.setVariable(\"t\", 10, 10, 1);"), "");
        EXPECT_EQ(Task("a")->runOnPool, pool);
        for (int i = 0; i < 5; ++i)
            LoopFrame();
        // The pool and inline runs must print the same text, "15.0000 2.5000".
        EXPECT_EQ(Eval("format(\"%.4f %.4f\", a.getLeft(), a.getVariable(\"t\"))"), "15.0000 2.5000") << pool;
        // The character is released and a frame is run, so the next pass starts with an empty set
        // under the same name.
        ASSERT_EQ(Run("::a = null;"), "");
        LoopFrame();
    }
}

std::string ReadText(const std::string& path)
{
    // An unreadable file gives an empty string.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The demo's character (its two documents as the build encodes them): shown, it draws its five
// layers; its eye control blinks on its own and its loop control breathes, moving the layers the
// variables parameterise.
TEST_F(KinraScript, TheDemoCharacterDrawsBlinksAndBreathes)
{
    SetMotionDefaultMultiThread(false);
    // The blinks draw from the shared random source, so a fixed seed makes their timing
    // repeatable.
    kinra::SharedRandom::Instance().SeedForTesting(3);
    PushDocument("demoMotion", ReadText(ORVEK_SOURCE_DIR "/demo/chara/demo_chara_motion.json"));
    PushDocument("demoChara", ReadText(ORVEK_SOURCE_DIR "/demo/chara/demo_chara.json"));
    ASSERT_EQ(Run("::d <- Layer(); d.registerMotionResource(demoMotion); ::g <- Kinra(d, demoChara); "
                  "g.setVisible(true);"),
              "");
    MMotionPlayer* player = MainPlayer("g");
    EXPECT_EQ(player->GetMotion(), "idle");
    Frame();
    // Quads from the first frame are discarded. Only the second frame's draw is counted, and it
    // must be five quads.
    host->Device()->texturedQuads.clear();
    Frame();
    EXPECT_EQ(host->Device()->texturedQuads.size(), 5u);
    const MMotionLayerNode* eye = player->FindLayerNode("eyeL");
    const MMotionLayerNode* body = player->FindLayerNode("body");
    ASSERT_TRUE(eye && body);
    // The eye counts as closed below half its starting zoomY. A blink is counted each time it goes
    // from open to closed.
    const float open = eye->local.zoomY;
    float lowestEye = open, highestBody = body->local.y, lowestBody = body->local.y;
    int blinks = 0;
    bool closed = false;
    for (int i = 0; i < 400; ++i) {
        Frame();
        lowestEye = std::min(lowestEye, eye->local.zoomY);
        highestBody = std::max(highestBody, body->local.y);
        lowestBody = std::min(lowestBody, body->local.y);
        const bool nowClosed = eye->local.zoomY < open * 0.5f;
        blinks += nowClosed && !closed;
        closed = nowClosed;
    }
    EXPECT_LT(lowestEye, open * 0.2f) << "the eyes close";
    EXPECT_GE(blinks, 2) << "and open again, more than once in 400 frames";
    // Over 400 frames the seeded run must blink 2 to 7 times, and the body's y must range more
    // than 0.5.
    EXPECT_LE(blinks, 7);
    EXPECT_GT(highestBody - lowestBody, 0.5f) << "breathing moves the body";
}

// Steps far longer than a frame on the real motion player end at once, and a move over a million
// frames lands within them.
TEST_F(KinraScript, HugeStepsOnTheRealPlayerEndAndLand)
{
    SetMotionDefaultMultiThread(false);
    ASSERT_EQ(Run("::a <- Kinra(l, chara); a.setCoord(10, 0, 1000000);"), "");
    // 16777216 is 2^24, where a float can no longer hold every integer. 1e30 and 3.4e38 come near
    // the float maximum. After these steps the million-frame move has ended at 10.
    for (float t : {16777216.0f, 1e30f, 3.4e38f})
        Task("a")->Step(t);
    EXPECT_EQ(Eval("a.getLeft()"), "10");
}

} // namespace
