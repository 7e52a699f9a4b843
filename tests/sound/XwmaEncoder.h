#pragma once
// Test fixtures of compressed sound: a sine encoded at test time with the wmav2 encoder of
// Debian's FFmpeg libraries, laid out as an xWMA sound node's "fmt", "data" and "dpds".
#include <cstdint>
#include <string>
#include <vector>

namespace soundtest {

struct XwmaNode {
    std::vector<uint8_t> fmt; // WAVEFORMATEX, tag 0x161, with the encoder's extra bytes
    std::vector<uint8_t> data;
    std::vector<uint8_t> dpds; // cumulative 16-bit output bytes per packet
    uint32_t frames = 0;       // frames encoded
};

// `frames` frames of a sine (`hz`, `amplitude`) at `rate`, one or two channels. False when the
// encoder is missing.
bool EncodeXwmaSine(uint32_t rate, uint16_t channels, uint32_t frames, double hz, double amplitude, XwmaNode* node);
// The node as JSON for the PSB writer.
std::string XwmaNodeJson(const XwmaNode& node);

} // namespace soundtest
