#pragma once
// The audio output device under the mixer: opened once with a pull callback that the device's
// own thread calls for interleaved float stereo frames, closed at exit, and able to report that
// it was lost (a removed device). The platform installs a factory at start-up (SDL audio); tests
// install the fake, whose frames they pull by hand. Without a factory there is no output, and
// the sound system runs silently.
#include <cstdint>
#include <memory>

class MSoundOutput {
public:
    // Fills `frames` stereo frames (2 floats each) at the opened rate. Called on the device's
    // thread; it must not block, allocate or wait.
    using PullFunc = void (*)(void* user, float* out, uint32_t frames);

    virtual ~MSoundOutput() = default;
    // Opens the device asking for `wantedRate`; false when no device can be opened.
    virtual bool Open(uint32_t wantedRate, PullFunc pull, void* user) = 0;
    // The rate the device runs at (valid after Open).
    virtual uint32_t GetRate() const = 0;
    // Stops the callback: once it returns, `pull` is never called again.
    virtual void Close() = 0;
    // True once the device has gone away.
    virtual bool IsLost() const = 0;
};

using MSoundOutputFactory = std::unique_ptr<MSoundOutput> (*)();
void SetSoundOutputFactory(MSoundOutputFactory factory);
MSoundOutputFactory GetSoundOutputFactory();

// The test output: nothing runs by itself; Pull calls the callback on the caller's thread.
class MFakeSoundOutput : public MSoundOutput {
public:
    bool Open(uint32_t wantedRate, PullFunc pull, void* user) override;
    uint32_t GetRate() const override { return m_rate; }
    void Close() override;
    bool IsLost() const override { return lost; }

    // Mixes `frames` frames into `out` (2 floats per frame) as the device thread would.
    void Pull(float* out, uint32_t frames);
    bool IsOpen() const { return m_pull != nullptr; }

    // Settings a test makes before the output is opened or while it runs.
    bool failOpen = false;
    bool lost = false;
    uint32_t rate = 48000;

    // The one fake the installed fake factory made last (null once it is destroyed).
    static MFakeSoundOutput* Last();
    ~MFakeSoundOutput() override;
    MFakeSoundOutput();

private:
    PullFunc m_pull = nullptr;
    void* m_user = nullptr;
    uint32_t m_rate = 0;
};

// A factory making MFakeSoundOutput; `failOpen` is copied into each one it makes.
std::unique_ptr<MSoundOutput> MakeFakeSoundOutput();
void SetFakeSoundOutputFailsOpen(bool fails);
