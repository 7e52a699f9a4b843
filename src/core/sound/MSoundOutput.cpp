/*
 * Fake sound output and the factory registry: tests install MakeFakeSoundOutput, which copies the
 * fails-open setting into each fake it makes, and reach the newest fake through Last to pull its
 * frames by hand.
 */
#include "src/core/sound/MSoundOutput.h"

namespace {
MSoundOutputFactory g_factory = nullptr;
MFakeSoundOutput* g_lastFake = nullptr;
bool g_fakeFailsOpen = false;
} // namespace

void SetSoundOutputFactory(MSoundOutputFactory factory) { g_factory = factory; }
MSoundOutputFactory GetSoundOutputFactory() { return g_factory; }

MFakeSoundOutput::MFakeSoundOutput() { g_lastFake = this; }

MFakeSoundOutput::~MFakeSoundOutput()
{
    // Only the newest fake clears the pointer, so destroying an older fake leaves Last on the
    // newer one.
    if (g_lastFake == this)
        g_lastFake = nullptr;
}

MFakeSoundOutput* MFakeSoundOutput::Last() { return g_lastFake; }

bool MFakeSoundOutput::Open(uint32_t, PullFunc pull, void* user)
{
    if (failOpen)
        return false;
    m_pull = pull;
    m_user = user;
    // The device runs at the test's `rate` setting, whatever rate was asked for.
    m_rate = rate;
    return true;
}

void MFakeSoundOutput::Close()
{
    m_pull = nullptr;
    m_user = nullptr;
}

void MFakeSoundOutput::Pull(float* out, uint32_t frames)
{
    if (m_pull)
        m_pull(m_user, out, frames);
}

std::unique_ptr<MSoundOutput> MakeFakeSoundOutput()
{
    auto fake = std::make_unique<MFakeSoundOutput>();
    fake->failOpen = g_fakeFailsOpen;
    return fake;
}

void SetFakeSoundOutputFailsOpen(bool fails) { g_fakeFailsOpen = fails; }
