// What one player's tree may make: nested players by fan-out and depth, layers that a document
// stores once and names many times, nested uses of one clip and particles without a bound of
// their own, each counted as made, before it is made, with one line for the tree.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "src/core/motion/MMotionPlayer.h"
#include "src/core/psb/PSBWriter.h"
#include "tests/base/LogTextCapture.h"
#include "tests/motion/MotionClipBuilder.h"
#include "tools/psbjson/PSBJson.h"

namespace {

constexpr uint64_t kBudget = 8192;

// The log's lines while alive.
struct LogLines {
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        const std::string text = capture.Text();
        for (size_t start = 0, end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }
    LogTextCapture capture;
};

// A key frame playing motion `motion` of chara "c" in a MOTION layer.
std::string Plays(const std::string& motion)
{
    return MotionFrameJson(
        0, 2, 0x80000,
        "\"src\": \"c\", \"icon\": \"" + motion +
            "\", \"motion\": {\"mask\": 26, \"dt\": 0, \"dofst\": 0, \"dtgt\": \"\", \"timeOffset\": 0}");
}

MotionLayerSpec Nest(const std::string& label, const std::string& motion)
{
    return {label, 3, {{"frameList", MotionJsonList({Plays(motion)})}}};
}

// Motions m0 .. m<depth> of chara "c": each but the last plays the next from `fanOut` layers;
// the last has one layer of its own.
std::string ChainDocument(int fanOut, int depth)
{
    std::map<std::string, std::string> clips;
    for (int i = 0; i < depth; ++i) {
        std::vector<MotionLayerSpec> layers;
        for (int k = 0; k < fanOut; ++k)
            layers.push_back(Nest("n" + std::to_string(k), "m" + std::to_string(i + 1)));
        clips["m" + std::to_string(i)] = MotionClipJson(layers, {{"lastTime", "4"}, {"loopTime", "0"}});
    }
    clips["m" + std::to_string(depth)] =
        MotionClipJson({{"leaf", 2, {{"frameList", MotionJsonList({MotionFrameJson(0, 2)})}}}},
                       {{"lastTime", "4"}, {"loopTime", "0"}});
    return MotionDocumentJson({{"c", clips}});
}

// Every player draws its seed from its host once, when it is made: the host counts the players
// made, and stops a tree that goes on making them far past any bound.
struct CountingHost : MotionTestHost {
    float Random01() override
    {
        if (++made > 4 * kBudget)
            throw std::runtime_error("more than " + std::to_string(4 * kBudget) + " players made");
        return MotionTestHost::Random01();
    }
    uint64_t made = 0;
};

struct Tree {
    explicit Tree(const std::shared_ptr<PSBObject>& document, const char* motion) : player(&host, "c")
    {
        document->SetName("motion/hostile.psb");
        host.LoadMotionFile(std::shared_ptr<const PSBObject>(document));
        player.Nodes()[0].script.visible = true;
        player.Play(motion, 0);
    }
    // Steps `frames` frames; false when the tree made far more players than it may hold.
    bool Run(int frames)
    {
        try {
            for (int frame = 0; frame < frames; ++frame)
                player.Progress(1.0f);
        } catch (const std::runtime_error& stop) {
            ADD_FAILURE() << stop.what();
            return false;
        }
        return true;
    }
    CountingHost host;
    MMotionPlayer player;
};

// Full size of the chain's tree: its players, and its players and layers together.
uint64_t ChainPlayers(uint64_t fanOut, int depth)
{
    uint64_t players = 0, level = 1;
    for (int i = 0; i <= depth; ++i, level *= fanOut)
        players += level;
    return players;
}

TEST(MotionBudgetTest, NestedPlayersByFanOutAndDepth)
{
    struct Row {
        int fanOut;
        int depth;
        uint64_t players; // all of them when the tree fits, else 0
    };
    const Row rows[] = {
        {1, 8, 9}, {1, 32, 33}, {2, 8, 511}, {8, 3, 585}, {8, 4, 0}, {2, 32, 0}, {8, 32, 0},
    };
    for (const Row& row : rows) {
        LogLines log;
        Tree tree(MotionSharedDocument(ChainDocument(row.fanOut, row.depth)), "m0");
        // Each loop comes back to the key frames that play the nested motions.
        ASSERT_TRUE(tree.Run(10));
        const uint64_t players = tree.player.AllPlayers().size();
        // Made before they were counted, nested players whose clip did not fit stay empty.
        EXPECT_EQ(tree.host.made, players);
        const uint64_t objects = tree.player.TreeObjects();
        const std::string name = "fan-out " + std::to_string(row.fanOut) + ", depth " + std::to_string(row.depth);
        EXPECT_LE(objects, kBudget) << name;
        if (row.players != 0) {
            EXPECT_EQ(players, row.players) << name;
            // Each player but the last level's plays the fan-out's layers; each of the last one.
            const uint64_t inner = ChainPlayers(row.fanOut, row.depth - 1);
            EXPECT_EQ(objects, players + row.fanOut * inner + (players - inner)) << name;
            EXPECT_TRUE(log.Lines().empty()) << name << ": " << log.Lines().front();
        } else {
            ASSERT_LT(players, ChainPlayers(row.fanOut, row.depth)) << name;
            // Full but for less than one more clip of the fan-out's layers with its players.
            EXPECT_GT(objects + 2 * uint64_t(row.fanOut), kBudget) << name;
            ASSERT_EQ(log.Lines().size(), 1u) << name;
            EXPECT_NE(log.Lines()[0].find("motion/hostile.psb"), std::string::npos) << log.Lines()[0];
            EXPECT_NE(log.Lines()[0].find("8192"), std::string::npos) << log.Lines()[0];
        }
    }
}

TEST(MotionBudgetTest, ASelfNestingMotionOfTwoLayersStopsAtTheBudget)
{
    const std::string json = MotionDocumentJson(
        {{"c", {{"m", MotionClipJson({Nest("a", "m"), Nest("b", "m")}, {{"lastTime", "4"}, {"loopTime", "0"}})}}}});
    LogLines log;
    Tree tree(MotionSharedDocument(json), "m");
    ASSERT_TRUE(tree.Run(10));
    EXPECT_LE(tree.player.TreeObjects(), kBudget);
    EXPECT_GT(tree.player.TreeObjects() + 4, kBudget);
    // Nested players of the same motion, the tree's top one among them.
    EXPECT_LT(tree.player.AllPlayers().size(), kBudget / 2);
    EXPECT_EQ(log.Lines().size(), 1u);
}

// The document of `skeleton` whose clip `motion` of chara "c" gets `parents` uses of one layer,
// each with `children` uses of one child layer, and `extra` more uses of the child beside them:
// every use is a layer of the clip, while the document stores each layer once.
std::shared_ptr<PSBObject> SharedLayerDocument(const std::string& skeleton, const char* motion, int parents,
                                               int children, int extra)
{
    PSBWriterValue root, child, parent;
    std::string error;
    EXPECT_TRUE(PSBJsonToValue(skeleton, ".", &root, &error, nullptr)) << error;
    const std::string childJson = MotionLayerJson({"x", 2, {{"frameList", MotionJsonList({MotionFrameJson(0, 2)})}}});
    EXPECT_TRUE(PSBJsonToValue(childJson, ".", &child, &error, nullptr)) << error;
    EXPECT_TRUE(PSBJsonToValue(childJson, ".", &parent, &error, nullptr)) << error;
    PSBWriterValue& grandChildren = parent.Member("children");
    grandChildren.SetList();
    for (int i = 0; i < children; ++i)
        grandChildren.Append() = child;
    PSBWriterValue& layers = root.Member("object").Member("c").Member("motion").Member(motion).Member("layer");
    layers.SetList();
    for (int i = 0; i < parents; ++i)
        layers.Append() = parent;
    for (int i = 0; i < extra; ++i)
        layers.Append() = child;
    std::vector<uint8_t> bytes;
    PSBWriter writer;
    EXPECT_TRUE(writer.WriteToBytes(&bytes, root));
    EXPECT_LT(bytes.size(), 8192u) << "the document stores the shared layers once";
    return PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied, &error);
}

TEST(MotionBudgetTest, SharedLayersAtTheBudgetAndOnePast)
{
    // 63 parents of 129 children and one more child: 8191 layers, with the player 8192 objects.
    struct Row {
        int extra;
        bool made;
    };
    for (const Row row : {Row{1, true}, Row{2, false}}) {
        LogLines log;
        Tree tree(
            SharedLayerDocument(MotionDocumentJson({{"c", {{"m", MotionClipJson({})}}}}), "m", 63, 129, row.extra),
            "m");
        tree.player.Progress(1.0f);
        const std::string name = row.made ? "at the budget" : "one past it";
        if (row.made) {
            EXPECT_EQ(tree.player.NodeCount(), kBudget) << name;
            EXPECT_EQ(tree.player.TreeObjects(), kBudget) << name;
            EXPECT_TRUE(tree.player.IsPlaying()) << name;
            EXPECT_TRUE(log.Lines().empty()) << name;
        } else {
            // Nothing of the clip is made: the player alone.
            EXPECT_EQ(tree.player.NodeCount(), 1u) << name;
            EXPECT_EQ(tree.player.TreeObjects(), 1u) << name;
            EXPECT_FALSE(tree.player.IsPlaying()) << name;
            ASSERT_EQ(log.Lines().size(), 1u) << name;
            EXPECT_NE(log.Lines()[0].find("motion/hostile.psb"), std::string::npos) << log.Lines()[0];
        }
    }
}

TEST(MotionBudgetTest, EachNestedUseOfAClipCountsAgain)
{
    // "inner" makes 4000 layers; "outer" plays it from two layers: 1 + 2 + 2 x (1 + 4000) fits,
    // from three layers the third use does not.
    for (int uses : {2, 3}) {
        std::vector<MotionLayerSpec> nests;
        for (int i = 0; i < uses; ++i)
            nests.push_back(Nest("n" + std::to_string(i), "inner"));
        const std::string skeleton =
            MotionDocumentJson({{"c", {{"outer", MotionClipJson(nests)}, {"inner", MotionClipJson({})}}}});
        LogLines log;
        Tree tree(SharedLayerDocument(skeleton, "inner", 0, 0, 4000), "outer");
        ASSERT_TRUE(tree.Run(1));
        size_t made = 0;
        for (int i = 1; i <= uses; ++i)
            made += tree.player.Nodes()[i].NestedPlayer() && tree.player.Nodes()[i].NestedPlayer()->NodeCount() > 1;
        EXPECT_EQ(made, 2u) << uses << " uses";
        EXPECT_EQ(tree.player.TreeObjects(), 1u + uses + uses + 2 * 4000u) << uses << " uses";
        EXPECT_EQ(log.Lines().size(), uses == 2 ? 0u : 1u) << uses << " uses";
    }
}

TEST(MotionBudgetTest, ANestedMotionThatIsForgottenGivesBackWhatItMade)
{
    // The layer plays "inner" (100 layers) until its blank key frame at 3.
    const MotionLayerSpec nest{
        "n", 3, {{"frameList", MotionJsonList({Plays("inner"), MotionFrameJson(3, 0), MotionFrameJson(9, 0)})}}};
    const std::string skeleton = MotionDocumentJson(
        {{"c", {{"outer", MotionClipJson({nest}, {{"lastTime", "10"}})}, {"inner", MotionClipJson({})}}}});
    Tree tree(SharedLayerDocument(skeleton, "inner", 0, 0, 100), "outer");
    ASSERT_TRUE(tree.Run(1));
    EXPECT_EQ(tree.player.TreeObjects(), 1u + 1u + 1u + 100u);
    ASSERT_TRUE(tree.Run(4));
    EXPECT_EQ(tree.player.Nodes()[1].NestedPlayer()->NodeCount(), 1u);
    EXPECT_EQ(tree.player.TreeObjects(), 3u);
}

// A particle layer of the document: "emit" in motion "m" of chara "c" emitting `frame`'s particles
// of the one-layer motion "p", which loops.
std::string ParticleDocument(const std::string& frame, const char* maxNum)
{
    const std::string emitter = MotionLayerJson({"emit",
                                                 4,
                                                 {{"frameList", MotionJsonList({frame})},
                                                  {"particleMotionList", "[[\"c\", \"p\"]]"},
                                                  {"particleMaxNum", maxNum},
                                                  {"particle", "1"}}});
    return MotionDocumentJson(
        {{"c",
          {{"m", MotionClipJson(
                     {}, {{"layer", "[" + emitter + "]"}, {"layerIndexMap", "{\"emit\": 0}"}, {"lastTime", "1000"}})},
           {"p", MotionClipJson({{"dot", 2, {{"frameList", MotionJsonList({MotionFrameJson(0, 2)})}}}},
                                {{"lastTime", "60"}, {"loopTime", "0"}})}}}});
}

std::deque<MMotionParticle>& Particles(MMotionPlayer& player)
{
    return player.Nodes()[1].As<MMotionParticlePayload>()->particles;
}

TEST(MotionBudgetTest, ParticlesWithoutABoundOfTheirOwnStayWithinTheBudget)
{
    // As many particles a frame as the layer may emit, none of them ever ending.
    const std::string frame =
        MotionFrameJson(0, 2, 0x100000, "\"prt\": {\"mask\": 3, \"trigger\": 0, \"fmin\": 1e9, \"fmax\": 1e9}");
    LogLines log;
    Tree tree(MotionSharedDocument(ParticleDocument(frame, "2147483647")), "m");
    std::vector<size_t> live;
    for (int frame = 0; frame < 10; ++frame) {
        ASSERT_TRUE(tree.Run(1));
        live.push_back(Particles(tree.player).size());
        EXPECT_LE(tree.player.TreeObjects(), kBudget) << "frame " << frame;
    }
    // 512 made a frame, until the tree holds all it can: a particle is a player and its layer.
    EXPECT_EQ(live[0], 512u);
    EXPECT_EQ(live[1], 1024u);
    EXPECT_EQ(live.back(), (kBudget - 2) / 2);
    EXPECT_EQ(live.back(), live[live.size() - 2]);
    EXPECT_LE(tree.host.made, 1 + 10 * 512u);
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(MotionBudgetTest, ABurstPastTheParticlesOfAFrameKeepsItsNewest)
{
    // A burst of 2000: the 512 made are the newest, the same particles as with "particleMaxNum" 512.
    const std::string burst = MotionFrameJson(
        0, 2, 0x100000,
        "\"prt\": {\"mask\": 11, \"trigger\": 1, \"fmin\": 2000, \"fmax\": 2000, \"amin\": 0, \"amax\": 360}");
    auto angles = [&](const char* maxNum) {
        Tree tree(MotionSharedDocument(ParticleDocument(burst, maxNum)), "m");
        EXPECT_TRUE(tree.Run(1));
        std::vector<std::pair<float, float>> out;
        for (MMotionParticle& particle : Particles(tree.player))
            out.emplace_back(particle.player->Nodes()[0].script.angle, particle.player->Nodes()[0].script.x);
        return out;
    };
    const auto unbounded = angles("2147483647");
    ASSERT_EQ(unbounded.size(), 512u);
    EXPECT_EQ(unbounded, angles("512"));
}

TEST(MotionBudgetTest, ACopyHoldsWhatItsSourceHolds)
{
    Tree tree(MotionSharedDocument(ChainDocument(2, 6)), "m0");
    tree.player.Progress(1.0f);
    const uint64_t objects = tree.player.TreeObjects();
    EXPECT_EQ(tree.player.AllPlayers().size(), ChainPlayers(2, 6));
    {
        MMotionPlayer copy(tree.player, nullptr, nullptr);
        EXPECT_EQ(copy.TreeObjects(), objects);
        EXPECT_EQ(tree.player.TreeObjects(), objects);
    }
    EXPECT_EQ(tree.player.TreeObjects(), objects);
    // A clip that replaces another gives back what the other made.
    tree.player.Play("m6", 0);
    EXPECT_EQ(tree.player.TreeObjects(), 2u);
}

} // namespace
