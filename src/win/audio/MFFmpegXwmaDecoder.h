#pragma once
// xWMA sound nodes decoded with FFmpeg: the node's "fmt", "dpds" and "data" are wrapped as one
// in-memory XWMA stream, demuxed and decoded to float, handed to the sink packet by packet. The
// decoder lives in the FFmpeg module (src/win/ffmpeg/), loaded by the first decode (on the node
// cache's thread, never waited for on the main thread) and kept from then on; without the module
// the sound is refused as one that cannot be decoded (one line in the log says why). Installed at start-up as the sound system's xWMA decoder; safe on any thread.
// FFmpeg's own messages go to the engine's log like the movie decoder's.
#include <cstdint>

#include "src/core/sound/MSoundPcm.h"

bool DecodeXwmaWithFFmpeg(const uint8_t* fmt, uint32_t fmtSize, const uint8_t* data, uint32_t dataSize,
                          const uint8_t* dpds, uint32_t dpdsSize, MSoundDecodeSink* sink);
// Whether the module is kept, so that a decode starts at once (the sound system's "ready").
bool IsFFmpegXwmaDecoderReady();
void InstallFFmpegXwmaDecoder();
