// What a character document makes: every use of an item it stores once is a control, a pose, a
// step or a key of its own, counted before it is made, up to the player's bound; one past it is
// not made, with one line naming the document.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "character_animation/KPFakeKinraPlayer.h"
#include "src/core/psb/PSBWriter.h"
#include "tests/base/LogTextCapture.h"
#include "tests/kinra/KinraTestSupport.h"
#include "tools/psbjson/PSBJson.h"

namespace {

constexpr uint64_t kBudget = 16384;

PSBWriterValue Value(const std::string& json)
{
    PSBWriterValue value;
    std::string error;
    EXPECT_TRUE(PSBJsonToValue(json, ".", &value, &error, nullptr)) << error;
    return value;
}

// `list` made of `count` uses of `item`, which the document stores once.
void Fill(PSBWriterValue& list, const PSBWriterValue& item, int count)
{
    list.SetList();
    for (int i = 0; i < count; ++i)
        list.Append() = item;
}

std::shared_ptr<PSBObject> Written(const PSBWriterValue& root, const char* name)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(PSBWriter().WriteToBytes(&bytes, root));
    EXPECT_LT(bytes.size(), 8192u) << "the document stores its shared items once";
    std::shared_ptr<PSBObject> document = PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied, &error);
    EXPECT_TRUE(document) << error;
    document->SetName(name);
    return document;
}

// A character document of `keys` whose section `section` is `count` uses of `item`.
std::shared_ptr<PSBObject> SharedItems(const KinraJsonKeys& keys, const char* section, const std::string& item,
                                       int count)
{
    PSBWriterValue root = Value(KinraDocumentJson(keys));
    Fill(root.Member("metadata").Member(section), Value(item), count);
    return Written(root, "chara/hostile.psb");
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
        auto document = SharedItems({{"instantVariableList", Names("v", row.instants)}}, "eyeControl", kEye, row.eyes);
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
    auto document = SharedItems({}, "eyeControl", eye, 1000);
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
    PSBWriterValue track = Value(R"({"label": "x", "frameList": []})");
    Fill(track.Member("frameList"), Value(R"({"time": 0, "type": 1, "content": {"value": 1, "easing": 0}})"), 128);
    PSBWriterValue timeline = Value(R"({"label": "t", "loopBegin": -1, "loopEnd": -1, "lastTime": 10})");
    Fill(timeline.Member("variableList"), track, 127);
    for (int instants : {0, 1}) {
        PSBWriterValue root = Value(KinraDocumentJson({{"instantVariableList", Names("v", instants)}}));
        Fill(root.Member("metadata").Member("timelineControl"), timeline, 1);
        auto document = Written(root, "chara/hostile.psb");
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
