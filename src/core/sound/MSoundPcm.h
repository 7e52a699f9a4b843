#pragma once
// Decoded sound data and the decoding of one sound node ("fmt", "data", "dpds", "loop") of a
// sound archive. Decoded data is immutable once made and shared: the slot layer, the mixer's
// published sets and the node cache of an archive each hold a reference, so the mixer never
// reads memory of an archive that has been unloaded.
//
// Formats read here: PCM of 8, 16, 24 and 32 bits (tag 1), float of 32 bits (tag 3); xWMA (tags
// 0x161 and 0x162) goes through the installed xWMA decoder (the platform's). Anything else is
// refused with one diagnostic line, and the voice that asked for it never plays.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// Float samples, interleaved, one or two channels, at `rate` frames per second.
struct MSoundPcm {
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t frames = 0;
    std::vector<float> samples; // frames * channels
};

// Loop of a node: plays from the start, then [begin, end) forever. Absent: plays once.
struct MSoundLoop {
    bool looping = false;
    uint32_t begin = 0;
    uint32_t end = 0;
};

// Decodes compressed xWMA into float samples. `fmt` is the whole "fmt" resource, `dpds` the
// cumulative decoded byte counts per packet. Runs on any thread; must not touch engine state.
// Returns false when the stream cannot be decoded.
using MSoundXwmaDecoder = bool (*)(const uint8_t* fmt, uint32_t fmtSize, const uint8_t* data, uint32_t dataSize,
                                   const uint8_t* dpds, uint32_t dpdsSize, MSoundPcm* out);
// The platform installs its decoder at start-up (null: xWMA nodes are refused).
void SetSoundXwmaDecoder(MSoundXwmaDecoder decoder);
MSoundXwmaDecoder GetSoundXwmaDecoder();

// Reads the first 18 bytes of "fmt" (the key is required: a missing one is fatal). False, with
// the reason, when the resource is shorter than 18 bytes.
bool ReadSoundFormat(const PSBValueRef& node, MSoundFormat* format, std::string* error);
// The node's "loop" ([begin, length] in frames) fitted to a sound of `frames` frames: length 0
// runs to the end; a begin or end past the data plays once.
MSoundLoop ReadSoundLoop(const PSBValueRef& node, uint32_t frames);

// Decodes the node. Null, with the reason in `error`, for a node that cannot play: an unknown
// tag, 0 or more than two channels, rate 0, block align 0, a short "fmt", a "dpds" that
// decreases or does not bound the decoded length, or a decoder failure.
std::shared_ptr<const MSoundPcm> DecodeSoundNode(const PSBValueRef& node, std::string* error);

// xWMA node helper for decoders: checks "dpds" (non-decreasing u32 values) and gives the
// decoded byte length it promises (its last value). False for an empty or decreasing table.
bool ReadDecodedLength(const uint8_t* dpds, uint32_t dpdsSize, uint32_t* length);
