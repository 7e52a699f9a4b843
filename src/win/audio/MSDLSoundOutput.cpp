#include "src/win/audio/MSDLSoundOutput.h"

#include <cstring>

#include <SDL.h>

#include "src/core/base/DebugLog.h"

MSDLSoundOutput::~MSDLSoundOutput() { Close(); }

bool MSDLSoundOutput::Open(uint32_t wantedRate, PullFunc pull, void* user)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        DebugLog(0, __FILE__, __LINE__, __func__, "sound: SDL audio cannot start: %s\n",
                 ShownInLog(SDL_GetError()).c_str());
        return false;
    }
    m_subsystem = true;
    m_pull = pull;
    m_user = user;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(wantedRate);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &MSDLSoundOutput::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (m_device == 0) {
        DebugLog(0, __FILE__, __LINE__, __func__, "sound: no SDL audio device: %s\n",
                 ShownInLog(SDL_GetError()).c_str());
        Close();
        return false;
    }
    m_rate = static_cast<uint32_t>(have.freq);
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void MSDLSoundOutput::Close()
{
    // Closing the device waits for a callback in progress and stops further ones.
    if (m_device != 0)
        SDL_CloseAudioDevice(m_device);
    m_device = 0;
    if (m_subsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_subsystem = false;
    m_pull = nullptr;
}

bool MSDLSoundOutput::IsLost() const
{
    // A device that went away stops; an open device of ours is never paused or stopped otherwise.
    return m_device != 0 && SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED;
}

void MSDLSoundOutput::Callback(void* self, uint8_t* stream, int length) noexcept
{
    auto* output = static_cast<MSDLSoundOutput*>(self);
    const uint32_t frames = static_cast<uint32_t>(length) / (2 * sizeof(float));
    // No exception crosses SDL's audio thread: a mix that could not be made is silence.
    try {
        output->m_pull(output->m_user, reinterpret_cast<float*>(stream), frames);
    } catch (...) {
        std::memset(stream, 0, static_cast<size_t>(length));
    }
}

std::unique_ptr<MSoundOutput> MakeSDLSoundOutput() { return std::make_unique<MSDLSoundOutput>(); }

void InstallSDLSoundOutput() { SetSoundOutputFactory(&MakeSDLSoundOutput); }
