#include "src/win/audio/MFFmpegXwmaDecoder.h"

#include <atomic>
#include <mutex>

#include "src/win/ffmpeg/MFFmpegModule.h"

namespace {

// Set once the module is kept: from then on a decode starts at once.
std::atomic<bool> g_kept{false};

} // namespace

bool DecodeXwmaWithFFmpeg(const uint8_t* fmt, uint32_t fmtSize, const uint8_t* data, uint32_t dataSize,
                          const uint8_t* dpds, uint32_t dpdsSize, MSoundDecodeSink* sink)
{
    // A game with xWMA sounds decodes one at every new voice: the module, once loaded for them,
    // stays for the rest of the process instead of being loaded again each time.
    // Never destroyed: the hold is not given back while the process ends.
    static std::mutex& mutex = *new std::mutex;
    static std::shared_ptr<const FFmpegModuleApi>& kept = *new std::shared_ptr<const FFmpegModuleApi>;
    std::shared_ptr<const FFmpegModuleApi> module;
    {
        std::lock_guard lock(mutex);
        if (!kept) {
            kept = AcquireFFmpegModule();
            g_kept.store(kept != nullptr, std::memory_order_release);
        }
        module = kept;
    }
    return module && module->decodeXwma(fmt, fmtSize, data, dataSize, dpds, dpdsSize, sink);
}

bool IsFFmpegXwmaDecoderReady() { return g_kept.load(std::memory_order_acquire); }

void InstallFFmpegXwmaDecoder() { SetSoundXwmaDecoder(&DecodeXwmaWithFFmpeg, &IsFFmpegXwmaDecoderReady); }
