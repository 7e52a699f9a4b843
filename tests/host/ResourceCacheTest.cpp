// The resource cache and the class "Resource", over real files read by the disk reader.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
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
            const std::string json =
                std::string("{\"name\": \"") + name + "\", \"pad\": \"" + std::string(100, 'x') + "\"}";
            EXPECT_TRUE(PSBJsonEncode(json, ".", &bytes, &error)) << error;
            Write(std::string(name) + ".m", std::string(bytes.begin(), bytes.end()));
        }
        Write("raw.bin.m", "0123456789");
        Write("script.nut.m", "return 6 * 7;");
        Write("plain.txt", "plain bytes");
    }
    ~CacheFiles()
    {
        ResetSearchDirectories();
        fs::remove_all(m_dir);
    }
    // Files are written in the packed form the game ships them in.
    void Write(const std::string& name, const std::string& text)
    {
        const std::vector<uint8_t> packed = PackFileBytes(std::vector<uint8_t>(text.begin(), text.end()), name, {});
        std::ofstream(m_dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    }

private:
    fs::path m_dir;
};

bool Pump(MTask& task, const std::function<bool()>& done)
{
    for (int frame = 0; frame < 20000; ++frame) {
        if (done())
            return true;
        task.Update();
        MBgTaskManager::Get(MFileReadTask::kWorkerIndex).OnPostLoop();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
}

struct CacheFixture {
    CacheFiles files;
    std::unique_ptr<ResourceManager> cache{new ResourceManager(CreateDiskFileReadTask())};
    bool Settle(const std::string& name, Map where)
    {
        return Pump(*cache, [&] { return cache->Where(name) == where; });
    }
};

TEST(ResourceCache, LimitZeroFreesAtUnloadAndReadsAgain)
{
    CacheFixture f;
    f.cache->Load("doc1", kResourceDocument, true);
    EXPECT_EQ(f.cache->Where("doc1"), Map::Loading);
    ASSERT_TRUE(f.Settle("doc1", Map::Active));
    PSBObject* document = nullptr;
    uint32_t kind = 9;
    ASSERT_TRUE(f.cache->Find("doc1", &kind, &document, nullptr, nullptr));
    EXPECT_EQ(kind, kResourceDocument);
    ASSERT_NE(document, nullptr);
    EXPECT_STREQ(document->Root().GetKey("name").ToString(), "doc1");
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
    f.cache->cacheLimitSize = 1 << 20;
    f.cache->Load("doc1", kResourceDocument, true);
    ASSERT_TRUE(f.Settle("doc1", Map::Active));
    f.cache->Unload("doc1");
    EXPECT_EQ(f.cache->Where("doc1"), Map::Cache);
    EXPECT_GT(f.cache->GetTotalCacheSize(), 0u);
    f.cache->Load("doc1", kResourceDocument, true);
    EXPECT_EQ(f.cache->Where("doc1"), Map::Active); // in the same call, without a read
    EXPECT_EQ(f.cache->GetTotalCacheSize(), 0u);
    EXPECT_EQ(f.cache->Entry("doc1")->references, 1);
}

TEST(ResourceCache, ReferenceCountsKeepEntriesActive)
{
    CacheFixture f;
    f.cache->cacheLimitSize = 1 << 20;
    f.cache->Load("raw.bin", kResourceBinary, true);
    f.cache->Load("raw.bin", kResourceBinary, true);
    ASSERT_TRUE(f.Settle("raw.bin", Map::Active));
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(f.cache->Find("raw.bin", nullptr, nullptr, &data, &size));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "0123456789");
    EXPECT_NE(f.cache->AddRefByPointer(data), nullptr);
    EXPECT_EQ(f.cache->Entry("raw.bin")->references, 3);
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
    EXPECT_EQ(f.cache->LruNames(), (std::vector<std::string>{"doc2", "doc1"}));
    f.cache->Prefetch("doc1", kResourceDocument, true); // a hit: retention 0, to the front
    f.cache->Load("doc3", kResourceDocument, true);
    ASSERT_TRUE(f.Settle("doc3", Map::Active));
    f.cache->Unload("doc3");
    EXPECT_EQ(f.cache->LruNames(), (std::vector<std::string>{"doc1", "doc3", "doc2"}));
    // Room for two cached documents: the last of the list goes.
    const uint32_t one = f.cache->GetTotalCacheSize() / 3;
    f.cache->cacheLimitSize = 2 * one;
    f.cache->TrimCache();
    EXPECT_EQ(f.cache->LruNames(), (std::vector<std::string>{"doc1", "doc3"}));
    f.cache->cacheLimitSize = 0;
    f.cache->TrimCache();
    EXPECT_TRUE(f.cache->LruNames().empty());
    EXPECT_EQ(f.cache->CountOf(Map::Cache), 0u);
}

TEST(ResourceCache, WantedReadsGoBeforePrefetches)
{
    CacheFixture f;
    f.cache->Prefetch("doc1", kResourceDocument, true);
    f.cache->Prefetch("doc2", kResourceDocument, true);
    f.cache->Load("doc2", kResourceDocument, true);
    MFileReadRequest first, second;
    first.statusSlot = &const_cast<ResourceEntry*>(f.cache->Entry("doc1"))->status;
    second.statusSlot = &const_cast<ResourceEntry*>(f.cache->Entry("doc2"))->status;
    MFileReadQueue queue{&first, &second};
    ResourceManagerFileReadTaskSorter sorter(*f.cache);
    sorter.Sort(queue);
    EXPECT_EQ(queue.front(), &second);
    f.cache->Unload("doc2");
    sorter.Sort(queue);
    EXPECT_EQ(queue.front(), &second); // stable among equals
}

TEST(ResourceCache, LoadAfterAPurgeCancelledTheReadReadsAgain)
{
    CacheFixture f;
    f.cache->Prefetch("doc1", kResourceDocument, true); // queued, not yet handed to the reader
    f.cache->Purge();
    EXPECT_EQ(f.cache->Entry("doc1")->status.load(), kFileReadCancelled);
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
    f.cache->Update();
    EXPECT_EQ(f.cache->Where("doc1"), Map::None);
}

TEST(ResourceCache, FailedReads)
{
    CacheFixture f;
    f.cache->cacheLimitSize = 1 << 20;
    f.cache->Load("missing", kResourceDocument, true);
    ASSERT_TRUE(f.Settle("missing", Map::Active)); // referenced: active without a document
    PSBObject* document = reinterpret_cast<PSBObject*>(1);
    ASSERT_TRUE(f.cache->Find("missing", nullptr, &document, nullptr, nullptr));
    EXPECT_EQ(document, nullptr);
    f.cache->Unload("missing");
    EXPECT_EQ(f.cache->Where("missing"), Map::None); // never cached
    f.cache->Prefetch("missing2", kResourceBinary, true);
    ASSERT_TRUE(Pump(*f.cache, [&] { return f.cache->Where("missing2") != Map::Loading; }));
    EXPECT_EQ(f.cache->Where("missing2"), Map::None);
}

TEST(ResourceCache, CheckReadyAndStore)
{
    CacheFixture f;
    f.cache->cacheLimitSize = 1 << 20;
    f.cache->Load("plain.txt", kResourceBinary, false);
    ASSERT_TRUE(Pump(*f.cache->GetReadTask(), [&] { return f.cache->Entry("plain.txt")->IsReady(); }));
    EXPECT_EQ(f.cache->Where("plain.txt"), Map::Loading);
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
    EXPECT_EQ(f.cache->Entry("stored")->document, made);
}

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
    auto* asDocument = new ScriptResourceFile("doc1");
    EXPECT_TRUE(asDocument->IsDone());
    EXPECT_EQ(asDocument->Status(), kFileReadFailed);
    EXPECT_EQ(asDocument->data, nullptr);
    ScriptResourceFile::Release(asDocument);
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
    host.Frames(4);
    EXPECT_TRUE(ScriptHost::Errors().find("error:doc1:") != std::string::npos) << ScriptHost::Errors();
    EXPECT_EQ(ScriptHost::Printed(), "1");
}

struct ScriptCase {
    const char* name;
    const char* script;
    const char* result;
};

TEST(ScriptResource, ClassBehaviour)
{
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
        ScriptHost host;
        CacheFiles files;
        EXPECT_EQ(host.Run(c.script), c.result) << c.name;
    }
}

TEST(ScriptResource, ExecAndInvalidFileType)
{
    ScriptHost host;
    CacheFiles files;
    ASSERT_EQ(host.Run("::r <- Resource(); ::r.loadBinary(\"script.nut\"); ::d <- Resource(); ::d.load(\"doc1\")"), "");
    ResourceManager* cache = ResourceManager::Current();
    ASSERT_TRUE(
        Pump(host.Driver(), [&] { return cache->Entry("script.nut")->IsReady() && cache->Entry("doc1")->IsReady(); }));
    EXPECT_EQ(host.Run("print(::r.getLoading()); print(::r.exec(\"script.nut\"))"), "");
    EXPECT_EQ(ScriptHost::Printed(), "false42");
    EXPECT_EQ(host.Run("::d.exec(\"doc1\")"), "invalid file type");
    EXPECT_EQ(host.Eval("::d.find(\"doc1\") instanceof PSBObject"), "true");
    // Releasing the object unloads its names.
    EXPECT_EQ(host.Run("::r = null"), "");
    EXPECT_EQ(cache->Where("script.nut"), Map::None);
}

} // namespace
