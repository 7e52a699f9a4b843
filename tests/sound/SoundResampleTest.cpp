// The mixer's resampling through the platform's resampler, measured on generated tones at
// -6 dBFS played through the slot layer: a tone pitched above the output's band leaves no alias,
// a rate conversion leaves no error beside the tone, and a pitch that changes every frame, even
// from a voice that started unresampled, glides without a click.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/core/psb/PSBObject.h"
#include "src/core/sound/MSoundOutput.h"
#include "src/core/sound/MSoundSlots.h"
#include "src/core/sound/MSoundVoiceDef.h"
#include "src/win/audio/MFFmpegSoundResampler.h"
#include "tests/sound/SoundTestSupport.h"
#include "tools/psbjson/PSBJson.h"

namespace {

using namespace soundtest;

constexpr uint32_t kOutputRate = 48000;
constexpr double kAmplitude = 0.5; // -6 dBFS

// A mono float node of a tone: two seconds at `rate`, longer than anything measured.
std::unique_ptr<PSBObject> ToneDocument(uint32_t rate, double hz)
{
    std::vector<uint8_t> data(2 * rate * sizeof(float));
    for (uint32_t i = 0; i < 2 * rate; ++i) {
        const auto value = static_cast<float>(kAmplitude * std::sin(2.0 * M_PI * hz * i / rate));
        std::memcpy(data.data() + i * sizeof(float), &value, sizeof value);
    }
    const std::string json = "{\"n\": {\"fmt\": {\"$resource\": \"" + FmtHex(3, 1, rate, 32, 4) +
                             "\"}, \"data\": {\"$resource\": \"" + Hex(data) + "\"}}}";
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(PSBJsonEncode(json, ".", &bytes, &error)) << error;
    return PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied);
}

// The slot layer on the fake output with the platform's resampler.
struct ResampleFixture {
    ResampleFixture()
    {
        ShutdownSoundDevice();
        SetFakeSoundOutputFailsOpen(false);
        SetSoundOutputFactory(&MakeFakeSoundOutput);
        InstallFFmpegSoundResampler();
        InitSoundDevice();
    }
    ~ResampleFixture()
    {
        ShutdownSoundDevice();
        SetSoundOutputFactory(nullptr);
        SetSoundResamplerFactory(nullptr);
    }
    void Play(const PSBValueRef& node, float pitch)
    {
        CreateSoundSlotVoice(0, 0, node);
        Pitch(pitch);
    }
    void Pitch(float pitch)
    {
        MSoundPlayOptions params;
        params.pitch = pitch;
        SetSoundSlotParams(0, 0, &params);
        CommitSoundSlots();
    }
    // The left output of `frames` frames.
    std::vector<double> Pull(uint32_t frames)
    {
        std::vector<float> out(static_cast<size_t>(frames) * 2);
        MFakeSoundOutput::Last()->Pull(out.data(), frames);
        std::vector<double> left(frames);
        for (uint32_t i = 0; i < frames; ++i)
            left[i] = out[i * 2];
        return left;
    }
};

// What is left of `y` once a tone of `hz` (any phase; none for 0) is taken out, in dB against a
// full-scale sine.
double FitResidualDb(const std::vector<double>& y, double hz)
{
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t n = 0; n < y.size(); ++n) {
        const double s = std::sin(2 * M_PI * hz * n / kOutputRate), c = std::cos(2 * M_PI * hz * n / kOutputRate);
        ss += s * s, cc += c * c, sc += s * c, ys += y[n] * s, yc += y[n] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = hz > 0 ? (ys * cc - yc * sc) / det : 0.0, b = hz > 0 ? (yc * ss - ys * sc) / det : 0.0;
    double error = 0;
    for (size_t n = 0; n < y.size(); ++n) {
        const double d =
            y[n] - a * std::sin(2 * M_PI * hz * n / kOutputRate) - b * std::cos(2 * M_PI * hz * n / kOutputRate);
        error += d * d;
    }
    return 10 * std::log10(error / static_cast<double>(y.size()) / 0.5);
}

// The same with the tone's frequency fitted within 4e-5 (0.07 cent): the resampler holds a
// voice's rate to whole frames a second, which leaves pitch errors of that order, far below
// hearing and not what is measured here.
double ResidualDb(const std::vector<double>& y, double hz)
{
    if (hz <= 0)
        return FitResidualDb(y, hz);
    double best = FitResidualDb(y, hz), at = 0.0;
    for (double shift = -4e-5; shift <= 4e-5; shift += 1e-6) {
        const double db = FitResidualDb(y, hz * (1 + shift));
        if (db < best)
            best = db, at = shift;
    }
    for (double shift = at - 1e-6; shift <= at + 1e-6; shift += 5e-8)
        best = std::min(best, FitResidualDb(y, hz * (1 + shift)));
    return best;
}

TEST(SoundResample, TonesLeaveNoAliasNorConversionError)
{
    struct Case {
        const char* name;
        uint32_t rate;
        double hz;
        float pitch;    // octaves
        double heardHz; // the tone left in the output band; 0: none
    };
    const Case cases[] = {
        {"15 kHz pitched up one octave (30 kHz: above the band)", 44100, 15000, 1.0f, 0},
        {"10 kHz at 4x (40 kHz: above the band)", 44100, 10000, 2.0f, 0},
        {"15 kHz from 44.1 to 48 kHz", 44100, 15000, 0.0f, 15000},
        {"1 kHz pitched down a fifth", 44100, 1000, -7.0f / 12.0f, 1000 * std::pow(2.0, -7.0 / 12.0)},
    };
    for (const Case& c : cases) {
        ResampleFixture f;
        const auto document = ToneDocument(c.rate, c.hz);
        f.Play(document->Root().GetKey("n"), c.pitch);
        std::vector<double> out = f.Pull(kOutputRate / 4);
        // The filter's start is not measured.
        out.erase(out.begin(), out.begin() + 1000);
        const double db = ResidualDb(out, c.heardHz);
        EXPECT_LE(db, -90.0) << c.name;
        if (c.heardHz > 0) {
            double peak = 0;
            for (double v : out)
                peak = std::max(peak, std::fabs(v));
            EXPECT_NEAR(peak, kAmplitude, 0.01) << c.name;
        }
    }
}

TEST(SoundResample, APitchChangedEveryFrameGlidesWithoutAClick)
{
    // At the output's rate the voice starts unresampled; the first change gives it a resampler.
    ResampleFixture f;
    const double hz = 1000;
    const auto document = ToneDocument(kOutputRate, hz);
    f.Play(document->Root().GetKey("n"), 0.0f);
    std::vector<double> out = f.Pull(800);
    for (int frame = 1; frame <= 40; ++frame) {
        f.Pitch(0.5f * frame / 40);
        const std::vector<double> more = f.Pull(800);
        out.insert(out.end(), more.begin(), more.end());
    }
    // A sine's sample-to-sample change is bounded by its frequency; a click breaks the bound.
    const double topHz = hz * std::pow(2.0, 0.5);
    const double bound = kAmplitude * 2 * M_PI * topHz / kOutputRate * 1.05;
    double worst = 0;
    size_t at = 0;
    for (size_t i = 1; i < out.size(); ++i) {
        if (std::fabs(out[i] - out[i - 1]) > worst) {
            worst = std::fabs(out[i] - out[i - 1]);
            at = i;
        }
    }
    EXPECT_LE(worst, bound) << "at frame " << at;
    // And it reaches the new pitch: the last frame's zero crossings.
    int crossings = 0;
    for (size_t i = out.size() - 799; i < out.size(); ++i)
        crossings += (out[i - 1] < 0) != (out[i] < 0);
    EXPECT_NEAR(crossings, 2 * topHz * 800 / kOutputRate, 2);
}

} // namespace
