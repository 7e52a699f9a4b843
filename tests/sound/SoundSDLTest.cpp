// The SDL audio output under SDL's "disk" driver: what the mixer produced is in the file SDL
// writes, at the voice's gain; a device that cannot open leaves the manager silent.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "src/core/sound/MSoundSlots.h"
#include "src/win/audio/MSDLSoundOutput.h"
#include "tests/sound/SoundTestSupport.h"

namespace {

using namespace soundtest;

TEST(SoundSDL, TheDiskDriverCarriesAOneKilohertzVoice)
{
    SoundWorld w(OutputKind::None);
    const std::string rawPath = (w.dir / "out.raw").string();
    // Both variables are set before the SDL output is created below, so SDL picks the disk driver,
    // which writes the mixed frames to rawPath in the test's own directory.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", rawPath.c_str(), 1);
    // The manager is destroyed and fetched again after the factory is set, so the new instance
    // opens its output through SDL.
    MSound::DestroyInstance();
    SetSoundOutputFactory(&MakeSDLSoundOutput);
    w.sound = MSound::GetInstance();
    ASSERT_TRUE(HasSoundEngine());
    VoiceSpec tone{"tone", 0};
    tone.nodes = {PcmNode(1, 48000, SinePcm16(48000, 96000, 1, 1000.0, 0.5), "[0, 48000]")};
    w.WriteJson("tone.psb", SoundFileJson({"t"}));
    w.WriteJson("t.psb", ArchiveJson("t", {tone}));
    ASSERT_TRUE(w.LoadAll("tone.psb", {"t"}));
    MSoundPlayOptions options;
    options.volume = 0.5f;
    const int32_t id = w.sound->PlayVoice("", "tone", &options);
    ASSERT_NE(id, -1);
    // 400 ms lets the driver write several thousand frames, while the two-second voice is still
    // playing.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(w.sound->IsVoicePlaying(id));
    MSound::DestroyInstance(); // closes the device: the file is complete
    SetSoundOutputFactory(nullptr);
    w.sound = MSound::GetInstance();

    std::ifstream file(rawPath, std::ios::binary);
    std::vector<float> samples;
    float value;
    // The file holds interleaved stereo floats; a trailing partial float fails the read and is
    // dropped.
    while (file.read(reinterpret_cast<char*>(&value), sizeof value))
        samples.push_back(value);
    ASSERT_GT(samples.size(), 4800u * 2);
    float peak = 0;
    size_t crossings = 0, counted = 0, lastSign = 0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        peak = std::max(peak, std::fabs(samples[i]));
        EXPECT_FLOAT_EQ(samples[i], samples[i + 1]); // a centred mono voice
        // Zero samples are skipped, so any silence in the file is not counted and never breaks a
        // sign run; lastSign 0 means no sign seen yet, so the first sample adds no crossing.
        if (samples[i] != 0.0f) {
            const size_t sign = samples[i] > 0 ? 1 : 2;
            crossings += lastSign && sign != lastSign;
            lastSign = sign;
            ++counted;
        }
    }
    // The voice's 0.5 volume halves the tone's 0.5 amplitude, giving 0.25.
    EXPECT_NEAR(peak, 0.25f, 0.002f);
    // 1000 Hz at 48000 frames a second: two zero crossings every 48 frames.
    ASSERT_GT(counted, 4800u);
    // For example, 4800 counted frames would hold 200 crossings: 200 / 4800 = 2 / 48.
    EXPECT_NEAR(static_cast<double>(crossings) / counted, 2.0 / 48.0, 0.002);
}

TEST(SoundSDL, ADriverThatCannotOpenLeavesTheManagerSilent)
{
    SoundWorld w(OutputKind::None);
    // With no driver by that name the device cannot open, yet loading still succeeds and PlayVoice
    // still returns an id; that voice never counts as playing.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    MSound::DestroyInstance();
    SetSoundOutputFactory(&MakeSDLSoundOutput);
    w.sound = MSound::GetInstance();
    EXPECT_FALSE(HasSoundEngine());
    VoiceSpec tone{"tone", 0};
    tone.nodes = {PcmNode(1, 48000, SinePcm16(48000, 480, 1, 1000.0, 0.5))};
    w.WriteJson("tone.psb", SoundFileJson({"t"}));
    w.WriteJson("t.psb", ArchiveJson("t", {tone}));
    ASSERT_TRUE(w.LoadAll("tone.psb", {"t"}));
    const int32_t id = w.sound->PlayVoice("", "tone", nullptr);
    EXPECT_NE(id, -1);
    EXPECT_FALSE(w.sound->IsVoicePlaying(id));
}

} // namespace
