// What a character document makes: every use of an item it stores once is a control, a pose, a
// step or a key of its own, counted before it is made, up to the player's bound; one past it is
// not made, with one line naming the document.
#include <gtest/gtest.h>

#include <string>

#include "character_animation/KPFakeKinraPlayer.h"
#include "tests/base/LogTextCapture.h"
#include "tests/kinra/KinraTestSupport.h"

namespace {

constexpr uint64_t kBudget = 16384;

// `count` uses of one item, written out in the JSON and stored once in the document.
std::string Repeated(const std::string& item, int count)
{
    std::string list = "[";
    for (int i = 0; i < count; ++i)
        list += (i ? ", " : "") + item;
    return list + "]";
}

std::string Names(const char* stem, int count)
{
    std::string list = "[";
    for (int i = 0; i < count; ++i)
        list += std::string(i ? ", " : "") + "\"" + stem + std::to_string(i) + "\"";
    return list + "]";
}

// An eye of one move and two poses of one frame each: 1 + 1 + 2 x (1 + 1) = 6 objects.
const char* kEye = R"({"enabled": true, "beginFrame": 0, "endFrame": 10, "blinkIntervalMin": 60,
    "blinkIntervalMax": 180, "blinkFrameCount": 10, "blinkEnabled": true, "edge": [[0, 10]],
    "node": [[0], [10]], "label": "eye"})";

size_t Lines(const std::string& text)
{
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

TEST(KinraBudgetTest, SharedControlsAtTheBudgetAndOnePast)
{
    struct Row {
        const char* name;
        int eyes;
        int instants;
        size_t eyesMade;
        size_t instantsMade;
    };
    // 2730 eyes are 16380 objects.
    const Row rows[] = {
        {"at the budget", 2730, 4, 2730, 4},
        {"an instant variable past it", 2730, 5, 2730, 4},
        {"an eye past it", 2731, 0, 2730, 0},
    };
    for (const Row& row : rows) {
        auto document = KinraDocument(KinraDocumentJson(
            {{"eyeControl", Repeated(kEye, row.eyes)}, {"instantVariableList", Names("v", row.instants)}}));
        ASSERT_LT(document->Size(), 8192u) << "the document stores the eye once";
        document->SetName("chara/hostile.psb");
        LogTextCapture log;
        KPFakeKinraPlayer player(document.get());
        EXPECT_EQ(player.m_eyes.size(), row.eyesMade) << row.name;
        EXPECT_EQ(player.m_instantVariables.size(), row.instantsMade) << row.name;
        EXPECT_LE(player.DocumentObjects(), kBudget) << row.name;
        const bool past = row.eyes * 6 + row.instants > 16384;
        EXPECT_EQ(Lines(log.Text()), past ? 1u : 0u) << row.name << ": " << log.Text();
        if (past)
            EXPECT_NE(log.Text().find("chara/hostile.psb"), std::string::npos) << log.Text();
        for (int frame = 0; frame < 3; ++frame)
            player.Step(1.0f);
    }
}

TEST(KinraBudgetTest, AFaultyItemNamedManyTimesIsSaidAFewTimes)
{
    // An eye whose open and closed frames are one: each use of it would say so.
    const std::string eye = R"({"enabled": true, "beginFrame": 3, "endFrame": 3, "blinkIntervalMin": 60,
        "blinkIntervalMax": 180, "blinkFrameCount": 10, "blinkEnabled": true, "edge": [[0, 10]],
        "node": [], "label": "eye"})";
    auto document = KinraDocument(KinraDocumentJson({{"eyeControl", Repeated(eye, 1000)}}));
    document->SetName("chara/hostile.psb");
    LogTextCapture log;
    KPFakeKinraPlayer player(document.get());
    EXPECT_EQ(player.m_eyes.size(), 1000u);
    // Sixteen lines, then one that the rest are left out.
    EXPECT_EQ(Lines(log.Text()), 17u) << log.Text();
    EXPECT_NE(
        log.Text().find("kinra: character document chara/hostile.psb: further lines about its items are left out"),
        std::string::npos)
        << log.Text();
}

TEST(KinraBudgetTest, ATimelineIsCountedWholeWhenItIsFirstPlayed)
{
    // 127 uses of one track of 128 uses of one key: 127 x 129 objects, with the timeline itself
    // 16384; an instant variable makes it one past.
    const std::string frame = R"({"time": 0, "type": 1, "content": {"value": 1, "easing": 0}})";
    const std::string track = R"({"label": "x", "frameList": )" + Repeated(frame, 128) + "}";
    const std::string timeline = R"({"label": "t", "loopBegin": -1, "loopEnd": -1, "lastTime": 10, "variableList": )" +
                                 Repeated(track, 127) + "}";
    for (int instants : {0, 1}) {
        auto document = KinraDocument(KinraDocumentJson(
            {{"timelineControl", "[" + timeline + "]"}, {"instantVariableList", Names("v", instants)}}));
        LogTextCapture log;
        KPFakeKinraPlayer player(document.get());
        player.PlayTimeline("t", 0);
        player.Step(1.0f);
        const size_t tracks = player.m_timelines.at("t")->tracks.size();
        EXPECT_EQ(tracks, instants == 0 ? 127u : 0u) << instants;
        EXPECT_EQ(player.DocumentObjects(), instants == 0 ? kBudget : 2u) << instants;
        EXPECT_EQ(Lines(log.Text()), instants == 0 ? 0u : 1u) << log.Text();
    }
}

} // namespace
