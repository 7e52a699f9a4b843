/*
 * Builds one motion document from JSON, encodes it to PSB, loads it and stores it in the Squirrel
 * root table as "doc". It then runs a script that registers the document with a new Layer "l" and
 * defines "join". The helpers in the anonymous namespace compose the clips: Layer files key frames
 * under "frameList", Hold makes a position-only frame, and NestedFrame makes a frame that plays
 * another motion of chara "c". SetUp must run before PlayM, which relies on "l" and on chara "c".
 */
#include "tests/sqlayer/MotionSceneScript.h"

#include <cstdio>
#include <vector>

#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/psb/PSBObject.h"
#include "tests/motion/MotionClipBuilder.h"
#include "tools/psbjson/PSBJson.h"

namespace {

// Any "frameList" passed in `keys` is overwritten by `frames`; `children` become nested layers of
// this one.
MotionLayerSpec Layer(const std::string& label, int type, std::vector<std::string> frames, MotionJsonKeys keys = {},
                      std::vector<MotionLayerSpec> children = {})
{
    keys["frameList"] = MotionJsonList(frames);
    return {label, type, std::move(keys), std::move(children)};
}

constexpr int kCoord = 0x2;
constexpr int kMotion = 0x80000;

// %g prints without trailing zeros, so At(100, 0) yields "coord": [100, 0, 0]; z is always 0.
std::string At(float x, float y)
{
    char text[96];
    std::snprintf(text, sizeof text, "\"coord\": [%g, %g, 0]", static_cast<double>(x), static_cast<double>(y));
    return text;
}

std::string Hold(float x, float y) { return MotionFrameJson(0, 2, kCoord, At(x, y)); }

// A MOTION key frame playing `motion` of chara "c".
std::string NestedFrame(const char* motion)
{
    // `motion` must keep the whole fragment under 240 bytes, or snprintf cuts it short and the
    // JSON breaks.
    char text[240];
    std::snprintf(text, sizeof text,
                  "\"src\": \"c\", \"icon\": \"%s\", \"motion\": {\"mask\": 26, \"dt\": 0, \"dofst\": 0, "
                  "\"dtgt\": \"\", \"timeOffset\": 0}",
                  motion);
    return MotionFrameJson(0, 2, kMotion, text);
}

std::string SceneDocument()
{
    // Shared by "sub" and "n"; "m" gives its own "lastTime" together with the "x" and "y"
    // parameters, each ranging from 0 to 10.
    const MotionJsonKeys timing = {{"lastTime", "30"}};
    const std::string m = MotionClipJson(
        {Layer("body", 2, {Hold(0, 0)}, {},
               {Layer("inner", 2, {Hold(0, 0)}, {}, {Layer("hit", 1, {Hold(100, 0)}, {{"shape", "2"}})})}),
         Layer("pic", 0, {MotionFrameJson(0, 2, kCoord, "\"src\": \"src\", \"icon\": \"a\", " + At(0, 0))}),
         Layer("nest", 3, {NestedFrame("sub")})},
        {{"lastTime", "30"},
         {"parameter",
          "[{\"id\": \"x\", \"discretization\": false, \"rangeBegin\": 0, \"rangeEnd\": 10, "
          "\"division\": 1}, {\"id\": \"y\", \"discretization\": false, \"rangeBegin\": 0, "
          "\"rangeEnd\": 10, \"division\": 1}]"}});
    const std::string sub =
        MotionClipJson({Layer("area", 1, {Hold(-50, 0)}, {{"shape", "1"}}),
                        Layer("group", 2, {Hold(0, 0)}, {}, {Layer("dot", 1, {Hold(0, 40)}, {{"shape", "1"}})}),
                        Layer("body", 2, {Hold(0, 0)})},
                       timing);
    // No texture sources: the plane has nothing to load, and the picture layer resolves no icon.
    const std::string selector = "{\"type\": 1, \"division\": [0, 180], \"motionList\": [\"n\", \"sub\"]}";
    return MotionDocumentJson({{"c", {{"m", m}, {"sub", sub}, {"n", MotionClipJson({}, timing)}, {"sel", selector}}}},
                              {{"source", "{}"}});
}

} // namespace

void MotionSceneScript::SetUp()
{
    LayerScriptTest::SetUp();
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(PSBJsonEncode(SceneDocument(), ".", &bytes, &error)) << error;
    std::unique_ptr<PSBObject> document = PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied, &error);
    ASSERT_TRUE(document) << error;
    HSQUIRRELVM v = sqobject::GetVM();
    // The saved top is restored after the pushes, so the VM stack ends as it started.
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, "doc", -1);
    // The script object takes ownership of the loaded document.
    SQPSBObject::PushOwned(v, std::move(document));
    // Index -3 is the root table under the key and value, so this creates the global "doc".
    sq_newslot(v, -3, SQFalse);
    sq_settop(v, top);
    // "join" puts commas only between items, so ["a", "b"] becomes "[a,b]".
    ASSERT_EQ(Run("::l <- Layer(); l.registerMotionResource(doc);"
                  "::join <- function(a) { local s = \"\"; foreach (i, x in a) s += (i ? \",\" : \"\") + x;"
                  " return \"[\" + s + \"]\"; }"),
              "");
}

void MotionSceneScript::PlayM()
{
    // The first progress starts "m" at 0 and the second moves it to tick 1.
    ASSERT_EQ(Run("::a <- Motion(l); a.setChara(\"c\"); a.play(\"m\"); a.setVisible(true);"
                  "a.progress(1); a.progress(1);"),
              "");
}
