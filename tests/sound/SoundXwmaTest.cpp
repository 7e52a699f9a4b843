// xWMA sound nodes decoded with FFmpeg: a sine encoded at test time with the wmav2 encoder plays
// at its pitch and level, is decoded once per node however often it plays, ends where its last
// "dpds" entry says, and a damaged table refuses the node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "src/core/sound/MSoundSlots.h"
#include "src/win/audio/MFFmpegXwmaDecoder.h"
#include "tests/base/PeakMemory.h"
#include "tests/sound/SoundTestSupport.h"
#include "tools/soundgen/XwmaEncoder.h"

namespace {

using namespace soundtest;
using namespace soundgen;

struct XwmaWorld : SoundWorld {
    explicit XwmaWorld(const XwmaNode& node)
    {
        InstallFFmpegXwmaDecoder();
        VoiceSpec v{"v", 0};
        v.nodes = {XwmaNodeJson(node)};
        WriteJson("x.psb", SoundFileJson({"wma"}));
        WriteJson("wma.psb", ArchiveJson("wma", {v}));
        EXPECT_TRUE(LoadAll("x.psb", {"wma"}));
    }
    ~XwmaWorld() { SetSoundXwmaDecoder(nullptr); }
    const MSoundSlot& Slot(int32_t id) { return *GetSoundSlot(0, sound->FindVoice(id)->channels[0].second); }
};

XwmaNode Sine()
{
    XwmaNode node;
    EXPECT_TRUE(EncodeXwmaSine(48000, 1, 24000, 1000.0, 0.5, &node));
    return node;
}

TEST(SoundXwma, ASineEncodedAtTestTimePlaysAtItsPitchAndLevel)
{
    const XwmaNode node = Sine();
    XwmaWorld w(node);
    const int32_t id = w.sound->PlayVoice("", "v", nullptr);
    ASSERT_NE(id, -1);
    ASSERT_TRUE(w.Slot(id).HasVoice());
    w.sound->NodeCache().WaitIdle();
    // Ends where the last "dpds" entry says (16-bit output bytes).
    const uint32_t promised = (node.dpds[node.dpds.size() - 4] | node.dpds[node.dpds.size() - 3] << 8 |
                               node.dpds[node.dpds.size() - 2] << 16 | node.dpds[node.dpds.size() - 1] << 24) /
                              2;
    EXPECT_LE(w.Slot(id).voice->frames, promised);
    // The codec works in blocks of 2048 frames: the last partial one may be lost.
    EXPECT_GE(w.Slot(id).voice->frames + 2048, node.frames);
    const std::vector<float> out = w.Pull(12000);
    float peak = 0;
    int crossings = 0;
    // Past the codec's start-up, the middle of the sound.
    for (size_t i = 4000 * 2; i < out.size(); i += 2) {
        peak = std::max(peak, std::fabs(out[i]));
        crossings += (out[i - 2] < 0) != (out[i] < 0);
    }
    EXPECT_NEAR(peak, 0.5f, 0.08f);
    EXPECT_NEAR(crossings, 2 * 8000 / 48, 4);
}

TEST(SoundXwma, TheDecoderWritesNothingToStandardError)
{
    // FFmpeg's own notes on the wrapped stream go to the engine's log, which keeps fatal ones.
    testing::internal::CaptureStderr();
    {
        XwmaWorld w(Sine());
        w.sound->PlayVoice("", "v", nullptr);
        w.sound->NodeCache().WaitIdle();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SoundXwma, ANodeIsDecodedOnceHoweverOftenItPlays)
{
    XwmaWorld w(Sine());
    const int32_t first = w.sound->PlayVoice("", "v", nullptr);
    const int32_t second = w.sound->PlayVoice("", "v", nullptr);
    ASSERT_NE(first, -1);
    ASSERT_NE(second, -1);
    EXPECT_EQ(w.Slot(first).voice.get(), w.Slot(second).voice.get());
}

TEST(SoundXwma, TheLastDpdsEntryBoundsTheLength)
{
    XwmaNode node = Sine();
    // Promise 1000 frames only.
    const uint32_t bytes = 2000;
    for (size_t i = node.dpds.size() - 4; i < node.dpds.size(); ++i)
        node.dpds[i] = static_cast<uint8_t>(bytes >> (8 * (i - (node.dpds.size() - 4))));
    for (size_t i = 0; i + 4 < node.dpds.size(); i += 4)
        for (int b = 0; b < 4; ++b)
            node.dpds[i + b] = static_cast<uint8_t>(bytes >> (8 * b)); // non-decreasing: all equal
    XwmaWorld w(node);
    const int32_t id = w.sound->PlayVoice("", "v", nullptr);
    ASSERT_TRUE(w.Slot(id).HasVoice());
    EXPECT_EQ(w.Slot(id).voice->frames, 1000u);
}

TEST(SoundXwma, ADecreasingDpdsRefusesTheNode)
{
    XwmaNode node = Sine();
    ASSERT_GE(node.dpds.size(), 8u);
    node.dpds[node.dpds.size() - 4] = 0;
    node.dpds[node.dpds.size() - 3] = 0;
    node.dpds[node.dpds.size() - 2] = 0;
    node.dpds[node.dpds.size() - 1] = 0;
    LogCapture log;
    XwmaWorld w(node);
    EXPECT_EQ(w.sound->PlayVoice("", "v", nullptr), -1);
    EXPECT_EQ(w.sound->PlayVoice("", "v", nullptr), -1);
    EXPECT_EQ(w.sound->CountActiveVoices(), 0u);
    EXPECT_EQ(log.Count("cannot be played"), 1u); // one line per node
}

// The last "dpds" entry decides the length the samples are allocated for, before a packet is
// decoded: one claiming more than the data can decode to refuses the node with one line, and
// nothing is allocated for it.
TEST(SoundXwma, ATableClaimingMoreThanItsPacketsHoldIsRefusedWithMemoryUnchanged)
{
    for (const uint32_t claim : {0x30000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(claim);
        XwmaNode node = Sine();
        for (size_t i = node.dpds.size() - 4; i < node.dpds.size(); ++i)
            node.dpds[i] = static_cast<uint8_t>(claim >> (8 * (i - (node.dpds.size() - 4))));
        LogCapture log;
        XwmaWorld w(node);
        ResetPeakMemory();
        const long before = PeakMemoryMB();
        EXPECT_EQ(w.sound->PlayVoice("", "v", nullptr), -1);
        w.sound->NodeCache().WaitIdle();
        EXPECT_EQ(w.sound->CountActiveVoices(), 0u);
        EXPECT_EQ(w.sound->NodeCache().Bytes(), 0u);
        EXPECT_LT(PeakMemoryMB() - before, 20) << "MB taken by the refused node";
        EXPECT_EQ(log.Count("sound: a sound node cannot be played: \"dpds\" claims " + std::to_string(claim) +
                            " decoded bytes, more than its " + std::to_string(node.data.size()) +
                            " bytes of data can decode to\n"),
                  1u);
    }
}

// The last "dpds" entry set to `bytes`, the others no larger.
void ClaimDecodedBytes(XwmaNode& node, uint32_t bytes)
{
    for (size_t i = 0; i < node.dpds.size(); i += 4) {
        uint32_t entry = node.dpds[i] | node.dpds[i + 1] << 8 | node.dpds[i + 2] << 16 |
                         static_cast<uint32_t>(node.dpds[i + 3]) << 24;
        entry = i + 4 == node.dpds.size() ? bytes : std::min(entry, bytes);
        for (int b = 0; b < 4; ++b)
            node.dpds[i + b] = static_cast<uint8_t>(entry >> (8 * b));
    }
}

// The bound at its edge: a claim of exactly 32 frames a byte of whole blocks plays, one frame
// more is refused; frames are counted with the node's channels (16-bit output bytes over two
// per channel), and a part block at the data's end is no data.
TEST(SoundXwma, TheDecodedLengthBoundAtItsEdge)
{
    struct Case {
        const char* name;
        uint16_t channels;
        uint32_t partBlock; // bytes of a cut block appended to the data
        int32_t extraFrames;
        bool plays;
    };
    const Case cases[] = {
        {"mono, exactly 32 frames a byte", 1, 0, 0, true},
        {"mono, one frame more", 1, 0, 1, false},
        {"stereo, exactly 32 frames a byte", 2, 0, 0, true},
        {"stereo, one frame more", 2, 0, 1, false},
        {"a part block, exactly 32 frames a byte of whole blocks", 1, 100, 0, true},
        {"a part block, one frame more", 1, 100, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XwmaNode node;
        ASSERT_TRUE(EncodeXwmaSine(48000, c.channels, 4800, 1000.0, 0.5, &node));
        const uint32_t blockAlign = node.fmt[12] | node.fmt[13] << 8;
        ASSERT_GT(blockAlign, c.partBlock);
        ASSERT_EQ(node.data.size() % blockAlign, 0u);
        const uint64_t wholeBytes = node.data.size();
        node.data.resize(node.data.size() + c.partBlock, 0);
        const uint64_t frames = wholeBytes * 32 + c.extraFrames;
        const uint64_t claim = frames * 2 * c.channels;
        ASSERT_LE(claim, UINT32_MAX);
        ClaimDecodedBytes(node, static_cast<uint32_t>(claim));
        LogCapture log;
        XwmaWorld w(node);
        const int32_t id = w.sound->PlayVoice("", "v", nullptr);
        w.sound->NodeCache().WaitIdle();
        if (c.plays) {
            ASSERT_NE(id, -1);
            EXPECT_EQ(w.Slot(id).voice->frames, frames);
            // Decoded to its end (a failed decode is logged only when the node is next asked for).
            EXPECT_EQ(w.Slot(id).voice->Ready(), frames);
            EXPECT_EQ(log.Count("cannot be played"), 0u);
        } else {
            EXPECT_EQ(id, -1);
            EXPECT_EQ(log.Count("\"dpds\" claims " + std::to_string(claim) + " decoded bytes, more than its " +
                                std::to_string(wholeBytes) + " bytes of data can decode to"),
                      1u);
        }
    }
}

// Root mean square of the frames [from, to) of interleaved samples.
double Rms(const float* samples, uint32_t channels, uint32_t from, uint32_t to)
{
    double sum = 0;
    for (size_t i = static_cast<size_t>(from) * channels; i < static_cast<size_t>(to) * channels; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / (static_cast<double>(to - from) * channels));
}

// That bound leaves room over the densest streams encoders make: xWMA's lowest rate, 20 kbit/s
// at 48 kHz, decodes to 19.2 frames a byte; FFmpeg's encoder goes down to 24 kbit/s, 16 frames a
// byte at 48 kHz. Voices at that rate, of one block or of seconds, play whole.
TEST(SoundXwma, VoicesAtTheLowestBitRatePlay)
{
    const struct Case {
        const char* name;
        uint32_t rate;
        uint16_t channels;
        uint32_t frames;
    } cases[] = {
        {"48 kHz mono, one block", 48000, 1, 100},
        {"48 kHz stereo, one block", 48000, 2, 100},
        {"48 kHz mono, two seconds", 48000, 1, 96000},
        {"44.1 kHz stereo, a second", 44100, 2, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> samples(static_cast<size_t>(c.frames) * c.channels);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] =
                static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i / c.channels) / c.rate));
        XwmaNode node;
        ASSERT_TRUE(EncodeXwma(c.rate, c.channels, samples, 24000u / c.channels, &node));
        LogCapture log;
        XwmaWorld w(node);
        const int32_t id = w.sound->PlayVoice("", "v", nullptr);
        ASSERT_NE(id, -1);
        w.sound->NodeCache().WaitIdle();
        ASSERT_TRUE(w.Slot(id).HasVoice());
        const MSoundPcm& pcm = *w.Slot(id).voice;
        EXPECT_GE(pcm.frames, c.frames);
        // The decode ran to its end rather than stopping: a failed one is reported (and the node
        // refused) when the node is next asked for, which is what playing it again does.
        EXPECT_EQ(pcm.Ready(), pcm.frames);
        EXPECT_FALSE(pcm.stopped.load());
        EXPECT_NE(w.sound->PlayVoice("", "v", nullptr), -1);
        EXPECT_EQ(log.Count("cannot be played"), 0u);
        // Whole: the sound's last 10 ms (all of a shorter one) are heard at the level they were
        // encoded with, not lost with the codec's last block nor shifted by its first.
        const uint32_t tail = std::min(c.frames, c.rate / 100);
        const double encoded = Rms(samples.data(), c.channels, c.frames - tail, c.frames);
        EXPECT_NEAR(Rms(pcm.samples.data(), c.channels, c.frames - tail, c.frames), encoded, 0.25 * encoded);
    }
}

// Settings in "fmt" that the decoder refuses (a bit depth of 0, a rate past what WMA 2's codec
// takes) are found from the bytes of "fmt" before the voice
// gets an id, without the decoder: the voice gets -1 with one line. A tag of 3 (float) reads the
// node as PCM, whose 16-bit depth float does not have. The same node as encoded plays.
TEST(SoundXwma, AStreamTheDecoderRefusesGetsNoVoice)
{
    const auto put16 = [](XwmaNode& node, size_t at, uint16_t value) {
        node.fmt[at] = static_cast<uint8_t>(value);
        node.fmt[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    const struct Case {
        const char* name;
        size_t at; // a 16-bit field of "fmt" (the rate's low half at 4, its high half at 6)
        uint32_t value;
        const char* line; // null: plays
    } cases[] = {
        {"as encoded", 0, 0x161, nullptr},
        {"bit depth 0", 14, 0, "xWMA bit depth 0, not 16"},
        {"tag 3", 0, 3, "unsupported sample size 16"},
        {"96 kHz", 4, 96000, "xWMA sample rate 96000 Hz, not within 1000 to 50000 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XwmaNode node = Sine();
        ASSERT_GE(node.fmt.size(), 18u);
        put16(node, c.at, static_cast<uint16_t>(c.value));
        if (c.at == 4)
            put16(node, 6, static_cast<uint16_t>(c.value >> 16));
        LogCapture log;
        XwmaWorld w(node);
        const int32_t id = w.sound->PlayVoice("", "v", nullptr);
        w.sound->NodeCache().WaitIdle();
        if (!c.line) {
            ASSERT_NE(id, -1);
            EXPECT_TRUE(w.sound->IsVoicePlaying(id));
            EXPECT_EQ(log.Count("cannot be played"), 0u);
            continue;
        }
        EXPECT_EQ(id, -1);
        EXPECT_EQ(w.sound->CountActiveVoices(), 0u);
        EXPECT_EQ(log.Count(std::string("sound: a sound node cannot be played: ") + c.line + "\n"), 1u);
        // Asked for again, it is refused at once without another line.
        EXPECT_EQ(w.sound->PlayVoice("", "v", nullptr), -1);
        EXPECT_EQ(log.Count("cannot be played"), 1u);
    }
}

// The header check alone, at each of its bounds and one past.
TEST(SoundXwma, TheFmtCheckHoldsEachSettingToItsBounds)
{
    const MSoundFormat good{0x161, 2, 48000, 3000, 128, 16, 0};
    const struct Case {
        const char* name;
        void (*change)(MSoundFormat&);
        bool passes;
    } cases[] = {
        {"as stated", [](MSoundFormat&) {}, true},
        {"tag 0x160", [](MSoundFormat& f) { f.formatTag = 0x160; }, false},
        {"tag 0x162", [](MSoundFormat& f) { f.formatTag = 0x162; }, true},
        {"tag 0x163", [](MSoundFormat& f) { f.formatTag = 0x163; }, false},
        {"WMA Pro at 96 kHz", [](MSoundFormat& f) { f.formatTag = 0x162, f.samplesPerSec = 96000; }, true},
        {"WMA Pro at 384001 Hz", [](MSoundFormat& f) { f.formatTag = 0x162, f.samplesPerSec = 384001; }, false},
        {"15 bits", [](MSoundFormat& f) { f.bitsPerSample = 15; }, false},
        {"17 bits", [](MSoundFormat& f) { f.bitsPerSample = 17; }, false},
        {"24 bits", [](MSoundFormat& f) { f.bitsPerSample = 24; }, false},
        {"1000 Hz", [](MSoundFormat& f) { f.samplesPerSec = 1000; }, true},
        {"999 Hz", [](MSoundFormat& f) { f.samplesPerSec = 999; }, false},
        {"50000 Hz", [](MSoundFormat& f) { f.samplesPerSec = 50000; }, true},
        {"50001 Hz", [](MSoundFormat& f) { f.samplesPerSec = 50001; }, false},
        {"1 channel", [](MSoundFormat& f) { f.channels = 1; }, true},
        {"0 channels", [](MSoundFormat& f) { f.channels = 0; }, false},
        {"3 channels", [](MSoundFormat& f) { f.channels = 3; }, false},
        {"block align 1", [](MSoundFormat& f) { f.blockAlign = 1; }, true},
        {"block align 0", [](MSoundFormat& f) { f.blockAlign = 0; }, false},
        {"1 byte a second", [](MSoundFormat& f) { f.avgBytesPerSec = 1; }, true},
        {"0 bytes a second", [](MSoundFormat& f) { f.avgBytesPerSec = 0; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MSoundFormat format = good;
        c.change(format);
        std::string error;
        EXPECT_EQ(CheckXwmaFormat(format, &error), c.passes) << error;
        EXPECT_EQ(error.empty(), c.passes);
    }
}

// Once a decode has loaded the decoder's module (on the node cache's thread), it is kept and ready,
// and the first packets of the next stream are decoded before its voice gets an id: a stream whose
// settings pass but whose packets make no sound gets -1 at once with one line.
TEST(SoundXwma, OnceTheDecoderIsReadyPacketsThatMakeNoSoundGetNoVoice)
{
    {
        XwmaWorld w(Sine());
        ASSERT_NE(w.sound->PlayVoice("", "v", nullptr), -1);
        w.sound->NodeCache().WaitIdle();
    }
    EXPECT_TRUE(IsFFmpegXwmaDecoderReady());
    // Packets that make no sound, and WMA 2's packets under WMA Pro's tag.
    XwmaNode noSound = Sine();
    std::fill(noSound.data.begin(), noSound.data.end(), uint8_t{0xFF});
    XwmaNode proTag = Sine();
    proTag.fmt[0] = 0x62;
    proTag.fmt[1] = 0x01;
    for (const XwmaNode& node : {noSound, proTag}) {
        LogCapture log;
        XwmaWorld w(node);
        EXPECT_EQ(w.sound->PlayVoice("", "v", nullptr), -1);
        EXPECT_EQ(log.Count("sound: a sound node cannot be played: the xWMA stream cannot be decoded (its first 4 "
                            "packets make no sound)\n"),
                  1u);
    }
}

TEST(SoundXwma, DamagedStreamsAreRefusedNotCrashed)
{
    XwmaNode node = Sine();
    for (size_t i = 0; i < node.data.size(); i += 7)
        node.data[i] ^= 0x5A;
    XwmaWorld w(node);
    // Whatever the decoder makes of it, the voice is either refused or plays finite data.
    const int32_t id = w.sound->PlayVoice("", "v", nullptr);
    ASSERT_NE(id, -1);
    for (float s : w.Pull(4800))
        EXPECT_TRUE(std::isfinite(s));
}

} // namespace
