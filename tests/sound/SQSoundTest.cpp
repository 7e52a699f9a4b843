// The script class "Sound" run by scripts on a script driver, over the sound manager with a loaded
// archive and the fake output: every method, the argument errors of the raw methods, the volume
// rules and fades as scripts give them.
#include <gtest/gtest.h>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "bind/core/sound/SQSound.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "src/core/sound/MSoundResourceCacheHooks.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/sound/SoundTestSupport.h"

namespace {

using namespace soundtest;

const std::string kLoop = PcmNode(1, 48000, ConstantPcm16(4800, 1, 16384), "[0, 0]");

// Each test gets a fresh world and host. The world holds a sound-file document that lists the
// archives "sys" and "two", together with those archives. The script host has the Sound class
// registered into the VM it runs scripts on.
class ScriptSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_world = std::make_unique<SoundWorld>();
        // The fourth field puts this voice in the group "fx", which the volume, fade and group
        // tests act on.
        VoiceSpec a{"a", 0, 1.0f, "fx"};
        a.nodes = {kLoop};
        VoiceSpec b{"b", 0, 1.0f};
        // 100 samples at 48000 Hz last about 2 ms, so this voice is over well within the Pull(200)
        // of the voice test.
        b.nodes = {PcmNode(1, 48000, ConstantPcm16(100, 1, 16384))};
        VoiceSpec damaged{"damaged", 0, 1.0f};
        damaged.nodes = {PcmNode(1, 0, ConstantPcm16(100, 1, 16384))}; // 0 Hz: cannot play
        // "sys" is listed before "two", and both archives hold a voice named "a". That is what
        // lets a bare playVoice("a") be checked against the archive it picks.
        m_world->WriteJson("se/system.psb", SoundFileJson({"sys", "two"}));
        m_world->WriteJson("se/sys.psb", ArchiveJson("sys", {a, b, damaged}));
        m_world->WriteJson("se/two.psb", ArchiveJson("two", {a}));
        m_host = std::make_unique<ScriptHost>();
        SQSound::Register(sqobject::GetVM());
    }
    void TearDown() override
    {
        // Teardown runs in the reverse of SetUp's order: the host, whose scripts call into the
        // sound manager, goes before the world that owns that manager.
        m_host.reset();
        m_world.reset();
    }
    MSound& Sound() { return *m_world->sound; }
    // Loads the sound file and both archives. Tests assert on it before playing anything.
    bool LoadAll() { return m_world->LoadAll("se/system.psb", {"sys", "two"}); }
    std::string Run(const std::string& source) { return m_host->Run(source); }
    std::string Eval(const std::string& expression) { return m_host->Eval(expression); }
    // std::stof throws on text that does not start with a number, such as an error string, so a
    // failing getter surfaces as an exception rather than as 0.
    float EvalFloat(const std::string& expression) { return std::stof(Eval(expression)); }
    // A voice id the manager does not know is recorded as a non-fatal failure, and
    // default-constructed options come back.
    MSoundPlayOptions Options(int32_t id)
    {
        MSoundPlayOptions options;
        EXPECT_TRUE(Sound().GetVoiceOptions(id, &options));
        return options;
    }

    std::unique_ptr<SoundWorld> m_world;
    std::unique_ptr<ScriptHost> m_host;
};

TEST_F(ScriptSound, EveryMethodIsThere)
{
    // Each name is looked up on the class itself (Sound.name), not on an instance.
    const char* methods[] = {"setLoudnessVolumeEnabled",
                             "getLoudnessVolumeEnabled",
                             "setLimitUniqInArchive",
                             "getLimitUniqInArchive",
                             "load",
                             "unload",
                             "getLoading",
                             "getLoaded",
                             "loadArchive",
                             "unloadArchive",
                             "getArchiveLoading",
                             "getArchiveLoaded",
                             "playVoice",
                             "getVoicePronounceId",
                             "getVoicePlaying",
                             "stopVoice",
                             "pauseVoice",
                             "resumeVoice",
                             "setVoiceVolume",
                             "setVoicePitch",
                             "setVoicePan",
                             "setVoicePriority",
                             "setVoiceGroup",
                             "setVoiceUniq",
                             "setVoiceSourcePan",
                             "setGroupVolume",
                             "getGroupVolume",
                             "stopGroup",
                             "pauseGroup",
                             "resumeGroup",
                             "setArchiveVolume",
                             "getArchiveVolume",
                             "stopArchive",
                             "pauseArchive",
                             "resumeArchive",
                             "setMasterVolume",
                             "getMasterVolume",
                             "setMute",
                             "getMute",
                             "stopAll",
                             "pauseAll",
                             "resumeAll",
                             "animateVoiceVolume",
                             "animateVoicePitch",
                             "animateVoicePan",
                             "animateGroupVolume",
                             "animateArchiveVolume",
                             "animateMasterVolume",
                             "connectResourceCache",
                             "disconnectResourceCache"};
    for (const char* method : methods)
        EXPECT_EQ(Eval(std::string("typeof Sound.") + method), "function") << method;
    // The constructor makes an instance with nothing behind it.
    EXPECT_EQ(Eval("typeof Sound()"), "instance");
}

TEST_F(ScriptSound, LoadingFromScripts)
{
    // Loading is not immediate: getLoading is true right after the call, and getLoaded only turns
    // true after some frames.
    Run("Sound.load(\"se/system.psb\");");
    EXPECT_EQ(Eval("Sound.getLoading(\"se/system.psb\")"), "true");
    ASSERT_TRUE(m_world->FramesUntil([&] { return Eval("Sound.getLoaded(\"se/system.psb\")") == "true"; }));
    Run("Sound.loadArchive(\"sys\");");
    EXPECT_EQ(Eval("Sound.getArchiveLoading(\"sys\")"), "true");
    ASSERT_TRUE(m_world->FramesUntil([&] { return Eval("Sound.getArchiveLoaded(\"sys\")") == "true"; }));
    // An archive that was never loaded reads false rather than raising an error.
    EXPECT_EQ(Eval("Sound.getArchiveLoaded(\"missing\")"), "false");
    // Unloads take effect at once: the loaded state reads false straight away, with no frame in
    // between.
    Run("Sound.unloadArchive(\"sys\");");
    EXPECT_EQ(Eval("Sound.getArchiveLoaded(\"sys\")"), "false");
    Run("Sound.unload(\"se/system.psb\");");
    EXPECT_EQ(Eval("Sound.getLoaded(\"se/system.psb\")"), "false");
}

TEST_F(ScriptSound, RawMethodsRefuseWrongArguments)
{
    ASSERT_TRUE(LoadAll());
    // Each call has a wrong type, a wrong number of arguments or a value out of range, such as
    // 3.4028235e38, the largest float, as a volume. All of them must give the same error text.
    const char* calls[] = {
        "Sound.playVoice(1.5)",
        "Sound.playVoice(\"a\", 5)",
        "Sound.playVoice(\"sys\", \"a\", \"x\")",
        "Sound.playVoice()",
        "Sound.stopVoice(1.5)",
        "Sound.getVoicePlaying(null)",
        "Sound.setVoiceVolume(1, null)",
        "Sound.setVoiceVolume(1, 3.4028235e38)",
        "Sound.setVoiceGroup(1, 5)",
        "Sound.setVoiceUniq(\"a\", null)",
        "Sound.setGroupVolume(\"g\", 0.5, 1)",
        "Sound.setGroupVolume(5, 0.5)",
        "Sound.setArchiveVolume(\"sys\")",
        "Sound.setMasterVolume(0.5, 1)",
        "Sound.setMasterVolume([])",
        "Sound.animateGroupVolume(\"g\", 0.5, 1.5, 0)",
        "Sound.animateArchiveVolume(\"sys\", 0.5, 60)",
        "Sound.animateMasterVolume(0.5, 60, 0.0)",
        "Sound.animateVoiceVolume(1, 0.5, 60)",
    };
    for (const char* call : calls)
        EXPECT_EQ(Eval(call), "error: invalid argument") << call;
}

TEST_F(ScriptSound, PlayVoiceForms)
{
    ASSERT_TRUE(LoadAll());
    // With a name alone, the voice comes from the first loaded archive that has it, which here is
    // "sys".
    const int32_t any = std::stoi(Eval("Sound.playVoice(\"a\")"));
    EXPECT_EQ(Sound().FindVoice(any)->archiveName, "sys"); // first loaded archive by name
    const int32_t fromTwo = std::stoi(Eval("Sound.playVoice(\"two\", \"a\")"));
    EXPECT_EQ(Sound().FindVoice(fromTwo)->archiveName, "two");
    // Every option key is read from the table. "-6dB" becomes 10^(-6/20) ≈ 0.501187.
    const int32_t withOptions = std::stoi(
        Eval("Sound.playVoice(\"a\", {volume = \"-6dB\", pitch = 1, priority = 3, uniq = \"u\", group = \"g\", "
             "pan = {l = 0.25, r = 0.75}, hidMask = 4})"));
    const MSoundPlayOptions options = Options(withOptions);
    EXPECT_NEAR(options.volume, 0.501187f, 1e-5);
    EXPECT_FLOAT_EQ(options.pitch, 1.0f);
    EXPECT_FLOAT_EQ(options.priority, 3.0f);
    EXPECT_EQ(options.uniq, "u");
    EXPECT_EQ(options.group, "g");
    EXPECT_FLOAT_EQ(options.panLeft, 0.25f);
    EXPECT_FLOAT_EQ(options.panRight, 0.75f);
    EXPECT_EQ(options.hidMask, 4);
    const int32_t full = std::stoi(Eval("Sound.playVoice(\"two\", \"a\", {volume = 0.5})"));
    // A plain number goes through the loudness scale, which is on by default here, and 0.5 comes
    // out at about 0.3333. Decibel text, as above, does not.
    EXPECT_NEAR(Options(full).volume, 0.3333f, 1e-3); // loudness scale
    // A missing name and the damaged voice give -1 in every call form, not an error.
    EXPECT_EQ(Eval("Sound.playVoice(\"missing\")"), "-1");
    EXPECT_EQ(Eval("Sound.playVoice(\"damaged\")"), "-1");
    EXPECT_EQ(Eval("Sound.playVoice(\"sys\", \"damaged\", {volume = 0.5})"), "-1");
}

TEST_F(ScriptSound, VoiceArgumentsAndTheirOperations)
{
    ASSERT_TRUE(LoadAll());
    // Two voices of the same name are played. The lookup by name below reports the older one.
    const std::string first = Eval("Sound.playVoice(\"a\")");
    const std::string second = Eval("Sound.playVoice(\"a\")");
    EXPECT_EQ(Eval("Sound.getVoicePronounceId(\"a\")"), first);
    EXPECT_EQ(Eval("Sound.getVoicePronounceId(\"sys\", \"a\")"), first);
    EXPECT_EQ(Eval("Sound.getVoicePronounceId(\"missing\")"), "-1");
    EXPECT_EQ(Eval("Sound.getVoicePlaying(" + first + ")"), "true");
    EXPECT_EQ(Eval("Sound.getVoicePlaying(-1)"), "false");
    // A name stops the oldest voice of that name only.
    Run("Sound.stopVoice(\"a\");");
    EXPECT_EQ(Eval("Sound.getVoicePlaying(" + first + ")"), "false");
    EXPECT_EQ(Eval("Sound.getVoicePlaying(" + second + ")"), "true");
    const int32_t id = std::stoi(second);
    // After these setters the options show each value set. Setting the pan with only l leaves r at
    // 1.0.
    Run("Sound.setVoicePitch(" + second + ", 0.5); Sound.setVoicePriority(" + second + ", 9);");
    Run("Sound.setVoicePan(" + second + ", {l = 0.5}); Sound.setVoiceGroup(" + second + ", \"bgm\");");
    Run("Sound.setVoiceUniq(" + second + ", \"k\");");
    MSoundPlayOptions options = Options(id);
    EXPECT_FLOAT_EQ(options.pitch, 0.5f);
    EXPECT_FLOAT_EQ(options.priority, 9.0f);
    EXPECT_FLOAT_EQ(options.panLeft, 0.5f);
    EXPECT_FLOAT_EQ(options.panRight, 1.0f);
    EXPECT_EQ(options.group, "bgm");
    EXPECT_EQ(options.uniq, "k");
    Run("Sound.pauseVoice(" + second + ");");
    // Pausing one voice sets only its own pause bit, and resuming clears the bits back to 0.
    EXPECT_EQ(Sound().FindVoice(id)->pauseBits, MSoundVoice::kPausedSelf);
    Run("Sound.resumeVoice(" + second + ");");
    EXPECT_EQ(Sound().FindVoice(id)->pauseBits, 0u);
    // A voice whose sound ended is not playing even before the manager removes it.
    const std::string shortId = Eval("Sound.playVoice(\"b\")");
    // Pulling output from the fake device plays "b" to its end before any frame runs.
    m_world->Pull(200);
    EXPECT_EQ(Eval("Sound.getVoicePlaying(" + shortId + ")"), "false");
}

TEST_F(ScriptSound, VolumesThroughTheScriptRule)
{
    ASSERT_TRUE(LoadAll());
    const std::string voice = Eval("Sound.playVoice(\"a\")");
    const int32_t id = std::stoi(voice);
    for (const bool loudness : {true, false}) {
        Run(std::string("Sound.setLoudnessVolumeEnabled(") + (loudness ? "true" : "false") + ");");
        Run("Sound.setVoiceVolume(" + voice + ", \"-6dB\");");
        // Decibel text gives the same 0.501187 whether loudness is on or off.
        EXPECT_NEAR(Options(id).volume, 0.501187f, 1e-5) << loudness;
        Run("Sound.setVoiceVolume(" + voice + ", 0.5);");
        EXPECT_NEAR(Options(id).volume, loudness ? 0.3333f : 0.5f, 1e-3) << loudness;
        Run("Sound.setMasterVolume(0.5);");
        EXPECT_NEAR(EvalFloat("Sound.getMasterVolume()"), 0.5f, 1e-5) << loudness;
        Run("Sound.setGroupVolume(\"fx\", \"0.25V\"); Sound.setArchiveVolume(\"sys\", 1);");
        // "0.25V" is stored as 0.25 in both passes. The script getter reads it back through the
        // script rule, as 0.4165 with loudness on and 0.25 with it off.
        EXPECT_NEAR(Sound().GetGroupVolume("fx"), 0.25f, 1e-6) << loudness;
        EXPECT_NEAR(EvalFloat("Sound.getGroupVolume(\"fx\")"), loudness ? 0.4165f : 0.25f, 1e-3) << loudness;
        EXPECT_FLOAT_EQ(EvalFloat("Sound.getArchiveVolume(\"sys\")"), 1.0f);
        Run("Sound.setMasterVolume(1); Sound.setGroupVolume(\"fx\", 1);");
    }
    EXPECT_EQ(Eval("Sound.getLoudnessVolumeEnabled()"), "false");
    Run("Sound.setMute(true);");
    EXPECT_EQ(Eval("Sound.getMute()"), "true");
    Run("Sound.setLimitUniqInArchive(false);");
    EXPECT_EQ(Eval("Sound.getLimitUniqInArchive()"), "false");
    Run("Sound.setLimitUniqInArchive(true);");
}

TEST_F(ScriptSound, FadesFromScripts)
{
    ASSERT_TRUE(LoadAll());
    // Loudness is off, so the plain numbers below are stored as given.
    Run("Sound.setLoudnessVolumeEnabled(false);");
    const std::string voice = Eval("Sound.playVoice(\"a\")");
    const int32_t id = std::stoi(voice);
    // Frames as a float are truncated: 2.9 frames is a two-frame fade.
    Run("Sound.animateVoiceVolume(" + voice + ", 0.0, 2.9, 0);");
    // One frame into the two-frame fade the volume is partway down. The second frame reaches 0.
    m_world->Frame();
    EXPECT_GT(Options(id).volume, 0.0f);
    m_world->Frame();
    EXPECT_FLOAT_EQ(Options(id).volume, 0.0f);
    // Frames as a text read 0: the end value at the first update.
    Run("Sound.animateVoicePitch(" + voice + ", 2.0, \"x\", 0);");
    m_world->Frame();
    EXPECT_FLOAT_EQ(Options(id).pitch, 2.0f);
    // A fade of 0 frames gives the end value at the next frame. Here both sides of the pan are
    // set.
    Run("Sound.animateVoicePan(" + voice + ", {l = 0.0, r = 0.5}, 0, 0);");
    m_world->Frame();
    EXPECT_FLOAT_EQ(Options(id).panLeft, 0.0f);
    EXPECT_FLOAT_EQ(Options(id).panRight, 0.5f);
    // Group, archive and master fades of 0 frames each land on their end value after a single
    // frame. "0.25V" becomes 0.25.
    Run("Sound.animateGroupVolume(\"fx\", 0.5, 0, 0); Sound.animateArchiveVolume(\"sys\", \"0.25V\", 0, 0);");
    Run("Sound.animateMasterVolume(0.75, 0, 0);");
    m_world->Frame();
    EXPECT_FLOAT_EQ(Sound().GetGroupVolume("fx"), 0.5f);
    EXPECT_FLOAT_EQ(Sound().GetArchiveVolume("sys"), 0.25f);
    EXPECT_FLOAT_EQ(Sound().GetMasterVolume(), 0.75f);
    // A voice that is gone: nothing, no error.
    EXPECT_EQ(Run("Sound.animateVoiceVolume(\"missing\", 0.5, 10, 0);"), "");
}

TEST_F(ScriptSound, GroupsArchivesAndEverything)
{
    ASSERT_TRUE(LoadAll());
    // The first voice comes from "sys" and is in "fx". The second comes from archive "two".
    const int32_t fx = std::stoi(Eval("Sound.playVoice(\"a\")"));
    const int32_t two = std::stoi(Eval("Sound.playVoice(\"two\", \"a\")"));
    Run("Sound.pauseGroup(\"fx\");");
    // Only the group bit is checked here, not the exact value of the pause bits.
    EXPECT_NE(Sound().FindVoice(fx)->pauseBits & MSoundVoice::kPausedGroup, 0u);
    Run("Sound.resumeGroup(\"fx\"); Sound.pauseArchive(\"two\");");
    EXPECT_EQ(Sound().FindVoice(fx)->pauseBits, 0u);
    // The archive pause reaches only the voice from "two". The "fx" voice is fully resumed.
    EXPECT_EQ(Sound().FindVoice(two)->pauseBits, MSoundVoice::kPausedArchive);
    Run("Sound.resumeArchive(\"two\"); Sound.pauseAll();");
    EXPECT_EQ(Sound().FindVoice(two)->pauseBits, MSoundVoice::kPausedAll);
    // Stopping removes voices at once: FindVoice finds nothing, with no frame in between.
    Run("Sound.resumeAll(); Sound.stopArchive(\"two\");");
    EXPECT_EQ(Sound().FindVoice(two), nullptr);
    Run("Sound.stopGroup(\"fx\");");
    EXPECT_EQ(Sound().FindVoice(fx), nullptr);
    Eval("Sound.playVoice(\"a\")");
    Run("Sound.stopAll();");
    EXPECT_EQ(Sound().CountActiveVoices(), 0u);
}

TEST_F(ScriptSound, TheResourceCacheConnection)
{
    // The cache reads documents in their packed form.
    VoiceSpec a{"a", 0};
    a.nodes = {kLoop};
    m_world->WriteJsonPacked("se/system.psb", SoundFileJson({"sys"}));
    m_world->WriteJsonPacked("se/sys.psb", ArchiveJson("sys", {a}));
    // The cache is connected before the load, so the document reads go through it.
    Run("Sound.connectResourceCache();");
    EXPECT_TRUE(MSoundResourceCacheHooks::Get().IsConnected());
    Run("Sound.load(\"se/system.psb\");");
    // Each check also advances the host by one frame, alongside the frame the world steps.
    ASSERT_TRUE(m_world->FramesUntil([&] {
        m_host->Frames(1);
        return Sound().IsSoundFileLoaded("se/system.psb");
    }));
    Run("Sound.loadArchive(\"sys\");");
    ASSERT_TRUE(m_world->FramesUntil([&] {
        m_host->Frames(1);
        return Sound().IsArchiveLoaded("sys");
    }));
    // A voice plays from the archive that was loaded through the cache.
    EXPECT_NE(Eval("Sound.playVoice(\"a\")"), "-1");
    Run("Sound.disconnectResourceCache();");
    EXPECT_FALSE(MSoundResourceCacheHooks::Get().IsConnected());
}

// Ten thousand loads of distinct sound files in one frame, through the resource cache as a game
// has it connected: each load queues its read at a cost that does not grow with the reads queued
// before it, so the frame's loads take a fraction of a second of the main thread, not minutes.
// The loads run in pieces within the frame, so that an engine too slow fails soon after the bound.
TEST_F(ScriptSound, TenThousandLoadsInOneFrameTakeAFractionOfASecond)
{
    // This is the calling thread's processor time in milliseconds, so waiting and other threads'
    // work do not count. For example, 2 s and 500000000 ns give 2500 ms.
    const auto threadMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    constexpr int kLoads = 10000;
    constexpr int kPiece = 250;
    // The main thread's processor time, generous for the sanitizer build: the loads took minutes.
    constexpr double kBoundMs = 4000;
    Run("Sound.connectResourceCache();");
    const double start = threadMs();
    int loaded = 0;
    // At most 10000 / 250 = 40 script runs. If the bound passes first, the loop stops early, and
    // the check on the count reports how far it got.
    while (loaded < kLoads && threadMs() - start < kBoundMs) {
        // Each piece loads the names "many/s" + i + ".psb" for i from loaded to loaded + 249. A
        // successful Run returns empty text.
        ASSERT_EQ(Run("for (local i = " + std::to_string(loaded) + "; i < " + std::to_string(loaded + kPiece) +
                      "; i++) Sound.load(\"many/s\" + i + \".psb\");"),
                  "");
        loaded += kPiece;
    }
    const double spent = threadMs() - start;
    EXPECT_EQ(loaded, kLoads) << "stopped after " << spent << " ms";
    EXPECT_LT(spent, kBoundMs);
    // Every distinct name counts once. With no frame run, the first and the last loads are still
    // in progress.
    EXPECT_EQ(Sound().CountSoundFiles(), static_cast<size_t>(loaded));
    EXPECT_TRUE(Sound().IsSoundFileLoading("many/s0.psb"));
    EXPECT_TRUE(Sound().IsSoundFileLoading("many/s" + std::to_string(loaded - 1) + ".psb"));
    std::printf("%d loads in one frame: %.1f ms of the main thread\n", loaded, spent);
    // The hooks are reached through the shared Get(), so the connection is undone before the test
    // ends.
    Run("Sound.disconnectResourceCache();");
}

} // namespace
