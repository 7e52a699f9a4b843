// The resource cache and the class "Resource", over real files read by the disk reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "bind/core/SQDriver/ScriptResourceFile.h"
#include "bind/core/resource/ResourceManager.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/task/MBgTask.h"
#include "src/win/Disk/MDiskFileReadTask.h"
#include "tests/host/ScriptHostHarness.h"
#include "tools/pack/MArchivePacker.h"
#include "tools/psbjson/PSBJson.h"

namespace fs = std::filesystem;

namespace {

using Map = ResourceManager::Map;

// A folder of small files as the one search directory.
class CacheFiles {
public:
    // The folder is named by the process id and emptied first, so files left by an earlier run
    // cannot answer a read. It then becomes the only search directory.
    CacheFiles()
    {
        m_dir = fs::temp_directory_path() / ("orvek-cache-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        ResetSearchDirectories();
        SetFirstSearchDirectory(m_dir.string() + "/");
        for (const char* name : {"doc1", "doc2", "doc3", "doc4"}) {
            std::vector<uint8_t> bytes;
            std::string error;
            // Each document carries its own name, checked after a read, and a 100-character pad.
            // doc1 to doc3 therefore encode to the same size, which the LRU test divides by.
            const std::string json =
                std::string("{\"name\": \"") + name + "\", \"pad\": \"" + std::string(100, 'x') + "\"}";
            EXPECT_TRUE(PSBJsonEncode(json, ".", &bytes, &error)) << error;
            Write(std::string(name) + ".m", std::string(bytes.begin(), bytes.end()));
        }
        Write("raw.bin.m", "0123456789");
        Write("script.nut.m", "return 6 * 7;");
        // The one file without ".m"; CheckReadyAndStore loads it with false as the third argument.
        Write("plain.txt", "plain bytes");
    }
    // The search directories are reset before the folder goes, so no later read is sent to the
    // removed path.
    ~CacheFiles()
    {
        ResetSearchDirectories();
        fs::remove_all(m_dir);
    }
    // Files are written in the packed form the game ships them in.
    void Write(const std::string& name, const std::string& text)
    {
        // The packed bytes depend on the file's name as well as its text; the third argument is
        // left empty.
        const std::vector<uint8_t> packed = PackFileBytes(std::vector<uint8_t>(text.begin(), text.end()), name, {});
        std::ofstream(m_dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    }

private:
    fs::path m_dir;
};

// Checks done before each frame, so a condition already true costs no frame. A frame updates the
// task, runs the file-read worker's post-loop step and sleeps 200 microseconds to let the reader
// thread work. When the frames run out, done is asked once more. With the default of 20000 frames
// the wait is at least four seconds.
bool Pump(MTask& task, const std::function<bool()>& done, int frames = 20000)
{
    for (int frame = 0; frame < frames; ++frame) {
        if (done())
            return true;
        task.Update();
        MBgTaskManager::Get(MFileReadTask::kWorkerIndex).OnPostLoop();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
}

// files is declared before cache, so the search directory exists before the cache is made; members
// are destroyed in reverse, so the cache goes before the folder is removed.
struct CacheFixture {
    CacheFiles files;
    std::unique_ptr<ResourceManager> cache{new ResourceManager(CreateDiskFileReadTask())};
    bool Settle(const std::string& name, Map where)
    {
        // Pumps the cache itself, not only its reader, since moving an entry from Loading to
        // Active happens in the cache's own update.
        return Pump(*cache, [&] { return cache->Where(name) == where; });
    }
};

// cacheLimitSize is left as constructed. An unload here frees the entry outright (None, cache size
// 0), and the next load reads the file again.
TEST(ResourceCache, LimitZeroFreesAtUnloadAndReadsAgain)
{
    CacheFixture f;
    f.cache->Load("doc1", kResourceDocument, true);
    EXPECT_EQ(f.cache->Where("doc1"), Map::Loading);
    ASSERT_TRUE(f.Settle("doc1", Map::Active));
    PSBObject* document = nullptr;
    // A value no kind has, so the check below shows Find wrote the kind.
    uint32_t kind = 9;
    ASSERT_TRUE(f.cache->Find("doc1", &kind, &document, nullptr, nullptr));
    EXPECT_EQ(kind, kResourceDocument);
    ASSERT_NE(document, nullptr);
    EXPECT_STREQ(document->Root().GetKey("name").ToString(), "doc1");
    // Only one entry is active, so the active total is exactly that document's size.
    EXPECT_EQ(f.cache->GetTotalActiveSize(), document->Size());
    f.cache->Unload("doc1");
    EXPECT_EQ(f.cache->Where("doc1"), Map::None);
    EXPECT_EQ(f.cache->GetTotalCacheSize(), 0u);
    f.cache->Load("doc1", kResourceDocument, true);
    EXPECT_EQ(f.cache->Where("doc1"), Map::Loading);
    ASSERT_TRUE(f.Settle("doc1", Map::Active));
}

TEST(ResourceCache, ReloadIsServedFromTheCache)
{
    CacheFixture f;
    // 1 << 20 bytes (1 MiB) is far above one small document, so the unload keeps the entry in the
    // cache.
    f.cache->cacheLimitSize = 1 << 20;
    f.cache->Load("doc1", kResourceDocument, true);
    ASSERT_TRUE(f.Settle("doc1", Map::Active));
    f.cache->Unload("doc1");
    EXPECT_EQ(f.cache->Where("doc1"), Map::Cache);
    EXPECT_GT(f.cache->GetTotalCacheSize(), 0u);
    f.cache->Load("doc1", kResourceDocument, true);
    EXPECT_EQ(f.cache->Where("doc1"), Map::Active); // in the same call, without a read
    // Taken back out of the cache, so nothing is counted as cached any more.
    EXPECT_EQ(f.cache->GetTotalCacheSize(), 0u);
    EXPECT_EQ(f.cache->Entry("doc1")->references, 1);
}

TEST(ResourceCache, ReferenceCountsKeepEntriesActive)
{
    CacheFixture f;
    f.cache->cacheLimitSize = 1 << 20;
    // Two loads of one name give one entry with two references; the borrow by pointer below makes
    // three.
    f.cache->Load("raw.bin", kResourceBinary, true);
    f.cache->Load("raw.bin", kResourceBinary, true);
    ASSERT_TRUE(f.Settle("raw.bin", Map::Active));
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(f.cache->Find("raw.bin", nullptr, nullptr, &data, &size));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "0123456789");
    EXPECT_NE(f.cache->AddRefByPointer(data), nullptr);
    EXPECT_EQ(f.cache->Entry("raw.bin")->references, 3);
    // One unload and two releases bring the count from 3 to 0: it stays Active at 1 and moves to
    // the cache at 0.
    f.cache->Unload("raw.bin");
    f.cache->ReleaseByPointer(data);
    EXPECT_EQ(f.cache->Where("raw.bin"), Map::Active);
    f.cache->ReleaseByPointer(data);
    EXPECT_EQ(f.cache->Where("raw.bin"), Map::Cache);
    f.cache->ReleaseByPointer(data); // matches no active entry: ignored
    EXPECT_EQ(f.cache->Where("raw.bin"), Map::Cache);
}

TEST(ResourceCache, LruKeepsPrefetchedEntriesLongestAndTrimsToTheLimit)
{
    CacheFixture f;
    f.cache->cacheLimitSize = 1 << 20;
    for (const char* name : {"doc1", "doc2"}) {
        f.cache->Load(name, kResourceDocument, true);
        ASSERT_TRUE(f.Settle(name, Map::Active));
        f.cache->Unload(name);
    }
    // The LRU list runs newest first: doc2 was unloaded last, so it leads.
    EXPECT_EQ(f.cache->LruNames(), (std::vector<std::string>{"doc2", "doc1"}));
    f.cache->Prefetch("doc1", kResourceDocument, true); // a hit: retention 0, to the front
    f.cache->Load("doc3", kResourceDocument, true);
    ASSERT_TRUE(f.Settle("doc3", Map::Active));
    f.cache->Unload("doc3");
    // doc1 leads although doc3 was cached after its prefetch, so a prefetch hit is kept longer
    // than a later unload.
    EXPECT_EQ(f.cache->LruNames(), (std::vector<std::string>{"doc1", "doc3", "doc2"}));
    // Room for two cached documents: the last of the list goes.
    const uint32_t one = f.cache->GetTotalCacheSize() / 3;
    f.cache->cacheLimitSize = 2 * one;
    f.cache->TrimCache();
    EXPECT_EQ(f.cache->LruNames(), (std::vector<std::string>{"doc1", "doc3"}));
    // A limit of zero trims every cached entry.
    f.cache->cacheLimitSize = 0;
    f.cache->TrimCache();
    EXPECT_TRUE(f.cache->LruNames().empty());
    EXPECT_EQ(f.cache->CountOf(Map::Cache), 0u);
}

TEST(ResourceCache, WantedReadsGoBeforePrefetches)
{
    // doc1 is only prefetched and has no reference; doc2 is prefetched and then loaded, so it has
    // one.
    CacheFixture f;
    f.cache->Prefetch("doc1", kResourceDocument, true);
    f.cache->Prefetch("doc2", kResourceDocument, true);
    f.cache->Load("doc2", kResourceDocument, true);
    MFileReadRequest first, second;
    // Entry gives a const pointer. statusSlot points each hand-built request at its entry's status
    // field, and the queue puts doc1 first on purpose.
    first.statusSlot = &const_cast<ResourceEntry*>(f.cache->Entry("doc1"))->status;
    second.statusSlot = &const_cast<ResourceEntry*>(f.cache->Entry("doc2"))->status;
    MFileReadQueue queue{&first, &second};
    ResourceManagerFileReadTaskSorter sorter(*f.cache);
    sorter.Sort(queue);
    EXPECT_EQ(queue.front(), &second);
    f.cache->Unload("doc2");
    // Once doc2 is unloaded both entries are unreferenced, and doc2 keeps the front it already
    // had.
    sorter.Sort(queue);
    EXPECT_EQ(queue.front(), &second); // stable among equals
}

// Records the order in which the reader starts its reads.
class RecordingReader : public MDiskFileReadTask {
public:
    // The batch ends before this class is taken down: its worker calls ReadRequest below until then.
    ~RecordingReader() override { StopBatch(); }

    // The names read, without the ".m" the cache appends.
    std::vector<std::string> Started()
    {
        // The reader's worker thread appends while the test reads, so both sides take the same
        // lock.
        std::lock_guard lock(m_mutex);
        return m_started;
    }

protected:
    void ReadRequest(MFileReadRequest& request) override
    {
        {
            std::lock_guard lock(m_mutex);
            // Drops the last two characters, the ".m", so names compare with the ones the steps
            // use.
            m_started.push_back(request.name.substr(0, request.name.size() - 2));
        }
        MDiskFileReadTask::ReadRequest(request);
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_started;
};

// Runs the steps ("prefetch a", "load a", "unload a", "purge"; "read": the reader alone reads what
// is queued, the entries staying in the loading list) with no frame of the cache in between, then
// lets the reader read what is left: the order it read them in.
// What the cache read, in order, after `steps`. A read that does not end within its own bound of
// frames (a few tiny files take a few) stops the steps there, so that a cache that never reads
// fails at once rather than after every later step's wait.
std::vector<std::string> ReadOrder(CacheFiles& files, const std::vector<std::string>& steps)
{
    // The bound for each read step and for the final wait.
    constexpr int kFrames = 5000;
    auto* reader = new RecordingReader();
    ResourceManager cache(reader);
    // Each name is written once, with its own name as contents, the first time a step mentions it.
    std::set<std::string> written;
    for (const std::string& step : steps) {
        // For "purge" and "read", find gives npos and npos + 1 wraps to 0, so the name is the
        // whole step; that is why the write above skips those verbs.
        const std::string verb = step.substr(0, step.find(' '));
        const std::string name = step.substr(step.find(' ') + 1);
        if (verb != "purge" && verb != "read" && written.insert(name).second)
            files.Write(name + ".m", name);
        if (verb == "prefetch")
            cache.Prefetch(name, kResourceBinary, true);
        else if (verb == "load")
            cache.Load(name, kResourceBinary, true);
        else if (verb == "unload")
            cache.Unload(name);
        else if (verb == "purge")
            cache.Purge();
        else if (verb == "read") {
            // Pumps only the read task, never the cache. The finished entries therefore stay in
            // the loading list, and the wait ends when each of them is ready.
            const bool read = Pump(
                *cache.GetReadTask(),
                [&] {
                    for (const std::string& loading : cache.NamesOf(Map::Loading)) {
                        if (!cache.Entry(loading)->IsReady())
                            return false;
                    }
                    return true;
                },
                kFrames);
            // Returns what was started so far, so the caller's comparison shows how far the reads
            // got.
            if (!read) {
                ADD_FAILURE() << "the read at step '" << step << "' did not end within " << kFrames << " frames";
                return reader->Started();
            }
        } else
            ADD_FAILURE() << "no such step: " << step;
    }
    // At the end the cache itself is pumped until nothing is loading, so every queued read is
    // started and recorded.
    EXPECT_TRUE(Pump(
        cache, [&] { return cache.CountOf(Map::Loading) == 0; }, kFrames));
    return reader->Started();
}

TEST(ResourceCache, ReadOrderPutsReferencedEntriesFirstAndKeepsQueueOrderOtherwise)
{
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::vector<std::string> read;
    };
    // Each expectation is a stable partition of the queue after every step. For example, "load a,
    // load b, load c, prefetch d, unload b" queues a b c d; b loses its last reference, and the
    // partition gives a c b d, with b kept ahead of d by queue order.
    const Case cases[] = {
        {"referenced before unreferenced, each in queue order",
         {"prefetch a", "prefetch b", "load c", "load d"},
         {"c", "d", "a", "b"}},
        {"unreferenced alone in queue order", {"prefetch a", "prefetch b", "prefetch c"}, {"a", "b", "c"}},
        {"a reference added while queued comes after the referenced",
         {"load x", "prefetch a", "prefetch b", "prefetch c", "load b"},
         {"x", "b", "a", "c"}},
        {"a last reference dropped while queued comes before the unreferenced",
         {"load a", "load b", "load c", "prefetch d", "unload b"},
         {"a", "c", "b", "d"}},
        {"a reference dropped and added again comes after the referenced",
         {"load a", "load b", "prefetch c", "unload a", "load a"},
         {"b", "a", "c"}},
        {"a second reference or a prefetch of a queued entry moves nothing",
         {"load a", "load b", "load a", "prefetch c", "prefetch a", "load a", "unload a"},
         {"a", "b", "c"}},
        {"a reference dropped below none and taken back to none leaves it unreferenced",
         {"prefetch a", "prefetch b", "unload b", "load b"},
         {"a", "b"}},
        {"a cancelled read is not read; loaded again it is queued anew",
         {"load x", "prefetch a", "prefetch b", "purge", "load a", "prefetch c"},
         {"x", "a", "c"}},
        {"prefetches mixed with loads",
         {"prefetch p1", "load l1", "prefetch p2", "load l2", "prefetch p3", "load p2", "unload l1"},
         {"l2", "p2", "l1", "p1", "p3"}},
        {"references changed after the read move nothing",
         {"load a", "prefetch b", "read", "unload a", "load b", "prefetch c", "load d"},
         {"a", "b", "d", "c"}},
        {"the place a read left, taken by a new request, is not the old entry's",
         {"prefetch a", "read", "prefetch x", "load a", "load y"},
         {"a", "y", "x"}},
    };
    // One folder serves every case; a name written again gets the same contents.
    CacheFiles files;
    for (const Case& c : cases)
        EXPECT_EQ(ReadOrder(files, c.steps), c.read) << c.name;
}

// Random steps over a few names, against what a whole stable sort of the queue after every step
// gives: referenced entries first, the queue's order kept within each part.
TEST(ResourceCache, ReadOrderIsAWholeStableSortAfterEveryStep)
{
    CacheFiles files;
    for (const uint32_t seed : {1u, 2u, 3u}) {
        // Fixed seeds keep every run's steps the same, so a failure can be repeated.
        std::mt19937 random(seed);
        // The model's view of one name: its reference count, which can fall below zero, whether a
        // purge cancelled its read, and whether a read took it.
        struct Known {
            int references = 0;
            bool cancelled = false;
            bool read = false;
        };
        std::map<std::string, Known> known;
        std::vector<std::string> queue; // the model's queue
        std::vector<std::string> read;  // what the model has read
        std::vector<std::string> steps;
        for (int i = 0; i < 300; ++i) {
            const std::string name = "n" + std::to_string(random() % 30);
            // About 3% purge, 3% read, 29% prefetch, 40% load and 25% unload, over 30 names.
            const uint32_t roll = random() % 100;
            auto it = known.find(name);
            if (roll < 3) {
                steps.push_back("purge");
                for (auto& [queued, entry] : known) {
                    // A purge cancels only queued reads with no reference. Entries already read or
                    // already cancelled stay as they are.
                    if (entry.references <= 0 && !entry.cancelled && !entry.read) {
                        entry.cancelled = true;
                        queue.erase(std::find(queue.begin(), queue.end(), queued));
                    }
                }
            } else if (roll < 6) {
                steps.push_back("read");
                // A read step takes the whole queue at once, in its current order.
                for (const std::string& queued : queue)
                    known[queued].read = true;
                read.insert(read.end(), queue.begin(), queue.end());
                queue.clear();
            } else if (roll < 35) {
                steps.push_back("prefetch " + name);
                // A prefetch queues only a name never seen; for a known name it changes nothing.
                if (it == known.end()) {
                    known[name] = {};
                    queue.push_back(name);
                }
            } else if (roll < 75) {
                steps.push_back("load " + name);
                if (it == known.end()) {
                    it = known.emplace(name, Known{}).first;
                    queue.push_back(name);
                } else if (it->second.cancelled) {
                    it->second.cancelled = false;
                    queue.push_back(name);
                }
                it->second.references += 1;
            } else {
                steps.push_back("unload " + name);
                // An unload of a name never seen is ignored; a known name can drop below zero.
                if (it != known.end())
                    it->second.references -= 1;
            }
            // After every step, referenced names come first and the queue's order is kept within
            // each part.
            std::stable_partition(queue.begin(), queue.end(),
                                  [&](const std::string& n) { return known[n].references > 0; });
        }
        // What is still queued at the end is read in that order by ReadOrder's final pump.
        read.insert(read.end(), queue.begin(), queue.end());
        EXPECT_EQ(ReadOrder(files, steps), read) << "seed " << seed;
        if (HasFailure())
            break; // one seed shows the fault; the others would only take their time
    }
}

// Fifteen thousand documents held: a prefetch that finds one cached, a load that takes it from the
// cache, a borrow by its pointer (as "find" does) and its release, and an unload each cost what
// they cost beside a few entries, and the LRU order stays what it is.
TEST(ResourceCache, CallsBesideManyHeldEntriesDoNotGrowWithThem)
{
    CacheFixture f;
    // 1u << 31 bytes is far above 15000 tiny documents, so no trim removes one during the timed
    // calls.
    f.cache->cacheLimitSize = 1u << 31;
    constexpr int kEntries = 15000;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(PSBJsonEncode("{\"a\": 1}", ".", &bytes, &error)) << error;
    std::vector<std::string> names;
    std::vector<PSBObject*> documents;
    for (int i = 0; i < kEntries; ++i) {
        uint8_t* buffer = PSBObject::AllocateBuffer(bytes.size());
        std::memcpy(buffer, bytes.data(), bytes.size());
        names.push_back("held" + std::to_string(i));
        documents.push_back(new PSBObject(buffer, bytes.size(), kPSBAdopted));
        // Store puts each document straight into the cache with no reference, as
        // CheckReadyAndStore shows.
        f.cache->Store(names.back(), documents.back());
    }
    // The main thread's processor time, generous for the sanitizer build: each step once walked
    // every entry held.
    constexpr double kBoundMs = 800;
    // ThreadMs is the main thread's processor time, so waits on the reader thread do not count.
    const double start = ThreadMs();
    for (const std::string& name : names)
        f.cache->Prefetch(name, kResourceDocument, true);
    for (const std::string& name : names)
        f.cache->Load(name, kResourceDocument, true);
    for (PSBObject* document : documents) {
        ASSERT_NE(f.cache->AddRefByPointer(document), nullptr);
        f.cache->ReleaseByPointer(document);
    }
    for (const std::string& name : names)
        f.cache->Unload(name);
    // Five calls per entry (prefetch, load, borrow, release, unload): 75000 calls in all.
    const double spent = ThreadMs() - start;
    EXPECT_LT(spent, kBoundMs);
    std::printf("%d entries held: %.1f ms for %d calls\n", kEntries, spent, 5 * kEntries);
    // Each was prefetched while cached, so each came back to the cache as the newest of its kind.
    const std::vector<std::string> lru = f.cache->LruNames();
    ASSERT_EQ(lru.size(), static_cast<size_t>(kEntries));
    // Names were unloaded from held0 up, so the last one unloaded is newest and leads, and held0
    // ends the list.
    EXPECT_EQ(lru.front(), names.back());
    EXPECT_EQ(lru.back(), names.front());
    // Every load was matched by an unload, so nothing is left active.
    EXPECT_EQ(f.cache->CountOf(Map::Active), 0u);
}

TEST(ResourceCache, LoadAfterAPurgeCancelledTheReadReadsAgain)
{
    CacheFixture f;
    f.cache->Prefetch("doc1", kResourceDocument, true); // queued, not yet handed to the reader
    f.cache->Purge();
    // The queued read had no reference, so the purge marked it cancelled instead of leaving it
    // queued.
    EXPECT_EQ(f.cache->Entry("doc1")->status.load(), kFileReadCancelled);
    // The entry still exists in its cancelled state; loading it must start a new read, or Settle
    // would never see it Active.
    f.cache->Load("doc1", kResourceDocument, true);
    ASSERT_TRUE(f.Settle("doc1", Map::Active));
    PSBObject* document = nullptr;
    ASSERT_TRUE(f.cache->Find("doc1", nullptr, &document, nullptr, nullptr));
    EXPECT_NE(document, nullptr);
}

TEST(ResourceCache, PurgedUnreferencedReadIsDropped)
{
    CacheFixture f;
    f.cache->Prefetch("doc1", kResourceDocument, true);
    f.cache->Purge();
    // One update of the cache is enough to drop a cancelled, unreferenced entry altogether.
    f.cache->Update();
    EXPECT_EQ(f.cache->Where("doc1"), Map::None);
}

TEST(ResourceCache, FailedReads)
{
    CacheFixture f;
    f.cache->cacheLimitSize = 1 << 20;
    f.cache->Load("missing", kResourceDocument, true);
    // The file does not exist, yet with a reference the entry still becomes Active, holding no
    // document.
    ASSERT_TRUE(f.Settle("missing", Map::Active)); // referenced: active without a document
    // A non-null sentinel, so the check below shows Find wrote null.
    PSBObject* document = reinterpret_cast<PSBObject*>(1);
    ASSERT_TRUE(f.cache->Find("missing", nullptr, &document, nullptr, nullptr));
    EXPECT_EQ(document, nullptr);
    f.cache->Unload("missing");
    // Even with 1 MiB of room, a failed read is freed at unload, not cached.
    EXPECT_EQ(f.cache->Where("missing"), Map::None); // never cached
    f.cache->Prefetch("missing2", kResourceBinary, true);
    // Without a reference a failed prefetch leaves Loading straight to None.
    ASSERT_TRUE(Pump(*f.cache, [&] { return f.cache->Where("missing2") != Map::Loading; }));
    EXPECT_EQ(f.cache->Where("missing2"), Map::None);
}

TEST(ResourceCache, CheckReadyAndStore)
{
    CacheFixture f;
    f.cache->cacheLimitSize = 1 << 20;
    // Loaded with false as the third argument. The wait below pumps only the read task, so the
    // finished entry is still Loading afterwards.
    f.cache->Load("plain.txt", kResourceBinary, false);
    ASSERT_TRUE(Pump(*f.cache->GetReadTask(), [&] { return f.cache->Entry("plain.txt")->IsReady(); }));
    EXPECT_EQ(f.cache->Where("plain.txt"), Map::Loading);
    // CheckReady moves the ready entry to Active, and it returns true even with "not-known" in the
    // list, so an unknown name does not hold it back.
    EXPECT_TRUE(f.cache->CheckReady({"plain.txt", "not-known"}));
    EXPECT_EQ(f.cache->Where("plain.txt"), Map::Active);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(PSBJsonEncode("{\"a\": 1}", ".", &bytes, &error));
    uint8_t* buffer = PSBObject::AllocateBuffer(bytes.size());
    std::memcpy(buffer, bytes.data(), bytes.size());
    auto* made = new PSBObject(buffer, bytes.size(), kPSBAdopted);
    f.cache->Store("stored", made);
    EXPECT_EQ(f.cache->Where("stored"), Map::Cache);
    EXPECT_EQ(f.cache->Entry("stored")->references, 0);
    f.cache->Store("stored", new PSBObject(nullptr, 0, kPSBBorrowed)); // known: deleted, not stored
    // The entry still holds the first document stored under the name.
    EXPECT_EQ(f.cache->Entry("stored")->document, made);
}

// The host's own cache, with the folder set after the host was built.
TEST(ScriptResourceFileFromCache, ActiveDocumentIsAFailedReadAndRawDataIsBorrowed)
{
    ScriptHost host;
    CacheFiles files;
    ResourceManager* cache = ResourceManager::Current();
    ASSERT_NE(cache, nullptr);
    cache->Load("doc1", kResourceDocument, true);
    cache->Load("script.nut", kResourceBinary, true);
    ASSERT_TRUE(Pump(host.Driver(),
                     [&] { return cache->Where("doc1") == Map::Active && cache->Where("script.nut") == Map::Active; }));
    // A document entry seen as a raw file reports a finished, failed read with no data.
    auto* asDocument = new ScriptResourceFile("doc1");
    EXPECT_TRUE(asDocument->IsDone());
    EXPECT_EQ(asDocument->Status(), kFileReadFailed);
    EXPECT_EQ(asDocument->data, nullptr);
    ScriptResourceFile::Release(asDocument);
    // A binary entry is handed out without a copy. owned is false, and the borrow adds a reference
    // (1 to 2) that Release takes back.
    auto* asBytes = new ScriptResourceFile("script.nut");
    EXPECT_EQ(asBytes->Status(), kFileReadDone);
    EXPECT_FALSE(asBytes->owned);
    EXPECT_EQ(cache->Entry("script.nut")->references, 2);
    ScriptResourceFile::Release(asBytes);
    EXPECT_EQ(cache->Entry("script.nut")->references, 1);
    // A thread started on the document's name fails at its first step instead of running nothing.
    ASSERT_EQ(
        host.Run("fork(\"doc1\"); fork(\"script.nut\"); fork(function(){ wait(2); print(getThreadList().len()); })"),
        "");
    // By the time the third thread prints, after waiting two frames, the two threads forked on
    // names have ended, so it counts only itself: "1".
    host.Frames(4);
    EXPECT_TRUE(ScriptHost::Errors().find("error:doc1:") != std::string::npos) << ScriptHost::Errors();
    EXPECT_EQ(ScriptHost::Printed(), "1");
}

// result is Run's return: empty when the script ran, otherwise the error text.
struct ScriptCase {
    const char* name;
    const char* script;
    const char* result;
};

TEST(ScriptResource, ClassBehaviour)
{
    // find returns null for a name this object did not load, and calling load on a plain table
    // gives "bad instance".
    const ScriptCase cases[] = {
        {"load twice", "local r = Resource(); r.load(\"doc1\"); r.load(\"doc2\")", "cannot load before unload."},
        {"invalid names", "Resource().load(1)", "invalid argument."},
        {"array of names",
         "::r <- Resource(); ::r.load([\"doc1\", \"doc2\"]); if (!::r.getLoading()) throw \"loaded at once\"", ""},
        {"find of another name", "print(Resource().find(\"doc1\") == null)", ""},
        {"find needs a string", "Resource().find(1)", "wrong argument type, expected 'string' got '1'"},
        {"exec of a name not held", "Resource().exec(\"x\")", "not found"},
        {"unload then load", "local r = Resource(); r.load(\"doc1\"); r.unload(); r.load(\"doc2\"); r.unload()", ""},
        {"static prefetch", "Resource.prefetch(\"doc3\"); Resource.prefetchRawBinary(\"plain.txt\")", ""},
        {"bad instance", "Resource.load.call({}, \"doc1\")", "bad instance"},
    };
    for (const ScriptCase& c : cases) {
        // A fresh host and folder for each case, so no object or cache entry carries into the next
        // case.
        ScriptHost host;
        CacheFiles files;
        EXPECT_EQ(host.Run(c.script), c.result) << c.name;
    }
}

TEST(ScriptResource, ExecAndInvalidFileType)
{
    ScriptHost host;
    CacheFiles files;
    // Root slots hold both objects so they outlive each Run call.
    ASSERT_EQ(host.Run("::r <- Resource(); ::r.loadBinary(\"script.nut\"); ::d <- Resource(); ::d.load(\"doc1\")"), "");
    ResourceManager* cache = ResourceManager::Current();
    ASSERT_TRUE(
        Pump(host.Driver(), [&] { return cache->Entry("script.nut")->IsReady() && cache->Entry("doc1")->IsReady(); }));
    // Printed joins both prints: "false" from getLoading, then 42 from running the script.
    EXPECT_EQ(host.Run("print(::r.getLoading()); print(::r.exec(\"script.nut\"))"), "");
    EXPECT_EQ(ScriptHost::Printed(), "false42");
    // exec refuses a document, while find of the same name gives it as a PSBObject.
    EXPECT_EQ(host.Run("::d.exec(\"doc1\")"), "invalid file type");
    EXPECT_EQ(host.Eval("::d.find(\"doc1\") instanceof PSBObject"), "true");
    // Releasing the object unloads its names.
    EXPECT_EQ(host.Run("::r = null"), "");
    // With the limit as constructed, the last reference leaving frees the entry outright, not into
    // the cache.
    EXPECT_EQ(cache->Where("script.nut"), Map::None);
}

} // namespace
