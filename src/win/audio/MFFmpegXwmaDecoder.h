#pragma once
// xWMA sound nodes decoded with FFmpeg: the node's "fmt", "dpds" and "data" are wrapped as one
// in-memory XWMA stream, demuxed and decoded to float. Installed at start-up as the sound
// system's xWMA decoder; safe on any thread.
#include <cstdint>

#include "src/core/sound/MSoundPcm.h"

bool DecodeXwmaWithFFmpeg(const uint8_t* fmt, uint32_t fmtSize, const uint8_t* data, uint32_t dataSize,
                          const uint8_t* dpds, uint32_t dpdsSize, MSoundPcm* out);
void InstallFFmpegXwmaDecoder();
