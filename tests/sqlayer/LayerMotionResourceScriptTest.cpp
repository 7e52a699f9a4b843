// The motion resource methods of "Layer": documents registered into both planes and counted,
// chara lists and edits, reference project lists, and the plane flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bind/core/layer/SQLayer.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/motion/MMotion.h"
#include "src/core/motion/MMotionLayer.h"
#include "tests/motion/MotionClipBuilder.h"
#include "tests/sqlayer/LayerScriptSupport.h"
#include "tools/psbjson/PSBJson.h"

namespace {

// Fixture with two helpers: one that loads a motion document into a script root slot, and one that
// reads per-plane reference counts, so tests can check what the script calls did to each plane.
class LayerMotionResourceScript : public LayerScriptTest {
protected:
    // Puts a new "PSBObject" of a motion document with the charas "c1" and "c2" into the root
    // slot `name`.
    void PushDocument(const std::string& name)
    {
        // Both charas get the same clip "m" with two reference project files, which the test at
        // 121 reads back by index.
        const std::string clip = MotionClipJson({}, {{"referenceProjectFileList", "[\"p1.pmp\", \"p2.pmp\"]"}});
        // No sources: the planes would make textures of them.
        const std::string json = MotionDocumentJson({{"c1", {{"m", clip}}}, {"c2", {{"m", clip}}}}, {{"source", "{}"}});
        std::vector<uint8_t> bytes;
        std::string error;
        // ASSERT_TRUE in this void helper returns only from the helper, so on failure the calling
        // test keeps running and fails later when its script finds no `name` slot.
        ASSERT_TRUE(PSBJsonEncode(json, ".", &bytes, &error)) << error;
        // The loaded document leaves this function through PushOwned, which takes the unique_ptr,
        // so the script value becomes its only holder.
        std::unique_ptr<PSBObject> document = PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied, &error);
        ASSERT_TRUE(document) << error;
        HSQUIRRELVM v = sqobject::GetVM();
        // The stack top is saved so that sq_settop below drops the root table left behind after
        // sq_newslot pops the key and value.
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, name.c_str(), -1);
        SQPSBObject::PushOwned(v, std::move(document));
        // Index -3 is the root table under the key and value; SQFalse makes an ordinary, not
        // static, slot.
        sq_newslot(v, -3, SQFalse);
        sq_settop(v, top);
    }

    // Returns the reference count of the plane's file record with this id, or 0 when there is no
    // such record, so "never registered" and "fully released" read the same.
    static int32_t References(MMotionLayer* plane, int32_t id)
    {
        for (const MMotionFileRecord& file : plane->Files())
            if (file.id == id)
                return file.referenceCount;
        return 0;
    }
};

TEST_F(LayerMotionResourceScript, OneDocumentTwiceIsOneIdCountedOnBothPlanes)
{
    PushDocument("doc");
    ASSERT_EQ(Run("::l <- Layer(); ::a <- l.registerMotionResource(doc); ::b <- l.registerMotionResource(doc);"), "");
    EXPECT_EQ(Eval("a == b"), "true");
    SQLayer* layer = Native<SQLayer>("l");
    ASSERT_TRUE(layer);
    // The script id prints as a decimal integer, so stoi turns it back into the key used by the
    // planes and the layer's map.
    const int32_t id = std::stoi(Eval("a"));
    EXPECT_EQ(References(layer->GetFore(), id), 2);
    EXPECT_EQ(References(layer->GetBack(), id), 2);
    ASSERT_EQ(layer->MotionResources().size(), 1u);
    EXPECT_EQ(layer->MotionResources().at(id).count, 2);

    // Charas are listed in document order, c1 then c2.
    EXPECT_EQ(Eval("l.getMotionCharaNameList(a).len()"), "2");
    EXPECT_EQ(Eval("l.getMotionCharaNameList(a)[1]"), "c2");
    // The lookup is by chara and motion name, not by resource id; an unknown motion answers an
    // empty array rather than an error.
    EXPECT_EQ(Eval("l.getMotionReferenceProjectFileList(\"c1\", \"m\")[1]"), "p2.pmp");
    EXPECT_EQ(Eval("l.getMotionReferenceProjectFileList(\"c1\", \"none\").len()"), "0");

    // The map holds the script document: dropping the script's reference keeps it registered.
    ASSERT_EQ(Run("::doc = null; l.unregisterMotionResource(a);"), "");
    // One unregister takes one count from each plane, 2 to 1, while the chara list still answers.
    EXPECT_EQ(References(layer->GetFore(), id), 1);
    EXPECT_EQ(References(layer->GetBack(), id), 1);
    EXPECT_EQ(Eval("l.getMotionCharaNameList(a).len()"), "2");
    ASSERT_EQ(Run("l.unregisterMotionResource(a);"), "");
    // The second unregister drops the count to zero, which removes the file records from both
    // planes and the entry from the layer's map; a stale id then lists no charas.
    EXPECT_TRUE(layer->GetFore()->Files().empty());
    EXPECT_TRUE(layer->GetBack()->Files().empty());
    EXPECT_TRUE(layer->MotionResources().empty());
    EXPECT_EQ(Eval("l.getMotionCharaNameList(a).len()"), "0");
    // A third unregister finds no entry and fails with its own message, unlike the argument
    // errors.
    EXPECT_EQ(Run("l.unregisterMotionResource(a);"), "invalid resource id");
}

// Every call here has the wrong arity or argument type; each must fail before reaching a plane, so
// the single registration keeps count 1.
TEST_F(LayerMotionResourceScript, WrongArgumentsFailWithoutTouchingThePlanes)
{
    PushDocument("doc");
    ASSERT_EQ(Run("::l <- Layer(); ::a <- l.registerMotionResource(doc);"), "");
    const char* calls[] = {
        "l.registerMotionResource();",
        "l.registerMotionResource(doc, 1);",
        "l.registerMotionResource(l);",
        "l.registerMotionResource(1);",
        "l.unregisterMotionResource();",
        "l.unregisterMotionResource(a, a);",
        "l.getMotionCharaNameList();",
        "l.renameMotionChara(a, \"c1\");",
        "l.renameMotionChara(a, \"c1\", 5);",
        "l.renameMotionChara(a, 5, \"x\");",
        "l.removeMotionChara(a);",
        "l.removeMotionChara(a, \"c1\", \"c2\");",
        "l.removeMotionChara(a, 1);",
        "l.getMotionReferenceProjectFileList(\"c1\");",
        "l.getMotionReferenceProjectFileList(\"c1\", 1);",
    };
    // Streaming the call text names the failing case in the output.
    for (const char* call : calls)
        EXPECT_EQ(Run(call), "invalid argument") << call;
    SQLayer* layer = Native<SQLayer>("l");
    ASSERT_EQ(layer->GetFore()->Files().size(), 1u);
    EXPECT_EQ(layer->GetFore()->Files()[0].referenceCount, 1);
    EXPECT_EQ(Eval("l.getMotionCharaNameList(a).len()"), "2");
    // An id that is not a number reads as 0.
    if (Eval("a") != "0") {
        EXPECT_EQ(Run("l.unregisterMotionResource(\"x\");"), "invalid resource id");
    }
}

// Renames go to FORE first and then BACK, so the lists can only diverge when BACK alone refuses.
TEST_F(LayerMotionResourceScript, CharaEditsGoToForeThenBack)
{
    PushDocument("doc");
    ASSERT_EQ(Run("::l <- Layer(); ::a <- l.registerMotionResource(doc); l.renameMotionChara(a, \"c1\", \"x\");"), "");
    SQLayer* layer = Native<SQLayer>("l");
    const int32_t id = std::stoi(Eval("a"));
    std::vector<std::string> back;
    ASSERT_TRUE(layer->GetBack()->GetCharaNameList(id, &back));
    // The renamed chara comes after c2, so the list is {"c2", "x"}.
    EXPECT_EQ(back, (std::vector<std::string>{"c2", "x"}));
    // Renaming a missing chara fails, and so does renaming onto a name already present (x to c2);
    // removing from id a + 1, which was never registered, fails too.
    EXPECT_EQ(Run("l.renameMotionChara(a, \"none\", \"y\");"), "rename motion chara failed");
    EXPECT_EQ(Run("l.renameMotionChara(a, \"x\", \"c2\");"), "rename motion chara failed");
    EXPECT_EQ(Run("l.removeMotionChara(a + 1, \"x\");"), "remove motion chara failed");

    // BACK refuses the rename after FORE made it: FORE keeps its change.
    ASSERT_TRUE(layer->GetBack()->RenameChara(id, "x", "z"));
    EXPECT_EQ(Run("l.renameMotionChara(a, \"x\", \"y\");"), "rename motion chara failed");
    // The chara list reads FORE, where index 1 now holds "y".
    EXPECT_EQ(Eval("l.getMotionCharaNameList(a)[1]"), "y");

    // Removing c2 succeeds on both planes and leaves FORE with {"y"} and BACK with {"z"}.
    ASSERT_EQ(Run("l.removeMotionChara(a, \"c2\");"), "");
    EXPECT_EQ(Eval("l.getMotionCharaNameList(a).len()"), "1");
    back.clear();
    ASSERT_TRUE(layer->GetBack()->GetCharaNameList(id, &back));
    EXPECT_EQ(back, (std::vector<std::string>{"z"}));
}

// The split threshold goes to FORE only, while the alignment and clipping flags go to both planes.
TEST_F(LayerMotionResourceScript, ThresholdOnForeOnlyAndFlagsOnBothPlanes)
{
    ASSERT_EQ(Run("::l <- Layer(); l.setMotionLayerSplitThreshold(3.5, 4); l.setMotionCoordAlignmentToInteger(true);"
                  "l.setMotionMaskRegionClipping(true);"),
              "");
    SQLayer* layer = Native<SQLayer>("l");
    EXPECT_EQ(layer->GetFore()->splitThreshold[0], 3.5f);
    EXPECT_EQ(layer->GetFore()->splitThreshold[1], 4.0f);
    EXPECT_EQ(layer->GetBack()->splitThreshold[0], 0.0f);
    EXPECT_EQ(layer->GetBack()->splitThreshold[1], 0.0f);
    EXPECT_TRUE(layer->GetBack()->coordinateAlignment);
    EXPECT_TRUE(layer->GetBack()->maskRegionClipping);
    EXPECT_EQ(Eval("l.getMotionCoordAlignmentToInteger()"), "true");
    EXPECT_EQ(Eval("l.getMotionMaskRegionClipping()"), "true");
    // Read from FORE.
    layer->GetFore()->maskRegionClipping = false;
    EXPECT_EQ(Eval("l.getMotionMaskRegionClipping()"), "false");
    ASSERT_EQ(Run("l.setMotionCoordAlignmentToInteger(false);"), "");
    // Clearing the flag reaches BACK as well.
    EXPECT_FALSE(layer->GetBack()->coordinateAlignment);
}

// A motion task that records, when it goes, whether its layer still held the documents.
class WatchedMotion : public MMotion {
public:
    // The motion is attached to the FORE plane for the given chara. The int pointer must stay
    // valid until the motion is deleted.
    WatchedMotion(SQLayer* layer, const std::string& chara, int* documentsHeldAtDeletion)
        : MMotion(layer->GetFore(), chara),
          m_layer(layer),
          m_held(documentsHeldAtDeletion)
    {}
    // Records how many documents the layer's map still held at the moment this motion is deleted.
    ~WatchedMotion() override { *m_held = static_cast<int>(m_layer->MotionResources().size()); }

private:
    SQLayer* m_layer;
    int* m_held;
};

// The script drops its own reference to the document, so the layer's map is its only holder; the
// motion must therefore be deleted while that map still has its one entry.
TEST_F(LayerMotionResourceScript, ALayerDeletesItsPlayingMotionsBeforeLettingItsDocumentsGo)
{
    PushDocument("doc");
    ASSERT_EQ(Run("::l <- Layer(); ::a <- l.registerMotionResource(doc); ::doc = null;"), "");
    SQLayer* layer = Native<SQLayer>("l");
    // -1 stays if the destructor never runs, so a deletion that never happens is told apart from
    // one that finds 0 documents.
    int held = -1;
    auto* motion = new WatchedMotion(layer, "c1", &held);
    motion->SetMultiThread(false);
    motion->Play("m", 0);
    ASSERT_TRUE(motion->IsPlaying());
    // The test never deletes the motion itself; it is left in the layer's motion set.
    layer->GetMotionSet()->Append(motion);
    Frame();
    Frame();
    ASSERT_EQ(Run("::l = null;"), "");
    // The result of the forced collection is not checked; it only makes sure the released layer is
    // gone before reading `held`.
    Run("collectgarbage();");
    EXPECT_EQ(held, 1);
}

// Nothing is asserted after the unregister apart from the emptied file list; the test passes when
// later frames and the layer's release run with a motion still playing on the removed document.
TEST_F(LayerMotionResourceScript, UnregisteringADocumentAMotionPlaysLeavesThePlayerRunning)
{
    PushDocument("doc");
    ASSERT_EQ(Run("::l <- Layer(); ::a <- l.registerMotionResource(doc); ::doc = null;"), "");
    SQLayer* layer = Native<SQLayer>("l");
    auto* motion = new MMotion(layer->GetFore(), "c1");
    motion->SetMultiThread(false);
    motion->Play("m", 0);
    layer->GetMotionSet()->Append(motion);
    Frame();
    ASSERT_EQ(Run("l.unregisterMotionResource(a);"), "");
    EXPECT_TRUE(layer->GetFore()->Files().empty());
    Frame();
    Frame();
    ASSERT_EQ(Run("::l = null;"), "");
    Run("collectgarbage();");
}

} // namespace
