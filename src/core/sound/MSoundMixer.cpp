#include "src/core/sound/MSoundMixer.h"

#include <algorithm>
#include <cstring>

MSoundMixer::MSoundMixer(uint32_t slotCount, uint32_t rate)
    : m_rate(rate),
      m_slots(slotCount),
      m_play(slotCount),
      m_scratch(static_cast<size_t>(kScratchFrames) * 2)
{}

MSoundMixer::~MSoundMixer()
{
    // The device is closed by now: nothing mixes any more.
    delete m_pending.exchange(nullptr);
    delete m_current;
    delete m_overflow;
    CollectRetired();
}

void MSoundMixer::Publish(uint32_t operationSet, const std::vector<MSoundMixSlot>& slots,
                          std::vector<std::shared_ptr<const MSoundPcm>> pcmRefs,
                          std::vector<std::shared_ptr<VoiceContext>> contextRefs)
{
    m_operationSet = operationSet;
    m_slots = slots;
    m_slots.resize(m_play.size());
    m_pcmRefs = std::move(pcmRefs);
    m_contextRefs = std::move(contextRefs);
    PublishCurrent();
}

void MSoundMixer::AddStream(std::shared_ptr<MSoundStreamInput> stream)
{
    if (!stream)
        return;
    m_streams.push_back(std::move(stream));
    PublishCurrent();
}

void MSoundMixer::RemoveStream(const MSoundStreamInput* stream)
{
    const auto it = std::find_if(m_streams.begin(), m_streams.end(), [&](const auto& s) { return s.get() == stream; });
    if (it == m_streams.end())
        return;
    m_streams.erase(it);
    PublishCurrent();
}

void MSoundMixer::PublishCurrent()
{
    CollectRetired();
    auto* set = new Set;
    set->operationSet = m_operationSet;
    set->slots = m_slots;
    set->pcmRefs = m_pcmRefs;
    set->contextRefs = m_contextRefs;
    set->streams = m_streams;
    // A set the device thread has not taken yet was never seen by it: it goes at once.
    delete m_pending.exchange(set, std::memory_order_acq_rel);
}

void MSoundMixer::CollectRetired()
{
    for (auto& entry : m_retired)
        delete entry.exchange(nullptr, std::memory_order_acq_rel);
}

void MSoundMixer::Retire(Set* set)
{
    for (auto& entry : m_retired) {
        Set* expected = nullptr;
        if (entry.compare_exchange_strong(expected, set, std::memory_order_acq_rel))
            return;
    }
    m_overflow = set; // taken again at the next pass
}

void MSoundMixer::PullThunk(void* user, float* out, uint32_t frames)
{
    static_cast<MSoundMixer*>(user)->Mix(out, frames);
}

void MSoundMixer::Mix(float* out, uint32_t frames)
{
    if (m_overflow) {
        Set* waiting = m_overflow;
        m_overflow = nullptr;
        Retire(waiting);
    }
    if (Set* next = m_pending.exchange(nullptr, std::memory_order_acq_rel)) {
        if (m_current)
            Retire(m_current);
        m_current = next;
    }
    std::memset(out, 0, sizeof(float) * 2 * frames);
    if (!m_current)
        return;
    const size_t count = std::min(m_current->slots.size(), m_play.size());
    for (size_t i = 0; i < count; ++i) {
        const MSoundMixSlot& slot = m_current->slots[i];
        Play& play = m_play[i];
        if (play.serial != slot.serial) {
            play.serial = slot.serial;
            play.position = 0.0;
            play.ended = false;
        }
        if (!slot.pcm || !slot.running || slot.flushed || play.ended)
            continue;
        MixSlot(slot, play, out, frames);
    }
    MixStreams(*m_current, out, frames);
    for (uint32_t i = 0; i < frames * 2; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void MSoundMixer::MixSlot(const MSoundMixSlot& slot, Play& play, float* out, uint32_t frames)
{
    const MSoundPcm& pcm = *slot.pcm;
    const uint32_t total = pcm.frames;
    if (total == 0) {
        play.ended = true;
        slot.context->OnBufferEnd();
        return;
    }
    const float* samples = pcm.samples.data();
    const bool stereo = pcm.channels == 2;
    const bool looping = slot.loop.looping;
    const double loopBegin = slot.loop.begin;
    const double loopEnd = slot.loop.end;
    const uint32_t lastFrame = looping ? slot.loop.end : total;
    double position = play.position;
    for (uint32_t f = 0; f < frames; ++f) {
        const uint32_t index = static_cast<uint32_t>(position);
        const float frac = static_cast<float>(position - index);
        // The frame after the last one of a loop is the loop's first; after the end, silence.
        uint32_t nextIndex = index + 1;
        if (looping && nextIndex >= lastFrame)
            nextIndex = slot.loop.begin;
        const bool hasNext = nextIndex < total;
        float left, right;
        if (stereo) {
            const float a0 = samples[index * 2], a1 = samples[index * 2 + 1];
            const float b0 = hasNext ? samples[nextIndex * 2] : 0.0f, b1 = hasNext ? samples[nextIndex * 2 + 1] : 0.0f;
            const float s0 = a0 + (b0 - a0) * frac, s1 = a1 + (b1 - a1) * frac;
            left = slot.gains[0] * s0 + slot.gains[1] * s1;
            right = slot.gains[2] * s0 + slot.gains[3] * s1;
        } else {
            const float a = samples[index], b = hasNext ? samples[nextIndex] : 0.0f;
            const float s = a + (b - a) * frac;
            left = slot.gains[0] * s;
            right = slot.gains[2] * s;
        }
        out[f * 2] += left;
        out[f * 2 + 1] += right;
        position += slot.step;
        if (looping) {
            while (position >= loopEnd)
                position -= loopEnd - loopBegin;
        } else if (position >= total) {
            play.ended = true;
            slot.context->OnBufferEnd();
            break;
        }
    }
    play.position = position;
}

void MSoundMixer::MixStreams(const Set& set, float* out, uint32_t frames)
{
    for (const auto& stream : set.streams) {
        const float gain = stream->gain.load(std::memory_order_relaxed);
        uint32_t done = 0;
        while (done < frames) {
            const uint32_t chunk = std::min(frames - done, kScratchFrames);
            const uint32_t got = std::min(stream->Pull(m_scratch.data(), chunk), chunk);
            for (uint32_t i = 0; i < got * 2; ++i)
                out[done * 2 + i] += m_scratch[i] * gain;
            stream->framesConsumed.fetch_add(got, std::memory_order_relaxed);
            done += chunk;
            if (got < chunk)
                break;
        }
    }
}
