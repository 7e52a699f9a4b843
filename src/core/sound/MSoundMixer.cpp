/*
 * Main-thread calls copy the last published slots, references and streams into a fresh Set and
 * swap it into m_pending. Each Mix pass takes that set, retires the one it replaces into the ring,
 * adds every live slot through MixSlot and every stream through MixStreams, and clamps. Retired
 * sets are deleted on the main thread at the next publish or in the destructor.
 */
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
                          std::vector<std::shared_ptr<VoiceContext>> contextRefs,
                          std::vector<std::shared_ptr<MSoundResampler>> resamplerRefs)
{
    m_operationSet = operationSet;
    // Sized to the play states, so a set always has one entry per slot: extra entries are dropped
    // and missing ones are left with no voice.
    m_slots = slots;
    m_slots.resize(m_play.size());
    m_pcmRefs = std::move(pcmRefs);
    m_contextRefs = std::move(contextRefs);
    m_resamplerRefs = std::move(resamplerRefs);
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
    set->resamplerRefs = m_resamplerRefs;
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
    // The first empty entry of the ring takes the set; when all 16 hold one, it waits in
    // m_overflow for the next pass.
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
    // The waiting set gets a ring entry before the current one may need one.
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
        // A new serial starts the sound at frame 0 and takes the slot's resampler as it is, so
        // MixSlot does not prime it.
        if (play.serial != slot.serial) {
            play.serial = slot.serial;
            play.cursor = 0;
            play.ended = false;
            play.resampler = slot.resampler;
        }
        // A skipped slot keeps its cursor, so a stopped voice that runs again goes on from where
        // it was.
        if (!slot.pcm || !slot.running || slot.flushed || play.ended)
            continue;
        MixSlot(slot, play, out, frames);
    }
    MixStreams(*m_current, out, frames);
    // The sum is clamped per sample: two voices at 0.8 and 0.7 give 1.5, written as 1.0.
    for (uint32_t i = 0; i < frames * 2; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void MSoundMixer::MixSlot(const MSoundMixSlot& slot, Play& play, float* out, uint32_t frames)
{
    const MSoundPcm& pcm = *slot.pcm;
    const uint32_t total = pcm.frames;
    const uint32_t channels = pcm.channels;
    const float* samples = pcm.samples.data();
    const bool looping = slot.loop.looping;
    const uint32_t end = looping ? slot.loop.end : total;
    MSoundResampler* resampler = slot.resampler;
    if (resampler != play.resampler) {
        // A resampler from here on: it starts on the frames just played, so nothing jumps.
        const uint32_t from = play.cursor > kPrimeFrames ? play.cursor - kPrimeFrames : 0;
        if (resampler)
            resampler->Prime(samples + static_cast<size_t>(from) * channels, play.cursor - from, slot.step);
        play.resampler = resampler;
    }
    float* scratch = m_scratch.data();
    // Scratch holds 2048 floats: 1024 stereo or 2048 mono frames a chunk.
    const uint32_t chunk = kScratchFrames * 2 / channels;
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t want = std::min(frames - done, chunk);
        // Only frames both decoded and before the end can be handed on; the end is the loop end
        // for a looping slot.
        const uint32_t ready = std::min(pcm.Ready(), end);
        const uint32_t available = play.cursor < ready ? ready - play.cursor : 0;
        uint32_t made = 0;
        if (available == 0) {
            // At the loop end the cursor jumps back to the loop begin and the chunk is tried
            // again.
            if (looping && play.cursor >= slot.loop.end) {
                play.cursor = slot.loop.begin;
                continue;
            }
            // Still decoding: the voice waits where it is.
            if (play.cursor < total && !pcm.IsFinal())
                break;
            // At the true end a resampler gives out the frames it still holds; with none left, or
            // no resampler, the sound ends, its context is told, and the rest stays silent.
            made = resampler ? resampler->Drain(scratch, want, slot.step) : 0;
            if (made == 0) {
                play.ended = true;
                slot.context->OnBufferEnd();
                break;
            }
        } else {
            const float* in = samples + static_cast<size_t>(play.cursor) * channels;
            uint32_t consumed = 0;
            if (resampler) {
                made = resampler->Process(in, available, &consumed, scratch, want, slot.step);
            } else {
                made = consumed = std::min(available, want);
                std::memcpy(scratch, in, sizeof(float) * made * channels);
            }
            play.cursor += consumed;
            if (made == 0 && consumed == 0)
                break;
        }
        float* to = out + static_cast<size_t>(done) * 2;
        // Stereo frames go through all four gains; mono uses gains[0] for left and gains[2] for
        // right.
        if (channels == 2) {
            for (uint32_t f = 0; f < made; ++f) {
                const float s0 = scratch[f * 2], s1 = scratch[f * 2 + 1];
                to[f * 2] += slot.gains[0] * s0 + slot.gains[1] * s1;
                to[f * 2 + 1] += slot.gains[2] * s0 + slot.gains[3] * s1;
            }
        } else {
            for (uint32_t f = 0; f < made; ++f) {
                to[f * 2] += slot.gains[0] * scratch[f];
                to[f * 2 + 1] += slot.gains[2] * scratch[f];
            }
        }
        done += made;
    }
}

void MSoundMixer::MixStreams(const Set& set, float* out, uint32_t frames)
{
    for (const auto& stream : set.streams) {
        const float gain = stream->gain.load(std::memory_order_relaxed);
        uint32_t done = 0;
        while (done < frames) {
            const uint32_t chunk = std::min(frames - done, kScratchFrames);
            // A Pull that reports more than asked is held to the chunk.
            const uint32_t got = std::min(stream->Pull(m_scratch.data(), chunk), chunk);
            for (uint32_t i = 0; i < got * 2; ++i)
                out[done * 2 + i] += m_scratch[i] * gain;
            stream->framesConsumed.fetch_add(got, std::memory_order_relaxed);
            // Done moves by the whole chunk; a short pull ends the stream's part, the remaining
            // frames staying silent, while framesConsumed counts only what was filled.
            done += chunk;
            if (got < chunk)
                break;
        }
    }
}
