// The motion task (update, draw, events on and off the worker pool, copies) and the animations
// of a player's properties.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "src/core/motion/MMotion.h"
#include "src/core/motion/MMotionAnime.h"
#include "src/core/motion/MMotionEventListener.h"
#include "src/core/task/MThreadPool.h"
#include "tests/motion/MotionClipBuilder.h"
#include "tests/motion/MotionEvalFixture.h"

namespace {

// Logs each action as "label:action" so tests can compare the order of delivery. The player is
// ignored.
struct Recorder : MMotionEventListener {
    void OnAction(MMotionPlayer* player, const char* label, const char* action) override
    {
        (void)player;
        log.push_back(std::string(label) + ":" + action);
    }
    std::vector<std::string> log;
};

// One clip with a single OBJ layer named "obj" holding one frame, plus a priority entry. The tests
// play the clip as "m".
std::string Document()
{
    const std::string frame = MotionFrameJson(0, 2, 0, "\"src\": \"src\", \"icon\": \"a\"");
    return MotionSingleClipDocument({{"obj", 0, {{"frameList", MotionJsonList({frame})}}, {}}},
                                    {{"priority", "[{\"time\": 0, \"type\": 2, \"content\": [0]}]"}});
}

// Saves the process-wide default for pool threading and restores it on scope exit. A failed
// assertion therefore cannot leak a changed default into later tests.
class DefaultMultiThread {
public:
    explicit DefaultMultiThread(bool on) : m_saved(MotionDefaultMultiThread()) { SetMotionDefaultMultiThread(on); }
    ~DefaultMultiThread() { SetMotionDefaultMultiThread(m_saved); }

private:
    bool m_saved;
};

TEST(MotionTaskTest, TasksTakeTheDefaultThreadingAndCopiesTheirSourcesVisibility)
{
    MotionPlayerScene scene(Document());
    // The checks below assume pool threading is the default at start. Otherwise the first
    // expectation would prove nothing.
    ASSERT_TRUE(MotionDefaultMultiThread());
    MMotion pooled(&scene.host, "c");
    EXPECT_TRUE(pooled.runOnPool);
    pooled.SetMultiThread(false);
    EXPECT_FALSE(pooled.runOnPool);
    pooled.SetMultiThread(true);
    EXPECT_TRUE(pooled.runOnPool);
    {
        // Scoped so the default is restored before the copies below are made.
        DefaultMultiThread off(false);
        MMotion single(&scene.host, "c");
        EXPECT_FALSE(single.runOnPool);
    }

    pooled.Play("m", 0);
    // No one has made the source's root visible, so the copy starts hidden and its root stays
    // invisible.
    MMotion hiddenCopy(pooled, &scene.host);
    EXPECT_TRUE(hiddenCopy.hidden);
    EXPECT_FALSE(hiddenCopy.Nodes()[0].script.visible);
    pooled.Nodes()[0].script.visible = true;
    MMotion shownCopy(pooled, &scene.host);
    EXPECT_FALSE(shownCopy.hidden);
    EXPECT_TRUE(shownCopy.Nodes()[0].script.visible);
    // The copy also carries over the playing clip's name.
    EXPECT_EQ(shownCopy.GetMotion(), "m");
}

TEST(MotionTaskTest, UpdateAdvancesByTheFrameDeltaAndDrawFillsTheHostList)
{
    DefaultMultiThread off(false);
    MotionPlayerScene scene(Document());
    MMotion motion(&scene.host, "c");
    // The root must be visible or Draw adds nothing to the host's list.
    motion.Nodes()[0].script.visible = true;
    motion.Play("m", 0);
    scene.host.frameDelta = 2.0f;
    motion.Update();
    motion.Update();
    EXPECT_EQ(motion.Time(), 2.0f);
    motion.Draw(0);
    EXPECT_EQ(scene.host.DrawItems().size(), 1u);

    // Off the pool the events go out at once.
    Recorder recorder;
    motion.AddListener(&recorder);
    // Off the pool, the queued action reaches listeners during this Update. Nothing is left
    // deferred.
    motion.QueueAction("obj", "now");
    motion.Update();
    EXPECT_EQ(recorder.log, std::vector<std::string>{"obj:now"});
    EXPECT_FALSE(motion.IsDeferred());
}

TEST(MotionTaskTest, PoolEventsArriveAfterTheJoinInTheTasksOrder)
{
    // Static storage because events keep the texts' addresses. The strings must outlive the pool's
    // join.
    static const char* const kNames[] = {"0", "1", "2", "3", "4", "5"};
    MotionPlayerScene scene(Document());
    Recorder recorder;
    std::vector<std::unique_ptr<MMotion>> motions;
    for (int i = 0; i < 6; ++i) {
        motions.push_back(std::make_unique<MMotion>(&scene.host, "c"));
        motions.back()->AddListener(&recorder);
        // Later tasks look costlier, so the pool starts them first.
        motions.back()->averageCost = static_cast<uint32_t>(i) * 1000;
    }
    MThreadPool& pool = MThreadPool::Instance();
    // Three frames check that the order holds on repeated runs, not just the first.
    for (int frame = 0; frame < 3; ++frame) {
        recorder.log.clear();
        for (size_t i = 0; i < motions.size(); ++i) {
            if (i == 2)
                continue;                            // no events: nothing is scheduled for it
            motions[i]->QueueAction("m", kNames[i]); // events keep the texts' addresses
        }
        for (auto& motion : motions)
            MTask::Run(*motion);
        // Between scheduling and the join, the pool reports no deferred calls.
        EXPECT_EQ(pool.GetDeferredCount(), 0u);
        pool.RunAll();
        // Delivered after RunAll in task order 0, 1, 3, 4, 5. Task 2 sent nothing.
        EXPECT_EQ(recorder.log, (std::vector<std::string>{"m:0", "m:1", "m:3", "m:4", "m:5"}));
    }

    // A motion deleted before the join takes its deferred call and its events with it.
    recorder.log.clear();
    motions[1]->QueueAction("m", "gone");
    // Forced onto the pool so FlushEvents defers the delivery instead of making it at once.
    motions[1]->runOnPool = true;
    motions[1]->FlushEvents();
    EXPECT_EQ(pool.GetDeferredCount(), 1u);
    // Destroying the motion drops its pending call. The count returns to 0 and RunAll delivers
    // nothing.
    motions[1].reset();
    EXPECT_EQ(pool.GetDeferredCount(), 0u);
    pool.RunAll();
    EXPECT_TRUE(recorder.log.empty());
}

TEST(MotionTaskTest, AnimationsDriveTheirTargets)
{
    MotionPlayerScene scene(Document());
    MMotionPlayer player(&scene.host, "c");
    player.Play("m", 0);
    MMotionLayerTransform& root = player.Nodes()[0].script;
    // Takes ownership and steps the animation until it finishes. The 100-step cap keeps a
    // never-finishing animation from hanging the test; the expectation then reports it.
    auto run = [](MAnime* anime) {
        std::unique_ptr<MAnime> owned(anime);
        for (int i = 0; i < 100 && !owned->IsFinished(); ++i)
            owned->Update();
        EXPECT_TRUE(owned->IsFinished());
    };

    root.changed = false;
    run(MMotionRootPairAnime::CreateCoord(&player, 0, 0, 0, 0, 4, 0));
    EXPECT_FALSE(root.changed) << "a move to the current position changes nothing";
    // From (0, 0) to (30, -40) over duration 4. After it finishes, the root holds exactly the
    // target.
    run(MMotionRootPairAnime::CreateCoord(&player, 0, 0, 30, -40, 4, 0));
    EXPECT_EQ(root.x, 30.0f);
    EXPECT_EQ(root.y, -40.0f);
    EXPECT_TRUE(root.changed);
    run(MMotionRootPairAnime::CreateZoom(&player, 1, 1, 2, 3, 0, 0));
    EXPECT_EQ(root.zoomX, 2.0f);
    EXPECT_EQ(root.zoomY, 3.0f);
    run(MMotionRootPairAnime::CreateSlant(&player, 0, 0, 0.5f, -0.25f, 3, 0));
    EXPECT_EQ(root.slantX, 0.5f);
    EXPECT_EQ(root.slantY, -0.25f);
    // Opacity runs from 0 to 255 over a duration of 1.
    run(new MMotionOpacityAnime(0, 255, &player, 1, 0));
    EXPECT_EQ(root.opacity, 255);
    run(MMotionAngleDegAnime::CreateFromDegrees(&player, 0, 90, 2, 0));
    EXPECT_EQ(root.angle, 90.0f);
    // The filter type is set to 3, and the colour runs from 0 to the target.
    run(new MMotionColorFilterAnime(3, 0, 0x10203040u, &player, 5, 0));
    EXPECT_EQ(player.ColorFilterType(), 3);
    EXPECT_EQ(player.ColorFilterColor(), 0x10203040u);
    // Duration 0 still finishes and leaves the target weight.
    run(new MMotionColorWeightAnime(0x808080FFu, 0x404040FFu, &player, 0, 0));
    EXPECT_EQ(player.ColorWeight(), 0x404040FFu);
    run(new MMotionEmissiveColorAnime(0, 0xFF0000FFu, &player, 2, 0));
    EXPECT_EQ(player.EmissiveColor(), 0xFF0000FFu);
    // Drives the script variable "v" from 0 to 8.
    run(new MMotionVariableAnime(0, 8, "v", &player, 4, 0));
    EXPECT_EQ(player.GetVariable("v"), 8.0f);

    // Duration 0: one step, the target at once.
    std::unique_ptr<MMotionOpacityAnime> at_once(new MMotionOpacityAnime(10, 99, &player, 0, 0));
    // A zero duration gives one step, so a single Update reaches the target.
    EXPECT_EQ(at_once->resolution, 1u);
    at_once->Update();
    EXPECT_EQ(root.opacity, 99);
    // The script's largest int is 2^31 as a float, past the int range: held at the limit, not
    // turned into the most negative int.
    std::unique_ptr<MMotionOpacityAnime> largest(new MMotionOpacityAnime(0, 2147483647.0f, &player, 0, 0));
    largest->Update();
    EXPECT_EQ(root.opacity, std::numeric_limits<int32_t>::max());
    // Resolution 16 per frame.
    std::unique_ptr<MMotionRootPairAnime> coord(MMotionRootPairAnime::CreateCoord(&player, 0, 0, 1000, 0, 3, 0));
    // A duration of 3 frames at 16 steps per frame gives 48 steps.
    EXPECT_EQ(coord->resolution, 48u);
}

TEST(MotionTaskTest, AnAnimationWhosePlayerHasGoneWritesNothingAndFinishes)
{
    MotionPlayerScene scene(Document());
    auto player = std::make_unique<MMotionPlayer>(&scene.host, "c");
    // Each animation has a duration of 10, so one Update leaves all of them unfinished when the
    // player goes away.
    std::unique_ptr<MAnime> animes[] = {
        std::unique_ptr<MAnime>(MMotionRootPairAnime::CreateZoom(player.get(), 1, 1, 2, 2, 10, 0)),
        std::unique_ptr<MAnime>(MMotionAngleDegAnime::CreateFromDegrees(player.get(), 0, 90, 10, 0)),
        std::unique_ptr<MAnime>(new MMotionOpacityAnime(0, 255, player.get(), 10, 0)),
        std::unique_ptr<MAnime>(new MMotionColorFilterAnime(1, 0, 0xFFFFFFFFu, player.get(), 10, 0)),
        std::unique_ptr<MAnime>(new MMotionColorWeightAnime(0, 0xFFFFFFFFu, player.get(), 10, 0)),
        std::unique_ptr<MAnime>(new MMotionEmissiveColorAnime(0, 0xFFFFFFFFu, player.get(), 10, 0)),
        std::unique_ptr<MAnime>(new MMotionVariableAnime(0, 1, "v", player.get(), 10, 0)),
    };
    for (auto& anime : animes)
        anime->Update();
    // Shows that the first Update did write through the player before it was destroyed.
    EXPECT_NE(player->Nodes()[0].script.zoomX, 1.0f);
    player.reset();
    for (auto& anime : animes) {
        anime->Update();
        // After the player is gone, each animation reports finished on its next Update instead of
        // writing to freed memory.
        EXPECT_TRUE(anime->IsFinished());
    }
}

TEST(MotionTaskTest, AngleAnimationsTurnTheShorterWay)
{
    // A null player is enough here because only the computed from and to are read, and nothing is
    // updated.
    MMotionPlayer* none = nullptr;
    struct Case {
        float from, to, start, end;
    };
    // from is reduced to [0, 360) and to is moved by whole turns to lie within half a turn of it.
    // Example: 350 -> 10 becomes 350 -> 370, +20 instead of -340. At exactly half a turn the case
    // -90 -> 90 gives 270 -> 90.
    const Case cases[] = {{350, 10, 350, 370}, {10, 350, 10, -10}, {-90, 90, 270, 90}, {720, 45, 0, 45}};
    for (const Case& c : cases) {
        std::unique_ptr<MMotionAngleDegAnime> anime(MMotionAngleDegAnime::CreateFromDegrees(none, c.from, c.to, 4, 0));
        EXPECT_EQ(anime->from, c.start) << c.from << " -> " << c.to;
        EXPECT_EQ(anime->to, c.end) << c.from << " -> " << c.to;
    }
    std::unique_ptr<MMotionAngleDegAnime> radians(
        MMotionAngleDegAnime::CreateFromRadians(none, 0.0f, 3.14159274f, 4, 0));
    // π as a float converts to 180 degrees within the tolerance.
    EXPECT_NEAR(radians->to, 180.0f, 1e-3f);
}

// A task fills its draw items in its update (a job when on the pool); whatever a script or an
// event changes after the update and before the draw, the draw hands the plane what a list
// built at draw time holds.
TEST(MotionTaskTest, DrawAfterTheJobShowsWhatChangedSince)
{
    MotionPlayerScene scene(MotionEvalDocument(30));
    struct Case {
        const char* what;
        std::function<void(MMotion&)> change;
        bool keepsPrepared;
        // The existing comment applies: with drawsNothing set, the built list holds only its item
        // count.
        bool drawsNothing = false; // a new time holds the layers until the next evaluation
    };
    const Case kCases[] = {
        {"nothing", [](MMotion&) {}, true},
        {"a layer's script transform (taken at the next evaluation)",
         [](MMotion& m) {
             // A script transform change keeps DrawVersion, since it is only taken at the next
             // evaluation; the prepared list still matches.
             m.Nodes()[3].script.x = 40.0f;
             m.Nodes()[3].script.changed = true;
         },
         true},
        {"colour weight", [](MMotion& m) { m.SetColorWeight(0x40608080); }, false},
        {"priority", [](MMotion& m) { m.SetPriority(3.0f); }, false},
        {"colour filter", [](MMotion& m) { m.SetColorFilter(kMotionColorFilterAdd, 0x20304050); }, false},
        {"new time", [](MMotion& m) { m.SetTickCount(30.0f); }, false, true},
        {"clip set up again", [](MMotion& m) { m.Play("eval", kMotionPlayForce); }, false, true},
        {"stepped by a script", [](MMotion& m) { m.Progress(7.0f); }, false},
    };
    std::vector<MMotionDrawItem*>& list = scene.host.DrawItems();
    // Each case runs once with the update as a pool job and once inline. The draw must match in
    // both.
    for (const bool onPool : {true, false}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.what << (onPool ? " (on the pool)" : " (inline)"));
            MMotion motion(&scene.host, "c");
            motion.SetMultiThread(onPool);
            motion.Nodes()[0].script.visible = true;
            motion.Play("eval", 0);
            // Sets the clip time before the update so the prepared list reflects time 12.
            motion.SetTickCount(12.0f);
            motion.Update(); // the job or the inline update, run here
            const uint64_t prepared = motion.DrawVersion();
            // After the update a prepared list exists for the current colour weight.
            EXPECT_TRUE(motion.AppendPreparedDrawList(motion.ColorWeight()));
            // Cleared so the draw's output is captured alone.
            list.clear();
            c.change(motion);
            // An unchanged DrawVersion means the prepared list is still valid. Any change that
            // alters it must bump the version.
            EXPECT_EQ(motion.DrawVersion() == prepared, c.keepsPrepared);
            motion.Draw(0);
            std::vector<uint32_t> drawn;
            MotionAppendDrawItems(list, &drawn);
            list.clear();
            // A list built on the spot is the reference. The draw must match it whether it reused
            // the prepared list or rebuilt it.
            motion.BuildDrawList(motion.ColorWeight(), nullptr);
            std::vector<uint32_t> built;
            MotionAppendDrawItems(list, &built);
            list.clear();
            EXPECT_EQ(built.size() == 1, c.drawsNothing); // only the item count
            EXPECT_EQ(drawn, built);
        }
    }
    // A hidden task prepares nothing; shown before the draw, it builds its list then.
    MMotion hidden(&scene.host, "c");
    hidden.SetMultiThread(true);
    hidden.Nodes()[0].script.visible = true;
    hidden.Play("eval", 0);
    hidden.Hide();
    // Updating while hidden prepares no list.
    hidden.Update();
    hidden.Show();
    // Shown after the update, the task has nothing prepared, yet the draw still fills the host's
    // list by building it then.
    EXPECT_FALSE(hidden.AppendPreparedDrawList(hidden.ColorWeight()));
    hidden.Draw(0);
    EXPECT_FALSE(list.empty());
    list.clear();
}

} // namespace
