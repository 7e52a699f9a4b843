// The script classes' constructors with each of their allocations failing in turn: operator new
// goes through malloc and the test's thread's allocations are counted (src/app/MallocOperatorNew.h),
// the n-th of them from a chosen point fails with std::bad_alloc, which the script meets as "not
// enough memory" and catches. What a failed construction made is freed: no block stays held after
// it. The background workers' threads allocate at times of their own, and are not counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bind/core/font/SQTextRender.h"
#include "bind/core/image/SQLayerRawTex.h"
#include "bind/core/image/SQPictureLayers.h"
#include "bind/core/layer/SQAffineLayer.h"
#include "bind/core/layer/SQFillRect.h"
#include "bind/core/movie/SQMovie.h"
#include "bind/core/random/SQRandom.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/utility/SQPSBObject.h"
#include "bind/core/value/SQAffineMatrix.h"
#include "bind/core/value/SQBitFlag.h"
#include "bind/core/value/SQRegion.h"
#include "bind/core/www/SQWWW.h"
#include "src/app/MallocOperatorNew.h"
#include "src/core/base/MPlatform.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/task/MBgTask.h"
#include "src/core/task/MLooper.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/utility/UtilityTestSupport.h"

namespace {

orvek::AllocationWatch g_watch;

// failAllocation(n): the n-th allocation from now on fails, once.
SQInteger FailAllocation(HSQUIRRELVM v)
{
    g_watch.failures = 0;
    g_watch.untilFailure = sqobject::ReadInt(v, 2) - 1;
    return 0;
}

// allocationFailed() -> bool: whether it has; stops a count still running.
SQInteger AllocationFailed(HSQUIRRELVM v)
{
    g_watch.untilFailure = -1;
    sq_pushbool(v, g_watch.failures > 0 ? SQTrue : SQFalse);
    return 1;
}

// holdReferences(n): the host holds n new tables from now on (each a reference the engine counts
// in its table of held references), instead of those it held before.
std::vector<sqobject::ObjectInfo> g_heldReferences;
SQInteger HoldReferences(HSQUIRRELVM v)
{
    g_heldReferences.clear();
    for (SQInteger i = sqobject::ReadInt(v, 2); i > 0; --i) {
        sq_newtable(v);
        g_heldReferences.emplace_back(v, -1);
        sq_pop(v, 1);
    }
    return 0;
}

// What the constructors are given: a picture document and its Image, a layer, a raw image, a font
// document with its PSBFont, a screen, a capture, a table and a matrix.
const char* const kSetUp = R"(
    ::doc <- psb(@"{""id"": ""image"", ""spec"": ""win"", ""imageList"": [{""label"": ""big"", ""width"": 100, ""height"": 100, ""texture"": [{""left"": 0, ""top"": 0, ""width"": 100, ""height"": 100, ""image"": {""width"": 2, ""height"": 2, ""type"": ""RGBA8"", ""pixel"": {""$resource"": ""10203080102030801020308010203080""}}}]}]}");
    ::img <- Image(::doc);
    ::layer <- Layer();
    ::raw <- RawImage(4, 4);
    local g = "\"id\": 0, \"x\": 0, \"y\": 0, \"w\": 1, \"h\": 1, \"height\": 20, \"a\": 0, \"b\": 0, \"d\": 0, \"width\": 10";
    ::fontdoc <- psb("{\"maxWidth\": 12, \"maxHeight\": 20, \"code\": {\"A\": {" + g + "}}, \"source\": []}");
    ::font <- PSBFont(::fontdoc);
    ::screen <- Screen(32, 32);
    ::capture <- Capture(32, 32);
    ::table <- {};
    ::matrix <- AffineMatrix();
    ::Attempt <- function(step) {
        failAllocation(step);
        try { Make(); } catch (e) {}
        return allocationFailed() ? "failed" : "made";
    };
)";

class ConstructorMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPlatformSpec("win");
        orvek::WatchAllocations(&g_watch);
        host = std::make_unique<ScriptHost>(true);
        HSQUIRRELVM v = sqobject::GetVM();
        BindTestNatives(v);
        sq_pushroottable(v);
        sqobject::BindRaw(v, "failAllocation", &FailAllocation);
        sqobject::BindRaw(v, "allocationFailed", &AllocationFailed);
        sqobject::BindRaw(v, "holdReferences", &HoldReferences);
        sq_pop(v, 1);
        // The classes the game host adds to the driver's.
        SQLayerPicture::Register(v);
        SQLayerRaster::Register(v);
        SQLayerRawTex::Register(v);
        SQFillRect::Register(v);
        SQTextRender::Register(v);
        SQAffineMatrix::Register(v);
        SQAffineLayer::Register(v);
        SQRandom::Register(v);
        SQRegion::Register(v);
        SQBitFlag::Register(v);
        SQPSBFile::Register(v);
        SQMovie::Register(v);
        SQWWW::Register(v);
        ASSERT_EQ(host->Run(kSetUp), "");
        // The background workers live as long as the process: made here, before any count.
        MBgTaskManager::CreateAll();
    }
    void TearDown() override
    {
        g_heldReferences.clear();
        host.reset();
        orvek::WatchAllocations(nullptr);
    }

    // Runs the frames that delete what finished and collects the garbage.
    void Settle()
    {
        host->Frames(2);
        host->Device()->uploads.clear(); // the fake device's log, not the engine's
        ASSERT_EQ(host->Run("collectgarbage();"), "");
    }

    // Makes `make` fail at its first allocation, its second, and so on until it is made whole;
    // each step runs three times and the last run must leave no block held (the first ones settle
    // what is made once or grows to its size: a string, a list's room, a generator's state), as a
    // failure that leaks leaves some with every run. Gives the steps that did, "" when none.
    std::string Sweep(const std::string& make)
    {
        if (host->Run("::Make <- function() { return " + make + "; };") != "")
            return "the case does not compile";
        std::string problems;
        for (int step = 1; step < 100000; ++step) {
            const std::string attempt = "::outcome <- Attempt(" + std::to_string(step) + ");";
            long long held = 0;
            Settle();
            for (int pass = 0; pass < 3; ++pass) {
                const long long before = g_watch.blocksHeld;
                if (host->Run(attempt) != "")
                    return problems + "step " + std::to_string(step) + " raised outside its try";
                Settle();
                held = g_watch.blocksHeld - before;
            }
            const std::string outcome = host->Eval("::outcome");
            if (held != 0)
                problems += "step " + std::to_string(step) + ": " + std::to_string(held) + " blocks held; ";
            if (outcome == "made")
                return problems;
        }
        return problems + "no end";
    }

    std::unique_ptr<ScriptHost> host;
};

TEST_F(ConstructorMemory, AFailedConstructionHoldsNoBlock)
{
    struct Case {
        const char* name;
        const char* make;
    };
    const Case cases[] = {
        {"Object with a delegate", "Object(::table)"},
        {"Layer", "Layer()"},
        {"LayerPicture", "LayerPicture(::layer, ::img)"},
        {"LayerPicture of a part", "LayerPicture(::layer, ::img, 0, 0, 50, 50)"},
        {"LayerRaster", "LayerRaster(::layer, ::img)"},
        {"Picture", "Picture(::img)"},
        {"Image", "Image(::doc)"},
        {"RawImage", "RawImage(4, 4)"},
        {"RawTex", "RawTex(4, 4)"},
        {"RawTex of a RawImage", "RawTex(::raw)"},
        {"LayerRawTex", "LayerRawTex(::layer, 4, 4)"},
        {"FillRect", "FillRect(::layer)"},
        {"LayerFolder", "LayerFolder()"},
        {"LayerProxy", "LayerProxy(::layer)"},
        {"AffineLayer", "AffineLayer()"},
        {"Screen", "Screen(32, 32)"},
        {"ScreenProjection", "ScreenProjection(::screen)"},
        {"Capture", "Capture(32, 32)"},
        {"Captured", "Captured(::capture)"},
        {"PSBFont", "PSBFont(::fontdoc)"},
        {"SystemFont", "SystemFont(1.0)"},
        {"Console", "Console(::layer, ::font, 100, 100)"},
        {"Console over a document", "Console(::layer, ::fontdoc, 100, 100)"},
        {"Indicator", "Indicator(::layer, ::font)"},
        {"TextRender", "TextRender(::layer)"},
        {"Motion", "Motion(::layer)"},
        {"Movie", "Movie()"},
        {"RasterVertexModulator", "RasterVertexModulator()"},
        {"DistortionVertexModulator", "DistortionVertexModulator()"},
        {"Random", "Random(5)"},
        {"BitFlag", "BitFlag(64)"},
        {"AffineMatrix", "AffineMatrix(::matrix)"},
        {"Region", "Region()"},
        {"Thread", "Thread(null, function() {})"},
        {"Resource", "Resource()"},
        {"FileInfo", "FileInfo()"},
        {"PSBFile", "PSBFile()"},
        {"WWW", "WWW()"},
        {"EditDialog", "EditDialog()"},
        {"Leaderboard", "Leaderboard()"},
        {"MedalSystem", "MedalSystem()"},
        {"InputHub", "InputHub()"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sweep(c.make), "") << c.name;
}

// A construction that holds a script value for its native (a delegate, an image, a font's
// document) adds a reference to the engine's table of held references, which grows now and then:
// each such construction is swept again beside every count of other references from none to well
// past the table's next growth, so that the growth is among the allocations that fail.
TEST_F(ConstructorMemory, AFailedConstructionHoldsNoBlockWhenItsReferenceGrowsTheTable)
{
    const char* const makes[] = {
        "Object(::table)", "LayerPicture(::layer, ::img)",       "LayerRaster(::layer, ::img)",
        "Picture(::img)",  "Console(::layer, ::font, 100, 100)", "Indicator(::layer, ::font)",
    };
    for (const char* make : makes) {
        for (int references = 0; references < 96; ++references) {
            ASSERT_EQ(host->Run("holdReferences(" + std::to_string(references) + ");"), "");
            EXPECT_EQ(Sweep(make), "") << make << " beside " << references << " references";
        }
    }
}

// An animation's parts (the animation, its handler, the set a view keeps its handlers in, made at
// its first animation) are each made while the ones before wait for them: a failure in any of
// them leaves none behind. Each case makes its object afresh, so that the view's set is made too.
TEST_F(ConstructorMemory, AFailedAnimationHoldsNoBlock)
{
    struct Case {
        const char* name;
        const char* make;
    };
    const Case cases[] = {
        {"Layer animateOffset", "Layer().animateOffset(1, 2, 100000, 0)"},
        {"Layer animateAngleDeg", "Layer().animateAngleDeg(90, 100000, 0)"},
        {"LayerPicture animateOpacity", "LayerPicture(::layer, ::img).animateOpacity(0, 100000, 0)"},
        {"Picture animateOpacity", "Picture(::img).animateOpacity(0, 100000, 0)"},
        {"Console animateOpacity", "Console(::layer, ::font, 100, 100).animateOpacity(0, 100000, 0)"},
        {"Indicator animateOpacity", "Indicator(::layer, ::font).animateOpacity(0, 100000, 0)"},
        {"Motion animateCoord", "Motion(::layer).animateCoord(1, 2, 100000, 0)"},
        {"Motion animateOpacity", "Motion(::layer).animateOpacity(0, 100000, 0)"},
        {"RawTex restoreBackground", "RawTex(4, 4).restoreBackground(::raw)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sweep(c.make), "") << c.name;
}

// The watch counts and fails the watched thread's allocations only; a block it counted is
// uncounted when it is freed, on whichever thread, and no other free changes the count.
// Watches the calling thread's allocations for as long as it lives, with a watch of its own.
struct ScopedWatch {
    ScopedWatch() { orvek::WatchAllocations(&watch); }
    ~ScopedWatch() { orvek::WatchAllocations(nullptr); }
    orvek::AllocationWatch watch;
};

TEST(AllocationWatch, CountsAndFailsTheWatchedThreadOnly)
{
    ScopedWatch scope;
    orvek::AllocationWatch& watch = scope.watch;
    int* mine = new int(1);
    EXPECT_EQ(watch.blocksHeld, 1);

    // Another thread allocates while the watched thread's next allocation is due to fail.
    std::mutex mutex;
    std::condition_variable cv;
    bool go = false;
    bool theirsFailed = false;
    int* theirs = nullptr;
    std::thread other([&] {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return go; });
        try {
            theirs = new int(2);
        } catch (const std::bad_alloc&) {
            theirsFailed = true;
        }
    });
    const long long withTheThread = watch.blocksHeld; // its state, made here
    watch.untilFailure = 0;
    {
        std::lock_guard lock(mutex);
        go = true;
    }
    cv.notify_one();
    other.join(); // gives its state back
    watch.untilFailure = -1;
    EXPECT_FALSE(theirsFailed);
    EXPECT_EQ(watch.failures, 0);
    EXPECT_EQ(withTheThread, 2);
    EXPECT_EQ(watch.blocksHeld, 1) << "the other thread's block or the thread's state";

    // The failure lands on the watched thread's own next allocation.
    bool failed = false;
    watch.untilFailure = 0;
    try {
        ::operator delete(::operator new(16));
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(watch.failures, 1);
    EXPECT_EQ(watch.untilFailure, -1);

    delete theirs; // freed here, never counted
    EXPECT_EQ(watch.blocksHeld, 1);
    std::thread([mine] { delete mine; }).join(); // counted here, freed there
    EXPECT_EQ(watch.blocksHeld, 0);
}

// The watch's record of what it counted holds many blocks at once and lets each go exactly once,
// whatever the order they are freed in: a block it lost would stay counted for good.
TEST(AllocationWatch, CountsManyBlocksFreedInAnyOrder)
{
    constexpr int kBlocks = 100000;
    std::vector<void*> blocks;
    blocks.reserve(kBlocks);
    ScopedWatch scope;
    const orvek::AllocationWatch& watch = scope.watch;
    for (int i = 0; i < kBlocks; ++i)
        blocks.push_back(::operator new(16));
    EXPECT_EQ(watch.blocksHeld, kBlocks);
    std::mt19937 shuffle(7);
    std::shuffle(blocks.begin(), blocks.end(), shuffle);
    // Half of them back, half as many made again, then every one back.
    int wrong = 0;
    for (int i = 0; i < kBlocks / 2; ++i) {
        ::operator delete(blocks.back());
        blocks.pop_back();
        wrong += watch.blocksHeld != static_cast<long long>(blocks.size());
    }
    for (int i = 0; i < kBlocks / 2; ++i)
        blocks.push_back(::operator new(32));
    std::shuffle(blocks.begin(), blocks.end(), shuffle);
    while (!blocks.empty()) {
        ::operator delete(blocks.back());
        blocks.pop_back();
        wrong += watch.blocksHeld != static_cast<long long>(blocks.size());
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(watch.blocksHeld, 0);
}

// A watch switched while its thread allocates is counted on no more once switched: a block begun
// under one watch and recorded after the switch would be counted on the watch gone (which may be
// freed by then) and uncounted from the new one when freed, leaving it below zero. The watched
// thread makes and frees blocks without a pause while the test's thread switches watches in turn.
TEST(AllocationWatch, AWatchSwitchedWhileItsThreadAllocatesIsCountedOnNoMore)
{
    constexpr int kSwitches = 400;
    std::atomic<bool> stop{false};
    std::atomic<long long> made{0};
    std::thread worker([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            delete new int(3);
            made.fetch_add(1, std::memory_order_relaxed);
            // The lock the switch takes is not fair: a thread that takes it again at once would
            // keep the switching thread out of it.
            std::this_thread::yield();
        }
    });
    const std::thread::id id = worker.get_id();
    std::unique_ptr<orvek::AllocationWatch> previous;
    int changedAfterSwitch = 0, belowZero = 0;
    for (int i = 0; i < kSwitches; ++i) {
        auto current = std::make_unique<orvek::AllocationWatch>();
        orvek::WatchAllocations(current.get(), id);
        const long long atSwitch = previous ? previous->blocksHeld.load() : 0;
        std::this_thread::yield();
        if (previous) {
            changedAfterSwitch += previous->blocksHeld.load() != atSwitch;
            belowZero += previous->blocksHeld.load() < 0;
        }
        belowZero += current->blocksHeld.load() < 0;
        // Freed once switched away from: a count on it after this is a use of freed memory.
        previous = std::move(current);
    }
    orvek::WatchAllocations(nullptr);
    stop = true;
    worker.join();
    belowZero += previous->blocksHeld.load() < 0;
    EXPECT_GT(made.load(), 0);
    EXPECT_EQ(changedAfterSwitch, 0);
    EXPECT_EQ(belowZero, 0);
}

// The background workers are made on first need; an allocation failing while they are made (a
// thread's state, a hook's entry) fails that need alone: the threads made so far end, nothing is
// held, and the next need makes the workers still missing. Runs in a process of its own, where
// no worker exists yet.
TEST(BackgroundWorkers, AFailedAllocationWhileTheyAreMadeLeavesTheRestToTheNextNeed)
{
    ASSERT_FALSE(MBgTaskManager::Created()) << "the workers were made earlier in this process";
    // The watch counts and fails this thread's allocations only: the workers' threads, as they
    // start, record their priorities in the default system of the tests, at times of their own.
    orvek::WatchAllocations(&g_watch);
    int failed = 0;
    for (int step = 1; step < 1000; ++step) {
        g_watch.failures = 0;
        g_watch.untilFailure = step - 1;
        bool made = true;
        try {
            MBgTaskManager::CreateAll();
            MBgTaskManager::Get(MBgTaskManager::kRequestWorkers);
            MBgTaskManager::Get(MBgTaskManager::kFileWorkers);
        } catch (const std::bad_alloc&) {
            made = false;
        }
        g_watch.untilFailure = -1;
        if (made)
            break;
        ++failed;
    }
    orvek::WatchAllocations(nullptr);
    EXPECT_GT(failed, 1);
    ASSERT_TRUE(MBgTaskManager::Created());
    // Every worker runs what it is given.
    MLooper looper;
    struct Counter {
        std::atomic<int> runs{0};
        void Run() { ++runs; }
    } counter;
    auto* root = new MParallelTaskSet;
    looper.Begin(root);
    constexpr uint32_t kManagers = MBgTaskManager::kFileWorkers + 1;
    for (uint32_t i = 0; i < kManagers; ++i)
        root->Append(new MBgCallTask0<Counter>(i, &counter, &Counter::Run));
    for (int frame = 0; frame < 10000 && !root->IsEmpty(); ++frame) {
        looper.RunFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(counter.runs.load(), static_cast<int>(kManagers));
}

} // namespace
