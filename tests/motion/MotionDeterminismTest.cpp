// Headless determinism: the evaluation fixture stepped for 600 frames at fixed steps gives
// bit-identical node values on every run, and the same values on the worker pool (its workers,
// and the joining thread when the pool runs a cheap join inline) as on the main thread, with
// the trees on the workers sharing the process-wide curve caches; the draw items that motion
// tasks fill on the pool are those the main thread's draw list gives.

#include <gtest/gtest.h>

#include "src/core/base/MFakePlatform.h"
#include "src/core/motion/MMotion.h"
#include "src/core/task/MTask.h"
#include "src/core/task/MThreadPool.h"
#include "tests/motion/MotionClipBuilder.h"
#include "tests/motion/MotionEvalFixture.h"

namespace {

constexpr int kFrames = 600;

// One player stepped on the main thread, frame after frame: its node values, or the items of
// its draw list.
std::vector<uint32_t> RunOnMainThread(MotionPlayerScene& scene, float step, bool drawList = false)
{
    MMotionPlayer player(&scene.host, "c");
    player.Nodes()[0].script.visible = true;
    player.Play("eval", 0);
    std::vector<uint32_t> values;
    for (int frame = 0; frame < kFrames; ++frame) {
        player.Progress(step);
        if (!drawList) {
            MotionAppendSnapshot(player, &values);
            continue;
        }
        player.BuildDrawList(player.ColorWeight(), nullptr);
        MotionAppendDrawItems(scene.host.DrawItems(), &values);
        scene.host.DrawItems().clear();
    }
    return values;
}

// A player tree stepped by the worker pool.
class PoolPlayer : public MThreadTask {
public:
    PoolPlayer(MMotionManager* host, float step) : player(host, "c"), m_step(step)
    {
        player.Nodes()[0].script.visible = true;
        player.Play("eval", 0);
    }
    void ThreadRun() override
    {
        player.Progress(m_step);
        MotionAppendSnapshot(player, &values);
    }

    MMotionPlayer player;
    std::vector<uint32_t> values;

private:
    float m_step;
};

TEST(MotionDeterminismTest, FixedStepsGiveIdenticalValuesOnEveryRun)
{
    MotionPlayerScene scene(MotionEvalDocument(30));
    for (float step : {1.0f, 0.5f}) {
        const std::vector<uint32_t> first = RunOnMainThread(scene, step);
        const std::vector<uint32_t> second = RunOnMainThread(scene, step);
        ASSERT_GT(first.size(), static_cast<size_t>(kFrames) * 30);
        EXPECT_TRUE(first == second) << "step " << step;
    }
    // The fixture deforms: its mesh layer carries a divided grid and its children.
    MMotionPlayer player(&scene.host, "c");
    player.Nodes()[0].script.visible = true;
    player.Play("eval", 0);
    for (int frame = 0; frame < 15; ++frame)
        player.Progress(1.0f);
    const MMotionLayerNode& mesh = player.Nodes()[1];
    EXPECT_EQ(mesh.meshFlags[0], 1);
    ASSERT_NE(mesh.meshBuffer, nullptr);
    EXPECT_GT(mesh.meshBuffer->points.size(), 4u);
    EXPECT_EQ(player.Nodes()[2].meshSource, 1);
    // The fixture really moves: the values of frame 10 differ from those of frame 20.
    const std::vector<uint32_t> values = RunOnMainThread(scene, 1.0f);
    const size_t perFrame = values.size() / kFrames;
    EXPECT_FALSE(
        std::equal(values.begin() + 10 * perFrame, values.begin() + 11 * perFrame, values.begin() + 20 * perFrame));
}

TEST(MotionDeterminismTest, WorkerPoolMatchesTheMainThread)
{
    MotionPlayerScene scene(MotionEvalDocument(30));
    // A pool of four workers whatever the machine.
    MFakeSystemInfo fourProcessors(4, 0xF);
    MThreadPool pool(&fourProcessors);
    const size_t sharedCurves = MotionSharedCaches().easings.Size();
    const size_t sharedPaths = MotionSharedCaches().paths.Size();
    // Threshold 0: every join goes to the workers; a huge one: every join runs inline.
    for (uint32_t threshold : {0u, 0xFFFFFFFFu}) {
        pool.SetInlineThreshold(threshold);
        for (float step : {1.0f, 0.5f}) {
            SCOPED_TRACE(testing::Message() << "threshold " << threshold << " step " << step);
            const std::vector<uint32_t> expected = RunOnMainThread(scene, step);
            // More trees than workers, so that several threads take and drop the same curves
            // at once.
            std::vector<std::unique_ptr<PoolPlayer>> players;
            for (int i = 0; i < 8; ++i)
                players.push_back(std::make_unique<PoolPlayer>(&scene.host, step));
            for (int frame = 0; frame < kFrames; ++frame) {
                for (auto& player : players)
                    pool.Enqueue(&MThreadPool::RunJobEntry, player.get(), &player->averageCost);
                pool.RunAll();
                EXPECT_EQ(pool.LastJoinRanInline(), threshold != 0) << "frame " << frame;
            }
            for (size_t i = 0; i < players.size(); ++i) {
                EXPECT_TRUE(players[i]->values == expected) << "player " << i;
                // The trees read the one parsed copy of each curve that every other tree reads.
                int curves = 0;
                for (const MMotionLayerNode& node : players[i]->player.Nodes())
                    for (const MMotionFrameState& frame : node.frames)
                        if (!frame.coordEasing.IsEmpty()) {
                            ++curves;
                            EXPECT_EQ(frame.coordEasing.Cache(), &MotionSharedCaches().easings);
                            EXPECT_EQ(MotionSharedCaches().easings.Find(frame.coordEasing.curve->key),
                                      frame.coordEasing.curve);
                        }
                EXPECT_GT(curves, 0);
            }
        }
    }
    // Every use taken on the workers was given back: the trees are gone, and so are their curves.
    EXPECT_EQ(MotionSharedCaches().easings.Size(), sharedCurves);
    EXPECT_EQ(MotionSharedCaches().paths.Size(), sharedPaths);
}

// Motion tasks on the pool fill their draw items in their jobs; after the join each hands them
// to the host, and they are, bit for bit, what the main thread's list holds at the same frame.
TEST(MotionDeterminismTest, DrawItemsFilledOnThePoolMatchTheMainThread)
{
    MotionPlayerScene scene(MotionEvalDocument(30));
    MFakeSystemInfo fourProcessors(4, 0xF);
    MThreadPool pool(&fourProcessors);
    std::vector<MMotionDrawItem*>& list = scene.host.DrawItems();
    for (uint32_t threshold : {0u, 0xFFFFFFFFu}) {
        pool.SetInlineThreshold(threshold);
        for (float step : {1.0f, 0.5f}) {
            SCOPED_TRACE(testing::Message() << "threshold " << threshold << " step " << step);
            const std::vector<uint32_t> expected = RunOnMainThread(scene, step, true);
            scene.host.frameDelta = step;
            std::vector<std::unique_ptr<MMotion>> motions;
            for (int i = 0; i < 8; ++i) {
                motions.push_back(std::make_unique<MMotion>(&scene.host, "c"));
                motions.back()->SetMultiThread(true);
                motions.back()->Nodes()[0].script.visible = true;
                motions.back()->Play("eval", 0);
            }
            std::vector<std::vector<uint32_t>> values(motions.size());
            for (int frame = 0; frame < kFrames; ++frame) {
                for (auto& motion : motions)
                    pool.Enqueue(&MThreadPool::RunJobEntry, motion.get(), &motion->averageCost);
                pool.RunAll();
                for (size_t i = 0; i < motions.size(); ++i) {
                    // What Draw hands over, taken from the prepared items: none is built here.
                    ASSERT_TRUE(motions[i]->AppendPreparedDrawList(motions[i]->ColorWeight())) << "frame " << frame;
                    MotionAppendDrawItems(list, &values[i]);
                    list.clear();
                }
            }
            for (size_t i = 0; i < motions.size(); ++i)
                EXPECT_TRUE(values[i] == expected) << "motion " << i;
        }
    }
    scene.host.frameDelta = 1.0f;
}

} // namespace
