// Volumes of the sound manager: the loudness curve, volume texts, the gain each slot receives,
// group, archive, master and mute settings, source pan, and fades.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "src/core/sound/MSoundAnime.h"
#include "src/core/sound/MSoundSlots.h"
#include "tests/sound/SoundTestSupport.h"

namespace {

using namespace soundtest;

// The same looping mono node as in the voice tests.
const std::string kLoop = PcmNode(1, 48000, ConstantPcm16(4800, 1, 16384), "[0, 0]");

struct VolumeWorld : SoundWorld {
    VolumeWorld()
    {
        // Voice v is in group "fx", with definition volume 0.5, pitch 0.25 and one channel panned
        // 0.5 left and 1.0 right.
        VoiceSpec v{"v", 0, 1.0f, "fx"};
        v.volume = 0.5f;
        v.pitch = 0.25f;
        v.nodes = {kLoop};
        v.pans = {{0.5f, 1.0f}};
        WriteJson("se/system.psb", SoundFileJson({"sys"}));
        WriteJson("se/sys.psb", ArchiveJson("sys", {v}));
        EXPECT_TRUE(LoadAll("se/system.psb", {"sys"}));
    }
    // The slot of the voice's first channel.
    const MSoundSlot& Slot(int32_t id) { return *GetSoundSlot(0, sound->FindVoice(id)->channels[0].second); }
};

TEST(SoundVolumes, LoudnessCurve)
{
    SoundWorld w(OutputKind::None);
    struct Case {
        float in, to, from;
    };
    // Each row gives an input, its ToLoudnessVolume result and its FromLoudnessVolume result. 0, 1
    // and -1 map to themselves both ways, and signs are kept. From(3) = 2 undoes To(2) = 3.
    const Case cases[] = {
        {2.0f, 3.0f, 1.5486f}, {-0.5f, -0.3333f, -0.6458f}, {3.0f, 5.7045f, 2.0f},
        {0.0f, 0.0f, 0.0f},    {1.0f, 1.0f, 1.0f},          {-1.0f, -1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(w.sound->ToLoudnessVolume(c.in), c.to, 2e-4) << c.in;
        EXPECT_NEAR(w.sound->FromLoudnessVolume(c.in), c.from, 2e-4) << c.in;
    }
    // The same value is checked again as an exact float match, without the 2e-4 tolerance.
    EXPECT_FLOAT_EQ(w.sound->FromLoudnessVolume(3.0f), 2.0f);
}

TEST(SoundVolumes, VolumeTexts)
{
    SoundWorld w(OutputKind::None);
    struct Case {
        const char* text;
        bool loudness;
        float expected;
    };
    // With loudness on, "-6dB" gives 10^(-6/20) = 0.501187, "3dB" is capped at 1.0, and -96 dB or
    // below gives 0. V is taken linearly, while L goes through the curve even with loudness off. A
    // bare number follows the setting: 0.5 becomes 0.3333 on and stays 0.5 off. Unparsable text
    // gives 0.
    const Case cases[] = {
        {"-6dB", true, 0.501187f}, {"0 db", true, 1.0f},     {"-100DB", true, 0.0f},   {"-96dB", true, 0.0f},
        {"3dB", true, 1.0f},       {"0.5V", true, 0.5f},     {"0.5L", false, 0.3333f}, {"0.5", true, 0.3333f},
        {"0.5", false, 0.5f},      {"-6 dB ", false, -6.0f}, {"  0.25v", true, 0.25f}, {"abc", false, 0.0f},
        {"1e-1V", true, 0.1f},     {"2e", false, 2.0f},      {".5V", true, 0.5f},      {"", true, 0.0f},
    };
    for (const Case& c : cases) {
        // The loudness setting is changed per row, before parsing.
        w.sound->SetLoudnessEnabled(c.loudness);
        EXPECT_NEAR(w.sound->ParseVolume(c.text), c.expected, 1e-4) << "'" << c.text << "'";
    }
}

TEST(SoundVolumes, TheGainIsTheProductOfEveryFactor)
{
    VolumeWorld w;
    MSoundPlayOptions options;
    options.volume = 0.8f;
    options.pitch = 0.5f;
    options.panLeft = 0.5f;
    const int32_t id = w.sound->PlayVoice("", "v", &options);
    ASSERT_NE(id, -1);
    w.sound->SetGroupVolume("fx", 0.5f);
    w.sound->SetArchiveVolume("sys", 0.75f);
    w.sound->SetMasterVolume(0.9f);
    // definition 0.5 x voice 0.8 x group 0.5 x archive 0.75 x master 0.9, in that order.
    const float gain = 0.5f * 0.8f * 0.5f * 0.75f * 0.9f;
    const MSoundSlot& slot = w.Slot(id);
    EXPECT_FLOAT_EQ(slot.matrix[0], gain * (0.5f * 0.5f)); // voice pan x channel pan
    EXPECT_FLOAT_EQ(slot.matrix[1], gain * 1.0f);
    // 0.5 + 0.25 = 0.75 octaves, a ratio of 2^0.75, about 1.68.
    EXPECT_FLOAT_EQ(slot.ratio, std::pow(2.0f, 0.75f)); // voice pitch + definition pitch
    w.sound->SetMute(true);
    EXPECT_TRUE(w.sound->GetMute());
    // Muting zeroes the slot's matrix in place; slot is a reference, so the live slot is read
    // again.
    EXPECT_FLOAT_EQ(slot.matrix[0], 0.0f);
    // Source pan keeps the mute: a muted voice stays silent.
    w.sound->SetVoiceSourcePan(id, 1, 0, 0, 1);
    EXPECT_FLOAT_EQ(slot.matrix[0], 0.0f);
    w.sound->SetMute(false);
    w.sound->SetVoiceSourcePan(id, 1, 0, 0, 1);
    // The expected left value, 0.5 x (gain x 0.25 + gain x 1.0), combines both plain pan entries
    // traced above.
    EXPECT_FLOAT_EQ(slot.matrix[0], 0.5f * (gain * 0.25f + gain * 1.0f));
    // The next parameter change puts the plain pan back.
    w.sound->SetVoiceVolume(id, 0.4f);
    // The voice volume 0.8 becomes 0.4, and the left pans 0.5 x 0.5 = 0.25 apply again, with no
    // source-pan mixing.
    EXPECT_FLOAT_EQ(slot.matrix[0], 0.5f * 0.4f * 0.5f * 0.75f * 0.9f * 0.25f);
}

TEST(SoundVolumes, GroupAndArchiveEntries)
{
    VolumeWorld w;
    const int32_t id = w.sound->PlayVoice("", "v", nullptr);
    // 1.0 for a group without an entry commits nothing.
    const uint32_t before = GetSoundOperationSet();
    w.sound->SetGroupVolume("fx", 1.0f);
    // An unchanged operation set shows that nothing was committed.
    EXPECT_EQ(GetSoundOperationSet(), before);
    w.sound->SetGroupVolume("fx", 0.5f);
    EXPECT_FLOAT_EQ(w.sound->GetGroupVolume("fx"), 0.5f);
    EXPECT_FLOAT_EQ(w.sound->FindVoice(id)->groupVolume, 0.5f);
    // Back to 1.0: the entry goes and the voices get 1.0.
    w.sound->SetGroupVolume("fx", 1.0f);
    EXPECT_FLOAT_EQ(w.sound->FindVoice(id)->groupVolume, 1.0f);
    EXPECT_FLOAT_EQ(w.sound->GetGroupVolume("fx"), 1.0f);
    // Settings made before a voice starts are used when it starts.
    w.sound->SetArchiveVolume("sys", 0.25f);
    const int32_t later = w.sound->PlayVoice("", "v", nullptr);
    // Archive volume 0.25 was stored before this voice existed and is copied into it when it
    // starts.
    EXPECT_FLOAT_EQ(w.sound->FindVoice(later)->archiveVolume, 0.25f);
    // A group change reads the new group's factor and pause state.
    w.sound->SetGroupVolume("bgm", 0.125f);
    w.sound->PauseGroup("bgm");
    w.sound->SetVoiceGroup(later, "bgm");
    EXPECT_FLOAT_EQ(w.sound->FindVoice(later)->groupVolume, 0.125f);
    // Moving into the paused group sets the group pause bit and drops the slot's requested value
    // to 0. Moving back to fx clears both.
    EXPECT_EQ(w.sound->FindVoice(later)->pauseBits, MSoundVoice::kPausedGroup);
    EXPECT_EQ(w.Slot(later).requested, 0u);
    w.sound->SetVoiceGroup(later, "fx");
    EXPECT_EQ(w.sound->FindVoice(later)->pauseBits, 0u);
    EXPECT_EQ(w.Slot(later).requested, 1u);
    // Closing: neutral answers.
    w.sound->BeginShutdown();
    EXPECT_FLOAT_EQ(w.sound->GetArchiveVolume("sys"), 1.0f);
    EXPECT_FLOAT_EQ(w.sound->GetMasterVolume(), 1.0f);
    EXPECT_FALSE(w.sound->GetMute());
}

TEST(SoundFades, AVolumeFadeMovesEvenlyInLoudness)
{
    VolumeWorld w;
    const int32_t id = w.sound->PlayVoice("", "v", nullptr);
    auto* fade = new MSoundVoiceVolumeAnime(id, 1.0f, 0.0f, 60, 0);
    // A fade of length 60 gets 960 steps, numbered 0 to 959.
    EXPECT_EQ(fade->resolution, 960u);
    w.sound->AddAnime(fade);
    // Step 479.5 is the middle: check the step nearest to it by applying it directly.
    fade->Apply(480);
    MSoundPlayOptions options;
    w.sound->GetVoiceOptions(id, &options);
    // Step 480 of 0..959 gives t = 480/959, just past the middle. The linear 1 - t is mapped
    // through the loudness curve, landing near 0.333.
    const float t = 480.0f / 959.0f;
    EXPECT_NEAR(options.volume, w.sound->ToLoudnessVolume(1.0f - t), 1e-6);
    EXPECT_NEAR(options.volume, 0.333f, 0.002f);
    // The last step lands exactly on the end value 0.
    fade->Apply(959);
    w.sound->GetVoiceOptions(id, &options);
    EXPECT_FLOAT_EQ(options.volume, 0.0f);
}

TEST(SoundFades, ASecondVolumeFadeEndsTheFirstAPitchFadeRunsBeside)
{
    VolumeWorld w;
    const int32_t id = w.sound->PlayVoice("", "v", nullptr);
    auto* first = new MSoundVoiceVolumeAnime(id, 1.0f, 0.0f, 60, 0);
    auto* pitch = new MSoundVoicePitchAnime(id, 0.0f, 1.0f, 60, 0);
    w.sound->AddAnime(first);
    w.sound->AddAnime(pitch);
    auto* second = new MSoundVoiceVolumeAnime(id, 1.0f, 0.5f, 60, 0);
    // A second volume fade on the same voice finishes the first at once, while the pitch fade on
    // that voice keeps running.
    w.sound->AddAnime(second);
    EXPECT_TRUE(first->IsFinished());
    EXPECT_FALSE(pitch->IsFinished());
    // Other targets are other fades.
    w.sound->AddAnime(new MSoundNamedVolumeAnime(true, "fx", 1.0f, 0.5f, 10, 0));
    auto* archive = new MSoundNamedVolumeAnime(false, "fx", 1.0f, 0.5f, 10, 0);
    w.sound->AddAnime(archive);
    auto* master = new MSoundMasterVolumeAnime(1.0f, 0.5f, 10, 0);
    w.sound->AddAnime(master);
    w.sound->AddAnime(new MSoundMasterVolumeAnime(1.0f, 0.25f, 10, 0));
    EXPECT_TRUE(master->IsFinished());
    EXPECT_FALSE(archive->IsFinished());
    w.Frame(); // the finished ones go
    // Five remain: pitch, the second volume fade, group, archive and the later master fade.
    EXPECT_EQ(w.sound->GetFadeSet().CountChildren(), 5u);
    // 70 frames outlast every fade of length 60 or 10, so each reaches its end value and leaves
    // the set.
    for (int i = 0; i < 70; ++i)
        w.Frame();
    MSoundPlayOptions options;
    w.sound->GetVoiceOptions(id, &options);
    EXPECT_FLOAT_EQ(options.volume, 0.5f);
    EXPECT_FLOAT_EQ(options.pitch, 1.0f);
    EXPECT_FLOAT_EQ(w.sound->GetGroupVolume("fx"), 0.5f);
    EXPECT_FLOAT_EQ(w.sound->GetArchiveVolume("fx"), 0.5f);
    EXPECT_FLOAT_EQ(w.sound->GetMasterVolume(), 0.25f);
    EXPECT_TRUE(w.sound->GetFadeSet().IsEmpty());
}

TEST(SoundFades, AFadeOfAVoiceThatIsGoneDoesNothing)
{
    VolumeWorld w;
    const int32_t id = w.sound->PlayVoice("", "v", nullptr);
    w.sound->AddAnime(new MSoundVoicePanAnime(id, 1, 1, 0, 0, 4, 0));
    // Stopping the voice leaves the pan fade with no target. It still leaves the set within 6
    // frames, longer than its length of 4.
    w.sound->StopVoiceById(id);
    for (int i = 0; i < 6; ++i)
        w.Frame();
    EXPECT_TRUE(w.sound->GetFadeSet().IsEmpty());
    EXPECT_EQ(w.sound->FindVoice(id), nullptr);
}

} // namespace
