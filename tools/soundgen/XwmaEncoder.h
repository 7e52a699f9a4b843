#pragma once
// Compressed sound of our own making: samples encoded with the wmav2 encoder of Debian's FFmpeg
// libraries, laid out as an xWMA sound node's "fmt", "data" and "dpds"; and a sound file with
// an archive of many such voice lines. Used by the tests, the benchmarks and orvek-soundgen.
#include <cstdint>
#include <string>
#include <vector>

namespace soundgen {

struct XwmaNode {
    std::vector<uint8_t> fmt; // WAVEFORMATEX, tag 0x161, with the encoder's extra bytes
    std::vector<uint8_t> data;
    std::vector<uint8_t> dpds; // cumulative 16-bit output bytes per packet
    uint32_t frames = 0;       // frames encoded
};

// Little-endian 16- and 32-bit values appended to a byte buffer (RIFF and sound document fields).
void Put16(std::vector<uint8_t>& out, uint32_t v);
void Put32(std::vector<uint8_t>& out, uint32_t v);

// Interleaved float `samples` at `rate`, one or two channels, at `bitRate` bits a second per
// channel. False when the encoder is missing.
bool EncodeXwma(uint32_t rate, uint16_t channels, const std::vector<float>& samples, uint32_t bitRate, XwmaNode* node);
// `frames` frames of a sine (`hz`, `amplitude`) at `rate`, one or two channels, 64 kbit/s a channel.
bool EncodeXwmaSine(uint32_t rate, uint16_t channels, uint32_t frames, double hz, double amplitude, XwmaNode* node);
// Writes DIR/FILE.psb (a sound file offering ARCHIVE) and DIR/ARCHIVE.psb with `count` voices
// "v0000", "v0001", ... of 5 to 10 seconds of mono 44.1 kHz xWMA at 48 kbit/s, each a voiced
// sound of its own (pitch, vowels and syllables drawn from `seed`). False with the reason.
bool WriteVoiceArchive(const std::string& dir, const std::string& file, const std::string& archive, uint32_t count,
                       uint32_t seed, std::string* error);
// The node as JSON for the PSB writer.
std::string XwmaNodeJson(const XwmaNode& node);

} // namespace soundgen
