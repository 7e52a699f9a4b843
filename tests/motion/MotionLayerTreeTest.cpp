// The layer tree of a motion player: numbering, types and payloads, layer keys, stencil masks,
// layer ids, nested players and the fatal paths of damaged layer data.

#include <gtest/gtest.h>

#include "tests/motion/MotionClipBuilder.h"
#include "tests/psb/PSBTestSupport.h"

namespace {

// A spec with no frames and no extra keys by default; type 0 is the layer kind that ObjCount
// counts.
MotionLayerSpec Layer(const std::string& label, int type = 0, MotionJsonKeys keys = {},
                      std::vector<MotionLayerSpec> children = {})
{
    return {label, type, std::move(keys), std::move(children)};
}

// A player made without a document has a root with both frames blank, transform order 0, 3, 2, 1
// and script visibility off. The same chara is both effective and public, and the player is its
// own root.
TEST(MotionLayerTreeTest, NewPlayerHasOnlyAnInvisibleRoot)
{
    MotionTestHost host;
    MMotionPlayer player(&host, "chara");
    ASSERT_EQ(player.NodeCount(), 1u);
    const MMotionLayerNode& root = player.Nodes()[0];
    EXPECT_TRUE(root.frames[0].blank);
    EXPECT_TRUE(root.frames[1].blank);
    EXPECT_EQ(std::vector<int32_t>(root.transformOrder, root.transformOrder + 4), (std::vector<int32_t>{0, 3, 2, 1}));
    EXPECT_TRUE(root.local.changed && root.local.drawable && root.local.visible);
    EXPECT_EQ(root.local.zoomX, 1.0f);
    EXPECT_EQ(root.local.opacity, 255);
    EXPECT_TRUE(root.script.changed && root.script.drawable);
    EXPECT_FALSE(root.script.visible);
    EXPECT_EQ(player.EffectiveChara(), "chara");
    EXPECT_EQ(player.PublicChara(), "chara");
    EXPECT_EQ(player.RootPlayer(), &player);
    EXPECT_EQ(player.TypeSet(), 0u);
}

TEST(MotionLayerTreeTest, LayersAreNumberedInPreOrderWithTheirTypeLists)
{
    // P(Q(R)), S, then one layer of every other type and a type beyond the table.
    std::vector<MotionLayerSpec> layers = {
        Layer("P", 0, {}, {Layer("Q", 2, {}, {Layer("R", 0)})}),
        Layer("S", 1),
    };
    for (int type = 3; type <= 12; ++type)
        layers.push_back(Layer("t" + std::to_string(type), type));
    layers.push_back(Layer("future", 20));
    MotionPlayerScene scene(MotionSingleClipDocument(layers));
    auto player = scene.Player("c", "m");

    // 1 root + P, Q, R, S + ten layers of types 3..12 + "future" = 16 nodes.
    ASSERT_EQ(player->NodeCount(), 16u);
    const char* labels[] = {"P", "Q", "R", "S"};
    const int32_t parents[] = {0, 1, 2, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(player->Nodes()[i + 1].label, labels[i]);
        EXPECT_EQ(player->Nodes()[i + 1].parent, parents[i]) << labels[i];
    }
    EXPECT_EQ(player->ObjCount(), 2);
    // Bits 0 through 12 (0x1FFF) for the types present, plus bit 20 for "future".
    EXPECT_EQ(player->TypeSet(), 0x1FFFu | (1u << 20));
    // Nodes 5..14 hold types 3..12, node 15 the unknown type.
    for (int type : {1, 3, 4, 5, 6, 9, 10, 12}) {
        // Type 1 is "S" at node 4; from type 3 on, type t sits at node t + 2.
        const int32_t expected = type == 1 ? 4 : type + 2;
        EXPECT_EQ(player->TypeList(type), std::vector<int32_t>{expected}) << "type " << type;
    }
    // These types are present in the tree but keep no type list.
    for (int type : {0, 2, 7, 8, 11})
        EXPECT_TRUE(player->TypeList(type).empty()) << "type " << type;
    const MMotionLayerNode& future = player->Nodes()[15];
    EXPECT_EQ(future.type, 20);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(future.payload));
    // An unknown type gets neither a payload nor a draw item.
    EXPECT_EQ(future.drawItem, -1);

    // Draw items: OBJ P (1), OBJ R (3), MOTION (5), feedback (12), stencil composite (14).
    ASSERT_EQ(player->DrawItems().size(), 5u);
    std::vector<int32_t> owners;
    // Draw items are numbered in node order, so the n-th node that owns one holds index n.
    for (size_t i = 0; i < player->NodeCount(); ++i)
        if (player->Nodes()[i].drawItem >= 0) {
            EXPECT_EQ(player->Nodes()[i].drawItem, static_cast<int32_t>(owners.size()));
            owners.push_back(static_cast<int32_t>(i));
        }
    EXPECT_EQ(owners, (std::vector<int32_t>{1, 3, 5, 12, 14}));
    // One model state, for the type-6 layer at node 8.
    EXPECT_EQ(player->ModelStates().size(), 1u);

    // Payload and type content per type.
    EXPECT_NE(player->Nodes()[1].As<MMotionObjPayload>(), nullptr);
    EXPECT_EQ(player->Nodes()[4].As<MotionShape>()->type, 2u);
    EXPECT_NE(player->Nodes()[5].NestedPlayer(), nullptr);
    EXPECT_TRUE(std::holds_alternative<MMotionNestedFrame>(*player->Nodes()[5].frames[1].typeContent));
    EXPECT_TRUE(std::holds_alternative<MMotionParticleFrame>(*player->Nodes()[6].frames[0].typeContent));
    EXPECT_NE(player->Nodes()[7].As<MMotionCameraPayload>(), nullptr);
    EXPECT_NE(player->Nodes()[8].As<MMotionModelPayload>(), nullptr);
    EXPECT_NE(player->Nodes()[9].As<MMotionClipPayload>(), nullptr);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(player->Nodes()[10].payload));
    EXPECT_NE(player->Nodes()[11].As<MMotionAnchorPayload>(), nullptr);
    const MMotionFeedbackPayload* feedback = player->Nodes()[12].As<MMotionFeedbackPayload>();
    ASSERT_NE(feedback, nullptr);
    EXPECT_EQ(std::vector<float>(feedback->screenBounds, feedback->screenBounds + 4),
              (std::vector<float>{-10.5f, -20.0f, 30.0f, 40.0f}));
    EXPECT_EQ(feedback->factors[16], 1.0f);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(player->Nodes()[13].payload));
    EXPECT_NE(player->Nodes()[14].As<MMotionStencilPayload>(), nullptr);
}

TEST(MotionLayerTreeTest, EmptyLayerListLeavesOnlyTheRoot)
{
    MotionPlayerScene scene(MotionSingleClipDocument({}));
    auto player = scene.Player("c", "m");
    EXPECT_EQ(player->NodeCount(), 1u);
    EXPECT_EQ(player->TypeSet(), 0u);
    EXPECT_TRUE(player->DrawItems().empty());
}

// transformOrder keeps only its first four entries of six, and parameterize 1 picks the second
// clip parameter.
TEST(MotionLayerTreeTest, LayerKeysAsRead)
{
    MotionPlayerScene scene(MotionSingleClipDocument(
        {
            Layer("plain", 0,
                  {{"transformOrder", "[1, 2, 3, 0, 2, 9]"},
                   {"coordinate", "1"},
                   {"inheritMask", "255"},
                   {"joinTarget", "true"},
                   {"groundCorrection", "true"},
                   {"parameterize", "1"}}),
            Layer("stencil", 0, {{"stencilType", "5"}, {"objTriPriority", "7"}}),
            Layer("mesh", 0,
                  {{"meshTransform", "1"}, {"meshSyncChildMask", "3"}, {"meshDivision", "8"}, {"meshCombine", "true"}}),
            Layer(
                "grid", 0,
                {{"meshTransform", "2"}, {"meshSyncChildMask", "0"}, {"meshDivision", "4"}, {"meshCombine", "false"}}),
            Layer("emitter", 4),
        },
        {{"parameter",
          "[{\"id\": \"a\", \"discretization\": false, \"rangeBegin\": 0, \"rangeEnd\": 1, "
          "\"division\": 1}, {\"id\": \"b\", \"discretization\": true, \"rangeBegin\": 0, "
          "\"rangeEnd\": 1, \"division\": 1}]"}}));
    auto player = scene.Player("c", "m");
    const auto& nodes = player->Nodes();
    const MMotionLayerNode& plain = nodes[1];
    EXPECT_EQ(std::vector<int32_t>(plain.transformOrder, plain.transformOrder + 4), (std::vector<int32_t>{1, 2, 3, 0}));
    EXPECT_EQ(plain.coordinate, 1);
    EXPECT_EQ(plain.inheritMask, 255);
    EXPECT_TRUE(plain.joinTarget);
    EXPECT_TRUE(plain.groundCorrection);
    // groundState starts at -1 even when groundCorrection is on.
    EXPECT_EQ(plain.groundState, -1);
    EXPECT_EQ(plain.stencilType, 0);
    ASSERT_NE(plain.parameter, nullptr);
    EXPECT_EQ(plain.parameter, player->Parameters()[1].get());
    EXPECT_EQ(nodes[2].stencilType, 5);
    EXPECT_EQ(nodes[2].As<MMotionObjPayload>()->objTriPriority, 7);
    EXPECT_EQ(nodes[2].parameter, nullptr);

    const MMotionLayerNode& mesh = nodes[3];
    ASSERT_NE(mesh.mesh, nullptr);
    EXPECT_EQ(mesh.mesh->meshSyncChildMask, 3);
    EXPECT_EQ(mesh.mesh->meshDivision, 8);
    EXPECT_TRUE(mesh.meshCombine);
    ASSERT_NE(mesh.mesh->patch, nullptr);
    // The patch's column table points at the shared bernstein cache of MotionSharedCaches.
    EXPECT_EQ(mesh.mesh->patch->columnTable.Cache(), &MotionSharedCaches().bernstein);
    EXPECT_TRUE(mesh.frames[0].mesh.has_value() && mesh.frames[1].mesh.has_value());
    // Another mesh transform reads the settings but makes no patch.
    ASSERT_NE(nodes[4].mesh, nullptr);
    EXPECT_EQ(nodes[4].mesh->patch, nullptr);
    EXPECT_FALSE(nodes[4].frames[0].mesh.has_value());
    EXPECT_EQ(nodes[1].mesh, nullptr);

    // The emitter sets no particle keys here; these are the values read for its type-4 layer.
    const MMotionParticlePayload* particle = nodes[5].As<MMotionParticlePayload>();
    ASSERT_NE(particle, nullptr);
    EXPECT_EQ(particle->particleInheritOpacity, 1);
    EXPECT_EQ(particle->particleMaxNum, 8);
    EXPECT_EQ(particle->particleAccelRatio, 1.5f);
}

// At 1280 × 720 with origin 0, the screen is ±640 by ±360. Growing each side by 5% of the full
// width (64) and height (36) gives ±704 by ±396. originX 100 moves the screen left by 100 to
// -740..540, and the deletion rectangle to -804..604.
TEST(MotionLayerTreeTest, ParticleDeletionRectangleGrowsFivePercentFromTheScreen)
{
    struct Case {
        const char* name;
        const char* screenSize;
        float screen[4];
        float deletion[4];
    };
    const Case cases[] = {
        {"centred",
         "{\"width\": 1280, \"height\": 720, \"originX\": 0, \"originY\": 0}",
         {-640, -360, 640, 360},
         {-704, -396, 704, 396}},
        {"origin moved left",
         "{\"width\": 1280, \"height\": 720, \"originX\": 100, \"originY\": 0}",
         {-740, -360, 540, 360},
         {-804, -396, 604, 396}},
    };
    for (const Case& c : cases) {
        MotionPlayerScene scene(MotionSingleClipDocument(
            {Layer("p", 4, {{"particleDeleteOutsideScreen", "true"}, {"particleInheritOpacity", "0"}})}, {},
            {{"screenSize", c.screenSize}}));
        auto player = scene.Player("c", "m");
        const MMotionParticlePayload* payload = player->Nodes()[1].As<MMotionParticlePayload>();
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(payload->particleInheritOpacity, 0) << c.name;
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(payload->screenRect[i], c.screen[i]) << c.name << " screen " << i;
            EXPECT_FLOAT_EQ(payload->deleteRect[i], c.deletion[i]) << c.name << " deletion " << i;
        }
    }
}

// The list resolves as obj → 1, layout (type 2) dropped, missing dropped, nested → 2, the second
// obj → 1 again, so duplicates stay. "plainStencil" has stencil type 1, so its list gives no masks
// and "obj2" gets no mask flag.
TEST(MotionLayerTreeTest, StencilCompositeMasksNameObjAndMotionLayersOnly)
{
    MotionPlayerScene scene(MotionSingleClipDocument({
        Layer("obj", 0),
        Layer("nested", 3),
        Layer("layout", 2),
        Layer("composite", 12,
              {{"stencilType", "4"},
               {"stencilCompositeMaskLayerList", "[\"obj\", \"layout\", \"missing\", \"nested\", \"obj\"]"}}),
        Layer("plainStencil", 12, {{"stencilType", "1"}, {"stencilCompositeMaskLayerList", "[\"layout\", \"obj2\"]"}}),
        Layer("obj2", 0),
    }));
    auto player = scene.Player("c", "m");
    const auto& nodes = player->Nodes();
    EXPECT_EQ(nodes[4].As<MMotionStencilPayload>()->masks, (std::vector<int32_t>{1, 2, 1}));
    EXPECT_TRUE(nodes[5].As<MMotionStencilPayload>()->masks.empty());
    // maskFlag marks the layers that a composite's mask list resolved to.
    EXPECT_TRUE(nodes[1].maskFlag);
    EXPECT_TRUE(nodes[2].maskFlag);
    EXPECT_FALSE(nodes[3].maskFlag);
    EXPECT_FALSE(nodes[6].maskFlag);
}

// Both players share one host, so their ids run on from 1 to 6 across them.
TEST(MotionLayerTreeTest, LayerIdsAreUniquePerHostAndReusedLastInFirstOut)
{
    MotionPlayerScene scene(MotionSingleClipDocument({Layer("a"), Layer("b"), Layer("c")}));
    auto first = scene.Player("c", "m");
    auto second = scene.Player("c", "m");
    std::vector<int32_t> ids;
    for (auto* player : {first.get(), second.get()})
        for (size_t i = 1; i < player->NodeCount(); ++i)
            ids.push_back(player->Nodes()[i].id);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    // ClearLayers is expected to add 3 to host.locks, one per layer, and to leave lockDepth at 0.
    const int locksBefore = scene.host.locks;

    first->ClearLayers();
    EXPECT_EQ(first->NodeCount(), 1u);
    EXPECT_TRUE(first->LayerIndexMap().IsNull());
    EXPECT_EQ(scene.host.locks - locksBefore, 3);
    EXPECT_EQ(scene.host.lockDepth, 0);
    // Ids 1, 2, 3 went back in node order; 3 is taken first.
    first->BuildLayerTree();
    EXPECT_EQ(first->Nodes()[1].id, 3);
    EXPECT_EQ(first->Nodes()[2].id, 2);
    EXPECT_EQ(first->Nodes()[3].id, 1);
}

// Priority, colour filter, emissive colour and ambient are set before SetUp and passed to the
// nested player. The nested layer's coordinate and transformOrder become those of the nested root.
TEST(MotionLayerTreeTest, NestedPlayerStartsFromItsParentsSettings)
{
    MotionPlayerScene scene(MotionSingleClipDocument(
        {Layer("nested", 3,
               {{"coordinate", "1"}, {"transformOrder", "[3, 2, 1, 0]"}, {"motionIndependentLayerInherit", "true"}})}));
    MMotionPlayer player(&scene.host, "c");
    player.SetPriority(5.0f);
    player.SetColorFilter(kMotionColorFilterAdd, 0x11223344u);
    player.SetEmissiveColor(0x55667788u);
    player.SetAmbient(0.25f);
    scene.SetUp(player, "c", "m");
    MMotionPlayer* nested = player.Nodes()[1].NestedPlayer();
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->ParentPlayer(), &player);
    EXPECT_EQ(nested->RootPlayer(), &player);
    EXPECT_EQ(nested->NestingDepth(), 1);
    EXPECT_TRUE(nested->IsNested());
    EXPECT_TRUE(nested->IndependentLayerInherit());
    // The nested player's effective chara is empty while the outer one keeps "c".
    EXPECT_TRUE(nested->EffectiveChara().empty());
    EXPECT_EQ(nested->Priority(), 5.0f);
    EXPECT_EQ(nested->ColorFilterType(), kMotionColorFilterAdd);
    EXPECT_EQ(nested->ColorFilterColor(), 0x11223344u);
    EXPECT_EQ(nested->EmissiveColor(), 0x55667788u);
    EXPECT_EQ(nested->Ambient(), 0.25f);
    EXPECT_EQ(nested->CurrentDocument().Document(), scene.document.get());
    const MMotionLayerNode& root = nested->Nodes()[0];
    EXPECT_EQ(root.coordinate, 1);
    EXPECT_EQ(std::vector<int32_t>(root.transformOrder, root.transformOrder + 4), (std::vector<int32_t>{3, 2, 1, 0}));
    // Settings made later reach the nested player too.
    player.SetPriority(9.0f);
    EXPECT_EQ(nested->Priority(), 9.0f);
}

// The only layer (type 3) nests the same clip. The loop sets up each new nested player until no
// nested player is made.
TEST(MotionLayerTreeTest, SelfNestingClipStopsAtTheDepthBound)
{
    MotionPlayerScene scene(MotionSingleClipDocument({Layer("self", 3)}));
    auto top = scene.Player("c", "m");
    // The nested-motion pass would set each nested player up with the same clip in turn.
    MMotionPlayer* player = top.get();
    int depth = 0;
    while (MMotionPlayer* nested = player->Nodes()[1].NestedPlayer()) {
        scene.SetUp(*nested, "c", "m");
        player = nested;
        ++depth;
        // ASSERT ends the loop if nesting runs past the bound.
        ASSERT_LE(depth, MMotionPlayer::kMaxNestingDepth);
    }
    EXPECT_EQ(depth, MMotionPlayer::kMaxNestingDepth);
    EXPECT_EQ(player->NestingDepth(), MMotionPlayer::kMaxNestingDepth);
    // At the bound the layer keeps its nested payload but holds no player.
    EXPECT_NE(player->Nodes()[1].As<MMotionNestedPayload>(), nullptr);
}

// Each case writes its key with an empty value, and the expected message reports it as an
// undefined key. A case with a type needs that layer type for the key to be read. The meshDivision
// case also needs meshTransform 1 and the other mesh keys so reading gets that far.
TEST(MotionLayerTreeTest, MissingLayerKeysAreFatal)
{
    struct Case {
        const char* key;
        int type;
        MotionJsonKeys extra;
    };
    const Case cases[] = {
        {"children", 0, {}},
        {"parameterize", 0, {}},
        {"frameList", 0, {}},
        {"inheritMask", 0, {}},
        {"transformOrder", 0, {}},
        {"type", 0, {}},
        {"coordinate", 0, {}},
        {"joinTarget", 0, {}},
        {"groundCorrection", 0, {}},
        {"meshTransform", 0, {}},
        {"meshDivision", 0, {{"meshTransform", "1"}, {"meshSyncChildMask", "0"}, {"meshCombine", "false"}}},
        {"objTriPriority", 0, {}},
        {"shape", 1, {}},
        {"motionIndependentLayerInherit", 3, {}},
        {"particleTriVolume", 4, {}},
        {"particleMotionList", 4, {}},
        {"anchor", 9, {}},
        {"screenBounds", 10, {}},
        {"stencilCompositeMaskLayerList", 12, {}},
    };
    for (const Case& c : cases) {
        MotionJsonKeys keys = c.extra;
        keys[c.key] = "";
        MotionPlayerScene scene(MotionSingleClipDocument({Layer("x", c.type, keys)}));
        MMotionPlayer player(&scene.host, "c");
        EXPECT_EQ(FatalMessageOf([&] { scene.SetUp(player, "c", "m"); }),
                  std::string("psb: undefined object key '") + c.key + "' is referenced.")
            << c.key;
    }
    // A key inside "screenBounds" and the document's "screenSize" of a particle layer.
    MotionPlayerScene bounds(
        MotionSingleClipDocument({Layer("x", 10, {{"screenBounds", "{\"left\": 0, \"top\": 0, \"bottom\": 0}"}})}));
    MMotionPlayer player(&bounds.host, "c");
    EXPECT_EQ(FatalMessageOf([&] { bounds.SetUp(player, "c", "m"); }),
              "psb: undefined object key 'right' is referenced.");
    MotionPlayerScene screen(
        MotionSingleClipDocument({Layer("x", 4, {{"particleDeleteOutsideScreen", "true"}})}, {},
                                 {{"screenSize", "{\"width\": 1, \"height\": 1, \"originX\": 0}"}}));
    MMotionPlayer particlePlayer(&screen.host, "c");
    EXPECT_EQ(FatalMessageOf([&] { screen.SetUp(particlePlayer, "c", "m"); }),
              "psb: undefined object key 'originY' is referenced.");
}

// parameterize must lie in 0..count - 1, also at clip level, and transformOrder needs at least
// four entries, so [0, 1, 2] fails at index 3.
TEST(MotionLayerTreeTest, IndicesFromTheDocumentAreRangeChecked)
{
    struct Case {
        const char* name;
        MotionJsonKeys layerKeys;
        MotionJsonKeys clipKeys;
        const char* message;
    };
    const char* oneParameter =
        "[{\"id\": \"a\", \"discretization\": false, \"rangeBegin\": 0, \"rangeEnd\": 1, \"division\": 1}]";
    const Case cases[] = {
        {"layer parameterize past the list",
         {{"parameterize", "1"}},
         {{"parameter", oneParameter}},
         "psb: index 1 of 'parameterize' is out of range."},
        {"negative layer parameterize",
         {{"parameterize", "-1"}},
         {{"parameter", oneParameter}},
         "psb: index -1 of 'parameterize' is out of range."},
        {"clip parameterize without parameters",
         {},
         {{"parameterize", "0"}},
         "psb: index 0 of 'parameterize' is out of range."},
        {"layer index map past the nodes",
         {},
         {{"layerIndexMap", "{\"x\": 1}"}},
         "psb: index 1 of 'layerIndexMap' is out of range."},
        {"short transform order",
         {{"transformOrder", "[0, 1, 2]"}},
         {},
         "psb: index 3 of 'transformOrder' is out of range."},
    };
    for (const Case& c : cases) {
        MotionPlayerScene scene(MotionSingleClipDocument({Layer("x", 0, c.layerKeys)}, c.clipKeys));
        MMotionPlayer player(&scene.host, "c");
        EXPECT_EQ(FatalMessageOf([&] { scene.SetUp(player, "c", "m"); }), c.message) << c.name;
    }
    // A document read from a file is named, as in the other fatal lines of a document.
    MotionPlayerScene named(MotionSingleClipDocument({Layer("x", 0, {{"transformOrder", "[0, 1, 2]"}})}));
    // The name holds a line end, which the message writes as \n after the document's name.
    named.document->SetName("motion/a\nb.psb");
    MMotionPlayer namedPlayer(&named.host, "c");
    EXPECT_EQ(FatalMessageOf([&] { named.SetUp(namedPlayer, "c", "m"); }),
              "psb: index 3 of 'transformOrder' is out of range. (in the document [motion/a\\nb.psb])");
    // Unknown transform steps are kept as read (the evaluation skips them); nothing indexes a
    // table with them here.
    MotionPlayerScene scene(MotionSingleClipDocument({Layer("x", 0, {{"transformOrder", "[7, -1, 2, 1]"}})}));
    auto player = scene.Player("c", "m");
    EXPECT_EQ(player->Nodes()[1].transformOrder[0], 7);
}

} // namespace
