// Parameters and variables: the value mapping, plain and scoped names reaching nested players,
// inherited start values, keys and ranges.

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

#include "tests/motion/MotionClipBuilder.h"

namespace {

// A layer spec with no fields, of type 0 unless given.
MotionLayerSpec Layer(const std::string& label, int type = 0, std::vector<MotionLayerSpec> children = {})
{
    return {label, type, {}, std::move(children)};
}

// rangeBegin and rangeEnd are written in the order given, so a begin above the end makes a
// reversed range such as "wide" below.
std::string Parameter(const std::string& id, float begin, float end, float division, bool discrete = false)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "{\"id\": \"%s\", \"discretization\": %s, \"rangeBegin\": %g, \"rangeEnd\": %g, \"division\": %g}",
                  id.c_str(), discrete ? "true" : "false", static_cast<double>(begin), static_cast<double>(end),
                  static_cast<double>(division));
    return text;
}

// Variables: the top clip "top" has the layers arm (LAYOUT) > hand (MOTION), arm (PARTICLE's
// sibling) and other (MOTION), and a parameter "open"; nested players play "leaf", which has
// a parameter "open" over 0..10 in 100 steps and "wide" over -5..20.
std::string VariablesDocument()
{
    // The node numbers used below follow this list depth first: top is node 0, arm 1, hand 2,
    // sparks 3, other 4, hand2 5.
    const std::string top =
        MotionClipJson({Layer("arm", 2, {Layer("hand", 3), Layer("sparks", 4)}), Layer("other", 3), Layer("hand2", 3)},
                       {{"parameter", MotionJsonList({Parameter("open", 0, 10, 100)})}});
    const std::string leaf = MotionClipJson(
        {}, {{"parameter", MotionJsonList({Parameter("open", 0, 10, 100), Parameter("wide", 20, -5, 10)})}});
    return MotionDocumentJson({{"c", {{"top", top}, {"leaf", leaf}}}});
}

struct VariableScene {
    VariableScene() : scene(VariablesDocument()), player(scene.Player("c", "top")) {}
    MMotionPlayer* Nested(int node) { return player->Nodes()[node].NestedPlayer(); }
    // The layers of type 3, nodes 2, 4 and 5, get nested players playing "leaf", and the particle
    // layer, node 3, gets one particle whose player also plays "leaf"; a test that sets variables
    // before this call sees what the new parameters start from.
    void SetUpNested()
    {
        for (int node : {2, 4, 5})
            scene.SetUp(*Nested(node), "c", "leaf");
        auto& particles = player->Nodes()[3].As<MMotionParticlePayload>()->particles;
        particles.emplace_back();
        // A particle's player hangs below the particle layer's player, as the particle pass
        // makes it.
        const MMotionPlayer blank(&scene.host, "c");
        // The particle's player is made from a blank player of the same host with the top player
        // as its parent, and the tests below show the top's values reaching it.
        particles.back().player.reset(std::make_unique<MMotionPlayer>(blank, nullptr, player.get()));
        scene.SetUp(*particles.back().player, "c", "leaf");
    }
    // Parameter 0 is "open" in both clips, and the value read is the mapped one: 2.5 over 0..10 in
    // 100 divisions reads 25.
    float Open(MMotionPlayer* p) { return p->Parameters()[0]->value; }
    MMotionPlayer* Particle() { return player->Nodes()[3].As<MMotionParticlePayload>()->particles[0].player.get(); }

    MotionPlayerScene scene;
    std::unique_ptr<MMotionPlayer> player;
};

TEST(MotionVariableTest, ValueMapping)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        MMotionParameter parameter;
        float v;
        float expected;
    };
    // The rows fit (v - begin) / (end - begin) × division kept within 0..division: 2.5 gives 25,
    // -3 gives 0, 12 gives 100, and with begin 10 and end 0 the value 10 gives 0 and 0 gives 100.
    // Discretized, 2.9 gives 20 where the plain mapping gives 29; an empty range, a division of 0
    // or less, a non-finite value and a range whose length overflows a float each give 0.
    const Case cases[] = {
        {"inside", {"p", false, 0, 10, 100}, 2.5f, 25.0f},
        {"below", {"p", false, 0, 10, 100}, -3.0f, 0.0f},
        {"above", {"p", false, 0, 10, 100}, 12.0f, 100.0f},
        {"discrete", {"p", true, 0, 10, 100}, 2.9f, 20.0f},
        {"reversed begin", {"p", false, 10, 0, 100}, 10.0f, 0.0f},
        {"reversed end", {"p", false, 10, 0, 100}, 0.0f, 100.0f},
        {"empty range", {"p", false, 5, 5, 100}, 5.0f, 0.0f},
        {"division 0", {"p", false, 0, 10, 0}, 5.0f, 0.0f},
        {"negative division", {"p", false, 0, 10, -4}, 5.0f, 0.0f},
        {"NaN", {"p", false, 0, 10, 100}, nan, 0.0f},
        {"infinity", {"p", false, 0, 10, 100}, inf, 0.0f},
        {"overflowing range", {"p", false, -3e38f, 3e38f, 100}, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MMotionPlayer::MapParameterValue(c.parameter, c.v), c.expected) << c.name;
}

TEST(MotionVariableTest, ScopedNamesSplitAtTheLastSeparator)
{
    struct Case {
        const char* name;
        bool scoped;
        const char* scope;
        const char* variable;
    };
    // The split is at the last "/" or "::": "a::b::c" keeps "a::b" as its scope, and "::x" has an
    // empty scope yet counts as scoped; for a name with neither separator the outputs are not
    // checked.
    const Case cases[] = {
        {"open", false, "", ""},           {"arm/hand::open", true, "arm/hand", "open"},
        {"arm/open", true, "arm", "open"}, {"a/b/c", true, "a/b", "c"},
        {"a::b::c", true, "a::b", "c"},    {"::x", true, "", "x"},
    };
    for (const Case& c : cases) {
        std::string variable, scope;
        EXPECT_EQ(MMotionPlayer::SplitScopedName(c.name, &variable, &scope), c.scoped) << c.name;
        if (c.scoped) {
            EXPECT_EQ(scope, c.scope) << c.name;
            EXPECT_EQ(variable, c.variable) << c.name;
        }
    }
}

TEST(MotionVariableTest, PlainNamesReachEveryParameterOfTheTree)
{
    VariableScene tree;
    tree.SetUpNested();
    // The flags 3 go with the value to the top's parameter and those of nodes 2, 4 and 5, and
    // GetVariable returns the unmapped 2.5 while each parameter holds the mapped 25.
    tree.player->SetVariable("open", 3, 2.5f);
    EXPECT_EQ(tree.player->GetVariable("open"), 2.5f);
    EXPECT_EQ(tree.Open(tree.player.get()), 25.0f);
    EXPECT_EQ(tree.player->Parameters()[0]->flags, 3);
    for (int node : {2, 4, 5}) {
        EXPECT_EQ(tree.Open(tree.Nested(node)), 25.0f) << node;
        EXPECT_EQ(tree.Nested(node)->Parameters()[0]->flags, 3) << node;
        // Nested players keep no variable value of their own.
        EXPECT_EQ(tree.Nested(node)->GetVariable("open"), 0.0f);
    }
    // Non-finite values are stored as 0.
    tree.player->SetVariable("open", 0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(tree.player->GetVariable("open"), 0.0f);
    // The stored 0 reaches the nested players too.
    EXPECT_EQ(tree.Open(tree.Nested(2)), 0.0f);
}

TEST(MotionVariableTest, ScopedNamesReachTheLayersBelowTheirPath)
{
    struct Case {
        const char* name;
        bool hand, sparks, other, hand2;
    };
    // A path selects layers by exact label: "arm/open" reaches hand and the particle below sparks,
    // "hand/open" finds hand under arm without arm being named, "hand" never matches "hand2", and
    // spaces around the parts are dropped.
    const Case cases[] = {
        {"arm/hand::open", true, false, false, false}, {"arm/open", true, true, false, false},
        {"hand/open", true, false, false, false},      {" arm / hand ::open", true, false, false, false},
        {"other::open", false, false, true, false},    {"missing/open", false, false, false, false},
    };
    for (const Case& c : cases) {
        VariableScene tree;
        tree.SetUpNested();
        tree.player->SetVariable(c.name, 0, 5.0f);
        // 5 maps to 50 in "leaf", so a parameter reads 50 only where the name reached it.
        EXPECT_EQ(tree.Open(tree.Nested(2)) == 50.0f, c.hand) << c.name;
        EXPECT_EQ(tree.Open(tree.Particle()) == 50.0f, c.sparks) << c.name;
        EXPECT_EQ(tree.Open(tree.Nested(4)) == 50.0f, c.other) << c.name;
        EXPECT_EQ(tree.Open(tree.Nested(5)) == 50.0f, c.hand2) << c.name;
        // The top player's own parameter and plain value stay.
        EXPECT_EQ(tree.Open(tree.player.get()), 0.0f) << c.name;
        EXPECT_EQ(tree.player->GetVariable("open"), 0.0f) << c.name;
        // The value is kept under the full scoped name as written.
        EXPECT_EQ(tree.player->GetVariable(c.name), 5.0f) << c.name;
    }
    VariableScene tree;
    EXPECT_EQ(tree.player->GetVariable("arm/hand::open"), 0.0f);
    tree.player->SetVariable("arm/hand::open", 0, 1.0f);
    EXPECT_EQ(tree.player->GetVariable("arm/hand::open"), 1.0f);
    EXPECT_EQ(tree.player->GetVariable("arm/open"), 0.0f);
    // The entry keeps the path split at its separators and the node it resolved to, node 2 (hand).
    const MMotionScopedVariable& entry = tree.player->ScopedVariables().at("arm/hand::open");
    EXPECT_EQ(entry.path, (std::vector<std::string>{"arm", "hand"}));
    EXPECT_EQ(entry.nodes, std::vector<int32_t>{2});
    // A new clip empties the node lists until they are resolved again.
    tree.player->BuildLayerTree();
    EXPECT_TRUE(tree.player->ScopedVariables().at("arm/hand::open").nodes.empty());
    EXPECT_EQ(tree.player->ScopedVariables().at("arm/hand::open").resolvePending, 1.0f);
}

TEST(MotionVariableTest, NewParametersStartFromTheNearestAncestorsValue)
{
    VariableScene tree;
    // Set before the nested players exist, these values are held by the top player and read when
    // the new parameters are made.
    tree.player->SetVariable("open", 0, 2.0f);
    tree.player->SetVariable("arm/hand::open", 0, 7.0f);
    tree.SetUpNested();
    // hand takes the scoped value that selects it, the others the plain value above them.
    EXPECT_EQ(tree.Open(tree.Nested(2)), 70.0f);
    EXPECT_EQ(tree.Open(tree.Nested(4)), 20.0f);
    EXPECT_EQ(tree.Open(tree.Particle()), 20.0f);
    // The nearest ancestor holding the plain name wins.
    tree.Nested(4)->SetVariable("open", 0, 9.0f);
    // With "open" set on node 4's own player, setting that player up again starts its parameter at
    // 9, read as 90, instead of the top's 2.
    tree.scene.SetUp(*tree.Nested(4), "c", "leaf");
    EXPECT_EQ(tree.Open(tree.Nested(4)), 90.0f);
}

TEST(MotionVariableTest, KeysAndRanges)
{
    VariableScene tree;
    std::vector<std::string> keys;
    // GetVariableKeys replaces the list's content, since the second call returns nine names rather
    // than ten.
    tree.player->GetVariableKeys(&keys);
    EXPECT_EQ(keys, std::vector<std::string>{"open"});
    tree.SetUpNested();
    tree.player->GetVariableKeys(&keys);
    // One key per parameter across the tree: "open" from the top, the three nested players and the
    // particle, and "wide" from the four "leaf" players.
    EXPECT_EQ(keys, (std::vector<std::string>{"open", "open", "open", "open", "open", "wide", "wide", "wide", "wide"}));
    float min = 0, max = 0;
    // "wide" is declared from 20 down to -5 and reported as min -5, max 20.
    EXPECT_TRUE(tree.player->GetVariableRange("wide", &min, &max));
    EXPECT_EQ(min, -5.0f);
    EXPECT_EQ(max, 20.0f);
    EXPECT_TRUE(tree.player->GetVariableRange("open", &min, &max));
    EXPECT_EQ(min, 0.0f);
    EXPECT_EQ(max, 10.0f);
    // An unknown name returns false and leaves min at FLT_MAX and max at -FLT_MAX.
    EXPECT_FALSE(tree.player->GetVariableRange("unknown", &min, &max));
    EXPECT_EQ(min, FLT_MAX);
    EXPECT_EQ(max, -FLT_MAX);

    // A nested player's parameters leave the ancestors' index with it.
    tree.player->ClearLayers();
    // After ClearLayers only the top's own "open" remains.
    tree.player->GetVariableKeys(&keys);
    EXPECT_EQ(keys, std::vector<std::string>{"open"});
}

} // namespace
