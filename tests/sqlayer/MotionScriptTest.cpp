// The script class "Motion": the "MOTION" table, the three constructor forms and their placement,
// playing, and the defaults once the layer has gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bind/core/layer/SQAffineLayer.h"
#include "bind/core/layer/SQAnimateHandler.h"
#include "bind/core/layer/SQLayer.h"
#include "bind/core/layer/SQMotion.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/motion/MMotion.h"
#include "src/core/motion/MMotionAnime.h"
#include "src/core/motion/MMotionLayer.h"
#include "src/core/task/MThreadPool.h"
#include "tests/motion/MotionClipBuilder.h"
#include "tests/sqlayer/LayerScriptSupport.h"
#include "tools/psbjson/PSBJson.h"

namespace {

// Fixture for the "Motion" tests. Chara "c1" holds the empty 30-tick clips "m" and "n", the event
// clip "ev", and "nest", which plays "ev". Layer "l" has this document registered.
class MotionScript : public LayerScriptTest {
protected:
    void SetUp() override
    {
        LayerScriptTest::SetUp();
        // One layerless clip serves as both "m" and "n"; its "lastTime" of 30 is what getLastTime
        // reports.
        const std::string clip = MotionClipJson({}, {{"lastTime", "30"}});
        // "ev": actions of a layer at 0 and 4, of the tag timeline at 2, a sync tag at 6 (the
        // timelines start at 0, where a seek enters their first frame).
        const std::string events = MotionClipJson(
            {{"lay",
              2,
              {{"frameList", MotionJsonList({MotionActionFrameJson(0, "L0"), MotionActionFrameJson(4, "L4"),
                                             MotionActionFrameJson(20, "")})}},
              {}}},
            {{"lastTime", "20"},
             {"tag", MotionJsonList({MotionTagJson(0, ""), MotionTagJson(2, "T2"), MotionTagJson(6, "S", true),
                                     MotionTagJson(20, "", false, 2)})}});
        // "nest": a MOTION layer "inner" playing "ev" of chara "c1".
        const std::string nestFrame =
            MotionFrameJson(0, 2, 0x80000,
                            "\"src\": \"c1\", \"icon\": \"ev\", \"motion\": {\"mask\": 26, \"dt\": 0, "
                            "\"dofst\": 0, \"dtgt\": \"\", \"timeOffset\": 0}");
        // The MOTION layer "inner" is the node through which
        // AChildViewPlaysNoTaskOfItsOwnAndGetsNoEvents reaches the nested player of "ev".
        const std::string nest =
            MotionClipJson({{"inner", 3, {{"frameList", MotionJsonList({nestFrame, MotionFrameJson(30, 0)})}}, {}}},
                           {{"lastTime", "30"}});
        ASSERT_TRUE(
            PushDocument("doc", MotionDocumentJson({{"c1", {{"m", clip}, {"n", clip}, {"ev", events}, {"nest", nest}}}},
                                                   {{"source", "{}"}})));
        // Run returns an empty string when the script raises nothing.
        ASSERT_EQ(Run("::l <- Layer(); l.registerMotionResource(doc);"), "");
    }

    // Loads the document of `json` into the root-table slot `name` as a "PSBObject".
    bool PushDocument(const char* name, const std::string& json)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        // Failures are recorded with ADD_FAILURE and reported as false, so SetUp can stop through
        // ASSERT_TRUE.
        if (!PSBJsonEncode(json, ".", &bytes, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        std::unique_ptr<PSBObject> document = PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied, &error);
        if (!document) {
            ADD_FAILURE() << error;
            return false;
        }
        HSQUIRRELVM v = sqobject::GetVM();
        // The top is restored after creating the slot, so repeated calls leave the VM stack
        // unchanged.
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        SQPSBObject::PushOwned(v, std::move(document));
        sq_newslot(v, -3, SQFalse);
        sq_settop(v, top);
        return true;
    }

    // The position of the task of Motion `name` in its layer's motion set.
    int SetIndex(const char* name)
    {
        // Counts every child of the layer's motion set in visiting order and returns -1 if the
        // task is not there.
        SQMotion* motion = Native<SQMotion>(name);
        int index = 0, found = -1;
        Native<SQLayer>("l")->GetMotionSet()->ForEachChild([&](MTask& task) {
            // The cast lets the address be compared with the base-class address the set yields.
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
    // Eval renders the value as text; the name is streamed so that a failure shows which constant
    // differs.
    for (const auto& c : cases)
        EXPECT_EQ(Eval(std::string("MOTION.") + c.name), c.value) << c.name;
}

TEST_F(MotionScript, ConstructionPlacesTheTaskOnThePlaneAndInTheOrderAsked)
{
    // The constructor forms tried here are: a layer alone, a layer with a plane, a layer with a
    // number and an order, a layer with a sibling motion and a number, another motion as owner,
    // and a layer with a bool.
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
    // The set orders all six tasks across both planes. INSERT put "c" ahead of "a", and "f", made
    // last, sits at index 5.
    EXPECT_EQ(SetIndex("c"), 0);
    EXPECT_EQ(SetIndex("a"), 1);
    EXPECT_EQ(SetIndex("f"), 5);

    // These are wrong argument counts or wrong owner kinds, and each is refused with the message
    // that ends in a full stop.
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

    // The play and setTickCount forms that are refused: missing, non-string or extra arguments, or
    // a null tick count.
    const char* refused[] = {"a.play();",
                             "a.play(1);",
                             "a.play(\"m\", 0, 0);",
                             "a.setTickCount();",
                             "a.setTickCount(null);",
                             "a.setTickCount(1, 2);"};
    for (const char* call : refused)
        EXPECT_EQ(Run(call), "invalid argument.") << call;
    // The name setters take strings only; nothing is played or
    // changed by a refused call.
    const struct {
        const char* call;
        const char* given;
    } untyped[] = {{"a.setMotion(1);", "integer"},   {"a.setStealthMotion([]);", "array"},
                   {"a.setChara(null);", "null"},    {"a.setStealthChara();", "null"},
                   {"a.setChara(1.5);", "float"},    {"a.setStealthChara(true);", "bool"},
                   {"a.setMotion(Motion);", "class"}};
    // The message names the Squirrel type that was actually passed.
    for (const auto& c : untyped)
        EXPECT_EQ(Run(c.call), std::string("wrong argument type, expected 'string' got '") + c.given + "'") << c.call;
    // The names are unchanged after the refused calls, and the stealth chara still reads "c1" from
    // setChara.
    EXPECT_EQ(Eval("a.getChara() + \"/\" + a.getStealthChara() + \"/\" + a.getMotion() + \"/\" + a.getStealthMotion()"),
              "c1/c1/m/n");

    // Script pause maps directly onto the task state: true makes it inactive and false makes it
    // active again.
    ASSERT_EQ(Run("a.pause(true);"), "");
    EXPECT_EQ(Native<SQMotion>("a")->Task()->GetState(), MTask::kInactive);
    ASSERT_EQ(Run("a.pause(false);"), "");
    EXPECT_EQ(Native<SQMotion>("a")->Task()->GetState(), MTask::kActive);
    Frame();
    Frame();
}

// The two refusal messages side by side: the layer's resource methods, the static and instance
// transform orders and the archive statics end without a full stop; constructors, "play",
// "setTickCount", "setVariable" and "getLayerNames" end with one.
TEST_F(MotionScript, EachFamilyOfCallsKeepsItsOwnRefusalMessage)
{
    // Each call is given the wrong arguments for its family, so only the wording of the refusal is
    // compared.
    ASSERT_EQ(Run("::a <- Motion(l);"), "");
    const struct {
        const char* call;
        const char* message;
    } calls[] = {
        {"l.registerMotionResource();", "invalid argument"},
        {"l.unregisterMotionResource();", "invalid argument"},
        {"l.removeMotionChara(0);", "invalid argument"},
        {"l.getMotionReferenceProjectFileList(0, 1);", "invalid argument"},
        {"Motion.setDefaultTransformOrder([0, 0, 0, 0]);", "invalid argument"},
        {"a.setTransformOrder(5);", "invalid argument"},
        {"Motion.extractScreenSizeFromArchive(1);", "invalid argument"},
        {"Motion();", "invalid argument."},
        {"Motion(5);", "invalid argument."},
        {"Motion(l, a, 0, 0, 0);", "invalid argument."},
        {"a.play(1);", "invalid argument."},
        {"a.setTickCount([]);", "invalid argument."},
        {"a.setVariable(1, 2);", "invalid argument."},
        {"a.getLayerNames(1);", "invalid argument."},
    };
    for (const auto& c : calls)
        EXPECT_EQ(Run(c.call), c.message) << c.call;
}

TEST_F(MotionScript, AMotionOutlivingItsLayerAnswersTheDefaults)
{
    // After "l" is collected, the motion no longer has a task, so its getters fall back to "false
    // 1 0 0" and to empty names.
    ASSERT_EQ(Run("::a <- Motion(l); a.setChara(\"c1\"); a.play(\"m\"); a.setSpeed(3); a.setEventEnabled(true);"
                  "::l = null; collectgarbage();"),
              "");
    EXPECT_EQ(Eval("a.getPlaying() + \" \" + a.getSpeed() + \" \" + a.getPriority() + \" \" + a.getTickCount()"),
              "false 1 0 0");
    EXPECT_EQ(Eval("a.getMotion() + a.getChara() + \"|\""), "|");
    // Without a layer, these calls return quietly, even a tick count that is a string.
    EXPECT_EQ(Run("a.play(\"m\"); a.setTickCount(\"x\"); a.progress(1); a.pause(true); a.stop();"), "");
    // The event flag set before the layer went away is still reported.
    EXPECT_EQ(Eval("a.getEventEnabled()"), "true");
    // Type checks on the name setters still apply without a layer.
    EXPECT_EQ(Run("a.setChara(1);"), "wrong argument type, expected 'string' got 'integer'");
    // A motion whose layer is gone cannot serve as the owner of a new one.
    EXPECT_EQ(Run("::b <- Motion(a);"), "invalid argument.");
    ASSERT_EQ(Run("::a = null;"), "");
}

TEST_F(MotionScript, AReleasedMotionLeavesTheSetAtItsNextUpdate)
{
    // Dropping the only reference releases the script object while its task is still in the
    // layer's set.
    ASSERT_EQ(Run("::a <- Motion(l); a.setChara(\"c1\"); a.play(\"m\"); ::a = null;"), "");
    Frame();
    Frame();
    EXPECT_TRUE(Native<SQLayer>("l")->GetMotionSet()->IsEmpty());
}

TEST_F(MotionScript, PositionMethodsKeepTheirFixedAnswersOnEveryLayerKind)
{
    // Registering AffineLayer lets the loop build the same scene on both layer kinds.
    SQAffineLayer::Register(sqobject::GetVM());
    for (const char* owner : {"Layer()", "AffineLayer()"}) {
        ASSERT_EQ(Run(std::string("::o <- ") + owner +
                      "; o.registerMotionResource(doc); ::p <- Motion(o); p.setChara(\"c1\"); p.play(\"m\");"
                      "p.progress(1);"),
                  "")
            << owner;
        SQMotion* motion = Native<SQMotion>("p");
        EXPECT_EQ(motion->Task()->Host(), Native<SQLayer>("o")->GetBack()) << owner;
        // A copy of node 0's script transform, compared with the state after the position calls.
        const MMotionLayerTransform before = motion->Task()->Nodes()[0].script;
        // All three position calls are accepted, yet they leave node 0's transform as it was and
        // create no handler set.
        EXPECT_EQ(Run("p.setPosition(1, 2, 3); p.setPosition(); p.animatePosition(4, 5, 6, 30, 0);"), "") << owner;
        const MMotionLayerTransform& after = motion->Task()->Nodes()[0].script;
        EXPECT_EQ(after.x, before.x) << owner;
        EXPECT_EQ(after.y, before.y) << owner;
        EXPECT_EQ(after.z, before.z) << owner;
        EXPECT_EQ(after.changed, before.changed) << owner;
        EXPECT_EQ(motion->GetHandlerSet(), nullptr) << owner;
        // getPosition always returns three zeros, shown here as "3:000".
        EXPECT_EQ(Eval("p.getPosition().len() + \":\" + p.getPosition()[0] + p.getPosition()[1] + p.getPosition()[2]"),
                  "3:000")
            << owner;
        Frame();
        EXPECT_EQ(Eval("p.getPlaying()"), "true") << owner;
        // After the owner is collected, getPosition still returns three entries.
        ASSERT_EQ(Run("::o = null; collectgarbage();"), "");
        EXPECT_EQ(Eval("p.getPosition().len() + \":\" + p.getPosition()[2]"), "3:0") << owner;
        ASSERT_EQ(Run("::p = null;"), "");
    }
}

TEST_F(MotionScript, ScreenSizeAndStereovisionProfileComeFromAMotionArchiveOnly)
{
    const std::string profile =
        "{\"fov\": 30, \"f_level\": 2.5, \"len_disp\": 3, \"dist_e2d\": 4, \"dist_eye\": 6.5, \"eye_angle_ltd\": 7}";
    // "full" has both sections, "older" and "other" differ in "version" and "id", and the last
    // three have an empty, non-numeric or partial section.
    ASSERT_TRUE(PushDocument("full", MotionDocumentJson({}, {{"screenSize",
                                                              "{\"width\": 800, \"height\": 600, \"originX\": 400, "
                                                              "\"originY\": 300.5}"},
                                                             {"stereovisionProfile", profile}})));
    ASSERT_TRUE(PushDocument("older", MotionDocumentJson({}, {{"version", "3.02"}, {"stereovisionProfile", profile}})));
    ASSERT_TRUE(PushDocument("other", MotionDocumentJson({}, {{"id", "\"font\""}, {"stereovisionProfile", profile}})));
    ASSERT_TRUE(PushDocument("noSize", MotionDocumentJson({}, {{"screenSize", ""}})));
    ASSERT_TRUE(
        PushDocument("textSize", MotionDocumentJson({}, {{"screenSize",
                                                          "{\"width\": \"wide\", \"height\": 1, \"originX\": 0, "
                                                          "\"originY\": 0}"}})));
    ASSERT_TRUE(PushDocument("halfProfile",
                             MotionDocumentJson({}, {{"stereovisionProfile", "{\"fov\": 30, \"f_level\": 2.5}"}})));

    EXPECT_EQ(Eval("::Motion.extractScreenSizeFromArchive(full).width"), "800");
    EXPECT_EQ(Eval("Motion.extractScreenSizeFromArchive(full).originY"), "300.5");
    // "doc" has no "screenSize" section, yet a height of 720 is still returned.
    EXPECT_EQ(Eval("Motion.extractScreenSizeFromArchive(doc).height"), "720");
    EXPECT_EQ(Eval("Motion.extractScreenSizeFromArchive(full).len()"), "4");
    const struct {
        const char* key;
        const char* value;
    } keys[] = {{"fov", "30"},          {"farLevel", "2.5"}, {"lenDisp", "3"},
                {"distEyeToDisp", "4"}, {"distEye", "6.5"},  {"eyeAngleLimit", "7"}};
    for (const auto& k : keys)
        EXPECT_EQ(Eval(std::string("Motion.extractStereovisionProfileFromArchive(full).") + k.key), k.value) << k.key;
    // The integer 30 in the JSON comes back as a Squirrel float.
    EXPECT_EQ(Eval("typeof Motion.extractStereovisionProfileFromArchive(full).fov"), "float");

    // Refused: not exactly one archive, or (for a script argument, no broken build) a section
    // missing or holding a value that is no number.
    const char* refused[] = {
        "Motion.extractScreenSizeFromArchive()",
        "Motion.extractScreenSizeFromArchive(full, full)",
        "Motion.extractScreenSizeFromArchive(5)",
        "Motion.extractScreenSizeFromArchive(l)",
        "Motion.extractScreenSizeFromArchive(older)",
        "Motion.extractScreenSizeFromArchive(other)",
        "Motion.extractScreenSizeFromArchive(noSize)",
        "Motion.extractScreenSizeFromArchive(textSize)",
        "Motion.extractStereovisionProfileFromArchive(older)",
        "Motion.extractStereovisionProfileFromArchive(other)",
        "Motion.extractStereovisionProfileFromArchive(doc)",
        "Motion.extractStereovisionProfileFromArchive(halfProfile)",
        "Motion.extractStereovisionProfileFromArchive()",
    };
    // When evaluation throws, Eval returns "error: " followed by the message.
    for (const char* call : refused)
        EXPECT_EQ(Eval(call), "error: invalid argument") << call;
}

TEST_F(MotionScript, NamesComeBackThroughTheCachesAndStayAfterTheOwnerGoes)
{
    // The names are read into "names" before play("ev"), so the array keeps the strings as they
    // were then.
    ASSERT_EQ(Run("::a <- Motion(l); a.setChara(\"c1\"); a.play(\"m\"); a.setStealthMotion(\"n\");"
                  "::names <- [a.getChara(), a.getStealthChara(), a.getMotion(), a.getStealthMotion()];"
                  "a.play(\"ev\");"),
              "");
    EXPECT_EQ(Eval("names[0] + names[1] + names[2] + names[3]"), "c1c1mn");
    // Playing "ev" also replaces the stealth motion, which now reads "ev" instead of "n".
    EXPECT_EQ(Eval("a.getMotion() + a.getStealthMotion()"), "evev");
    ASSERT_EQ(Run("::l = null; collectgarbage();"), "");
    // The strings in "names" survive the layer, while the stealth getters then return empty
    // strings.
    EXPECT_EQ(Eval("names[2] + \"|\" + a.getStealthChara() + a.getStealthMotion() + \"|\""), "m||");
}

TEST_F(MotionScript, AChildViewPlaysNoTaskOfItsOwnAndGetsNoEvents)
{
    // After one step, "nest" has evaluated its MOTION layer, so node 1 holds a nested player.
    ASSERT_EQ(Run("::a <- Motion(l); a.setChara(\"c1\"); a.play(\"nest\"); a.progress(1);"), "");
    MMotion* parent = Native<SQMotion>("a")->Task();
    MMotionPlayer* nested = parent->Nodes()[1].NestedPlayer();
    ASSERT_NE(nested, nullptr);
    HSQUIRRELVM v = sqobject::GetVM();
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, "cv", -1);
    // Wraps the nested player directly in a non-owning Motion and stores it as the global "cv".
    sqobject::PushNew(v, std::make_unique<SQMotion>(Native<SQLayer>("l"), nested));
    sq_newslot(v, -3, SQFalse);
    sq_settop(v, top);

    SQMotion* view = Native<SQMotion>("cv");
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->OwnsTask());
    EXPECT_EQ(view->LivePlayer(), nested);
    EXPECT_TRUE(nested->Listeners().empty());
    // The view reads from the nested player: motion "ev" with its last time of 20, not the 30 of
    // "nest".
    EXPECT_EQ(Eval("cv.getMotion() + \" \" + cv.getPlaying() + \" \" + cv.getLastTime()"), "ev true 20");
    // "pause" belongs to the task's owner: the view changes nothing.
    ASSERT_EQ(Run("cv.pause(true); cv.setEventEnabled(true);"), "");
    EXPECT_EQ(parent->GetState(), MTask::kActive);
    EXPECT_TRUE(nested->Listeners().empty());
    // Speed, unlike pause, is applied straight to the nested player.
    ASSERT_EQ(Run("cv.setSpeed(2);"), "");
    EXPECT_EQ(nested->Speed(), 2.0f);
    // Released, the view leaves the parent's task and its motion set as they were.
    const size_t motionCount = [&] {
        size_t n = 0;
        Native<SQLayer>("l")->GetMotionSet()->ForEachChild([&](MTask&) { ++n; });
        return n;
    }();
    ASSERT_EQ(Run("::cv = null; collectgarbage();"), "");
    Frame();
    EXPECT_EQ(parent->GetState(), MTask::kActive);
    size_t after = 0;
    Native<SQLayer>("l")->GetMotionSet()->ForEachChild([&](MTask&) { ++after; });
    EXPECT_EQ(after, motionCount);
    EXPECT_EQ(Eval("a.getPlaying()"), "true");
}

TEST_F(MotionScript, TheHandlerSetIsFinishedWithTheTask)
{
    ASSERT_EQ(Run("::a <- Motion(l); a.setChara(\"c1\"); a.play(\"m\");"), "");
    SQMotion* motion = Native<SQMotion>("a");
    // A coordinate animation on node 0 of the task, held by the handler set that the motion
    // creates.
    motion->AttachAnimateHandler(new SQAnimateHandler(
        SQAnimateKind::MotionCoord, MMotionRootPairAnime::CreateCoord(motion->Task(), 0, 0, 100, 50, 600, 0)));
    MParallelTaskSet* handlers = motion->GetHandlerSet();
    ASSERT_NE(handlers, nullptr);
    // Reports whether the handler set is still one of the layer's child tasks.
    const auto inChildSet = [&] {
        bool found = false;
        Native<SQLayer>("l")->GetChildSet().ForEachChild([&](MTask& task) { found |= &task == handlers; });
        return found;
    };
    EXPECT_TRUE(inChildSet());
    Frame();
    Frame();
    // Two frames of the running animation have moved node 0 to a positive x.
    EXPECT_GT(motion->Task()->Nodes()[0].script.x, 0.0f);
    // Released mid-animation: the animation never steps the deleted player (the sanitizer watches).
    ASSERT_EQ(Run("::a = null; collectgarbage();"), "");
    // Collecting the motion finishes its handler set at once; the set leaves the layer's children
    // only on later frames.
    EXPECT_EQ(handlers->GetState(), MTask::kFinished);
    Frame();
    Frame();
    EXPECT_FALSE(inChildSet());
    EXPECT_TRUE(Native<SQLayer>("l")->GetMotionSet()->IsEmpty());
}

// Motion classes whose callbacks write into ::log, prefixed with the instance's name.
constexpr const char* kRecorders = R"(
::log <- [];
class Rec extends Motion {
    name = "";
    function onAction(label, action) { ::log.append(name + label + ":" + action); }
    function onSync() { ::log.append(name + "sync"); }
}
class Odd extends Motion {
    onAction = 5;
    onSync = null;
}
class Bad extends Motion {
    function onAction(label, action) {
        if (action == "L0")
            throw "action failed";
        ::log.append("bad" + label + ":" + action);
    }
    function onSync() { throw "sync failed"; }
}
function Log() { local s = ""; foreach (i, e in ::log) s += (i ? " " : "") + e; ::log.clear(); return s; }
)";

// Adds the recorder classes from kRecorders. It saves the process-wide default multithread flag
// before a test changes it through Motion.setDefaultMultiThread and restores it afterwards.
class MotionEvents : public MotionScript {
protected:
    void SetUp() override
    {
        MotionScript::SetUp();
        m_savedMultiThread = MotionDefaultMultiThread();
        ASSERT_EQ(Run(kRecorders), "");
    }
    void TearDown() override
    {
        SetMotionDefaultMultiThread(m_savedMultiThread);
        MotionScript::TearDown();
    }

private:
    // Holds the value read in SetUp so that TearDown can restore it.
    bool m_savedMultiThread = true;
};

TEST_F(MotionEvents, CallbacksGetTheEventsOnlyWhileEnabled)
{
    // With multithreading off, events are delivered inside the call that raises them, so Log can
    // read them right away.
    ASSERT_EQ(Run("Motion.setDefaultMultiThread(false); ::a <- Rec(l); a.setChara(\"c1\"); a.play(\"ev\");"), "");
    // The step to 0 passes the layer's first action while events are off.
    ASSERT_EQ(Run("a.progress(1);"), "");
    EXPECT_EQ(Eval("Log()"), "");
    EXPECT_EQ(Eval("a.getEventEnabled()"), "false");
    // The step from 0 to 2 enters the tag timeline's frame at 2; the tag has no label and Rec's
    // name is empty, which gives ":T2".
    ASSERT_EQ(Run("a.setEventEnabled(true); a.progress(2);"), "");
    EXPECT_EQ(Eval("Log()"), ":T2");
    // A step over the sync tag stops on it: the sync event, then the tag's action.
    ASSERT_EQ(Run("a.progress(2); a.progress(5);"), "");
    // progress(2) moves from 2 to 4 and gives "lay:L4". progress(5) would reach 9 but stops at the
    // sync tag at 6.
    EXPECT_EQ(Eval("Log()"), "lay:L4 sync :S");
    EXPECT_EQ(Eval("a.getSyncWaiting()"), "true");
    // Off the pool, the task's update delivers what a seek queued before the frame ends: the tag
    // frame entered and the layer's action at exactly the target.
    ASSERT_EQ(Run("a.releaseSyncWait(); a.setTickCount(4);"), "");
    EXPECT_EQ(Eval("Log()"), "");
    Frame();
    EXPECT_EQ(Eval("Log()"), ":T2 lay:L4");
    // With events off, the seek and the step raise nothing, and the callbacks record nothing.
    ASSERT_EQ(Run("a.setEventEnabled(false); a.setTickCount(1); a.progress(3);"), "");
    EXPECT_EQ(Eval("Log()"), "");
    EXPECT_EQ(ScriptHost::Errors(), "");
}

TEST_F(MotionEvents, MembersThatAreNoFunctionsAreSkippedAndCallbackErrorsAreReported)
{
    // Odd's callback members are not functions and plain Motion has none, so four progress calls
    // record nothing and report no error.
    ASSERT_EQ(Run("Motion.setDefaultMultiThread(false);"
                  "::odd <- Odd(l); ::plain <- Motion(l); ::bad <- Bad(l); ::a <- Rec(l);"
                  "foreach (m in [odd, plain, bad, a]) { m.setChara(\"c1\"); m.play(\"ev\"); m.setEventEnabled(true); }"
                  "odd.progress(1); odd.progress(9); plain.progress(1); plain.progress(9);"),
              "");
    EXPECT_EQ(Eval("Log()"), "");
    EXPECT_EQ(ScriptHost::Errors(), "");
    // A callback's error goes to the error handler; the events after it are still delivered.
    ASSERT_EQ(Run("bad.progress(1); bad.progress(9); a.progress(1);"), "");
    // Bad throws on "L0" and so logs nothing for it; its other three actions still arrive,
    // followed by Rec's "lay:L0".
    EXPECT_EQ(Eval("Log()"), "bad:T2 bad:S badlay:L4 lay:L0");
    const std::string errors = ScriptHost::Errors();
    EXPECT_NE(errors.find("action failed"), std::string::npos) << errors;
    EXPECT_NE(errors.find("sync failed"), std::string::npos) << errors;
    // Errors raised inside a callback reach the handler once, not again from the hook call.
    EXPECT_EQ(errors.find("action failed"), errors.rfind("action failed")) << errors;
    EXPECT_EQ(errors.find("calling the hook"), std::string::npos) << errors;
    // Although onSync threw, the motion still waits at the sync tag.
    EXPECT_EQ(Eval("bad.getSyncWaiting()"), "true");
}

// A callback the VM cannot call with the event's values fails before it runs, where the VM's error
// handler does not see it: the failure is written to the error output with the hook's name, once,
// and the events after it still arrive. Defaults and varargs that take the values are called.
TEST_F(MotionEvents, CallbacksThatCannotTakeTheEventsValuesAreReported)
{
    ASSERT_EQ(Run(R"(
class Short extends Motion {
    function onAction(label) { ::log.append("short"); }
    function onSync(extra) { ::log.append("short sync"); }
}
class Loose extends Motion {
    function onAction(label, action, extra = "!") { ::log.append(label + ":" + action + extra); }
    function onSync(...) { ::log.append("sync" + vargc); }
}
Motion.setDefaultMultiThread(false);
::short <- Short(l); ::loose <- Loose(l); ::a <- Rec(l);
foreach (m in [short, loose, a]) { m.setChara("c1"); m.play("ev"); m.setEventEnabled(true); }
short.progress(1); short.progress(9); a.progress(1);)"),
              "");
    // Short's callbacks never run, so only Rec's first action appears.
    EXPECT_EQ(Eval("Log()"), "lay:L0");
    const std::string errors = ScriptHost::Errors();
    // Counts occurrences that may overlap by restarting the search one character past each match.
    const auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = errors.find(text); at != std::string::npos; at = errors.find(text, at + 1))
            ++n;
        return n;
    };
    // "ev" raises four actions and one sync in these two steps.
    EXPECT_EQ(count("[wrong number of parameters] calling the hook 'onAction' with 2 argument(s)"), 4u) << errors;
    EXPECT_EQ(count("[wrong number of parameters] calling the hook 'onSync' with 0 argument(s)"), 1u) << errors;
    // One such heading appears for each of the five failed hook calls: four actions and one sync.
    EXPECT_EQ(count("AN ERROR HAS OCCURED"), 5u) << errors;
    ASSERT_EQ(Run("loose.progress(1); loose.progress(9);"), "");
    // The default parameter supplies "!", and onSync runs with zero varargs, which logs "sync0".
    EXPECT_EQ(Eval("Log()"), "lay:L0! :T2! sync0 :S! lay:L4!");
    // Loose's calls add no error text beyond what Short produced.
    EXPECT_EQ(ScriptHost::Errors(), errors);
}

TEST_F(MotionEvents, MultithreadedMotionsDeliverAfterThePoolJoinInQueueOrder)
{
    ASSERT_EQ(Run("Motion.setDefaultMultiThread(true); ::x <- Rec(l); ::y <- Rec(l); x.name = \"x\"; y.name = \"y\";"
                  "foreach (m in [x, y]) { m.setChara(\"c1\"); m.play(\"ev\"); m.setEventEnabled(true); }"),
              "");
    // The default set by setDefaultMultiThread(true) marks the task to run on the pool.
    ASSERT_TRUE(Native<SQMotion>("x")->Task()->runOnPool);
    // The later motion looks costlier, so the pool starts it first.
    Native<SQMotion>("y")->Task()->averageCost = 1000000;
    MThreadPool& pool = MThreadPool::Instance();
    // The frame's update starts both clips on the pool; their events wait for the join.
    Frame();
    EXPECT_EQ(Eval("Log()"), "");
    // RunAll joins the pool, and the waiting events are delivered in the order the jobs were
    // queued, x before y.
    pool.RunAll();
    EXPECT_EQ(Eval("Log()"), "xlay:L0 ylay:L0");
    // "progress" on such a motion leaves its events to the join too, where they come in the
    // order the motions' jobs were queued, not in the order they were raised.
    ASSERT_EQ(Run("y.progress(2); x.progress(2);"), "");
    EXPECT_EQ(Eval("Log()"), "");
    Frame();
    pool.RunAll();
    EXPECT_EQ(Eval("Log()"), "x:T2 y:T2");
    // A motion released with events waiting for the join gets none of them.
    ASSERT_EQ(Run("x.progress(5); ::x = null; collectgarbage();"), "");
    pool.RunAll();
    EXPECT_EQ(Eval("Log()"), "");
    // None of the multithreaded deliveries wrote to the error output.
    EXPECT_EQ(ScriptHost::Errors(), "");
}

} // namespace
