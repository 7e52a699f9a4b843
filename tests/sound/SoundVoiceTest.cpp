// The sound manager's voices over a loaded archive and the fake output: ids, slot pools and
// stealing, exclusive keys, pausing, stopping and the closing sequence.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "src/core/sound/MSoundSlots.h"
#include "tests/sound/SoundTestSupport.h"

namespace {

using namespace soundtest;

// A looping mono node: 4800 frames (0.1 s at 48000 Hz) of the constant 16384, about half of full
// scale, with the loop list [0, 0].
const std::string kLoopMono = PcmNode(1, 48000, ConstantPcm16(4800, 1, 16384), "[0, 0]");
// 480 frames, 10 ms at 48000 Hz, with no loop key, so it ends after 480 frames are pulled.
const std::string kShortMono = PcmNode(1, 48000, ConstantPcm16(480, 1, 16384));

// "se/system.psb" offering "sys" and "alt", with the voices the tests play.
struct VoiceWorld : SoundWorld {
    // The aggregate's second and third fields are device and priority, and its fourth and fifth
    // are group and uniq. one5 and two5 sit on device 1 at priority 5 and two4 at 4. keyLow and
    // keyHigh share the key "k" at priorities 1 and 3. far asks for device 3.
    explicit VoiceWorld(OutputKind output = OutputKind::Fake) : SoundWorld(output)
    {
        VoiceSpec loop{"loop", 0, 1.0f};
        loop.nodes = {kLoopMono};
        VoiceSpec shortVoice{"short", 0, 1.0f};
        shortVoice.nodes = {kShortMono};
        VoiceSpec one5{"one5", 1, 5.0f};
        one5.nodes = {kLoopMono};
        VoiceSpec two5{"two5", 1, 5.0f};
        two5.nodes = {kLoopMono, kLoopMono};
        VoiceSpec two4{"two4", 1, 4.0f};
        two4.nodes = {kLoopMono, kLoopMono};
        VoiceSpec keyLow{"keyLow", 0, 1.0f, "", "k"};
        keyLow.nodes = {kLoopMono};
        VoiceSpec keyHigh{"keyHigh", 0, 3.0f, "", "k"};
        keyHigh.nodes = {kLoopMono};
        VoiceSpec bgm{"bgm", 0, 1.0f, "music"};
        bgm.nodes = {kLoopMono};
        VoiceSpec far{"far", 3, 1.0f};
        far.nodes = {kLoopMono};
        // Nodes that cannot play: a rate of 0 Hz, and a good channel beside one of 0 channels.
        VoiceSpec damaged{"damaged", 0, 1.0f};
        damaged.nodes = {PcmNode(1, 0, ConstantPcm16(480, 1, 16384))};
        VoiceSpec halfDamaged{"halfDamaged", 1, 1.0f};
        halfDamaged.nodes = {kLoopMono, PcmNode(0, 48000, ConstantPcm16(480, 1, 16384))};
        // The sound file lists alt before sys, and each archive's file name matches its label.
        WriteJson("se/system.psb", SoundFileJson({"alt", "sys"}));
        WriteJson("se/sys.psb", ArchiveJson("sys", {loop, shortVoice, one5, two5, two4, keyLow, keyHigh, bgm, far,
                                                    damaged, halfDamaged}));
        // alt has its own keyLow with the same key "k", so the cases can compare per-archive and
        // shared exclusive keys.
        VoiceSpec altKey{"keyLow", 0, 1.0f, "", "k"};
        altKey.nodes = {kLoopMono};
        WriteJson("se/alt.psb", ArchiveJson("alt", {altKey}));
        // EXPECT rather than ASSERT, since a fatal assertion cannot end the test from inside a
        // constructor.
        EXPECT_TRUE(LoadAll("se/system.psb", {"sys", "alt"}));
    }
    // True only when every pulled float is exactly zero. Pull's -99 prefill counts as sound, so a
    // missing output is never reported silent.
    bool Silent(uint32_t frames)
    {
        for (float s : Pull(frames))
            if (s != 0.0f)
                return false;
        return true;
    }
};

// Ids wrap at 28 bits: with the counter at 0x0FFFFFFE the next ids are 0x0FFFFFFF and then 0. The
// id after that skips 1 because the first voice still holds it.
TEST(SoundVoices, IdsAre28BitStartAtOneAndSkipHeldIds)
{
    VoiceWorld w;
    EXPECT_EQ(w.sound->PlayVoice("", "loop", nullptr), 1);
    w.sound->SetIdCounter(0x0FFFFFFE);
    EXPECT_EQ(w.sound->PlayVoice("", "loop", nullptr), 0x0FFFFFFF);
    EXPECT_EQ(w.sound->PlayVoice("", "loop", nullptr), 0);
    // Id 1 is still held by the first voice.
    EXPECT_EQ(w.sound->PlayVoice("", "loop", nullptr), 2);
}

TEST(SoundVoices, EightPriorityFiveVoicesFillDeviceOne)
{
    VoiceWorld w;
    std::vector<int32_t> ids;
    // Device 1 has eight slots, so these eight one-channel voices fill it exactly.
    for (int i = 0; i < 8; ++i)
        ids.push_back(w.sound->PlayVoice("sys", "one5", nullptr));
    for (int32_t id : ids)
        ASSERT_TRUE(w.sound->IsVoicePlaying(id));
    // Priority 4 steals from nobody.
    EXPECT_EQ(w.sound->PlayVoice("sys", "two4", nullptr), -1);
    EXPECT_EQ(w.sound->CountActiveVoices(), 8u);
    // Equal priority: the two oldest go, each giving its one slot.
    const int32_t two = w.sound->PlayVoice("sys", "two5", nullptr);
    ASSERT_NE(two, -1);
    EXPECT_EQ(w.sound->FindVoice(ids[0]), nullptr);
    EXPECT_EQ(w.sound->FindVoice(ids[1]), nullptr);
    EXPECT_NE(w.sound->FindVoice(ids[2]), nullptr);
    EXPECT_TRUE(w.sound->IsVoicePlaying(two));
    const MSoundVoice* voice = w.sound->FindVoice(two);
    // The second member of each channel pair is its slot index. The stolen slots are reused at
    // once rather than left stopping, hence the zero stopping count.
    EXPECT_EQ(voice->channels[0].second, 0u);
    EXPECT_EQ(voice->channels[1].second, 1u);
    EXPECT_EQ(w.sound->CountStoppingVoices(), 0u);
}

TEST(SoundVoices, ExclusiveKeys)
{
    struct Case {
        const char* name;
        bool perArchive;
        const char* firstArchive;
        const char* first;
        const char* secondArchive;
        const char* second;
        bool secondPlays;
        bool firstStays;
    };
    // Each row plays first, then second, in a fresh world. With per-archive keys the alt and sys
    // keyLow voices do not clash. With shared keys the newer one replaces the older at equal
    // priority.
    const Case cases[] = {
        {"equal priority replaces", true, "sys", "keyLow", "sys", "keyLow", true, false},
        {"a higher one refuses", true, "sys", "keyHigh", "sys", "keyLow", false, true},
        {"a lower one is replaced", true, "sys", "keyLow", "sys", "keyHigh", true, false},
        {"other archive, per-archive keys", true, "alt", "keyLow", "sys", "keyLow", true, true},
        {"other archive, keys shared", false, "alt", "keyLow", "sys", "keyLow", true, false},
    };
    for (const Case& c : cases) {
        // A fresh world per case, so no voice or setting carries over between rows.
        VoiceWorld w;
        w.sound->SetLimitUniqInArchive(c.perArchive);
        const int32_t first = w.sound->PlayVoice(c.firstArchive, c.first, nullptr);
        ASSERT_NE(first, -1) << c.name;
        const int32_t second = w.sound->PlayVoice(c.secondArchive, c.second, nullptr);
        EXPECT_EQ(second != -1, c.secondPlays) << c.name;
        EXPECT_EQ(w.sound->FindVoice(first) != nullptr, c.firstStays) << c.name;
        // Resets the setting to true, the value the per-archive rows use.
        w.sound->SetLimitUniqInArchive(true);
    }
}

TEST(SoundVoices, OptionsMergeWithTheDefinition)
{
    VoiceWorld w;
    MSoundPlayOptions options;
    options.priority = 0.0f; // takes the definition's
    const int32_t a = w.sound->PlayVoice("", "bgm", &options);
    MSoundPlayOptions read;
    ASSERT_TRUE(w.sound->GetVoiceOptions(a, &read));
    EXPECT_EQ(read.group, "music");
    EXPECT_FLOAT_EQ(read.priority, 1.0f);
    // Non-empty group and uniq and a non-zero priority override the definition: keyLow's priority
    // 1 and key "k" give way to 7 and "u".
    options.group = "voices";
    options.priority = 7.0f;
    options.uniq = "u";
    const int32_t b = w.sound->PlayVoice("", "keyLow", &options);
    ASSERT_TRUE(w.sound->GetVoiceOptions(b, &read));
    EXPECT_EQ(read.group, "voices");
    EXPECT_EQ(read.uniq, "u");
    EXPECT_FLOAT_EQ(read.priority, 7.0f);
    // -1 names no voice, so nothing is read and false comes back.
    EXPECT_FALSE(w.sound->GetVoiceOptions(-1, &read));
    // An empty archive name found the voice in the first loaded archive in name order.
    EXPECT_EQ(w.sound->FindVoice(b)->archiveName, "alt");
    EXPECT_EQ(w.sound->FindVoice(a)->archiveName, "sys");
}

TEST(SoundVoices, FindVoiceIdTakesTheOldest)
{
    VoiceWorld w;
    // Two loop voices are playing. Both the bare name and the archive-qualified lookup return the
    // earlier id, and after it stops the lookup no longer returns it.
    const int32_t first = w.sound->PlayVoice("sys", "loop", nullptr);
    w.sound->PlayVoice("sys", "loop", nullptr);
    EXPECT_EQ(w.sound->FindVoiceId("loop"), first);
    EXPECT_EQ(w.sound->FindVoiceId("sys", "loop"), first);
    EXPECT_EQ(w.sound->FindVoiceId("alt", "loop"), -1);
    EXPECT_EQ(w.sound->FindVoiceId("missing"), -1);
    w.sound->StopVoiceById(first);
    EXPECT_NE(w.sound->FindVoiceId("loop"), first);
}

TEST(SoundVoices, AVoicePausedThenItsGroupStaysSilentUntilBothResume)
{
    VoiceWorld w;
    const int32_t id = w.sound->PlayVoice("", "bgm", nullptr);
    EXPECT_FALSE(w.Silent(16));
    // The voice pause and the group pause are separate bits. Resuming the voice still leaves the
    // group pause in place, so the output stays silent until ResumeGroup.
    w.sound->PauseVoice(id);
    w.sound->PauseGroup("music");
    w.sound->ResumeVoice(id);
    EXPECT_TRUE(w.Silent(16));
    EXPECT_TRUE(w.sound->IsVoicePlaying(id)); // paused voices keep their buffer
    w.sound->ResumeGroup("music");
    EXPECT_FALSE(w.Silent(16));
    // A voice started in a paused group starts paused.
    w.sound->PauseGroup("music");
    // StopAll does not clear the group's paused state, so the bgm voice started after it begins
    // paused.
    w.sound->StopAll();
    const int32_t later = w.sound->PlayVoice("", "bgm", nullptr);
    ASSERT_NE(later, -1);
    EXPECT_TRUE(w.Silent(16));
}

TEST(SoundVoices, PlayUnderPauseAllIsSilentUntilResumeAll)
{
    VoiceWorld w;
    // After PauseAll the voice still gets an id, but every pulled frame is zero until ResumeAll.
    w.sound->PauseAll();
    const int32_t id = w.sound->PlayVoice("", "loop", nullptr);
    ASSERT_NE(id, -1);
    EXPECT_TRUE(w.Silent(64));
    w.sound->ResumeAll();
    EXPECT_FALSE(w.Silent(64));
}

TEST(SoundVoices, FinishedVoicesStayActiveUntilTheNextPlay)
{
    VoiceWorld w;
    const int32_t id = w.sound->PlayVoice("", "short", nullptr);
    // 1000 frames outrun the 480-frame node, so the voice has finished yet can still be found.
    w.Pull(1000);
    EXPECT_FALSE(w.sound->IsVoicePlaying(id));
    EXPECT_NE(w.sound->FindVoice(id), nullptr);
    w.sound->PlayVoice("", "loop", nullptr);
    EXPECT_EQ(w.sound->FindVoice(id), nullptr);
    EXPECT_EQ(w.sound->CountStoppingVoices(), 0u); // reaped in the same call
}

TEST(SoundVoices, StopGroupArchiveAndAll)
{
    VoiceWorld w;
    // Three voices in different groups and archives, so each stop removes exactly one: music by
    // group, sys by archive, and alt only by StopAll.
    const int32_t music = w.sound->PlayVoice("", "bgm", nullptr);
    const int32_t sys = w.sound->PlayVoice("sys", "loop", nullptr);
    const int32_t alt = w.sound->PlayVoice("alt", "keyLow", nullptr);
    w.sound->StopGroup("music");
    EXPECT_EQ(w.sound->FindVoice(music), nullptr);
    EXPECT_NE(w.sound->FindVoice(sys), nullptr);
    w.sound->StopArchive("sys");
    EXPECT_EQ(w.sound->FindVoice(sys), nullptr);
    EXPECT_NE(w.sound->FindVoice(alt), nullptr);
    w.sound->StopAll();
    EXPECT_EQ(w.sound->CountActiveVoices(), 0u);
    EXPECT_TRUE(w.Silent(16));
}

TEST(SoundVoices, AfterBeginShutdownNothingPlays)
{
    VoiceWorld w;
    const int32_t id = w.sound->PlayVoice("", "loop", nullptr);
    ASSERT_NE(id, -1);
    // Once shutdown begins the voice is gone, and both play and lookup return -1. The file then
    // unloads over later frames.
    w.sound->BeginShutdown();
    EXPECT_EQ(w.sound->FindVoice(id), nullptr); // the file's voices were stopped
    EXPECT_EQ(w.sound->PlayVoice("", "loop", nullptr), -1);
    EXPECT_EQ(w.sound->FindVoiceId("loop"), -1);
    EXPECT_TRUE(w.Silent(16));
    // Unloading advances through Frame; FramesUntil allows up to 4000 frames.
    EXPECT_TRUE(w.FramesUntil([&] { return w.sound->CountUnloadingFiles() == 0; }));
}

TEST(SoundVoices, RefusedDefinitions)
{
    VoiceWorld w;
    EXPECT_EQ(w.sound->PlayVoice("", "far", nullptr), -1); // device 3
    EXPECT_EQ(w.sound->PlayVoice("", "missing", nullptr), -1);
    // An archive that was never loaded refuses even a voice name that exists in sys.
    EXPECT_EQ(w.sound->PlayVoice("nowhere", "loop", nullptr), -1);
    EXPECT_EQ(w.sound->CountActiveVoices(), 0u);
}

// A voice whose sound cannot play is refused with its line and -1, as one without a slot, and
// gives its slots back: device 1's eight slots still take eight voices after many refusals.
TEST(SoundVoices, AVoiceThatCannotPlayGivesMinusOneAndItsSlotsBack)
{
    VoiceWorld w;
    LogCapture log;
    struct Case {
        const char* name;
        const char* voice;
        const char* line;
    };
    const Case cases[] = {
        {"a node of 0 Hz", "damaged", "sample rate 0 Hz"},
        {"a good channel beside one of 0 channels", "halfDamaged", "0 channels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Twenty refusals, more than device 1's eight slots, so a slot kept by each refusal would
        // make some of the eight plays below fail.
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(w.sound->PlayVoice("sys", c.voice, nullptr), -1);
        // At least one matching diagnostic line is required, not one per attempt.
        EXPECT_GE(log.Count(c.line), 1u);
        EXPECT_EQ(w.sound->CountActiveVoices(), 0u);
    }
    EXPECT_TRUE(w.Silent(16));
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(w.sound->PlayVoice("sys", "one5", nullptr), -1) << i;
    EXPECT_EQ(w.sound->CountActiveVoices(), 8u);
}

TEST(SoundVoices, WithoutAnOutputVoicesGetIdsAndNeverPlay)
{
    // FailsToOpen sets the output factory but makes opening fail, so there is no engine.
    VoiceWorld w(OutputKind::FailsToOpen);
    EXPECT_FALSE(HasSoundEngine());
    const int32_t id = w.sound->PlayVoice("", "loop", nullptr);
    ASSERT_NE(id, -1);
    EXPECT_FALSE(w.sound->IsVoicePlaying(id));
    // Without an engine a voice never plays, and the next PlayVoice stops and removes it, so only
    // one stays active.
    const int32_t next = w.sound->PlayVoice("", "loop", nullptr);
    EXPECT_NE(next, -1);
    EXPECT_EQ(w.sound->FindVoice(id), nullptr); // stopped by the next PlayVoice
    EXPECT_EQ(w.sound->CountActiveVoices(), 1u);
}

TEST(SoundVoices, ALostOutputMakesTheManagerSilentNotStuck)
{
    VoiceWorld w;
    std::vector<int32_t> ids;
    for (int i = 0; i < 8; ++i)
        ids.push_back(w.sound->PlayVoice("sys", "one5", nullptr));
    // The fake output is marked lost only after all eight device-1 slots are filled.
    w.Output()->lost = true;
    // Stealing needs the stolen slots to come free: it does without a device.
    const int32_t two = w.sound->PlayVoice("sys", "two5", nullptr);
    EXPECT_NE(two, -1);
    EXPECT_FALSE(HasSoundEngine());
    EXPECT_FALSE(w.sound->IsVoicePlaying(two));
}

TEST(SoundVoices, AOneKilohertzVoiceAtItsGain)
{
    SoundWorld w;
    // tone takes device 0 and priority 0 from the defaults, volume 0.5, and one mono node holding
    // one second of a 1000 Hz sine at amplitude 0.8.
    VoiceSpec tone{"tone", 0};
    tone.volume = 0.5f;
    tone.nodes = {PcmNode(1, 48000, SinePcm16(48000, 48000, 1, 1000.0, 0.8))};
    w.WriteJson("tone.psb", SoundFileJson({"t"}));
    w.WriteJson("t.psb", ArchiveJson("t", {tone}));
    ASSERT_TRUE(w.LoadAll("tone.psb", {"t"}));
    MSoundPlayOptions options;
    // Right pan 0.5 with the left pan untouched: peaks come out as 0.8 x 0.5 = 0.4 on the left and
    // 0.4 x 0.5 = 0.2 on the right.
    options.panRight = 0.5f;
    ASSERT_NE(w.sound->PlayVoice("", "tone", &options), -1);
    const std::vector<float> out = w.Pull(4800);
    float peakLeft = 0, peakRight = 0;
    // Interleaved stereo: even indices are left, odd ones right.
    for (size_t i = 0; i < out.size(); i += 2) {
        peakLeft = std::max(peakLeft, std::fabs(out[i]));
        peakRight = std::max(peakRight, std::fabs(out[i + 1]));
    }
    EXPECT_NEAR(peakLeft, 0.4f, 0.002f);
    EXPECT_NEAR(peakRight, 0.2f, 0.002f);
    // The signal crosses zero twice per millisecond: 48 samples per period.
    int crossings = 0;
    // Counts sign changes on the left channel only. 4800 frames are 100 ms, so 100 periods give
    // 200 crossings.
    for (size_t i = 2; i < out.size(); i += 2)
        crossings += (out[i - 2] < 0) != (out[i] < 0);
    EXPECT_NEAR(crossings, 200, 2);
}

} // namespace
