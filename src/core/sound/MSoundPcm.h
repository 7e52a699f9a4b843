#pragma once
// Decoded sound data and the decoding of one sound node ("fmt", "data", "dpds", "loop") of a
// sound archive. Decoded data is shared: the slot layer, the mixer's published sets and the node
// cache each hold a reference, so the mixer never reads memory of an archive that has been
// unloaded. Its length is known before decoding and its samples are allocated up front: data
// decoded while it plays (xWMA, on the node cache's thread) only fills samples from the start,
// publishing how many frames are ready, so the mixer can start a voice on its first packets.
//
// Formats read here: PCM of 8, 16, 24 and 32 bits (tag 1), float of 32 bits (tag 3); xWMA (tag
// 0x161, WMA 2) goes through the installed xWMA decoder (the platform's). Anything else is
// refused with one diagnostic line, and the voice that asked for it never plays.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/core/base/MUninitializedAllocator.h"
#include "src/core/psb/PSBValueRef.h"

// The first 18 bytes of a "fmt" resource.
struct MSoundFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t cbSize = 0;
};

inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatFloat = 3;
inline constexpr uint16_t kWaveFormatWma2 = 0x161;
inline constexpr uint16_t kWaveFormatWma3 = 0x162;

// The sample rates a sound may have, a sound node's or a movie's. The resampler's filter grows
// with the ratio of the rates, so a damaged rate of billions would take seconds and hundreds of
// megabytes to set up.
inline constexpr uint32_t kLowestSoundRate = 1000;
inline constexpr uint32_t kHighestSoundRate = 384000;

// Float samples, interleaved, one or two channels, at `rate` frames per second.
struct MSoundPcm {
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t frames = 0;
    // frames * channels, never reallocated once decoding has started; only the ready frames are
    // set. Left unset when made: a buffer decoded while it plays is written by its decoder, on the
    // decoder's thread, before any of its frames is read, so the main thread that makes it never
    // touches (and faults in) its pages.
    std::vector<float, MUninitializedAllocator<float>> samples;

    // Frames from the start that hold their final samples: `frames` for data decoded at once;
    // for data decoded while it plays it grows to `frames`, written by the decoding thread only.
    // A decode that fails or is cancelled part way stops growing it and sets `stopped`.
    std::atomic<uint32_t> ready{0};
    std::atomic<bool> stopped{false};

    uint32_t Ready() const { return ready.load(std::memory_order_acquire); }
    // Whether no more frames will become ready.
    bool IsFinal() const { return Ready() >= frames || stopped.load(std::memory_order_acquire); }
    size_t Bytes() const { return samples.capacity() * sizeof(float); }
};

// Loop of a node: plays from the start, then [begin, end) forever. Absent: plays once.
struct MSoundLoop {
    bool looping = false;
    uint32_t begin = 0;
    uint32_t end = 0;
};

// Where a decoder puts what it decodes, packet by packet.
class MSoundDecodeSink {
public:
    virtual ~MSoundDecodeSink() = default;
    // `frames` interleaved frames of `channels` channels. False: stop decoding (cancelled, the
    // sound is full, or the stream is not what its "fmt" said).
    virtual bool Append(const float* samples, uint32_t frames, uint32_t channels) = 0;
};

// Decodes compressed xWMA into float samples handed to `sink` as they come. `fmt` is the whole
// "fmt" resource, `dpds` the cumulative decoded byte counts per packet. Runs on any thread; must
// not touch engine state. Returns false when the stream cannot be decoded at all.
using MSoundXwmaDecoder = bool (*)(const uint8_t* fmt, uint32_t fmtSize, const uint8_t* data, uint32_t dataSize,
                                   const uint8_t* dpds, uint32_t dpdsSize, MSoundDecodeSink* sink);
// Whether a call of the decoder now would start decoding at once, not wait for the decoder to be
// loaded first. Must not wait itself: asked on the main thread.
using MSoundXwmaReady = bool (*)();
// The platform installs its decoder at start-up (null: xWMA nodes are refused), with what says
// whether it is ready (null: always).
void SetSoundXwmaDecoder(MSoundXwmaDecoder decoder, MSoundXwmaReady ready = nullptr);
MSoundXwmaDecoder GetSoundXwmaDecoder();

// Reads the first 18 bytes of "fmt" (the key is required: a missing one is fatal). False, with
// the reason, when the resource is shorter than 18 bytes.
bool ReadSoundFormat(const PSBValueRef& node, MSoundFormat* format, std::string* error);
// The node's "loop" ([begin, length] in frames) fitted to a sound of `frames` frames: length 0
// runs to the end; a begin or end past the data plays once.
MSoundLoop ReadSoundLoop(const PSBValueRef& node, uint32_t frames);

// The settings an xWMA "fmt" must state, checked from its bytes alone before a voice gets an id:
// format tag 0x161 (WMA 2) or 0x162 (WMA Pro), kXwmaBitsPerSample bits, a rate from
// kLowestSoundRate to kHighestXwmaRate for WMA 2 (the highest its codec takes) or to
// kHighestSoundRate for WMA Pro, one or two channels, block align and bytes a second not 0. False, with the reason, for any other.
inline constexpr uint16_t kXwmaBitsPerSample = 16;
inline constexpr uint32_t kHighestXwmaRate = 50000;
bool CheckXwmaFormat(const MSoundFormat& format, std::string* error);

// Checks the node and makes its data: PCM and float nodes decoded whole; xWMA nodes with their
// samples allocated (not set) to the length "dpds" promises and no frame ready, for
// DecodeSoundNodeStream. Null, with the reason in `error`, for a node that cannot play: an
// unknown tag, 0 or more than two channels, rate 0, block align 0, a short "fmt", an empty or
// decreasing "dpds", a "dpds" that claims more than the data can decode to (more than
// kXwmaFramesPerDataByte frames a byte), xWMA failing CheckXwmaFormat, xWMA without an installed
// decoder, or xWMA whose first four packets make no sound or another channel count. Those packets
// are decoded here, on the calling thread, only when the decoder is ready (loaded): the first
// xWMA voice of a run waits for no load, and a stream failing later ends its voice then.
std::shared_ptr<MSoundPcm> PrepareSoundNode(const PSBValueRef& node, std::string* error);
// Any thread: decodes a prepared node's compressed stream into `pcm`, making frames ready as
// packets come; stops early when `cancel` becomes true. A stream shorter than promised leaves
// silence. False, with the reason, when the decoder fails (the frames made so far stay ready).
// Always ends with the data final (all ready, or stopped).
bool DecodeSoundNodeStream(const PSBValueRef& node, MSoundPcm* pcm, const std::atomic<bool>* cancel,
                           std::string* error);
// Both at once, on the calling thread.
std::shared_ptr<const MSoundPcm> DecodeSoundNode(const PSBValueRef& node, std::string* error);

// The most frames a byte of xWMA data decodes to, with room to spare (see PrepareSoundNode).
inline constexpr uint64_t kXwmaFramesPerDataByte = 32;

// xWMA node helper for decoders: checks "dpds" (non-decreasing u32 values) and gives the
// decoded byte length it promises (its last value). False for an empty or decreasing table.
bool ReadDecodedLength(const uint8_t* dpds, uint32_t dpdsSize, uint32_t* length);
