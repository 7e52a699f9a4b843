// The motion document registry: registration by file id with reference counts, the spec and
// version checks, charas, clip and icon look-ups, the static readers and the layer-id pool.

#include <gtest/gtest.h>

#include "src/core/config/MAppSettings.h"
#include "src/core/motion/MMotionMesh.h"
#include "tests/motion/MotionTestSupport.h"

namespace {

// Reads the clip's "tag" key, so a case can tell which loaded document and chara answered a
// look-up, e.g. "b-dave-jump" only comes from registry_b.
std::string ClipTag(const PSBValueRef& clip) { return clip.GetKey("tag").ToString(); }

// A registry document with the given root keys before an empty "source" and "object".
std::string DocumentWithRoot(const std::string& keys)
{
    // The comma is added only when keys are given, so the JSON stays valid: "\"id\": 5" gives
    // {"id": 5, "source": {}, "object": {}} and an empty string gives {"source": {}, "object":
    // {}}.
    return "{" + keys + (keys.empty() ? "" : ", ") + "\"source\": {}, \"object\": {}}";
}

// The platform spec for the life of a test.
class ScopedPlatformSpec {
public:
    // The current spec is saved before it is replaced, so the destructor can put it back and later
    // tests see the spec they started with.
    explicit ScopedPlatformSpec(std::string spec) : m_previous(PlatformSpec()) { SetPlatformSpec(std::move(spec)); }
    // Runs on any scope exit, including an early return from a failed ASSERT, so a failing case
    // cannot leak its spec into other tests.
    ~ScopedPlatformSpec() { SetPlatformSpec(m_previous); }

private:
    std::string m_previous;
};

// Loading the same document twice yields one record with a reference count, and its textures are
// created only on the first load; only the release that drops the count to zero frees the texture
// slots and the record.
TEST(MotionManagerTest, RegisteringTwiceSharesOneRecordAndItsTextures)
{
    MotionTestHost host;
    auto document = LoadMotionFixture("registry_a");
    const int32_t id = host.LoadMotionFile(document.get());
    // The second load returns the existing id instead of a new one.
    EXPECT_EQ(host.LoadMotionFile(document.get()), id);
    // Still two textures, one per source, so the second load created none.
    EXPECT_EQ(host.createdTextures, (std::vector<std::string>{"body", "face"}));
    ASSERT_EQ(host.Files().size(), 1u);
    EXPECT_EQ(host.Files()[0].referenceCount, 2);

    // Count goes from 2 to 1: no slot is freed and the charas stay listed.
    host.ReleaseMotionFile(id);
    EXPECT_TRUE(host.releasedSlots.empty());
    std::vector<std::string> names;
    EXPECT_TRUE(host.GetCharaNameList(id, &names));

    host.ReleaseMotionFile(id);
    // Released in ascending source-name order: "body" took slot 0, "face" slot 1.
    EXPECT_EQ(host.releasedSlots, (std::vector<int32_t>{0, 1}));
    // Once the record is gone the call fails and still clears the output vector, which held the
    // names from the earlier call.
    EXPECT_FALSE(host.GetCharaNameList(id, &names));
    EXPECT_TRUE(names.empty());
    // A release of an id that is no longer registered is ignored, so the slot count stays at 2.
    host.ReleaseMotionFile(id);
    EXPECT_EQ(host.releasedSlots.size(), 2u);
}

// Ids come from a counter that only grows: unknown ids such as 99 or -1 are ignored, and reloading
// a released document gets 2, not its old 0.
TEST(MotionManagerTest, FileIdsGrowAndAreNeverReused)
{
    MotionTestHost host;
    auto a = LoadMotionFixture("registry_a");
    auto b = LoadMotionFixture("registry_b");
    EXPECT_EQ(host.LoadMotionFile(a.get()), 0);
    EXPECT_EQ(host.LoadMotionFile(b.get()), 1);
    host.ReleaseMotionFile(99);
    host.ReleaseMotionFile(-1);
    EXPECT_EQ(host.Files().size(), 2u);
    host.ReleaseMotionFile(0);
    EXPECT_EQ(host.LoadMotionFile(a.get()), 2);
    // Later records keep their ids and order.
    ASSERT_EQ(host.Files().size(), 2u);
    EXPECT_EQ(host.Files()[0].id, 1);
    EXPECT_EQ(host.Files()[1].id, 2);
}

// Runs with the platform spec set to "testspec". A document whose id is "motion" must have a
// "spec"; a spec that is not "common", the running spec or the configured value, or a version that
// differs from 3.03, makes "label" required. The version tolerance is one-sided: 3.0299 passes but
// 3.0301 fails, and a difference of 0.0002 fails either way. A missing version is treated as
// older. Documents with another id, no id or a non-text id skip these checks.
TEST(MotionManagerTest, SpecAndVersionChecksOnlyMakeLabelRequired)
{
    ScopedPlatformSpec spec("testspec");
    struct Case {
        const char* name;
        std::string root;
        // Names the key the load reports as missing, or null when the document must load.
        const char* fatalKey; // null: loads
    };
    const Case cases[] = {
        {"common spec, current version", R"("id": "motion", "spec": "common", "version": 3.03)", nullptr},
        {"running platform spec", R"("id": "motion", "spec": "testspec", "version": 3.03)", nullptr},
        {"configured M_SPEC value", R"("id": "motion", "spec": "win", "version": 3.03)", nullptr},
        {"foreign spec needs a label", R"("id": "motion", "spec": "other", "version": 3.03)", "label"},
        {"foreign spec with a label", R"("id": "motion", "spec": "other", "version": 3.03, "label": "x")", nullptr},
        {"newer by 0.0001 in single precision", R"("id": "motion", "spec": "common", "version": 3.0301)", "label"},
        {"older by 0.0001 counts as current", R"("id": "motion", "spec": "common", "version": 3.0299)", nullptr},
        {"newer by 0.0002", R"("id": "motion", "spec": "common", "version": 3.0302)", "label"},
        {"older by 0.0002", R"("id": "motion", "spec": "common", "version": 3.0298)", "label"},
        {"newer with a label", R"("id": "motion", "spec": "common", "version": 3.0302, "label": "x")", nullptr},
        {"no version counts as older", R"("id": "motion", "spec": "common")", "label"},
        {"no version with a label", R"("id": "motion", "spec": "common", "label": "x")", nullptr},
        {"motion without spec", R"("id": "motion", "version": 3.03)", "spec"},
        {"another id skips the checks", R"("id": "picture", "version": 1)", nullptr},
        {"no id skips the checks", R"("version": 9)", nullptr},
        {"a non-text id skips the checks", R"("id": 5)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = MotionDocumentFromJson(DocumentWithRoot(c.root));
        // A fresh host per case, so every successful load gets id 0.
        MotionTestHost host;
        int32_t id = -1;
        // FatalMessageOf returns the fatal message raised inside the lambda, or an empty string
        // when none is raised.
        const std::string message = FatalMessageOf([&] { id = host.LoadMotionFile(document.get()); });
        if (c.fatalKey) {
            EXPECT_EQ(message, std::string("psb: undefined object key '") + c.fatalKey + "' is referenced.");
        } else {
            EXPECT_EQ(message, "");
            EXPECT_EQ(id, 0);
        }
    }
}

// A document needs both "source" and "object" at its root, and each source entry needs both "icon"
// and "texture"; each missing key is reported by name.
TEST(MotionManagerTest, MissingSourceOrObjectIsFatal)
{
    MotionTestHost host;
    auto noSource = MotionDocumentFromJson(R"({"object": {}})");
    EXPECT_EQ(FatalMessageOf([&] { host.LoadMotionFile(noSource.get()); }),
              "psb: undefined object key 'source' is referenced.");
    auto noObject = MotionDocumentFromJson(R"({"source": {}})");
    EXPECT_EQ(FatalMessageOf([&] { host.LoadMotionFile(noObject.get()); }),
              "psb: undefined object key 'object' is referenced.");
    auto noIcon = MotionDocumentFromJson(R"({"source": {"s": {"texture": {}}}, "object": {}})");
    EXPECT_EQ(FatalMessageOf([&] { host.LoadMotionFile(noIcon.get()); }),
              "psb: undefined object key 'icon' is referenced.");
    auto noTexture = MotionDocumentFromJson(R"({"source": {"s": {"icon": {}}}, "object": {}})");
    EXPECT_EQ(FatalMessageOf([&] { host.LoadMotionFile(noTexture.get()); }),
              "psb: undefined object key 'texture' is referenced.");
}

// Unlike LoadMotionFile, which accepts 3.0299, this check accepts only 3.03 exactly: any other
// number, a text version, or the integer 3 gives false.
TEST(MotionManagerTest, IsMotionArchiveComparesTheVersionExactly)
{
    struct Case {
        const char* name;
        const char* json;
        bool expected;
    };
    const Case cases[] = {
        {"current", R"({"id": "motion", "version": 3.03})", true},
        {"older by 0.0001", R"({"id": "motion", "version": 3.0299})", false},
        {"newer by 0.0001", R"({"id": "motion", "version": 3.0301})", false},
        {"another id", R"({"id": "picture", "version": 3.03})", false},
        {"no id", R"({"version": 3.03})", false},
        {"no version", R"({"id": "motion"})", false},
        {"a text version", R"({"id": "motion", "version": "3.03"})", false},
        {"an integer version", R"({"id": "motion", "version": 3})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = MotionDocumentFromJson(c.json);
        EXPECT_EQ(MMotionManager::IsMotionArchive(document.get()), c.expected);
    }
}

// The chara list comes back sorted by name and replaces the vector's contents. Rename and remove
// change only the manager's record, never the document.
TEST(MotionManagerTest, CharasAreListedRenamedAndRemovedInTheRecordOnly)
{
    MotionTestHost host;
    auto document = LoadMotionFixture("registry_a");
    const int32_t id = host.LoadMotionFile(document.get());
    std::vector<std::string> names{"left over"};
    ASSERT_TRUE(host.GetCharaNameList(id, &names));
    EXPECT_EQ(names, (std::vector<std::string>{"alice", "bob", "carol", "nomotion"}));

    // A rename fails when the new name is taken, equals the old one, names an unknown chara, or
    // targets an unknown file id. Each failure leaves the list as it was.
    EXPECT_FALSE(host.RenameChara(id, "alice", "bob")); // taken
    EXPECT_FALSE(host.RenameChara(id, "alice", "alice"));
    EXPECT_FALSE(host.RenameChara(id, "nobody", "zed"));
    EXPECT_FALSE(host.RenameChara(id + 1, "alice", "zed"));
    host.GetCharaNameList(id, &names);
    EXPECT_EQ(names, (std::vector<std::string>{"alice", "bob", "carol", "nomotion"}));

    EXPECT_TRUE(host.RenameChara(id, "alice", "zed"));
    PSBValueRef clip;
    // The clip is now found under the new name and still carries the old chara's tag.
    ASSERT_TRUE(host.FindMotion("zed", "idle", &clip, PSBValueRef()));
    EXPECT_EQ(ClipTag(clip), "a-alice-idle");
    // A failed look-up also resets the output clip to null.
    EXPECT_FALSE(host.FindMotion("alice", "idle", &clip, PSBValueRef()));
    EXPECT_TRUE(clip.IsNull());
    // The document itself is untouched.
    EXPECT_TRUE(document->Root().GetKey("object").HasKey("alice"));

    EXPECT_TRUE(host.RemoveChara(id, "bob"));
    // Removing a chara that is already gone still returns true; only an unknown file id gives
    // false.
    EXPECT_TRUE(host.RemoveChara(id, "bob"));
    EXPECT_FALSE(host.RemoveChara(id + 1, "carol"));
    host.GetCharaNameList(id, &names);
    // "zed" now sorts after "nomotion".
    EXPECT_EQ(names, (std::vector<std::string>{"carol", "nomotion", "zed"}));
}

// The preferred document is searched first, then the other loaded documents in load order, so a
// chara or motion the preferred one lacks is still found elsewhere.
TEST(MotionManagerTest, FindMotionLooksInThePreferredDocumentFirst)
{
    MotionTestHost host;
    auto a = LoadMotionFixture("registry_a");
    auto b = LoadMotionFixture("registry_b");
    host.LoadMotionFile(a.get());
    host.LoadMotionFile(b.get());
    struct Case {
        const char* name;
        const char* chara;
        const char* motion;
        const PSBObject* preferred;
        const char* expectedTag; // null: not found
    };
    const Case cases[] = {
        {"no preference takes the first loaded", "alice", "idle", nullptr, "a-alice-idle"},
        {"second document preferred", "alice", "idle", b.get(), "b-alice-idle"},
        {"first document preferred", "alice", "idle", a.get(), "a-alice-idle"},
        {"falls back to the other documents", "dave", "jump", a.get(), "b-dave-jump"},
        {"motion the preferred chara lacks", "alice", "walk", b.get(), "a-alice-walk"},
        {"unknown motion", "alice", "fly", nullptr, nullptr},
        {"unknown chara", "erin", "idle", b.get(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset to a non-null value so a failed look-up is seen to reset it to null.
        PSBValueRef clip = a->Root();
        const PSBValueRef preferred = c.preferred ? c.preferred->Root() : PSBValueRef();
        const bool found = host.FindMotion(c.chara, c.motion, &clip, preferred);
        EXPECT_EQ(found, c.expectedTag != nullptr);
        if (c.expectedTag)
            EXPECT_EQ(ClipTag(clip), c.expectedTag);
        else
            EXPECT_TRUE(clip.IsNull());
    }
    PSBValueRef clip;
    // The "nomotion" chara has no "motion" key, and looking into it is fatal rather than a plain
    // miss.
    EXPECT_EQ(FatalMessageOf([&] { host.FindMotion("nomotion", "idle", &clip, PSBValueRef()); }),
              "psb: undefined object key 'motion' is referenced.");
}

// The list replaces the vector's contents, and an unknown motion gives an empty list. A clip that
// exists but lacks "referenceProjectFileList" is fatal, as the bob/run case shows.
TEST(MotionManagerTest, ReferenceProjectFileListOfAClip)
{
    MotionTestHost host;
    auto document = LoadMotionFixture("registry_a");
    host.LoadMotionFile(document.get());
    std::vector<std::string> files{"left over"};
    host.GetReferenceProjectFileList("alice", "idle", &files);
    EXPECT_EQ(files, (std::vector<std::string>{"first.pimg", "second.pimg"}));
    host.GetReferenceProjectFileList("alice", "fly", &files);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(FatalMessageOf([&] { host.GetReferenceProjectFileList("bob", "run", &files); }),
              "psb: undefined object key 'referenceProjectFileList' is referenced.");
}

// Texture slots are handed out in load order and, within a document, by source name, which gives
// the four slots noted below. A failed resolve leaves the output untouched, and a missing
// attribute reads as 0 in the second field. An icon listed in "sourceIconRenameMap" resolves to
// its target entry, also in the fall-back pass through the other documents.
TEST(MotionManagerTest, SourceIconsResolveThroughRenameMapsAndDocuments)
{
    MotionTestHost host;
    auto a = LoadMotionFixture("registry_a");
    auto b = LoadMotionFixture("registry_b");
    host.LoadMotionFile(a.get()); // body 0, face 1
    host.LoadMotionFile(b.get()); // face 2, hat 3
    struct Case {
        const char* name;
        const char* source;
        const char* icon;
        const PSBObject* file;
        bool found;
        MMotionSourceIcon expected;
    };
    const Case cases[] = {
        {"own document", "face", "smile", a.get(), true, {1, 3, 10, 20, 30, 40, 1.5f, 2.5f}},
        {"preferred second document", "face", "smile", b.get(), true, {2, 0, 70, 71, 72, 73, 7.0f, 7.0f}},
        {"no preference takes the first", "face", "smile", nullptr, true, {1, 3, 10, 20, 30, 40, 1.5f, 2.5f}},
        {"absent attr reads 0", "face", "plain", nullptr, true, {1, 0, 1, 2, 3, 4, 0.5f, 0.25f}},
        {"renamed icon", "face", "old", a.get(), true, {0, 0, 100, 200, 300, 400, 8.0f, 9.0f}},
        {"renamed in the fall-back pass", "face", "old", b.get(), true, {0, 0, 100, 200, 300, 400, 8.0f, 9.0f}},
        {"source of the second document only", "hat", "arm", nullptr, true, {3, 0, 5, 6, 7, 8, 0.0f, 0.0f}},
        {"unknown icon", "face", "frown", nullptr, false, {}},
        {"unknown source", "tail", "smile", a.get(), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The -7 sentinel in every field shows whether a failed resolve wrote anything.
        MMotionSourceIcon out{-7, -7, -7, -7, -7, -7, -7.0f, -7.0f};
        const PSBValueRef file = c.file ? c.file->Root() : PSBValueRef();
        EXPECT_EQ(host.ResolveSourceIcon(c.source, c.icon, &out, file), c.found);
        const MMotionSourceIcon expected =
            c.found ? c.expected : MMotionSourceIcon{-7, -7, -7, -7, -7, -7, -7.0f, -7.0f};
        ExpectSourceIcon(out, expected);
    }
}

// A rename-map entry whose target index is past the end is fatal, and the message names the index.
TEST(MotionManagerTest, RenameMapTargetsAreRangeChecked)
{
    MotionTestHost host;
    auto a = LoadMotionFixture("registry_a");
    host.LoadMotionFile(a.get());
    MMotionSourceIcon out;
    EXPECT_EQ(FatalMessageOf([&] { host.ResolveSourceIcon("face", "broken", &out, a->Root()); }),
              "psb: index 1 of 'sourceIconRenameMap' is out of range.");
}

// The icon lacks only "height", and every icon field read here is required.
TEST(MotionManagerTest, IconsLackingRequiredFieldsAreFatal)
{
    MotionTestHost host;
    auto document = MotionDocumentFromJson(
        R"({"source": {"s": {"icon": {"i": {"originX": 1, "originY": 2, "left": 3, "top": 4, "width": 5}},
                             "texture": {}}}, "object": {}})");
    host.LoadMotionFile(document.get());
    MMotionSourceIcon out;
    EXPECT_EQ(FatalMessageOf([&] { host.ResolveSourceIcon("s", "i", &out, PSBValueRef()); }),
              "psb: undefined object key 'height' is referenced.");
}

// The screen size is read as width, height, originX, originY, and each key is required. The
// profile is six floats from "stereovisionProfile", which must be present.
TEST(MotionManagerTest, ScreenSizeAndStereovisionProfile)
{
    auto document = LoadMotionFixture("registry_a");
    float size[4] = {};
    MMotionManager::ReadScreenSize(document.get(), size);
    EXPECT_EQ(std::vector<float>(size, size + 4), (std::vector<float>{1280.0f, 720.0f, 640.5f, 360.0f}));
    float profile[6] = {};
    MMotionManager::ReadStereovisionProfile(document.get(), profile);
    EXPECT_EQ(std::vector<float>(profile, profile + 6), (std::vector<float>{45.0f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f}));

    auto partial = MotionDocumentFromJson(R"({"screenSize": {"width": 1, "height": 2, "originX": 3}})");
    EXPECT_EQ(FatalMessageOf([&] { MMotionManager::ReadScreenSize(partial.get(), size); }),
              "psb: undefined object key 'originY' is referenced.");
    EXPECT_EQ(FatalMessageOf([&] { MMotionManager::ReadStereovisionProfile(partial.get(), profile); }),
              "psb: undefined object key 'stereovisionProfile' is referenced.");
}

// Layer ids start at 1. Returned ids are handed out again most recent first, and only then does
// the counter continue (4). Eight locks for six takes and two give-backs means one lock per call,
// and a depth of 0 means every lock was released.
TEST(MotionManagerTest, LayerIdsAreReusedLastInFirstOutUnderTheLock)
{
    MotionTestHost host;
    EXPECT_EQ(host.TakeLayerId(), 1);
    EXPECT_EQ(host.TakeLayerId(), 2);
    EXPECT_EQ(host.TakeLayerId(), 3);
    host.GiveBackLayerId(2);
    host.GiveBackLayerId(3);
    EXPECT_EQ(host.TakeLayerId(), 3);
    EXPECT_EQ(host.TakeLayerId(), 2);
    EXPECT_EQ(host.TakeLayerId(), 4);
    EXPECT_EQ(host.locks, 8);
    EXPECT_EQ(host.lockDepth, 0);
}

// A host that implements only what the interface leaves pure.
class BareHost : public MMotionManager {
public:
    int32_t CreateTexture(const PSBValueRef&) override { return 0; }
    void ReleaseTexture(int32_t) override {}
    void DrawList() override {}
    float GetFrameDelta() override { return 1.0f; }
    float Random01() override { return 0.0f; }
};

// The base defaults do nothing visible: offsets are zero, no capture ever becomes ready, and
// GetScreenSource and CorrectGround leave their outputs as they were. ResolveSourceIcon fails
// because no file is loaded.
TEST(MotionManagerTest, BaseHostOperationsAndFieldsStartQuiet)
{
    BareHost host;
    EXPECT_TRUE(MotionDefaultControlGridBuilt());
    EXPECT_EQ(host.selectorAngleOffset, 0.0f);
    EXPECT_FALSE(host.coordinateAlignment);
    EXPECT_EQ(host.depthOffsetFactor, 0.0f);
    EXPECT_TRUE(host.DrawItems().empty());

    host.RequestScreenCapture();
    EXPECT_FALSE(host.IsScreenCaptureReady());
    MMotionSourceIcon out{5, 5, 5, 5, 5, 5, 5.0f, 5.0f};
    host.GetScreenSource(&out);
    EXPECT_EQ(out.textureSlot, 5);
    float a[3] = {1, 2, 3}, position[3] = {4, 5, 6}, c[3] = {7, 8, 9};
    int32_t ground = 11;
    host.CorrectGround(a, position, c, &ground);
    EXPECT_EQ(position[1], 5.0f);
    EXPECT_EQ(ground, 11);
    host.Lock();
    host.Unlock();
    EXPECT_FALSE(host.ResolveSourceIcon("s", "i", &out, PSBValueRef()));
}

} // namespace
