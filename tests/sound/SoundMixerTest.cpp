// The slot layer over our own mixer, driven through the fake output: decoding of sound nodes,
// gains and ratios as the mixer receives them, operation sets, flushes, loops, device loss and
// outside stream inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "src/core/psb/PSBObject.h"
#include "src/core/sound/MSoundOutput.h"
#include "src/core/sound/MSoundPcm.h"
#include "src/core/sound/MSoundSlots.h"
#include "src/core/sound/MSoundVoiceDef.h"
#include "tests/sound/SoundTestSupport.h"
#include "tools/psbjson/PSBJson.h"

namespace {

using namespace soundtest;

// A document {"n": node}; the node cursor stays valid while the document lives.
struct NodeDoc {
    // The node is wrapped under key "n". The local bytes vector ends with the constructor while
    // the document lives on, and Load is called with kPSBCopied for that.
    explicit NodeDoc(const std::string& nodeJson)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(PSBJsonEncode("{\"n\": " + nodeJson + "}", ".", &bytes, &error)) << error;
        document = PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied);
        EXPECT_NE(document, nullptr);
    }
    PSBValueRef Node() const { return document->Root().GetKey("n"); }
    std::unique_ptr<PSBObject> document;
};

// The slot layer on a fresh fake output.
struct SlotLayerFixture {
    // Shutting down first drops any device an earlier test left open. The fail flag is reset, and
    // the factory is set before Init so that Init opens the fake output.
    SlotLayerFixture()
    {
        ShutdownSoundDevice();
        SetFakeSoundOutputFailsOpen(false);
        SetSoundOutputFactory(&MakeFakeSoundOutput);
        InitSoundDevice();
    }
    ~SlotLayerFixture()
    {
        ShutdownSoundDevice();
        SetSoundOutputFactory(nullptr);
    }
    // The output is interleaved stereo, two floats per frame. Pulling from the last fake output
    // runs the mixer the way the device thread would.
    std::vector<float> Pull(uint32_t frames)
    {
        std::vector<float> out(static_cast<size_t>(frames) * 2);
        MFakeSoundOutput::Last()->Pull(out.data(), frames);
        return out;
    }
};

// Reads the slot array the mixer received at the last commit. For device 0, the flat index equals
// the slot index, as the tests below use it.
const MSoundMixSlot& Published(uint32_t flatIndex) { return GetSoundMixer()->PublishedSlots()[flatIndex]; }

// The pitch is in octaves: the tests show 0.5 giving a step of 2^0.5 and 20 giving a ratio clamped
// to 1024.
MSoundPlayOptions Params(float gain, float pitch, float left, float right)
{
    MSoundPlayOptions p;
    p.volume = gain;
    p.pitch = pitch;
    p.panLeft = left;
    p.panRight = right;
    return p;
}

TEST(SoundDecode, FormatsAndRefusals)
{
    struct Case {
        const char* name;
        std::string fmt;
        std::string data;
        bool plays;
        float firstSample;
        uint32_t frames;
    };
    const Case cases[] = {
        {"8-bit", FmtHex(1, 1, 8000, 8, 1), "c040", true, 0.5f, 2},
        {"16-bit", FmtHex(1, 1, 8000, 16, 2), "00c0", true, -0.5f, 1},
        {"24-bit", FmtHex(1, 1, 8000, 24, 3), "000040", true, 0.5f, 1},
        {"32-bit", FmtHex(1, 1, 8000, 32, 4), "00000040", true, 0.5f, 1},
        {"float", FmtHex(3, 1, 8000, 32, 4), "0000003f", true, 0.5f, 1},
        {"data cut to whole blocks", FmtHex(1, 2, 8000, 16, 4),
         "00400040"
         "0040",
         true, 0.5f, 1},
        {"stereo interleaved", FmtHex(1, 2, 8000, 16, 4), "00400000", true, 0.5f, 1},
        {"unknown tag", FmtHex(2, 1, 8000, 4, 1), "00", false, 0, 0},
        {"no channels", FmtHex(1, 0, 8000, 16, 2), "0000", false, 0, 0},
        {"three channels", FmtHex(1, 3, 8000, 16, 6), "000000000000", false, 0, 0},
        {"rate 0", FmtHex(1, 1, 0, 16, 2), "0000", false, 0, 0},
        // The resampler's filter for a rate of billions would take seconds and hundreds of MB.
        {"rate 1 kHz", FmtHex(1, 1, 1000, 16, 2), "0040", true, 0.5f, 1},
        {"rate 384 kHz", FmtHex(1, 1, 384000, 16, 2), "0040", true, 0.5f, 1},
        {"rate just under 1 kHz", FmtHex(1, 1, 999, 16, 2), "0040", false, 0, 0},
        {"rate just over 384 kHz", FmtHex(1, 1, 384001, 16, 2), "0040", false, 0, 0},
        {"rate 1 GHz", FmtHex(1, 1, 1000000000, 16, 2), "0040", false, 0, 0},
        {"rate 2^32 - 1", FmtHex(1, 1, 4294967295u, 16, 2), "0040", false, 0, 0},
        {"block align 0", FmtHex(1, 1, 8000, 16, 0), "0000", false, 0, 0},
        {"block align below the samples", FmtHex(1, 2, 8000, 16, 2), "0000", false, 0, 0},
        {"12-bit", FmtHex(1, 1, 8000, 12, 2), "0000", false, 0, 0},
        {"fmt under 18 bytes", FmtHex(1, 1, 8000, 16, 2).substr(0, 32), "0000", false, 0, 0},
        {"xWMA without a decoder", FmtHex(0x161, 1, 8000, 16, 2), "0000", false, 0, 0},
    };
    // With no decoder installed, the xWMA case has to be refused.
    SetSoundXwmaDecoder(nullptr);
    for (const Case& c : cases) {
        NodeDoc doc("{\"fmt\": {\"$resource\": \"" + c.fmt + "\"}, \"data\": {\"$resource\": \"" + c.data +
                    "\"}, \"dpds\": {\"$resource\": \"02000000\"}}");
        std::string error;
        const auto pcm = DecodeSoundNode(doc.Node(), &error);
        EXPECT_EQ(pcm != nullptr, c.plays) << c.name << ": " << error;
        // Refused cases have no frames or samples to check.
        if (!pcm || !c.plays)
            continue;
        // For example, "data cut to whole blocks" holds 6 data bytes at a block align of 4. That
        // gives 1 frame, and the trailing 2 bytes are dropped.
        EXPECT_EQ(pcm->frames, c.frames) << c.name;
        EXPECT_NEAR(pcm->samples[0], c.firstSample, 1e-6) << c.name;
        EXPECT_EQ(pcm->samples.size(), pcm->frames * pcm->channels) << c.name;
    }
    // This node has no dpds entry. The refusal text gives the inclusive range, matching the cases
    // above: 1000 and 384000 Hz are accepted, while 999 and 384001 Hz are refused.
    NodeDoc gigahertz("{\"fmt\": {\"$resource\": \"" + FmtHex(1, 1, 1000000000, 16, 2) +
                      "\"}, \"data\": {\"$resource\": \"0040\"}}");
    std::string error;
    EXPECT_EQ(DecodeSoundNode(gigahertz.Node(), &error), nullptr);
    EXPECT_EQ(error, "sample rate 1000000000 Hz, not within 1000 to 384000 Hz");
}

TEST(SoundDecode, DecodedLengthTable)
{
    // Each value is written least significant byte first, 4 bytes per entry.
    const auto bytes = [](std::vector<uint32_t> values) {
        std::vector<uint8_t> out;
        for (uint32_t v : values)
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return out;
    };
    uint32_t length = 0;
    // 16 bytes make four entries. Repeated values (8192, 8192) are accepted, and the last entry,
    // 9000, is the length.
    EXPECT_TRUE(ReadDecodedLength(bytes({4096, 8192, 8192, 9000}).data(), 16, &length));
    EXPECT_EQ(length, 9000u);
    EXPECT_FALSE(ReadDecodedLength(bytes({4096, 2048}).data(), 8, &length)); // decreasing
    EXPECT_FALSE(ReadDecodedLength(nullptr, 0, &length));                    // empty
    // 3 bytes do not fill even one 4-byte entry.
    EXPECT_FALSE(ReadDecodedLength(bytes({1}).data(), 3, &length));          // shorter than one entry
}

// A loop is [begin, length] over 100 frames of data. The end is begin plus length, a length of 0
// runs to the data's end, and the end may equal but not pass 100. Negative or huge values are
// refused rather than wrapped.
TEST(SoundDecode, LoopsAreFittedToTheData)
{
    struct Case {
        const char* name;
        const char* loop;
        bool looping;
        uint32_t begin, end;
    };
    const Case cases[] = {
        {"begin and length", "[10, 20]", true, 10, 30},
        {"length 0 runs to the end", "[10, 0]", true, 10, 100},
        {"end exactly at the data's end", "[50, 50]", true, 50, 100},
        {"end past the data", "[50, 51]", false, 0, 0},
        {"begin past the data", "[100, 0]", false, 0, 0},
        {"negative", "[-1, 5]", false, 0, 0},
        {"short list", "[10]", false, 0, 0},
        {"begin at the largest number", "[9223372036854775807, 1]", false, 0, 0},
        {"length at the largest number", "[1, 9223372036854775807]", false, 0, 0},
    };
    for (const Case& c : cases) {
        NodeDoc doc(std::string("{\"loop\": ") + c.loop + "}");
        const MSoundLoop loop = ReadSoundLoop(doc.Node(), 100);
        EXPECT_EQ(loop.looping, c.looping) << c.name;
        if (c.looping) {
            EXPECT_EQ(loop.begin, c.begin) << c.name;
            EXPECT_EQ(loop.end, c.end) << c.name;
        }
    }
}

// Creating a voice raises requested to 1, but started stays 0 until a commit copies it over.
TEST(SoundSlots, StereoPanMatrixAndRatioReachTheMixer)
{
    SlotLayerFixture f;
    NodeDoc doc(PcmNode(2, 48000, ConstantPcm16(100, 2, 16384)));
    CreateSoundSlotVoice(0, 3, doc.Node());
    const MSoundSlot* slot = GetSoundSlot(0, 3);
    ASSERT_NE(slot, nullptr);
    ASSERT_TRUE(slot->HasVoice());
    EXPECT_EQ(slot->started, 0u);
    EXPECT_EQ(slot->requested, 1u);
    // Gain 1, pitch 0.5, pans 0.5 and 1. On a stereo source only the diagonal is set: left to left
    // 0.5 and right to right 1.
    const MSoundPlayOptions params = Params(1.0f, 0.5f, 0.5f, 1.0f);
    SetSoundSlotParams(0, 3, &params);
    EXPECT_FLOAT_EQ(slot->matrix[0], 0.5f);
    EXPECT_FLOAT_EQ(slot->matrix[1], 0.0f);
    EXPECT_FLOAT_EQ(slot->matrix[2], 0.0f);
    EXPECT_FLOAT_EQ(slot->matrix[3], 1.0f);
    // Nothing reaches the mixer before the commit.
    EXPECT_FALSE(Published(3).running);
    // The commit publishes the slot to the mixer and copies requested into started.
    CommitSoundSlots();
    EXPECT_EQ(slot->started, 1u);
    const MSoundMixSlot& mix = Published(3);
    EXPECT_TRUE(mix.running);
    EXPECT_FLOAT_EQ(mix.gains[0], 0.5f);
    EXPECT_FLOAT_EQ(mix.gains[1], 0.0f);
    EXPECT_FLOAT_EQ(mix.gains[2], 0.0f);
    EXPECT_FLOAT_EQ(mix.gains[3], 1.0f);
    // With this 48000 Hz source, the step is 2^pitch, here 2^0.5.
    EXPECT_NEAR(mix.step, std::pow(2.0, 0.5), 1e-6);
    // A constant 0.5 signal: left 0.25, right 0.5.
    const std::vector<float> out = f.Pull(4);
    // The left output is 0.5 signal times 0.5 gain; the right output is 0.5 times 1.
    EXPECT_NEAR(out[0], 0.25f, 1e-4);
    EXPECT_NEAR(out[1], 0.5f, 1e-4);
}

TEST(SoundSlots, MonoSourcePanAndMatrixKinds)
{
    SlotLayerFixture f;
    NodeDoc mono(PcmNode(1, 48000, ConstantPcm16(100, 1, 16384)));
    NodeDoc stereo(PcmNode(2, 48000, ConstantPcm16(100, 2, 16384)));
    CreateSoundSlotVoice(0, 0, mono.Node());
    CreateSoundSlotVoice(0, 1, stereo.Node());
    const MSoundPlayOptions unit = Params(1.0f, 0.0f, 1.0f, 1.0f);
    // A mono source fills only gains 0 and 2, one per output.
    SetSoundSlotMatrix(0, 0, &unit, 1, 0, 0, 1);
    const MSoundPlayOptions halves = Params(2.0f, 0.0f, 0.5f, 0.25f);
    // Gain 2 with pans 0.5 and 0.25 gives gL 1 and gR 0.5. The four coefficients 1, 2, 3 and 4
    // become 1×1, 2×0.5, 3×1 and 4×0.5.
    SetSoundSlotMatrix(0, 1, &halves, 1, 2, 3, 4);
    CommitSoundSlots();
    // Mono: 0.5 x (1 + 1) = 1.0 on both outputs.
    EXPECT_FLOAT_EQ(Published(0).gains[0], 1.0f);
    EXPECT_FLOAT_EQ(Published(0).gains[2], 1.0f);
    // Stereo: gL = 1, gR = 0.5; entries s0 gL, s1 gR, s2 gL, s3 gR.
    EXPECT_FLOAT_EQ(Published(1).gains[0], 1.0f);
    EXPECT_FLOAT_EQ(Published(1).gains[1], 1.0f);
    EXPECT_FLOAT_EQ(Published(1).gains[2], 3.0f);
    EXPECT_FLOAT_EQ(Published(1).gains[3], 2.0f);
    // A plain mono pan: left and right levels.
    const MSoundPlayOptions pan = Params(0.5f, 0.0f, 1.0f, 0.5f);
    // Setting plain params replaces the earlier matrix: gain times each pan, so 0.5×1 and 0.5×0.5.
    SetSoundSlotParams(0, 0, &pan);
    CommitSoundSlots();
    EXPECT_FLOAT_EQ(Published(0).gains[0], 0.5f);
    EXPECT_FLOAT_EQ(Published(0).gains[2], 0.25f);
}

TEST(SoundSlots, RatiosAreClampedAndNaNReadsNeutral)
{
    SlotLayerFixture f;
    NodeDoc doc(PcmNode(1, 48000, ConstantPcm16(100, 1, 100)));
    CreateSoundSlotVoice(0, 0, doc.Node());
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        MSoundPlayOptions params;
        float ratio, left, right;
    };
    // Pitch is clamped to ±10 octaves, so 2^10 gives 1024. A NaN pitch gives ratio 1. A NaN gain
    // acts as 1, so the pans pass through. NaN pans act as 1, leaving the 0.5 gain on both sides.
    const Case cases[] = {
        {"pitch 20 octaves", Params(1, 20, 1, 1), 1024.0f, 1, 1},
        {"pitch -20 octaves", Params(1, -20, 1, 1), 1.0f / 1024.0f, 1, 1},
        {"NaN pitch", Params(1, nan, 1, 1), 1.0f, 1, 1},
        {"NaN gain", Params(nan, 0, 0.5f, 1), 1.0f, 0.5f, 1},
        {"NaN pans", Params(0.5f, 0, nan, nan), 1.0f, 0.5f, 0.5f},
    };
    // Each case overwrites the same slot. The ratio and matrix change as soon as the values are
    // set, with no commit in between.
    for (const Case& c : cases) {
        SetSoundSlotParams(0, 0, &c.params);
        const MSoundSlot* slot = GetSoundSlot(0, 0);
        EXPECT_FLOAT_EQ(slot->ratio, c.ratio) << c.name;
        EXPECT_FLOAT_EQ(slot->matrix[0], c.left) << c.name;
        EXPECT_FLOAT_EQ(slot->matrix[1], c.right) << c.name;
    }
}

TEST(SoundSlots, OperationSetsAndDeviceTwo)
{
    SlotLayerFixture f;
    // The set number starts at 1. Each commit publishes the current number and then increments it.
    // After 0xFFFFFFFF it wraps to 1, skipping 0.
    EXPECT_EQ(GetSoundOperationSet(), 1u);
    CommitSoundSlots();
    CommitSoundSlots();
    EXPECT_EQ(GetSoundMixer()->PublishedOperationSet(), 2u);
    EXPECT_EQ(GetSoundOperationSet(), 3u);
    SetSoundOperationSet(0xFFFFFFFFu);
    CommitSoundSlots();
    EXPECT_EQ(GetSoundMixer()->PublishedOperationSet(), 0xFFFFFFFFu);
    EXPECT_EQ(GetSoundOperationSet(), 1u);

    // Device 2 has its slot but never a voice; its commit still copies requested to started.
    NodeDoc doc(PcmNode(1, 48000, ConstantPcm16(10, 1, 100)));
    // Device 2 gets a slot but no voice.
    CreateSoundSlotVoice(2, 0, doc.Node());
    MSoundSlot* slot = GetSoundSlot(2, 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(slot->HasVoice());
    // Set by hand, since no voice was created to raise it.
    slot->requested = 1;
    CommitSoundSlots();
    EXPECT_EQ(slot->started, 1u);
    // Outside the pools: no slot.
    EXPECT_EQ(GetSoundSlot(2, 1), nullptr);
    EXPECT_EQ(GetSoundSlot(3, 0), nullptr);
    // Index 8 lies beyond device 1's pool.
    EXPECT_EQ(GetSoundSlot(1, 8), nullptr);
}

TEST(SoundSlots, SoundsEndByThemselvesLoopsRunUntilFlushed)
{
    SlotLayerFixture f;
    NodeDoc once(PcmNode(1, 48000, ConstantPcm16(100, 1, 1000)));
    // 45100 frames with loop [1000, 44100], so the loop ends exactly at the data's end.
    NodeDoc looping(PcmNode(1, 44100, ConstantPcm16(45100, 1, 1000), "[1000, 44100]"));
    CreateSoundSlotVoice(0, 0, once.Node());
    CreateSoundSlotVoice(0, 1, looping.Node());
    const MSoundPlayOptions unit = Params(1, 0, 1, 1);
    SetSoundSlotParams(0, 0, &unit);
    SetSoundSlotParams(0, 1, &unit);
    CommitSoundSlots();
    MSoundSlot* first = GetSoundSlot(0, 0);
    MSoundSlot* loop = GetSoundSlot(0, 1);
    // After 64 frames the 100-frame sound still plays; after 128 it has ended by itself.
    f.Pull(64);
    EXPECT_TRUE(first->context->IsBufferPlaying());
    f.Pull(64);
    EXPECT_FALSE(first->context->IsBufferPlaying()); // 100 frames played
    // 480000 frames, far past the 45100 frames of data, yet the loop still plays.
    for (int i = 0; i < 10; ++i)
        f.Pull(48000); // ten seconds
    EXPECT_TRUE(loop->context->IsBufferPlaying());
    // A stop with a flush ends the buffer at the commit, without waiting for the device.
    loop->requested = 0;
    loop->context->flushPending = 1;
    CommitSoundSlots();
    EXPECT_FALSE(loop->context->IsBufferPlaying());
    EXPECT_EQ(loop->context->flushPending, 0);
    const std::vector<float> out = f.Pull(16);
    for (float s : out)
        EXPECT_EQ(s, 0.0f);
}

TEST(SoundSlots, AReplacedVoiceKeepsItsDataUntilTheMixerLetsGo)
{
    SlotLayerFixture f;
    // A weak_ptr watches the decoded data without keeping it alive. The block destroys the first
    // document, so afterwards only the slot and the mixer's sets hold the data.
    std::weak_ptr<const MSoundPcm> old;
    {
        NodeDoc doc(PcmNode(1, 48000, ConstantPcm16(1000, 1, 1000)));
        CreateSoundSlotVoice(0, 0, doc.Node());
        old = GetSoundSlot(0, 0)->voice;
        CommitSoundSlots();
        f.Pull(8); // the device thread now plays the first set
    }
    NodeDoc next(PcmNode(1, 48000, ConstantPcm16(1000, 1, 2000)));
    CreateSoundSlotVoice(0, 0, next.Node());
    CommitSoundSlots();
    EXPECT_FALSE(old.expired()); // still in the set the device is mixing
    f.Pull(8);                   // swaps the new set in, retires the old one
    CommitSoundSlots();          // the main thread deletes what was retired
    EXPECT_TRUE(old.expired());
}

// No fixture is used here: opening fails, so there is no engine, no slot and no mixer, and the
// calls do nothing. The flags are reset by hand at the end.
TEST(SoundSlots, WithoutADeviceNothingHasAVoice)
{
    ShutdownSoundDevice();
    SetSoundOutputFactory(&MakeFakeSoundOutput);
    SetFakeSoundOutputFailsOpen(true);
    InitSoundDevice();
    EXPECT_FALSE(HasSoundEngine());
    EXPECT_EQ(GetSoundSlot(0, 0), nullptr);
    NodeDoc doc(PcmNode(1, 48000, ConstantPcm16(10, 1, 100)));
    CreateSoundSlotVoice(0, 0, doc.Node());
    CommitSoundSlots();
    EXPECT_EQ(GetSoundMixer(), nullptr);
    SetFakeSoundOutputFailsOpen(false);
    SetSoundOutputFactory(nullptr);
}

TEST(SoundSlots, ALostDeviceTurnsTheLayerOff)
{
    SlotLayerFixture f;
    NodeDoc doc(PcmNode(1, 48000, ConstantPcm16(100, 1, 100)));
    CreateSoundSlotVoice(0, 0, doc.Node());
    CommitSoundSlots();
    // The loss is noticed at the next commit, which shuts the layer down and closes the fake
    // output.
    MFakeSoundOutput::Last()->lost = true;
    CommitSoundSlots();
    EXPECT_FALSE(HasSoundEngine());
    EXPECT_EQ(GetSoundSlot(0, 0), nullptr);
    EXPECT_EQ(MFakeSoundOutput::Last(), nullptr); // closed and gone
}

// Fills both channels of up to remaining frames with 0.25 and returns how many it filled. Once the
// stream runs short, the rest of the pull is silent.
class ToneStream : public MSoundStreamInput {
public:
    uint32_t Pull(float* out, uint32_t frames) override
    {
        const uint32_t n = std::min(frames, remaining);
        for (uint32_t i = 0; i < n * 2; ++i)
            out[i] = 0.25f;
        remaining -= n;
        return n;
    }
    uint32_t remaining = 3000;
};

TEST(SoundSlots, StreamInputsMixWithTheirOwnGainAndCountFrames)
{
    SlotLayerFixture f;
    auto stream = std::make_shared<ToneStream>();
    // A gain of 2 on 0.25 gives 0.5 on each output.
    stream->gain = 2.0f;
    GetSoundMixer()->AddStream(stream);
    // 2000 frames make 4000 floats, and 3999 is the last right sample.
    std::vector<float> out = f.Pull(2000);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[3999], 0.5f);
    // Only 1000 frames remain, so floats 0 to 1999 are filled and the rest are silent.
    out = f.Pull(2000);
    EXPECT_FLOAT_EQ(out[1999], 0.5f); // frame 999 of this pass: the last one the stream filled
    EXPECT_FLOAT_EQ(out[2000], 0.0f);
    // 2000 frames in the first pass plus 1000 in the second.
    EXPECT_EQ(stream->framesConsumed.load(), 3000u);
    // Once removed, the stream is no longer pulled, so its new frames never reach the output.
    GetSoundMixer()->RemoveStream(stream.get());
    stream->remaining = 100;
    out = f.Pull(10);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
}

} // namespace
