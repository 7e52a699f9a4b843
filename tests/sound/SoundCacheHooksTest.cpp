// The sound system's resource-cache operations over a real cache reading files from disk.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

#include "bind/core/resource/ResourceManager.h"
#include "bind/core/sound/SoundCacheHooks.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/sound/MSoundResourceCacheHooks.h"
#include "src/core/task/MBgTask.h"
#include "src/win/Disk/MDiskFileReadTask.h"
#include "tools/pack/MArchivePacker.h"
#include "tools/psbjson/PSBJson.h"

namespace fs = std::filesystem;

namespace {

using Map = ResourceManager::Map;

std::vector<uint8_t> Document(const std::string& name)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(PSBJsonEncode("{\"id\": \"sound\", \"name\": \"" + name + "\"}", ".", &bytes, &error)) << error;
    return bytes;
}

PSBObject* NewDocument(const std::string& name)
{
    const std::vector<uint8_t> bytes = Document(name);
    uint8_t* buffer = PSBObject::AllocateBuffer(bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer);
    return new PSBObject(buffer, bytes.size(), kPSBAdopted);
}

std::string NameOf(const PSBObject* document) { return document->Root().GetKey("name").ToString(); }

// One search directory with a sound file read with ".m" appended ("voice.psb.m"), one read under its
// exact name ("plain.psb") and a raw file; the cache of the running driver is a cache over it.
struct HookFixture {
    HookFixture()
    {
        dir = fs::temp_directory_path() / ("orvek-sound-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        ResetSearchDirectories();
        SetFirstSearchDirectory(dir.string() + "/");
        const std::vector<uint8_t> voice = Document("voice");
        Write("voice.psb.m", PackFileBytes(voice, "voice.psb.m", {}));
        Write("plain.psb", PackFileBytes(Document("plain"), "plain.psb", {}));
        const std::string raw = "raw bytes";
        Write("raw.bin.m", PackFileBytes(std::vector<uint8_t>(raw.begin(), raw.end()), "raw.bin.m", {}));
        cache.reset(new ResourceManager(CreateDiskFileReadTask()));
        ResourceManager::SetCurrent(cache.get());
    }
    ~HookFixture()
    {
        ResourceManager::SetCurrent(nullptr);
        cache.reset();
        ResetSearchDirectories();
        fs::remove_all(dir);
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Runs only the reader (not the cache's own update, which would take the entry over itself)
    // until the entry's read has ended.
    bool ReadUntilReady(const std::string& name)
    {
        for (int frame = 0; frame < 20000; ++frame) {
            const ResourceEntry* entry = cache->Entry(name);
            if (entry && entry->IsReady())
                return true;
            cache->GetReadTask()->Update();
            MBgTaskManager::Get(MFileReadTask::kWorkerIndex).OnPostLoop();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }

    fs::path dir;
    std::unique_ptr<ResourceManager> cache;
};

TEST(SoundCacheHooks, LoadTakesAReferenceAndFetchWaitsThenMovesToActive)
{
    HookFixture f;
    ASSERT_TRUE(SoundCacheLoad("voice.psb", true));
    ASSERT_EQ(f.cache->Where("voice.psb"), Map::Loading);
    EXPECT_EQ(f.cache->Entry("voice.psb")->references, 1);
    EXPECT_EQ(f.cache->Entry("voice.psb")->kind, kResourceDocument);

    // The read has not been handed to the reader yet: still loading.
    PSBObject* document = nullptr;
    EXPECT_FALSE(SoundCacheFetch("voice.psb", &document));
    EXPECT_EQ(document, nullptr);

    ASSERT_TRUE(f.ReadUntilReady("voice.psb"));
    EXPECT_EQ(f.cache->Where("voice.psb"), Map::Loading); // ready, not yet taken over
    ASSERT_TRUE(SoundCacheFetch("voice.psb", &document));
    EXPECT_EQ(f.cache->Where("voice.psb"), Map::Active);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(NameOf(document), "voice");
    EXPECT_EQ(f.cache->GetTotalActiveSize(), document->Size());

    // A second load is a second reference; unloads drop them one by one.
    ASSERT_TRUE(SoundCacheLoad("voice.psb", true));
    EXPECT_EQ(f.cache->Entry("voice.psb")->references, 2);
    SoundCacheUnload("voice.psb");
    EXPECT_EQ(f.cache->Where("voice.psb"), Map::Active);
    SoundCacheUnload("voice.psb");
    EXPECT_EQ(f.cache->Where("voice.psb"), Map::None); // limit 0: freed at once
    SoundCacheUnload("voice.psb");                     // unknown by now: nothing
}

TEST(SoundCacheHooks, ExactNamesFailedReadsAndRawEntries)
{
    HookFixture f;
    // The sound system reads under the exact name.
    ASSERT_TRUE(SoundCacheLoad("plain.psb", false));
    ASSERT_TRUE(f.ReadUntilReady("plain.psb"));
    PSBObject* document = nullptr;
    ASSERT_TRUE(SoundCacheFetch("plain.psb", &document));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(NameOf(document), "plain");

    // A file that is not there: ready with no document.
    ASSERT_TRUE(SoundCacheLoad("missing.psb", false));
    ASSERT_TRUE(f.ReadUntilReady("missing.psb"));
    document = reinterpret_cast<PSBObject*>(&f);
    ASSERT_TRUE(SoundCacheFetch("missing.psb", &document));
    EXPECT_EQ(document, nullptr);
    EXPECT_EQ(f.cache->Where("missing.psb"), Map::Active);

    // A raw-data entry gives no document and leaves the slot alone.
    f.cache->Load("raw.bin", kResourceBinary, true);
    ASSERT_TRUE(f.ReadUntilReady("raw.bin"));
    PSBObject* untouched = reinterpret_cast<PSBObject*>(&f);
    ASSERT_TRUE(SoundCacheFetch("raw.bin", &untouched));
    EXPECT_EQ(untouched, reinterpret_cast<PSBObject*>(&f));
    EXPECT_EQ(f.cache->Where("raw.bin"), Map::Active);
}

TEST(SoundCacheHooks, StoreHandsTheDocumentToTheCache)
{
    HookFixture f;
    SoundCacheStore("stored.psb", NewDocument("stored"));
    EXPECT_EQ(f.cache->Where("stored.psb"), Map::Cache);
    EXPECT_EQ(f.cache->Entry("stored.psb")->references, 0);
    // A name the cache knows already: the document is deleted (the leak check sees it).
    SoundCacheStore("stored.psb", NewDocument("second"));
    // A later load finds the stored document without a read.
    ASSERT_TRUE(SoundCacheLoad("stored.psb", false));
    EXPECT_EQ(f.cache->Where("stored.psb"), Map::Active);
    PSBObject* document = nullptr;
    ASSERT_TRUE(SoundCacheFetch("stored.psb", &document));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(NameOf(document), "stored");
}

TEST(SoundCacheHooks, WithoutACacheLoadsFallBackAndStoresFreeTheDocument)
{
    ResourceManager::SetCurrent(nullptr);
    EXPECT_FALSE(SoundCacheLoad("voice.psb", true));
    PSBObject* document = reinterpret_cast<PSBObject*>(&document);
    EXPECT_TRUE(SoundCacheFetch("voice.psb", &document));
    EXPECT_EQ(document, reinterpret_cast<PSBObject*>(&document));
    SoundCacheUnload("voice.psb");
    SoundCacheStore("voice.psb", NewDocument("orphan")); // deleted, not leaked
}

TEST(SoundCacheHooks, ConnectInstallsTheFourOperations)
{
    MSoundResourceCacheHooks& hooks = MSoundResourceCacheHooks::Get();
    DisconnectSoundResourceCache();
    EXPECT_FALSE(hooks.connected);
    ConnectSoundResourceCache();
    EXPECT_TRUE(hooks.IsConnected());
    EXPECT_EQ(hooks.load, &SoundCacheLoad);
    EXPECT_EQ(hooks.fetch, &SoundCacheFetch);
    EXPECT_EQ(hooks.unload, &SoundCacheUnload);
    EXPECT_EQ(hooks.store, &SoundCacheStore);

    // Through the table, as the sound system calls them.
    HookFixture f;
    ASSERT_TRUE(hooks.load("voice.psb", true));
    EXPECT_EQ(f.cache->Entry("voice.psb")->references, 1);
    PSBObject* document = nullptr;
    EXPECT_FALSE(hooks.fetch("voice.psb", &document));
    hooks.unload("voice.psb");
    EXPECT_EQ(f.cache->Entry("voice.psb")->references, 0);
    DisconnectSoundResourceCache();
    EXPECT_FALSE(hooks.IsConnected());
}

} // namespace
