// The motion player core: random numbers, copies with nested players and particles, the
// player tree and its caches, events, the liveness record and documents released while a
// player uses them.

#include <gtest/gtest.h>

#include <array>

#include "src/core/motion/MMotionEventListener.h"
#include "src/core/motion/MMotionPlayerRef.h"
#include "tests/motion/MotionClipBuilder.h"
#include "tests/psb/PSBTestSupport.h"

namespace {

// Checks MMotionPlayer's own machinery rather than playback. This covers the random seed taken
// from the host, what a copy owns and what it shares, how child players are collected, and event
// delivery to listeners. It also covers the liveness record, MMotionPlayerRef, and a document kept
// alive after its host releases it. TreeScene builds one player over TreeDocument with a nested
// player and two particle players, and reads first key frames so that easing curves are
// referenced. RecordingListener writes name-tagged lines into a shared log and can run a hook that
// changes listeners or destroys the player while events are being delivered.
MotionLayerSpec Layer(const std::string& label, int type = 0, MotionJsonKeys keys = {},
                      std::vector<MotionLayerSpec> children = {})
{
    return {label, type, std::move(keys), std::move(children)};
}

// Two parameters. The clip's "parameterize" 0 and the body layer's 1 pick these by index, which
// the copy test checks as Parameters()[0] and [1].
const char* kParameters =
    "[{\"id\": \"open\", \"discretization\": false, \"rangeBegin\": 0, \"rangeEnd\": 10, "
    "\"division\": 100}, {\"id\": \"turn\", \"discretization\": false, \"rangeBegin\": 0, "
    "\"rangeEnd\": 1, \"division\": 1}]";

// A clip with a parameter-bound OBJ layer carrying an eased tween frame, a MOTION layer whose
// nested player plays "inner", a PARTICLE layer and a stencil composite masked by the OBJ layer.
std::string TreeDocument()
{
    // The outer and inner OBJ layers share this frame. Once read, it gives each of them a
    // coordEasing curve, and those are the uses the copy test counts.
    const std::string frame = MotionFrameJson(0, 3, 0x800, "\"src\": \"src\", \"icon\": \"a\", \"ccc\": 1");
    // After the root, the nodes follow this list: 1 body, 2 arm (nested player), 3 sparks
    // (particles), 4 mask. The tests index Nodes() by these numbers.
    const std::string outer = MotionClipJson(
        {
            Layer("body", 0, {{"parameterize", "1"}, {"frameList", MotionJsonList({frame})}}),
            Layer("arm", 3),
            Layer("sparks", 4),
            Layer("mask", 12, {{"stencilType", "4"}, {"stencilCompositeMaskLayerList", "[\"body\"]"}}),
        },
        {{"parameter", kParameters}, {"parameterize", "0"}});
    // The inner clip has a single OBJ layer, so a nested player holds two nodes and no child
    // players.
    const std::string inner =
        MotionClipJson({Layer("hand", 0, {{"frameList", MotionJsonList({frame})}})}, {{"parameter", kParameters}});
    return MotionDocumentJson({{"c", {{"m", outer}, {"inner", inner}}}});
}

// Reads the first key frame of every OBJ layer of the player (taking its curve references).
void ReadFirstFrames(MMotionPlayer& player)
{
    // Starts at 1 to skip the root node at index 0.
    for (size_t i = 1; i < player.NodeCount(); ++i) {
        MMotionLayerNode& node = player.Nodes()[i];
        if (node.type == kMotionLayerObj && node.frameList.Count() > 0) {
            // ReadFrame and then ReadFrameContent on the first frame; reading is what takes the
            // frame's curve reference.
            player.ReadFrame(node.frames[0], 0, node.frameList);
            player.ReadFrameContent(node, node.frames[0], node.frameList);
        }
    }
}

// The scene of TreeDocument with the nested player set up and two live particles.
struct TreeScene {
    // scene is declared before player, so it is built first and player can be made from it in this
    // initializer list.
    TreeScene() : scene(TreeDocument()), player(scene.Player("c", "m"))
    {
        // Node 2 is the arm layer, and its nested player is given the "inner" clip explicitly.
        nested = player->Nodes()[2].NestedPlayer();
        scene.SetUp(*nested, "c", "inner");
        // Node 3 is the sparks layer; it gets two particles whose players use the same host and
        // chara "c".
        auto& particles = player->Nodes()[3].As<MMotionParticlePayload>()->particles;
        for (int i = 0; i < 2; ++i) {
            particles.emplace_back();
            particles.back().player.reset(std::make_unique<MMotionPlayer>(&scene.host, "c"));
        }
        // Reading both trees gives the outer body layer and the inner hand layer one curve use
        // each.
        ReadFirstFrames(*player);
        ReadFirstFrames(*nested);
    }
    MMotionPlayer* Particle(MMotionPlayer& owner, int i)
    {
        return owner.Nodes()[3].As<MMotionParticlePayload>()->particles[i].player.get();
    }

    MotionPlayerScene scene;
    std::unique_ptr<MMotionPlayer> player;
    MMotionPlayer* nested = nullptr;
};

// Every delivered event writes to the log, so a listener built with a null log must never receive
// an event.
class RecordingListener : public MMotionEventListener {
public:
    explicit RecordingListener(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
    void OnAction(MMotionPlayer* player, const char* label, const char* action) override
    {
        m_log->push_back(m_name + ":" + label + "/" + action);
        if (onEvent)
            onEvent(player);
    }
    void OnSync(MMotionPlayer* player) override
    {
        m_log->push_back(m_name + ":sync");
        if (onEvent)
            onEvent(player);
    }
    // Runs after the line is logged and gets the delivering player, so a test can change listeners
    // or destroy the player mid-delivery.
    std::function<void(MMotionPlayer*)> onEvent;

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

TEST(MotionPlayerTest, RandomNumbersStartFromTheHostsDraw)
{
    MotionTestHost zeroHost;
    MMotionPlayer player(&zeroHost, "");
    // Host value 0: w = 0 while x, y, z keep their fixed non-zero values.
    EXPECT_EQ(player.RandomGenerator().GetState(), (MXorShift128::State{123456789u, 362436069u, 521288629u, 0u}));
    // The first three values drawn from that zero-host state.
    const float expected[] = {0.830762863f, 0.187677979f, 0.698064804f};
    for (float value : expected)
        EXPECT_NEAR(player.Random01(), value, 1e-9f);

    MotionTestHost otherHost;
    // The host's first drawn value seeds w, so a non-zero draw starts a different sequence.
    otherHost.randomValues = {0.5f};
    MMotionPlayer other(&otherHost, "");
    EXPECT_EQ(other.RandomGenerator().GetState().w, 0x80000000u);
    // fresh has the same zero seed as player but has drawn nothing yet, so it is compared from the
    // start of the sequence.
    MMotionPlayer fresh(&zeroHost, "");
    std::vector<float> a, b;
    for (int i = 0; i < 4; ++i) {
        a.push_back(fresh.Random01());
        b.push_back(other.Random01());
    }
    EXPECT_NE(a, b);
}

TEST(MotionPlayerTest, CopyOwnsItsTreeWithFreshIdsAndSharedCurves)
{
    TreeScene tree;
    MMotionPlayer& source = *tree.player;
    const MMotionEasingCurve* curve = source.Nodes()[1].frames[0].coordEasing.curve;
    ASSERT_NE(curve, nullptr);
    const int32_t usesBefore = curve->useCount;
    RecordingListener listener("l", nullptr);
    source.AddListener(&listener);
    // The copy takes the queued event but not the listener.
    source.QueueAction("body", "queued");

    // With both extra arguments null, the copy is a root player of its own on the source's host.
    auto copy = std::make_unique<MMotionPlayer>(source, nullptr, nullptr);
    EXPECT_EQ(copy->Host(), &tree.scene.host);
    EXPECT_EQ(copy->RootPlayer(), copy.get());
    EXPECT_EQ(copy->ParentPlayer(), nullptr);
    EXPECT_TRUE(copy->Listeners().empty());
    EXPECT_EQ(copy->QueuedEvents().size(), 1u);
    ASSERT_EQ(copy->NodeCount(), source.NodeCount());

    // Fresh layer ids for every layer of the copy's tree.
    std::set<int32_t> ids;
    // Ids must be unique across the source, its nested player, the copy and the copy's nested
    // player.
    for (MMotionPlayer* player : {&source, tree.nested, copy.get(), copy->Nodes()[2].NestedPlayer()})
        for (size_t i = 1; i < player->NodeCount(); ++i)
            EXPECT_TRUE(ids.insert(player->Nodes()[i].id).second) << "id " << player->Nodes()[i].id;

    // Parameter bindings point into the copy's own parameters.
    ASSERT_EQ(copy->Parameters().size(), 2u);
    EXPECT_EQ(copy->ClipParameter(), copy->Parameters()[0].get());
    EXPECT_EQ(copy->Nodes()[1].parameter, copy->Parameters()[1].get());
    EXPECT_NE(copy->Nodes()[1].parameter, source.Nodes()[1].parameter);
    // Its index holds its own parameters and those of its nested player.
    EXPECT_EQ(copy->ParametersById().count("open"), 2u);

    // Every copied curve reference adds a use (the copy's OBJ layer and nested OBJ layer).
    EXPECT_EQ(copy->Nodes()[1].frames[0].coordEasing.curve, curve);
    // The +2 comes from the copy's body layer and its nested copy's hand layer, each adding one
    // use on top of the source's.
    EXPECT_EQ(curve->useCount, usesBefore + 2);

    // Nested players and particles are the copy's own, with the copy as parent.
    MMotionPlayer* nestedCopy = copy->Nodes()[2].NestedPlayer();
    ASSERT_NE(nestedCopy, nullptr);
    EXPECT_NE(nestedCopy, tree.nested);
    EXPECT_EQ(nestedCopy->ParentPlayer(), copy.get());
    EXPECT_EQ(nestedCopy->RootPlayer(), copy.get());
    EXPECT_EQ(nestedCopy->NodeCount(), 2u);
    for (int i = 0; i < 2; ++i) {
        MMotionPlayer* particle = tree.Particle(*copy, i);
        ASSERT_NE(particle, nullptr);
        EXPECT_NE(particle, tree.Particle(source, i));
        EXPECT_EQ(particle->ParentPlayer(), copy.get());
    }
    // Stencil masks name the copy's own nodes.
    EXPECT_EQ(copy->Nodes()[4].As<MMotionStencilPayload>()->masks, std::vector<int32_t>{1});
    // Stencil mask 1 is the copy's own body node, and that node carries the mask flag.
    EXPECT_TRUE(copy->Nodes()[1].maskFlag);
    EXPECT_EQ(copy->DrawItems().size(), source.DrawItems().size());

    // The copy continues the source's random sequence.
    EXPECT_EQ(copy->Random01(), source.Random01());
    EXPECT_EQ(copy->Random01(), source.Random01());

    // Deleting the source leaves the copy whole: its curves and its nested tree still work.
    tree.player.reset();
    EXPECT_EQ(curve->useCount, usesBefore + 2 - 2);
    ReadFirstFrames(*copy);
    ReadFirstFrames(*nestedCopy);
    // Reading the copy's frames again still shows two uses, one for each OBJ layer in the copy's
    // tree.
    EXPECT_EQ(copy->Nodes()[1].frames[0].coordEasing.curve->useCount, 2);
    copy.reset();
}

TEST(MotionPlayerTest, CollectingPlayersListsChildrenBeforeTheirDescendants)
{
    TreeScene tree;
    std::vector<MMotionPlayer*> children;
    // Children come in node order: node 2's nested player first, then node 3's particles.
    tree.player->CollectChildPlayers(&children);
    const std::vector<MMotionPlayer*> expected = {tree.nested, tree.Particle(*tree.player, 0),
                                                  tree.Particle(*tree.player, 1)};
    EXPECT_EQ(children, expected);

    // The nested player's own layer tree holds an OBJ layer only: nothing below it.
    std::vector<MMotionPlayer*> all;
    // CollectAllPlayers gives the same list here, because no child has players of its own.
    tree.player->CollectAllPlayers(&all);
    EXPECT_EQ(all, expected);
    std::vector<MMotionPlayer*> none;
    tree.nested->CollectAllPlayers(&none);
    EXPECT_TRUE(none.empty());
    // AllPlayers puts the player itself at the front, which makes four.
    ASSERT_EQ(tree.player->AllPlayers().size(), 4u);
    EXPECT_EQ(tree.player->AllPlayers()[0], tree.player.get());
}

TEST(MotionPlayerTest, EventsReachEveryListenerInOrderAndLaterOnesWaitForTheNextFlush)
{
    MotionTestHost host;
    MMotionPlayer player(&host, "");
    std::vector<std::string> log;
    RecordingListener first("1", &log), second("2", &log);
    player.AddListener(&first);
    player.AddListener(&second);
    // Adding first a second time does not make it hear events twice, as the expected log shows.
    player.AddListener(&first);
    player.QueueAction("", "A");
    player.QueueSync();
    player.QueueAction("lay", "L0");
    // The hook queues one event during the first delivery, and that event waits for the next
    // dispatch.
    bool queuedOnce = false;
    first.onEvent = [&](MMotionPlayer* p) {
        if (!queuedOnce) {
            queuedOnce = true;
            p->QueueAction("", "late");
        }
    };
    player.FlushEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"1:/A", "2:/A", "1:sync", "2:sync", "1:lay/L0", "2:lay/L0"}));
    EXPECT_EQ(player.QueuedEvents().size(), 1u);
    log.clear();
    player.DispatchEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"1:/late", "2:/late"}));
    log.clear();
    // With the queue now empty, a flush logs nothing.
    player.FlushEvents();
    EXPECT_TRUE(log.empty());
}

TEST(MotionPlayerTest, ListenersChangedOrPlayerDestroyedDuringDelivery)
{
    MotionTestHost host;
    std::vector<std::string> log;
    RecordingListener first("1", &log), second("2", &log), third("3", &log);
    {
        MMotionPlayer player(&host, "");
        player.AddListener(&first);
        player.AddListener(&second);
        player.AddListener(&third);
        // The first listener removes the second and adds a new one: the second hears nothing
        // more, the new one only from the next event on.
        RecordingListener added("4", &log);
        first.onEvent = [&](MMotionPlayer* p) {
            p->RemoveListener(&second);
            p->AddListener(&added);
        };
        player.QueueAction("", "x");
        player.QueueAction("", "y");
        player.FlushEvents();
        EXPECT_EQ(log, (std::vector<std::string>{"1:/x", "3:/x", "1:/y", "3:/y", "4:/y"}));
        player.RemoveListener(&added);
    }
    // A listener that destroys the player ends the delivery.
    log.clear();
    auto owned = std::make_unique<MMotionPlayer>(&host, "");
    const auto liveness = owned->Liveness();
    // The first listener's hook destroys the player, so the third listener and the second sync are
    // never reached.
    first.onEvent = [&](MMotionPlayer*) { owned.reset(); };
    owned->AddListener(&first);
    owned->AddListener(&third);
    owned->QueueSync();
    owned->QueueSync();
    owned->FlushEvents();
    EXPECT_EQ(log, std::vector<std::string>{"1:sync"});
    // The liveness record outlives the player and reports it gone.
    EXPECT_FALSE(liveness->alive.load());
}

TEST(MotionPlayerTest, LivenessOutlivesThePlayerAndCountsClipSetUps)
{
    MotionPlayerScene scene(MotionSingleClipDocument({Layer("a")}));
    auto player = std::make_unique<MMotionPlayer>(&scene.host, "c");
    const std::shared_ptr<const MMotionPlayerLiveness> liveness = player->Liveness();
    EXPECT_TRUE(liveness->alive.load());
    EXPECT_EQ(liveness->generation.load(), 0u);
    scene.SetUp(*player, "c", "m");
    // Each set-up adds one to generation, even when it is the same clip.
    scene.SetUp(*player, "c", "m");
    EXPECT_EQ(liveness->generation.load(), 2u);
    // A copy gets its own liveness record, which stays alive after the source is destroyed.
    MMotionPlayer copy(*player, nullptr, nullptr);
    EXPECT_NE(copy.Liveness(), player->Liveness());
    player.reset();
    EXPECT_FALSE(liveness->alive.load());
    EXPECT_TRUE(copy.Liveness()->alive.load());
}

TEST(MotionPlayerTest, PlayerReferencesLetGoOfAGonePlayerOrClip)
{
    MotionPlayerScene scene(MotionSingleClipDocument({Layer("a")}));
    auto player = std::make_unique<MMotionPlayer>(&scene.host, "c");
    scene.SetUp(*player, "c", "m");
    const MMotionPlayerRef whole(player.get());
    // A Clip-scoped reference is tied to the current set-up, while a plain reference is tied only
    // to the player.
    const MMotionPlayerRef clip(player.get(), MMotionPlayerRef::Scope::Clip);
    EXPECT_EQ(MMotionPlayerRef().Get(), nullptr);
    EXPECT_EQ(whole.Get(), player.get());
    EXPECT_EQ(clip.Get(), player.get());
    scene.SetUp(*player, "c", "m");
    EXPECT_EQ(whole.Get(), player.get()) << "the player itself stays across clips";
    EXPECT_EQ(clip.Get(), nullptr) << "the layers of the first set-up are gone";
    player.reset();
    EXPECT_EQ(whole.Get(), nullptr);
}

TEST(MotionPlayerTest, NewPlayersTakeTheDefaultTransformOrderForTheirRoot)
{
    MotionPlayerScene scene(MotionSingleClipDocument({Layer("a")}));
    EXPECT_EQ(MotionDefaultTransformOrder(), (std::array<int32_t, 4>{0, 3, 2, 1}));
    // The default is changed only around the construction and restored at once, so it does not
    // carry into later tests.
    SetMotionDefaultTransformOrder({2, 1, 0, 3});
    MMotionPlayer player(&scene.host, "c");
    SetMotionDefaultTransformOrder({0, 3, 2, 1});
    EXPECT_EQ(std::vector<int32_t>(player.Nodes()[0].transformOrder, player.Nodes()[0].transformOrder + 4),
              (std::vector<int32_t>{2, 1, 0, 3}));
    MMotionPlayer copy(player, nullptr, nullptr);
    EXPECT_EQ(copy.Nodes()[0].transformOrder[0], 2) << "a copy keeps its source's order";
}

TEST(MotionPlayerTest, ReleasedDocumentStaysWhileAPlayerUsesItsClip)
{
    MotionPlayerScene scene(TreeDocument());
    auto player = scene.Player("c", "m");
    MMotionPlayer* nested = player->Nodes()[2].NestedPlayer();
    scene.SetUp(*nested, "c", "inner");
    // Drops the scene's own reference and releases the host's file, so only the players still hold
    // the document.
    const std::weak_ptr<PSBObject> watch = scene.document;
    scene.document.reset();
    scene.host.ReleaseMotionFile(scene.fileId);
    EXPECT_TRUE(scene.host.Files().empty());
    // Releasing the file makes the host record slot 0 as released.
    EXPECT_EQ(scene.host.releasedSlots, std::vector<int32_t>{0});
    ASSERT_FALSE(watch.expired());

    // The player (and a copy, which reads "parameterize" again) still read the document.
    ReadFirstFrames(*player);
    ReadFirstFrames(*nested);
    // The copy holds the document as well, so the document lasts until the copy is destroyed.
    auto copy = std::make_unique<MMotionPlayer>(*player, nullptr, nullptr);
    player.reset();
    EXPECT_FALSE(watch.expired());
    copy.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(MotionPlayerTest, MissingClipAndParameterKeysAreFatal)
{
    const char* clipKeys[] = {"priority",  "tag",          "loopTime",      "lastTime", "bounds",
                              "parameter", "parameterize", "layerIndexMap", "layer",    "variable"};
    for (const char* key : clipKeys) {
        // An empty value leaves the key out, as the fatal report naming that key shows.
        MotionPlayerScene scene(MotionSingleClipDocument({}, {{key, ""}}));
        MMotionPlayer player(&scene.host, "c");
        EXPECT_EQ(FatalMessageOf([&] { scene.SetUp(player, "c", "m"); }),
                  std::string("psb: undefined object key '") + key + "' is referenced.");
    }
    // Bounds missing only "bottom" fail on "bottom".
    MotionPlayerScene bounds(MotionSingleClipDocument({}, {{"bounds", "{\"left\": 0, \"top\": 0, \"right\": 0}"}}));
    MMotionPlayer player(&bounds.host, "c");
    EXPECT_EQ(FatalMessageOf([&] { bounds.SetUp(player, "c", "m"); }),
              "psb: undefined object key 'bottom' is referenced.");
    for (const char* key : {"id", "discretization", "rangeBegin", "rangeEnd", "division"}) {
        MotionJsonKeys entry = {
            {"id", "\"v\""}, {"discretization", "false"}, {"rangeBegin", "0"}, {"rangeEnd", "1"}, {"division", "1"}};
        // Blanks one key, and the loop below skips blank keys when writing the JSON.
        entry[key] = "";
        std::string json;
        for (const auto& [k, v] : entry)
            if (!v.empty())
                json += (json.empty() ? "\"" : ", \"") + k + "\": " + v;
        MotionPlayerScene scene(MotionSingleClipDocument({}, {{"parameter", "[{" + json + "}]"}}));
        MMotionPlayer p(&scene.host, "c");
        EXPECT_EQ(FatalMessageOf([&] { scene.SetUp(p, "c", "m"); }),
                  std::string("psb: undefined object key '") + key + "' is referenced.");
    }
}

} // namespace
