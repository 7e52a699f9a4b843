// Characters stepped on the worker pool write exactly what they write inline, frame by frame.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "character_animation/KPFakeKinraPlayer.h"
#include "character_animation/KPSharedRandom.h"
#include "src/core/task/MTask.h"
#include "src/core/task/MThreadPool.h"
#include "tests/kinra/KinraTestSupport.h"

namespace {

using kinra::KPFakeMotionPort;

// Pool and inline runs both go through Frame, so the same calls are made per character per frame
// on either path.
class PoolCharacter : public MThreadTask {
public:
    PoolCharacter(const PSBObject* document, int index) : player(document), index(index) {}
    void ThreadRun() override { Frame(); }
    void Frame()
    {
        // Adding index staggers the characters' target changes. The sign flips every block of 25:
        // at frame + index 0, 0 / 25 = 0 gives -1; at 25 it gives +1.
        if ((frame + index) % 25 == 0) {
            const float sign = ((frame + index) / 25) % 2 ? 1.0f : -1.0f;
            player.SetVariable("a_lr", sign * 20, 15, 1);
            player.SetVariable("b", sign * 30, 10, -1);
            player.SetCoord(sign * 10, index, 12, 0);
            player.SetRotation(sign, 20, 2);
        }
        // Step lengths are 1, 1.25 or 1.5 by index % 3, so the characters advance at differing
        // rates.
        player.Step(1.0f + 0.25f * static_cast<float>(index % 3));
        ++frame;
    }
    KPFakeKinraPlayer player;
    int index;
    int frame = 0;
};

// Every character's recorded writes after 600 frames.
std::vector<std::vector<KPFakeMotionPort::Write>> Trace(bool pool)
{
    auto document = KinraDocument(KinraDocumentJson({
        {"mirror", "true"},
        {"transitionControl", R"([{"enabled": true, "label": "a_lr"}, {"enabled": true, "label": "b"}])"},
        {"clampControl", R"([{"enabled": true, "type": 0, "var_lr": "a_lr", "var_ud": "b", "min": -30, "max": 30}])"},
        {"mirrorControl", R"({"variableMatchList": ["_lr"]})"},
    }));
    // Reseeding before each trace gives every run the same random sequence, which the run-to-run
    // check at the end relies on.
    kinra::SharedRandom::Instance().SeedForTesting(99);
    std::vector<std::unique_ptr<PoolCharacter>> characters;
    for (int i = 0; i < 6; ++i) {
        characters.push_back(std::make_unique<PoolCharacter>(document.get(), i));
        characters.back()->player.SetRoundRobin(1 + i % 2, i % 2);
    }
    for (int frame = 0; frame < 600; ++frame) {
        if (pool) {
            for (auto& character : characters)
                character->QueueOnPool();
            // RunAll follows the queuing of all six characters, so each frame ends on the pool
            // before the next frame is queued.
            MThreadPool::Instance().RunAll();
        } else {
            for (auto& character : characters)
                character->Frame();
        }
    }
    std::vector<std::vector<KPFakeMotionPort::Write>> trace;
    for (auto& character : characters)
        trace.push_back(character->player.Fake().writes);
    return trace;
}

} // namespace

TEST(KinraDeterminism, PoolAndInlineWriteTheSameTrace)
{
    const auto inlineTrace = Trace(false);
    const auto poolTrace = Trace(true);
    ASSERT_EQ(inlineTrace.size(), poolTrace.size());
    for (size_t i = 0; i < inlineTrace.size(); ++i) {
        // Over 600 writes per character means the compared traces are not empty or trivially
        // equal.
        EXPECT_GT(inlineTrace[i].size(), 600u) << i;
        EXPECT_TRUE(inlineTrace[i] == poolTrace[i]) << "character " << i;
    }
    // A third, inline run checks that the trace repeats from run to run, not only between the two
    // modes.
    EXPECT_TRUE(Trace(false) == inlineTrace) << "run to run";
}
