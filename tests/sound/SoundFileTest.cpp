// Sound files and archives read from disk (or through the resource cache): archive paths beside
// the file, version and spec diagnostics, failed reads, unloading while loading, and what is
// handed back when files and archives go.
#include <gtest/gtest.h>

#include <string>

#include "bind/core/resource/ResourceManager.h"
#include "bind/core/sound/SoundCacheHooks.h"
#include "src/core/sound/MSoundResourceCacheHooks.h"
#include "src/win/Disk/MDiskFileReadTask.h"
#include "tests/sound/SoundTestSupport.h"

namespace {

using namespace soundtest;

const std::string kLoop = PcmNode(1, 48000, ConstantPcm16(4800, 1, 16384), "[0, 0]");

std::string OneVoiceArchive(const std::string& label, const std::string& version = "1.02",
                            const std::string& spec = "win")
{
    VoiceSpec voice{"v", 0};
    voice.nodes = {kLoop};
    return ArchiveJson(label, {voice}, version, spec);
}

TEST(SoundFiles, ArchivesAreReadBesideTheirFile)
{
    struct Case {
        const char* name;
        const char* file;
        const char* archivePath; // where the archive is written
        const char* baseFolder;
    };
    const Case cases[] = {
        {"one folder part", "se/system.psb", "se/sys.psb", "se"},
        {"backslash folder", "se\\system.psb", "se/sys.psb", "se"},
        {"no folder: a name starting with /", "system.psb", "sys.psb", ""},
    };
    for (const Case& c : cases) {
        SoundWorld w;
        w.WriteJson(std::string(c.file).find('\\') != std::string::npos ? "se/system.psb" : c.file,
                    SoundFileJson({"sys"}));
        w.WriteJson(c.archivePath, OneVoiceArchive("sys"));
        ASSERT_TRUE(w.LoadAll(c.file, {"sys"})) << c.name;
        EXPECT_NE(w.sound->PlayVoice("sys", "v", nullptr), -1) << c.name;
    }
}

TEST(SoundFiles, DiagnosticsOfVersionsAndSpecs)
{
    struct Case {
        const char* name;
        std::string file;
        std::string archive;
        std::string expected; // part of the one line, or "" for none
    };
    const std::string longSpec(3000, 's');
    const std::string longLabel(3000, 'l');
    const Case cases[] = {
        {"all current", SoundFileJson({"sys"}), OneVoiceArchive("sys"), ""},
        {"old file", SoundFileJson({"sys"}, "1.01"), OneVoiceArchive("sys"),
         "sound file '1.01' version is too old. update AudioKiln, export sound file again."},
        {"new file", SoundFileJson({"sys"}, "1.5"), OneVoiceArchive("sys"),
         "sound file '1.5' version is too new. update orvek."},
        {"file of another spec", SoundFileJson({"sys"}, "1.02", "ps"), OneVoiceArchive("sys"),
         "sound file 'ps' has not adaptive spec of sound file. export win psb again."},
        {"old archive", SoundFileJson({"sys"}), OneVoiceArchive("lbl", "1.01"),
         "sound_archive 'lbl' version is too old. update AudioKiln, export sound_archive again."},
        {"new archive", SoundFileJson({"sys"}), OneVoiceArchive("lbl", "2"),
         "sound_archive 'lbl' version is too new. update orvek."},
        {"archive of another spec", SoundFileJson({"sys"}), OneVoiceArchive("lbl", "1.02", "ps"),
         "sound_archive 'lbl' has not adaptive spec of sound_archive. export psb again."},
        // What a document holds stays on the line: its control bytes are shown escaped.
        {"file of a spec holding control bytes", SoundFileJson({"sys"}, "1.02", "p\\ns\\u001b[2J"),
         OneVoiceArchive("sys"),
         "sound file 'p\\ns\\x1b[2J' has not adaptive spec of sound file. export win psb again."},
        {"old archive whose label holds control bytes", SoundFileJson({"sys"}),
         OneVoiceArchive("l\\nb\\u001b[2J\\u009b", "1.01"),
         "sound_archive 'l\\nb\\x1b[2J\\xc2\\x9b' version is too old. update AudioKiln, export sound_archive again."},
        {"unchecked file", "{\"id\": \"other\", \"archive\": {\"sys\": 0}}", OneVoiceArchive("sys"), ""},
        // A spec or a label longer than a short line: the line is whole, with its line end.
        {"file of a spec of 3,000 characters", SoundFileJson({"sys"}, "1.02", longSpec), OneVoiceArchive("sys"),
         "sound file '" + longSpec + "' has not adaptive spec of sound file. export win psb again."},
        {"old archive with a label of 3,000 characters", SoundFileJson({"sys"}), OneVoiceArchive(longLabel, "1.01"),
         "sound_archive '" + longLabel + "' version is too old. update AudioKiln, export sound_archive again."},
    };
    for (const Case& c : cases) {
        SoundWorld w;
        LogCapture log;
        w.WriteJson("se/system.psb", c.file);
        w.WriteJson("se/sys.psb", c.archive);
        ASSERT_TRUE(w.LoadAll("se/system.psb", {"sys"})) << c.name;
        // The loader goes on in every case.
        EXPECT_NE(w.sound->PlayVoice("", "v", nullptr), -1) << c.name;
        if (!c.expected.empty()) {
            ASSERT_EQ(log.lines.size(), 1u) << c.name;
            EXPECT_EQ(log.lines[0], c.expected + "\n") << c.name;
        } else {
            EXPECT_TRUE(log.lines.empty()) << c.name;
        }
    }
}

TEST(SoundFiles, UnreadableFilesAndArchives)
{
    SoundWorld w;
    LogCapture log;
    // A file that cannot be read: loaded, offering nothing, one line.
    w.sound->LoadSoundFile("se/missing.psb");
    ASSERT_TRUE(w.FramesUntil([&] { return w.sound->IsSoundFileLoaded("se/missing.psb"); }));
    EXPECT_EQ(log.Count("sound file 'se/missing.psb' cannot be read"), 1u);
    w.sound->LoadArchive("sys");
    EXPECT_FALSE(w.sound->IsArchiveLoading("sys"));
    // An archive that cannot be read takes itself out of its file when parsed.
    w.WriteJson("se/system.psb", SoundFileJson({"sys", "gone"}));
    w.WriteJson("se/sys.psb", OneVoiceArchive("sys"));
    ASSERT_TRUE(w.LoadAll("se/system.psb", {"sys"}));
    w.sound->LoadArchive("gone");
    EXPECT_TRUE(w.sound->IsArchiveLoading("gone"));
    ASSERT_TRUE(w.FramesUntil([&] { return !w.sound->IsArchiveLoading("gone"); }));
    EXPECT_FALSE(w.sound->IsArchiveLoaded("gone"));
    EXPECT_EQ(log.Count("sound_archive 'se/gone.psb' cannot be read"), 1u);
    EXPECT_EQ(w.sound->PlayVoice("gone", "v", nullptr), -1);
    // A name that is not offered: nothing.
    w.sound->LoadArchive("other");
    EXPECT_FALSE(w.sound->IsArchiveLoading("other"));
}

TEST(SoundFiles, ArchiveNamesThatLeaveTheFolderAreNotRead)
{
    SoundWorld w;
    w.WriteJson("se/system.psb", SoundFileJson({"../up"}));
    w.WriteJson("up.psb", OneVoiceArchive("up"));
    w.sound->LoadSoundFile("se/system.psb");
    ASSERT_TRUE(w.FramesUntil([&] { return w.sound->IsSoundFileLoaded("se/system.psb"); }));
    w.sound->LoadArchive("../up");
    ASSERT_TRUE(w.FramesUntil([&] { return !w.sound->IsArchiveLoading("../up"); }));
    EXPECT_FALSE(w.sound->IsArchiveLoaded("../up"));
}

TEST(SoundFiles, UnloadingWhileLoadingAndWhilePlaying)
{
    SoundWorld w;
    w.WriteJson("se/system.psb", SoundFileJson({"sys"}));
    w.WriteJson("se/sys.psb", OneVoiceArchive("sys"));
    w.sound->LoadSoundFile("se/system.psb");
    ASSERT_TRUE(w.FramesUntil([&] { return w.sound->IsSoundFileLoaded("se/system.psb"); }));
    // Unloaded while loading: its read is cancelled, its Parse sees that and the file drops it.
    w.sound->LoadArchive("sys");
    w.sound->UnloadArchive("sys");
    EXPECT_FALSE(w.sound->IsArchiveLoading("sys"));
    w.Frame();
    EXPECT_TRUE(w.sound->GetLoadSet().IsEmpty());
    // Loaded again, played, unloaded: the voice stops and the archive goes.
    w.sound->LoadArchive("sys");
    ASSERT_TRUE(w.FramesUntil([&] { return w.sound->IsArchiveLoaded("sys"); }));
    const int32_t id = w.sound->PlayVoice("", "v", nullptr);
    ASSERT_NE(id, -1);
    w.sound->UnloadArchive("sys");
    EXPECT_EQ(w.sound->FindVoice(id), nullptr);
    EXPECT_EQ(w.sound->PlayVoice("", "v", nullptr), -1);
    // A file unloaded while loading stays until its load has ended.
    w.sound->UnloadSoundFile("se/system.psb");
    w.sound->LoadSoundFile("se/system.psb");
    w.sound->UnloadSoundFile("se/system.psb");
    EXPECT_EQ(w.sound->CountUnloadingFiles(), 2u);
    ASSERT_TRUE(w.FramesUntil([&] { return w.sound->CountUnloadingFiles() == 0; }));
}

TEST(SoundFiles, DocumentsGoBackThroughTheCache)
{
    SoundWorld w;
    w.WriteJson("se/system.psb", SoundFileJson({"sys"}));
    w.WriteJson("se/sys.psb", OneVoiceArchive("sys"));
    ResourceManager cache(CreateDiskFileReadTask());
    ResourceManager::SetCurrent(&cache);
    // Loaded before the connection, stored into the cache when unloaded after it.
    ASSERT_TRUE(w.LoadAll("se/system.psb", {"sys"}));
    ConnectSoundResourceCache();
    w.sound->UnloadSoundFile("se/system.psb");
    ASSERT_TRUE(w.FramesUntil([&] { return w.sound->CountUnloadingFiles() == 0; }));
    EXPECT_EQ(cache.Where("se/system.psb"), ResourceManager::Map::Cache);
    EXPECT_EQ(cache.Where("se/sys.psb"), ResourceManager::Map::Cache);
    // Loaded through the cache (which reads the packed form): a reference while loaded,
    // released when unloaded.
    w.WriteJsonPacked("pk/system.psb", SoundFileJson({"sys"}));
    w.WriteJsonPacked("pk/sys.psb", OneVoiceArchive("sys"));
    w.sound->LoadSoundFile("pk/system.psb");
    const auto withCache = [&](auto done) {
        return w.FramesUntil([&] {
            cache.GetReadTask()->Update();
            return done();
        });
    };
    ASSERT_TRUE(withCache([&] { return w.sound->IsSoundFileLoaded("pk/system.psb"); }));
    w.sound->LoadArchive("sys");
    ASSERT_TRUE(withCache([&] { return w.sound->IsArchiveLoaded("sys"); }));
    EXPECT_NE(w.sound->PlayVoice("sys", "v", nullptr), -1);
    ASSERT_NE(cache.Entry("pk/sys.psb"), nullptr);
    EXPECT_EQ(cache.Entry("pk/sys.psb")->references, 1);
    // Disconnected meanwhile: the release still goes through the function the load used.
    DisconnectSoundResourceCache();
    w.sound->UnloadSoundFile("pk/system.psb");
    ASSERT_TRUE(w.FramesUntil([&] { return w.sound->CountUnloadingFiles() == 0; }));
    EXPECT_NE(cache.Where("pk/sys.psb"), ResourceManager::Map::Active);
    EXPECT_NE(cache.Where("pk/system.psb"), ResourceManager::Map::Active);
    MSound::DestroyInstance();
    ResourceManager::SetCurrent(nullptr);
}

TEST(SoundFiles, ACacheLoadFindingTheHooksGoneEndsCancelled)
{
    SoundWorld w;
    w.WriteJson("se/system.psb", SoundFileJson({"sys"}));
    ResourceManager cache(CreateDiskFileReadTask());
    ResourceManager::SetCurrent(&cache);
    ConnectSoundResourceCache();
    w.sound->LoadSoundFile("se/system.psb");
    DisconnectSoundResourceCache();
    w.Frame();
    EXPECT_TRUE(w.sound->IsSoundFileLoaded("se/system.psb")); // with no document
    EXPECT_FALSE(w.sound->IsArchiveLoading("sys"));
    MSound::DestroyInstance();
    ResourceManager::SetCurrent(nullptr);
}

} // namespace
