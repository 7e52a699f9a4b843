#pragma once
// The output device on SDL audio: float stereo at the rate SDL gives (48000 asked), the mixer
// pulled from SDL's audio thread. Works with any SDL audio driver, "dummy" and "disk" included.
//
// The module (orvek_win_audio) also holds DecodeXwmaWithFFmpeg (MFFmpegXwmaDecoder.h): xWMA nodes
// wrapped as an in-memory stream and decoded with libavformat and libavcodec, installed with
// InstallFFmpegXwmaDecoder. InstallSDLSoundOutput puts this output in place at start-up.
#include <cstdint>
#include <memory>

#include "src/core/sound/MSoundOutput.h"

class MSDLSoundOutput : public MSoundOutput {
public:
    ~MSDLSoundOutput() override;
    bool Open(uint32_t wantedRate, PullFunc pull, void* user) override;
    uint32_t GetRate() const override { return m_rate; }
    void Close() override;
    bool IsLost() const override;

private:
    static void Callback(void* self, uint8_t* stream, int length) noexcept;

    uint32_t m_device = 0;
    uint32_t m_rate = 0;
    PullFunc m_pull = nullptr;
    void* m_user = nullptr;
    bool m_subsystem = false;
};

std::unique_ptr<MSoundOutput> MakeSDLSoundOutput();
// Installs SDL audio as the sound system's output (start-up).
void InstallSDLSoundOutput();
