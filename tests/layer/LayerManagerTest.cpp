// Layer managers: update in list order, draw in ascending priority by a stable sort that runs
// only at the next draw after a change, the states and flags that skip a layer, layers that
// leave during a pass, and the root manager's transform reset.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "src/core/layer/LayerManager.h"
#include "src/core/task/MThreadPool.h"
#include "tests/layer/LayerTestSupport.h"

namespace {

// Keeps the names of draw entries in log order: rfind with position 0 matches only a "d:" prefix,
// and substr(2) drops it, so "d:a" becomes "a".
std::vector<std::string> Draws(const std::vector<std::string>& log)
{
    std::vector<std::string> out;
    for (const std::string& entry : log)
        if (entry.rfind("d:", 0) == 0)
            out.push_back(entry.substr(2));
    return out;
}

// Same prefix filter for "u:" entries, giving the update order.
std::vector<std::string> Updates(const std::vector<std::string>& log)
{
    std::vector<std::string> out;
    for (const std::string& entry : log)
        if (entry.rfind("u:", 0) == 0)
            out.push_back(entry.substr(2));
    return out;
}

using Names = std::vector<std::string>;

TEST(LayerManager, DrawsInAscendingPriorityEqualPrioritiesInEntryOrder)
{
    // One row per priority set: layer i is named after its index and enters the manager in index
    // order, and drawn lists the expected draw order.
    struct Case {
        const char* name;
        std::vector<float> priorities; // layers "0", "1", ... entered in this order
        Names drawn;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Ties keep entry order. In "5, 3, 5", layer 1 at priority 3 draws first, then layers 0 and 2,
    // both at 5, in the order they entered. NaN goes last, so {NaN, 2, -3} draws 2, 1, 0.
    const Case cases[] = {
        {"5, 3, 5", {5, 3, 5}, {"1", "0", "2"}},
        {"all equal", {1, 1, 1}, {"0", "1", "2"}},
        {"descending", {3, 2, 1, 0}, {"3", "2", "1", "0"}},
        {"negative and fractions", {0.5f, -1, 0.25f}, {"1", "2", "0"}},
        {"NaN sorts after every number", {nan, 2, -3}, {"2", "1", "0"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        // false builds a non-root manager, which draws under the display's current transform (see
        // the root test below).
        LayerManager manager(false);
        std::vector<std::unique_ptr<LoggingLayer>> layers;
        for (size_t i = 0; i < c.priorities.size(); ++i) {
            layers.push_back(std::make_unique<LoggingLayer>(std::to_string(i), log, c.priorities[i]));
            manager.Add(layers.back().get());
        }
        // The argument reaches each layer's Draw and is checked through lastDrawArg. The draw also
        // runs the pending sort, so NeedsSort is clear afterwards.
        manager.Draw(7);
        EXPECT_EQ(Draws(log), c.drawn) << c.name;
        EXPECT_EQ(layers[0]->lastDrawArg, 7) << c.name;
        EXPECT_FALSE(manager.NeedsSort()) << c.name;
    }
}

TEST(LayerManager, PriorityChangeReordersOnlyAtTheNextDraw)
{
    std::vector<std::string> log;
    LayerManager manager(false);
    LoggingLayer a("a", log, 5), b("b", log, 3), c("c", log, 5);
    manager.Add(&a);
    manager.Add(&b);
    manager.Add(&c);
    manager.Draw(0);
    EXPECT_EQ(Draws(log), (Names{"b", "a", "c"}));

    // The same priority again: marked, but the stable sort keeps the order.
    a.SetPriority(5);
    // Any SetPriority on a listed layer marks the list, even when the value is unchanged.
    EXPECT_TRUE(manager.NeedsSort());
    log.clear();
    manager.Draw(0);
    EXPECT_EQ(Draws(log), (Names{"b", "a", "c"}));

    // Updates walk the list as the last sort left it; a new priority shows at the next draw.
    c.SetPriority(-1);
    log.clear();
    // c at -1 has not moved yet: the update walks b, a, c as the last draw sorted them, and only
    // the following draw puts c first.
    manager.Update();
    EXPECT_EQ(Updates(log), (Names{"b", "a", "c"}));
    manager.Draw(0);
    EXPECT_EQ(Draws(log), (Names{"c", "b", "a"}));
    log.clear();
    manager.Update();
    EXPECT_EQ(Updates(log), (Names{"c", "b", "a"}));
}

TEST(LayerManager, UpdatesInEntryOrderBeforeAnyDraw)
{
    std::vector<std::string> log;
    LayerManager manager(false);
    LoggingLayer a("a", log, 9), b("b", log, 1);
    manager.Add(&a);
    manager.Add(&b);
    // No draw has sorted yet, so a at 9 still updates before b at 1.
    manager.Update();
    EXPECT_EQ(Updates(log), (Names{"a", "b"}));
}

TEST(LayerManager, EnteringAgainMovesALayerBehindItsEquals)
{
    std::vector<std::string> log;
    LayerManager manager(false);
    LoggingLayer a("a", log), b("b", log), c("c", log);
    manager.Add(&a);
    manager.Add(&b);
    manager.Add(&c);
    manager.Add(&a); // as a move to the same owner: out, then in at the tail
    // The list still holds three layers, and with equal priorities the stable sort draws a last.
    EXPECT_EQ(manager.GetLayers().size(), 3u);
    manager.Draw(0);
    EXPECT_EQ(Draws(log), (Names{"b", "c", "a"}));
}

TEST(LayerManager, StatesAndHiddenFlagChooseWhatIsUpdatedAndDrawn)
{
    std::vector<std::string> log;
    LayerManager manager(false);
    LoggingLayer active("active", log, 0), hidden("hidden", log, 1), inactive("inactive", log, 2),
        finished("finished", log, 3);
    // The flags are set before the layers enter. Priorities 0 to 3 fix the draw order, so only the
    // flags decide which layers are left out of each pass.
    hidden.SetVisible(false);
    inactive.Deactivate();
    finished.Finish();
    for (LoggingLayer* layer : {&active, &hidden, &inactive, &finished})
        manager.Add(layer);
    manager.Update();
    manager.Draw(0);
    // Hidden layers keep updating; inactive ones are still drawn; finished ones neither.
    EXPECT_EQ(Updates(log), (Names{"active", "hidden"}));
    EXPECT_EQ(Draws(log), (Names{"active", "inactive"}));
    // The manager never drops a layer by itself.
    EXPECT_EQ(manager.GetLayers().size(), 4u);
}

TEST(LayerManager, RemovingAnUnlistedLayerOnlyMarksTheList)
{
    std::vector<std::string> log;
    LayerManager manager(false), other(false);
    LoggingLayer a("a", log), stranger("stranger", log);
    manager.Add(&a);
    other.Add(&stranger);
    manager.Draw(0);
    ASSERT_FALSE(manager.NeedsSort());
    // stranger is in other's list, so this Remove finds nothing to drop yet still sets the sort
    // mark.
    manager.Remove(&stranger);
    EXPECT_TRUE(manager.NeedsSort());
    EXPECT_EQ(manager.GetLayers(), (std::vector<MLayerBase*>{&a}));
    // The stranger stays in its own manager.
    EXPECT_EQ(stranger.GetManager(), &other);
    EXPECT_TRUE(other.Contains(&stranger));
}

TEST(LayerManager, ALayerIsInOneManagerAtATime)
{
    std::vector<std::string> log;
    LayerManager first(false), second(false);
    LoggingLayer a("a", log);
    first.Add(&a);
    // Adding to second takes a out of first, so a layer is never in two lists.
    second.Add(&a);
    EXPECT_FALSE(first.Contains(&a));
    EXPECT_TRUE(second.Contains(&a));
    EXPECT_EQ(a.GetManager(), &second);
    second.Remove(&a);
    // Remove clears the layer's manager pointer.
    EXPECT_EQ(a.GetManager(), nullptr);
    a.SetPriority(4); // without a manager: nothing to mark
    EXPECT_TRUE(first.GetLayers().empty());
}

TEST(LayerManager, ALayerLeavesItsManagerWhenDestroyed)
{
    std::vector<std::string> log;
    LayerManager manager(false);
    auto a = std::make_unique<LoggingLayer>("a", log);
    LoggingLayer b("b", log);
    manager.Add(a.get());
    manager.Add(&b);
    // Destroying a takes it out of the list, so neither pass touches the freed layer.
    a.reset();
    manager.Update();
    manager.Draw(0);
    EXPECT_EQ(Updates(log), (Names{"b"}));
    EXPECT_EQ(Draws(log), (Names{"b"}));
}

TEST(LayerManager, LayersOutliveTheirManagerWithoutOne)
{
    std::vector<std::string> log;
    auto manager = std::make_unique<LayerManager>(false);
    LoggingLayer a("a", log);
    manager->Add(&a);
    // The manager's destructor clears each listed layer's manager pointer, so the later
    // SetPriority finds no manager to mark.
    manager.reset();
    EXPECT_EQ(a.GetManager(), nullptr);
    a.SetPriority(2); // must not reach the deleted manager
}

TEST(LayerManager, ALayerReleasedDuringAnUpdatePassIsSkippedAndNoneIsMissed)
{
    struct Case {
        const char* name;
        size_t updater; // the layer whose update releases the victim
        size_t victim;
        Names updated;
    };
    // A victim later in the list than its updater is skipped. When the victim comes earlier, it
    // was already updated, and the list shifting under the pass must not make layer 3 be passed
    // over.
    const Case cases[] = {
        {"a later layer", 0, 2, {"0", "1", "3"}},
        {"the next layer", 1, 2, {"0", "1", "3"}},
        {"an earlier layer", 2, 0, {"0", "1", "2", "3"}},
        {"the first layer from the last", 3, 0, {"0", "1", "2", "3"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        LayerManager manager(false);
        std::vector<std::unique_ptr<LoggingLayer>> layers;
        for (int i = 0; i < 4; ++i) {
            layers.push_back(std::make_unique<LoggingLayer>(std::to_string(i), log));
            manager.Add(layers.back().get());
        }
        // The callback captures layers and c by reference, so resetting the unique_ptr destroys
        // the victim mid-pass, and its destructor takes it out of the manager.
        layers[c.updater]->onUpdate = [&layers, &c] { layers[c.victim].reset(); };
        manager.Update();
        EXPECT_EQ(Updates(log), c.updated) << c.name;
        EXPECT_EQ(manager.GetLayers().size(), 3u) << c.name;
        // With the callback gone, the second pass confirms that three layers remain and each is
        // updated once.
        layers[c.updater]->onUpdate = nullptr;
        log.clear();
        manager.Update();
        EXPECT_EQ(Updates(log).size(), 3u) << c.name;
    }
}

TEST(LayerManager, ALayerThatRunsOnThePoolIsQueuedInsteadOfUpdated)
{
    std::vector<std::string> log;
    LayerManager manager(false);
    LoggingLayer pooled("pooled", log), direct("direct", log);
    // runOnPool sends the layer to the shared pool instead of updating it in place. It stays
    // queued until RunAll.
    pooled.runOnPool = true;
    manager.Add(&pooled);
    manager.Add(&direct);
    manager.Update();
    EXPECT_EQ(Updates(log), (Names{"direct"}));
    EXPECT_TRUE(pooled.IsQueued());
    // RunAll runs the queued update and clears the queued state, so its log entry lands after
    // direct's.
    MThreadPool::Instance().RunAll();
    EXPECT_FALSE(pooled.IsQueued());
    EXPECT_EQ(Updates(log), (Names{"direct", "pooled"}));
}

TEST(LayerManager, RootManagerResetsTheTransformBeforeItDraws)
{
    FakeDisplayFixture fixture;
    const Matrix3x4 neutral = fixture.NeutralCamera();
    Matrix3x4 scribbled;
    scribbled.m[0][3] = 123.0f;
    scribbled.m[1][1] = 3.0f;
    // The scribbled matrix must differ from the neutral camera, or the two checks below could not
    // tell a reset from no reset.
    ASSERT_FALSE(scribbled == neutral);
    struct Case {
        bool root;
        bool reset;
    };
    // Only the root manager, built with true, replaces the top of the transform stack with the
    // neutral camera before drawing. The non-root one draws under whatever was there.
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        std::vector<std::string> log;
        LayerManager manager(c.root);
        LoggingLayer layer("a", log);
        manager.Add(&layer);
        fixture.display->TransformStack().back() = scribbled;
        manager.Draw(0);
        EXPECT_EQ(layer.seenTransform == neutral, c.reset) << "root " << c.root;
        EXPECT_EQ(layer.seenTransform == scribbled, !c.reset) << "root " << c.root;
    }
}

TEST(LayerManager, RootManagerDrawsWithoutADisplay)
{
    // No fixture is alive, so there is no display instance; the root manager still draws its
    // layers.
    ASSERT_EQ(MDisplay::Instance(), nullptr);
    std::vector<std::string> log;
    LayerManager manager(true);
    LoggingLayer layer("a", log);
    manager.Add(&layer);
    manager.Draw(0);
    EXPECT_EQ(Draws(log), (Names{"a"}));
}

} // namespace
