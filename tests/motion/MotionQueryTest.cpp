// Player settings and layer queries: root placement, settings pushed to nested players and live
// particles, the modified flag, layer names and indices across nested players, child layers and
// the SHAPE-layer hit test.

#include <gtest/gtest.h>

#include "tests/motion/MotionClipBuilder.h"

namespace {

// Builds a layer spec with no extra properties. Per the scene comment below, type 0 is OBJ (the
// default), 1 is SHAPE, 3 is MOTION and 4 is PARTICLE.
MotionLayerSpec Layer(const std::string& label, int type = 0, std::vector<MotionLayerSpec> children = {})
{
    return {label, type, {}, std::move(children)};
}

// "top": arm (OBJ) > leftarm (OBJ), armor (SHAPE), Arm (MOTION playing "leaf"), sparks
// (PARTICLE); "leaf": hand (OBJ), armband (SHAPE).
struct QueryScene {
    // The top player plays "top". The MOTION node then gets its own clip, and the PARTICLE node
    // gets one live particle. Nodes are numbered depth-first from the root at 0: arm 1, leftarm 2,
    // armor 3, Arm 4, sparks 5.
    QueryScene()
        : scene(MotionDocumentJson({{"c",
                                     {{"top", MotionClipJson({Layer("arm", 0, {Layer("leftarm")}), Layer("armor", 1),
                                                              Layer("Arm", 3), Layer("sparks", 4)})},
                                      {"leaf", MotionClipJson({Layer("hand"), Layer("armband", 1)})}}}})),
          player(scene.Player("c", "top"))
    {
        // Node 4 is "Arm", the MOTION layer. Its nested player exists but has no clip until the
        // next line sets up "leaf".
        nested = player->Nodes()[4].NestedPlayer();
        scene.SetUp(*nested, "c", "leaf");
        // A player with no clip loaded. The tests below count it as a single root node: flat index
        // 9 is its root and 10 is past the end.
        const MMotionPlayer blank(&scene.host, "c");
        auto& particles = player->Nodes()[5].As<MMotionParticlePayload>()->particles;
        particles.emplace_back();
        // The particle copies the blank player and gets the top player as its third argument. The
        // settings test expects values pushed on the top player to reach it through this link.
        particles.back().player.reset(std::make_unique<MMotionPlayer>(blank, nullptr, player.get()));
        // Points at the heap player that the particle entry owns, so the pointer lives as long as
        // that entry.
        particle = particles.back().player.get();
    }

    // Declared before player because player's initializer reads scene. Member order fixes the
    // order of construction.
    MotionPlayerScene scene;
    std::unique_ptr<MMotionPlayer> player;
    // Not owning: the MOTION node of player holds it.
    MMotionPlayer* nested = nullptr;
    // Not owning: the particle entry on node 5 holds it.
    MMotionPlayer* particle = nullptr;
};

TEST(MotionQueryTest, RootPositionRaisesTheModifiedFlagOnlyOnChange)
{
    MotionTestHost host;
    MMotionPlayer player(&host, "");
    MMotionLayerTransform& root = player.Nodes()[0].script;
    // Cleared first so the call to the position the root already has (the origin) can be seen to
    // leave the flag alone.
    root.changed = false;
    player.SetRootPosition(0, 0);
    EXPECT_FALSE(root.changed);
    player.SetRootPosition(3, 0);
    EXPECT_TRUE(root.changed);
    EXPECT_EQ(root.x, 3.0f);
    // Reset between steps so each change is observed on its own.
    root.changed = false;
    player.SetRootPosition(3, 4);
    EXPECT_TRUE(root.changed);
    EXPECT_EQ(root.y, 4.0f);

    root.changed = false;
    player.SetAngle(0);
    EXPECT_FALSE(root.changed);
    // A turn of -720 is stored as given, not reduced to 0. The change from 0 raises the flag.
    player.SetAngle(-720);
    EXPECT_EQ(root.angle, -720.0f);
    EXPECT_TRUE(root.changed);
    player.SetAngle(std::numeric_limits<float>::infinity());
    // A non-finite angle ends up stored as 0.
    EXPECT_EQ(root.angle, 0.0f);
}

TEST(MotionQueryTest, SettingsReachNestedPlayersAndLiveParticles)
{
    QueryScene tree;
    tree.player->SetColorFilter(kMotionColorFilterNegate, 0xAABBCCDDu);
    tree.player->SetEmissiveColor(0x01020304u);
    // Zero ambient and a negative priority must pass down unchanged, not be skipped as "unset".
    tree.player->SetAmbient(0.0f);
    tree.player->SetPriority(-2.5f);
    for (MMotionPlayer* p : {tree.player.get(), tree.nested, tree.particle}) {
        EXPECT_EQ(p->ColorFilterType(), kMotionColorFilterNegate);
        EXPECT_EQ(p->ColorFilterColor(), 0xAABBCCDDu);
        EXPECT_EQ(p->EmissiveColor(), 0x01020304u);
        EXPECT_EQ(p->Ambient(), 0.0f);
        EXPECT_EQ(p->Priority(), -2.5f);
    }
    // A nested player's own setting stays below it.
    tree.nested->SetPriority(7.0f);
    // The nested call must not climb to the top player; the top keeps -2.5.
    EXPECT_EQ(tree.player->Priority(), -2.5f);
}

TEST(MotionQueryTest, ModifiedLooksAtEveryPlayerOfTheTree)
{
    QueryScene tree;
    EXPECT_FALSE(tree.player->GetModified());
    // Node 2 of the nested player is armband. Its flag is enough for the top player's query to
    // report true.
    tree.nested->Nodes()[2].modified = true;
    EXPECT_TRUE(tree.player->GetModified());
    // The particle is a separate branch, so its own query does not see the nested player's flag.
    EXPECT_FALSE(tree.particle->GetModified());
}

TEST(MotionQueryTest, LayerNames)
{
    QueryScene tree;
    struct Case {
        const char* filter;
        bool recursive;
        std::vector<std::string> names;
    };
    // Names come out sorted by byte, so "Arm" precedes "arm". The filter is a substring test
    // ("arm" matches "leftarm"). Recursive adds the nested player's hand and armband. The unnamed
    // roots never appear.
    const Case cases[] = {
        {"", false, {"Arm", "arm", "armor", "leftarm", "sparks"}},
        // Substrings are matched with their case.
        {"Arm", false, {"Arm"}},
        {"arm", false, {"arm", "armor", "leftarm"}},
        {"arm", true, {"arm", "armband", "armor", "leftarm"}},
        {"", true, {"Arm", "arm", "armband", "armor", "hand", "leftarm", "sparks"}},
        {"zzz", true, {}},
    };
    // Seeded with "stale" to check that each call replaces the output instead of appending to it.
    std::vector<std::string> names = {"stale"};
    for (const Case& c : cases) {
        tree.player->GetLayerNames(&names, c.filter, c.recursive);
        EXPECT_EQ(names, c.names) << '"' << c.filter << '"' << (c.recursive ? " recursive" : "");
    }
    MotionTestHost host;
    // A player with no clip has no named layers in either mode, and the output left by the last
    // case is cleared.
    MMotionPlayer empty(&host, "");
    empty.GetLayerNames(&names, "", false);
    EXPECT_TRUE(names.empty());
    empty.GetLayerNames(&names, "", true);
    EXPECT_TRUE(names.empty());
}

TEST(MotionQueryTest, LayerIndicesAcrossNestedPlayers)
{
    QueryScene tree;
    int32_t index = -1;
    EXPECT_TRUE(tree.player->FindLayerIndex("armor", &index, false));
    // armor is node 3 of the top player.
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(tree.player->FindLayerIndex("hand", &index, false));
    // The top player has 6 nodes; hand is node 1 of the nested player.
    EXPECT_TRUE(tree.player->FindLayerIndex("hand", &index, true));
    // Flat index = 6 top nodes + 1 for hand in the nested player.
    EXPECT_EQ(index, 7);
    EXPECT_TRUE(tree.player->FindLayerIndex("armband", &index, true));
    EXPECT_EQ(index, 8);
    // Name lookup is case-sensitive: "ARM" matches neither "Arm" nor "arm".
    EXPECT_FALSE(tree.player->FindLayerIndex("ARM", &index, true));

    EXPECT_EQ(tree.player->FindLayerNode("leftarm"), &tree.player->Nodes()[2]);
    // FindLayerNode searches only the top player's own nodes, so the nested "hand" gives null.
    EXPECT_EQ(tree.player->FindLayerNode("hand"), nullptr);

    MMotionPlayer* owner = nullptr;
    EXPECT_EQ(tree.player->GetLayer(0, &owner), &tree.player->Nodes()[0]);
    EXPECT_EQ(owner, tree.player.get());
    // Flat index 6 is the nested player's root, and owner reports the nested player.
    EXPECT_EQ(tree.player->GetLayer(6, &owner), &tree.nested->Nodes()[0]);
    EXPECT_EQ(owner, tree.nested);
    // The owner output may be null when the caller does not need it.
    EXPECT_EQ(tree.player->GetLayer(8, nullptr), &tree.nested->Nodes()[2]);
    // After the nested player's three nodes comes the particle's root.
    EXPECT_EQ(tree.player->GetLayer(9, &owner), &tree.particle->Nodes()[0]);
    EXPECT_EQ(owner, tree.particle);
    // Reset so the check holds whether an out-of-range call clears owner or leaves it untouched.
    owner = nullptr;
    EXPECT_EQ(tree.player->GetLayer(10, &owner), nullptr);
    EXPECT_EQ(owner, nullptr);

    // Seeded with 99 to check that the list is replaced.
    std::vector<int32_t> children = {99};
    tree.player->GetChildLayerIndices(0, &children);
    // Only direct children are listed: leftarm (2) is under arm (1) and so is left out.
    EXPECT_EQ(children, (std::vector<int32_t>{1, 3, 4, 5}));
    tree.player->GetChildLayerIndices(1, &children);
    EXPECT_EQ(children, std::vector<int32_t>{2});
    tree.player->GetChildLayerIndices(2, &children);
    EXPECT_TRUE(children.empty());
}

TEST(MotionQueryTest, HitTestOverShapeLayersOfTheTree)
{
    QueryScene tree;
    // Node 3 is armor, the SHAPE layer of the top player.
    MotionShape& rect = *tree.player->Nodes()[3].As<MotionShape>();
    rect.type = kMotionShapeRect;
    const float bounds[] = {0, 0, 10, 10};
    // The cases show the square is half-open: x = 0 and y = 0 are inside, but x = 10 and y = 10
    // are not.
    std::copy(std::begin(bounds), std::end(bounds), rect.p);
    struct Case {
        float x, y;
        bool inside;
    };
    for (const Case& c :
         {Case{0, 5, true}, Case{10, 5, false}, Case{5, 0, true}, Case{5, 10, false}, Case{50, 50, false}})
        EXPECT_EQ(tree.player->Contains(c.x, c.y), c.inside) << c.x << ", " << c.y;
    // A nested player's shape counts too.
    MotionShape& circle = *tree.nested->Nodes()[2].As<MotionShape>();
    circle.type = kMotionShapeCircle;
    circle.p[0] = 50;
    circle.p[1] = 50;
    // p holds centre x, centre y and radius. The point (50, 51) lies exactly on the radius-1
    // boundary, which counts as inside.
    circle.p[2] = 1;
    EXPECT_TRUE(tree.player->Contains(50, 51));
}

} // namespace
