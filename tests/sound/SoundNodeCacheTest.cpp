// Compressed sound nodes decoded as they play: nothing is decoded when an archive loads, a voice
// starts on its first decoded packets and waits for the rest, the decoded bytes stay within the
// cache's bound without dropping data a voice plays, unloading an archive stops a decode of its
// own, and a decode that fails is reported once. A decoder steered by the test stands in for the
// platform's, so the timing is the test's. Before a voice gets an id its node's first packets are
// decoded on the calling thread (a stream that cannot be decoded gets no voice): such a call,
// given the first few blocks of the data only, is counted apart from the decodes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "src/core/config/MAppSettings.h"
#include "src/core/sound/MSoundNodeCache.h"
#include "src/core/sound/MSoundSlots.h"
#include "tests/sound/SoundTestSupport.h"

namespace {

using namespace soundtest;

constexpr uint32_t kPacket = 100;
constexpr uint32_t kFrames = 4800; // 0.1 s at the output's rate: played unresampled
constexpr float kLevel = 0.25f;

// How many packets the steered decoder may make before it waits; whether it fails from the start,
// or after its first packet.
std::atomic<uint32_t> g_allowedPackets{~0u};
std::atomic<bool> g_fails{false};
std::atomic<bool> g_failsLater{false};
std::atomic<int> g_decodes{0};
std::atomic<int> g_probes{0};    // calls given the first blocks of the data only
std::atomic<bool> g_ready{true}; // whether the decoder says it would start at once

bool SteeredReady() { return g_ready; }

uint32_t ReadU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Packets of kPacket frames at kLevel up to the length "dpds" promises. While held back it asks
// the sink with empty packets whether it should go on, as a real decoder learns between packets.
bool SteeredDecoder(const uint8_t* fmt, uint32_t, const uint8_t*, uint32_t dataSize, const uint8_t* dpds,
                    uint32_t dpdsSize, MSoundDecodeSink* sink)
{
    // The node's data has 4 * 150 bytes of blocks of 4 bytes; a call given 4 blocks at most looks at
    // the first packets only.
    const bool probe = dataSize <= 4 * 4;
    ++(probe ? g_probes : g_decodes);
    if (g_fails)
        return false;
    const uint32_t channels = fmt[2];
    const uint32_t frames = ReadU32(dpds + dpdsSize - 4) / (2 * channels);
    const std::vector<float> packet(kPacket * channels, kLevel);
    for (uint32_t done = 0, n = 0; done < frames; done += kPacket, ++n) {
        while (n >= g_allowedPackets) {
            if (!sink->Append(packet.data(), 0, channels))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!sink->Append(packet.data(), std::min(kPacket, frames - done), channels))
            return true;
        if (g_failsLater && !probe)
            return false;
    }
    return true;
}

// Each voice's node differs in its (unread) data, so each is a node of its own. The data has as
// many bytes as a stream of that length may have (twice the least, in whole blocks).
std::string SteeredNode(int voice)
{
    const uint32_t bytes = kFrames * 2;
    const std::vector<uint8_t> dpds = {static_cast<uint8_t>(bytes), static_cast<uint8_t>(bytes >> 8), 0, 0};
    const std::string data = std::string(4 * (kFrames / kXwmaFramesPerDataByte) - 1, '0') + std::to_string(voice);
    return "{\"fmt\": {\"$resource\": \"" + FmtHex(0x161, 1, 48000, 16, 4) + "\"}, \"data\": {\"$resource\": \"" +
           data + "\"}, \"dpds\": {\"$resource\": \"" + Hex(dpds) + "\"}}";
}

// An archive "a" of four compressed voices v0..v3 under the steered decoder.
struct CacheWorld : SoundWorld {
    CacheWorld()
    {
        g_allowedPackets = ~0u;
        g_fails = false;
        g_failsLater = false;
        g_decodes = 0;
        g_probes = 0;
        g_ready = true;
        SetSoundXwmaDecoder(&SteeredDecoder, &SteeredReady);
        std::vector<VoiceSpec> voices;
        for (int i = 0; i < 4; ++i) {
            VoiceSpec v{std::string("v").append(std::to_string(i)), 0};
            v.nodes = {SteeredNode(i)};
            voices.push_back(v);
        }
        WriteJson("s.psb", SoundFileJson({"a"}));
        WriteJson("a.psb", ArchiveJson("a", voices));
        EXPECT_TRUE(LoadAll("s.psb", {"a"}));
    }
    ~CacheWorld()
    {
        g_allowedPackets = ~0u;
        MSound::DestroyInstance();
        SetSoundXwmaDecoder(nullptr);
    }
    MSoundNodeCache& Cache() { return sound->NodeCache(); }
    std::shared_ptr<const MSoundPcm> Data(int32_t id)
    {
        return GetSoundSlot(0, sound->FindVoice(id)->channels[0].second)->voice;
    }
    // Frames of the left output at the voice's level.
    static uint32_t Heard(const std::vector<float>& out)
    {
        uint32_t n = 0;
        for (size_t i = 0; i < out.size(); i += 2)
            n += std::fabs(out[i] - kLevel) < 1e-6f;
        return n;
    }
};

bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 5000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

TEST(SoundNodeCache, LoadingDecodesNothingAndPlayingDecodesOnlyThatVoice)
{
    CacheWorld w;
    EXPECT_EQ(w.Cache().Count(), 0u);
    EXPECT_EQ(w.Cache().Bytes(), 0u);
    EXPECT_EQ(g_decodes, 0);
    EXPECT_EQ(g_probes, 0);
    const int32_t id = w.sound->PlayVoice("a", "v2", nullptr);
    ASSERT_NE(id, -1);
    w.Cache().WaitIdle();
    EXPECT_EQ(g_decodes, 1);
    EXPECT_EQ(g_probes, 1);
    EXPECT_EQ(w.Cache().Count(), 1u);
    EXPECT_EQ(w.Cache().Bytes(), kFrames * sizeof(float));
    // Played again: the same data, no second decode.
    w.sound->StopVoiceById(id);
    const int32_t again = w.sound->PlayVoice("a", "v2", nullptr);
    w.Cache().WaitIdle();
    EXPECT_EQ(g_decodes, 1);
    EXPECT_EQ(g_probes, 1);
    EXPECT_EQ(w.Data(again)->Ready(), kFrames);
}

TEST(SoundNodeCache, TheBoundComesFromTheSettings)
{
    const int saved = AppSettings().soundCacheMegabytes;
    AppSettings().soundCacheMegabytes = 3;
    {
        SoundWorld w;
        EXPECT_EQ(w.sound->NodeCache().ByteLimit(), 3u << 20);
    }
    AppSettings().soundCacheMegabytes = saved;
    SoundWorld w;
    EXPECT_EQ(w.sound->NodeCache().ByteLimit(), MSoundNodeCache::kDefaultByteLimit);
}

TEST(SoundNodeCache, AVoiceStartsOnItsFirstPacketsAndWaitsForTheRest)
{
    CacheWorld w;
    g_allowedPackets = 2;
    // The call returns while the decoder is held back.
    const int32_t id = w.sound->PlayVoice("a", "v0", nullptr);
    ASSERT_NE(id, -1);
    const std::shared_ptr<const MSoundPcm> data = w.Data(id);
    ASSERT_TRUE(WaitFor([&] { return data->Ready() >= 2 * kPacket; }));
    // The ready frames play, then the voice holds its place and still counts as playing.
    const std::vector<float> first = w.Pull(3 * kPacket);
    EXPECT_EQ(CacheWorld::Heard(first), 2 * kPacket);
    EXPECT_EQ(first[0], kLevel);
    EXPECT_TRUE(w.sound->IsVoicePlaying(id));
    // Released: it goes on from where it stopped and plays every frame once.
    g_allowedPackets = ~0u;
    w.Cache().WaitIdle();
    const std::vector<float> rest = w.Pull(kFrames);
    EXPECT_EQ(rest[0], kLevel);
    EXPECT_EQ(CacheWorld::Heard(first) + CacheWorld::Heard(rest), kFrames);
    EXPECT_FALSE(w.sound->IsVoicePlaying(id));
}

TEST(SoundNodeCache, AVoiceGoneBeforeItsDecodeStartsIsNotDecoded)
{
    CacheWorld w;
    g_allowedPackets = 1;
    const int32_t first = w.sound->PlayVoice("a", "v0", nullptr);
    const std::shared_ptr<const MSoundPcm> data = w.Data(first);
    ASSERT_TRUE(WaitFor([&] { return data->Ready() >= kPacket; }));
    // Skipped while the first decodes: v1 is queued and stopped, v2 takes its slot.
    const int32_t skipped = w.sound->PlayVoice("a", "v1", nullptr);
    w.sound->StopVoiceById(skipped);
    const int32_t next = w.sound->PlayVoice("a", "v2", nullptr);
    g_allowedPackets = ~0u;
    w.Cache().WaitIdle();
    w.Frame();
    EXPECT_EQ(g_decodes, 2);
    EXPECT_EQ(w.Data(next)->Ready(), kFrames);
    EXPECT_EQ(w.Cache().Count(), 2u);
    // Asked for again, it is decoded and plays whole.
    w.sound->StopVoiceById(first);
    w.sound->StopVoiceById(next);
    const int32_t again = w.sound->PlayVoice("a", "v1", nullptr);
    w.Cache().WaitIdle();
    EXPECT_EQ(g_decodes, 3);
    EXPECT_EQ(CacheWorld::Heard(w.Pull(kFrames + 10)), kFrames);
    EXPECT_FALSE(w.sound->IsVoicePlaying(again));
}

TEST(SoundNodeCache, TheByteBoundHoldsAndPlayingDataIsNeverDropped)
{
    CacheWorld w;
    const size_t voiceBytes = kFrames * sizeof(float);
    w.Cache().SetByteLimit(voiceBytes * 5 / 2);
    // Four voices in turn, each played to its end: the oldest go once past two.
    for (int i = 0; i < 4; ++i) {
        const int32_t id = w.sound->PlayVoice("a", std::string("v").append(std::to_string(i)), nullptr);
        ASSERT_NE(id, -1);
        w.Cache().WaitIdle();
        w.Pull(kFrames + 10);
        w.Frame();
        EXPECT_LE(w.Cache().Bytes(), w.Cache().ByteLimit()) << i;
    }
    EXPECT_EQ(w.Cache().Count(), 2u);
    // A limit of nothing keeps what a voice plays, whole and audible, until it stops.
    const int32_t id = w.sound->PlayVoice("a", "v0", nullptr);
    w.Cache().WaitIdle();
    EXPECT_EQ(CacheWorld::Heard(w.Pull(kPacket)), kPacket);
    w.Cache().SetByteLimit(0);
    w.Frame();
    EXPECT_EQ(w.Cache().Count(), 1u);
    EXPECT_EQ(CacheWorld::Heard(w.Pull(kPacket)), kPacket);
    w.sound->StopVoiceById(id);
    w.sound->PlayVoice("a", "v1", nullptr); // takes the slot, so v0's data is held by nobody
    w.Cache().WaitIdle();
    w.Pull(10);
    w.Frame();
    EXPECT_EQ(w.Cache().Count(), 1u);
    EXPECT_EQ(w.Cache().Bytes(), voiceBytes);
}

TEST(SoundNodeCache, UnloadingAnArchiveStopsItsRunningDecode)
{
    CacheWorld w;
    g_allowedPackets = 1;
    const int32_t id = w.sound->PlayVoice("a", "v3", nullptr);
    const std::shared_ptr<const MSoundPcm> data = w.Data(id);
    ASSERT_TRUE(WaitFor([&] { return data->Ready() >= kPacket; }));
    // The decoder stays held back: only cancelling lets the unload finish.
    w.sound->UnloadArchive("a");
    ASSERT_TRUE(w.FramesUntil([&] { return w.Cache().Count() == 0; }));
    EXPECT_TRUE(data->IsFinal());
    EXPECT_LT(data->Ready(), kFrames);
}

TEST(SoundNodeCache, ADecodeThatFailsIsReportedOnceAndEndsItsVoice)
{
    CacheWorld w;
    g_failsLater = true;
    LogCapture log;
    const int32_t id = w.sound->PlayVoice("a", "v1", nullptr);
    ASSERT_NE(id, -1);
    w.Cache().WaitIdle();
    // What was decoded before the failure plays, then the voice ends.
    EXPECT_EQ(CacheWorld::Heard(w.Pull(kPacket + 10)), kPacket);
    EXPECT_FALSE(w.sound->IsVoicePlaying(id));
    w.Frame();
    const int32_t second = w.sound->PlayVoice("a", "v1", nullptr);
    w.Frame();
    EXPECT_FALSE(w.sound->IsVoicePlaying(second));
    EXPECT_EQ(log.Count("cannot be played"), 1u);
    EXPECT_EQ(g_decodes, 1);
}

// A stream whose first packets cannot be decoded gets no voice: -1 at once, one line, and nothing
// queued for the decoder's thread. So it does under a decoder installed without a ready function,
// which is always ready.
TEST(SoundNodeCache, AStreamWhoseFirstPacketsFailGetsNoVoice)
{
    const struct Case {
        const char* name;
        MSoundXwmaReady ready;
    } cases[] = {
        {"a decoder that says it is ready", &SteeredReady},
        {"a decoder installed without a ready function", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheWorld w;
        SetSoundXwmaDecoder(&SteeredDecoder, c.ready);
        g_fails = true;
        LogCapture log;
        EXPECT_EQ(w.sound->PlayVoice("a", "v1", nullptr), -1);
        EXPECT_EQ(w.sound->PlayVoice("a", "v1", nullptr), -1);
        w.Cache().WaitIdle();
        EXPECT_EQ(w.sound->CountActiveVoices(), 0u);
        EXPECT_EQ(log.Count("cannot be played"), 1u);
        EXPECT_EQ(g_probes, 1);
        EXPECT_EQ(g_decodes, 0);
    }
}

// While the decoder is not ready (its module not yet loaded), the first packets are not decoded on
// the calling thread: the voice gets an id at once, and a stream failing from the start ends its
// voice on the decoder's thread with one line. Once ready, the next such stream gets -1.
TEST(SoundNodeCache, NoProbeWaitsForADecoderNotReady)
{
    CacheWorld w;
    g_ready = false;
    g_fails = true;
    LogCapture log;
    const int32_t id = w.sound->PlayVoice("a", "v1", nullptr);
    ASSERT_NE(id, -1);
    w.Cache().WaitIdle();
    EXPECT_EQ(CacheWorld::Heard(w.Pull(kPacket)), 0u);
    EXPECT_FALSE(w.sound->IsVoicePlaying(id));
    w.Frame();
    EXPECT_EQ(log.Count("cannot be played"), 1u);
    EXPECT_EQ(g_probes, 0);
    EXPECT_EQ(g_decodes, 1);
    g_ready = true;
    EXPECT_EQ(w.sound->PlayVoice("a", "v2", nullptr), -1);
    EXPECT_EQ(log.Count("cannot be played"), 2u);
    EXPECT_EQ(g_probes, 1);
    EXPECT_EQ(g_decodes, 1);
}

} // namespace
