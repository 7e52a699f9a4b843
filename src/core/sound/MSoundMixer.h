#pragma once
// Our own mixer: float stereo at the output device's rate. The slot layer (MSoundSlots) owns the
// slots on the main thread and publishes, once per commit, one immutable set of what every slot
// plays (its decoded data, running or stopped, frequency step, 2x2 gains, loop) together with
// the outside stream inputs. The device thread swaps a newly published set in at the start of a
// pass, so every change of one commit (all channels of a voice) lands in the same pass.
//
// Threads: Publish, AddStream, RemoveStream and CollectRetired on the main thread; Mix on the
// device thread. Mix never decodes or waits, and allocates or frees nothing of its own (the
// platform's resampler may grow its buffers on its first passes): sets are handed over by
// pointer swap and sets it has finished with go back through a small ring that the main thread
// empties. Everything a set points at (decoded data, voice contexts, resamplers, streams) is kept
// alive by the set.
//
// A voice whose data is still being decoded plays the frames that are ready; when it catches up
// with the decoder it holds its place (silent) until more are ready.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/core/sound/MSoundPcm.h"
#include "src/core/sound/MSoundResampler.h"

// The callback object of a slot's voice. Buffer-playing is set when the voice is made for a
// buffer and cleared when the buffer ends: by the mixer when the sound runs out, or by the slot
// layer at once when a committed flush empties it. Flush-pending is main-thread only.
class VoiceContext {
public:
    void OnBufferEnd() { bufferPlaying.store(0, std::memory_order_release); }
    bool IsBufferPlaying() const { return bufferPlaying.load(std::memory_order_acquire) != 0; }

    std::atomic<uint8_t> bufferPlaying{1};
    uint8_t flushPending = 0;
};

// An outside input: a source the mixer pulls for float stereo at its own rate, mixed with its
// own gain and left alone by master volume, mute and pause-all. The frames consumed let its
// owner take a clock from what has been heard.
class MSoundStreamInput {
public:
    virtual ~MSoundStreamInput() = default;
    // Device thread: fills up to `frames` stereo frames, returns how many it filled (the rest
    // is silence). Must not block or allocate.
    virtual uint32_t Pull(float* out, uint32_t frames) = 0;

    std::atomic<float> gain{1.0f};
    std::atomic<uint64_t> framesConsumed{0};
};

// What the mixer plays in one slot.
struct MSoundMixSlot {
    const MSoundPcm* pcm = nullptr; // null: the slot has no voice
    VoiceContext* context = nullptr;
    uint64_t serial = 0; // a new value starts the sound from its beginning
    bool running = false;
    bool flushed = false;
    MSoundLoop loop;
    double step = 1.0; // source frames per output frame
    // Null: the frames are copied as they are (a voice at step 1 from its start). A voice gets
    // one for good when its step first differs from 1; one that comes mid-sound is primed.
    MSoundResampler* resampler = nullptr;
    float gains[4] = {}; // left from source 0, left from 1, right from 0, right from 1
};

class MSoundMixer {
public:
    explicit MSoundMixer(uint32_t slotCount, uint32_t rate = 48000);
    ~MSoundMixer();
    MSoundMixer(const MSoundMixer&) = delete;
    MSoundMixer& operator=(const MSoundMixer&) = delete;

    // The output rate (main thread; the device thread never reads it).
    uint32_t GetRate() const { return m_rate; }
    void SetRate(uint32_t rate) { m_rate = rate; }
    uint32_t GetSlotCount() const { return static_cast<uint32_t>(m_slots.size()); }

    // Main thread: publishes the slots (one per slot, references kept by the set) as the set of
    // `operationSet`.
    void Publish(uint32_t operationSet, const std::vector<MSoundMixSlot>& slots,
                 std::vector<std::shared_ptr<const MSoundPcm>> pcmRefs,
                 std::vector<std::shared_ptr<VoiceContext>> contextRefs,
                 std::vector<std::shared_ptr<MSoundResampler>> resamplerRefs = {});
    // Main thread: outside inputs, published at once with the last slots.
    void AddStream(std::shared_ptr<MSoundStreamInput> stream);
    void RemoveStream(const MSoundStreamInput* stream);
    // Main thread: deletes the sets the device thread has finished with.
    void CollectRetired();
    // What was published last (main thread), for inspection.
    const std::vector<MSoundMixSlot>& PublishedSlots() const { return m_slots; }
    uint32_t PublishedOperationSet() const { return m_operationSet; }
    size_t StreamCount() const { return m_streams.size(); } // outside inputs added and not removed

    // Device thread: mixes `frames` stereo frames into `out`.
    void Mix(float* out, uint32_t frames);
    static void PullThunk(void* user, float* out, uint32_t frames);

private:
    struct Set {
        uint32_t operationSet = 0;
        std::vector<MSoundMixSlot> slots;
        std::vector<std::shared_ptr<const MSoundPcm>> pcmRefs;
        std::vector<std::shared_ptr<VoiceContext>> contextRefs;
        std::vector<std::shared_ptr<MSoundResampler>> resamplerRefs;
        std::vector<std::shared_ptr<MSoundStreamInput>> streams;
    };
    struct Play {
        uint64_t serial = 0;
        uint32_t cursor = 0; // the next source frame to hand on
        bool ended = false;
        MSoundResampler* resampler = nullptr; // the one this sound has been going through
    };
    // Frames of a sound a resampler that comes mid-sound is primed with.
    static constexpr uint32_t kPrimeFrames = 256;
    static constexpr size_t kRetiredCapacity = 16;
    static constexpr uint32_t kScratchFrames = 1024;

    void PublishCurrent();
    void Retire(Set* set);
    void MixSlot(const MSoundMixSlot& slot, Play& play, float* out, uint32_t frames);
    void MixStreams(const Set& set, float* out, uint32_t frames);

    uint32_t m_rate;
    // Main-thread copy of what was published last.
    uint32_t m_operationSet = 0;
    std::vector<MSoundMixSlot> m_slots;
    std::vector<std::shared_ptr<const MSoundPcm>> m_pcmRefs;
    std::vector<std::shared_ptr<VoiceContext>> m_contextRefs;
    std::vector<std::shared_ptr<MSoundResampler>> m_resamplerRefs;
    std::vector<std::shared_ptr<MSoundStreamInput>> m_streams;

    std::atomic<Set*> m_pending{nullptr};
    std::array<std::atomic<Set*>, kRetiredCapacity> m_retired{};
    // Device-thread state.
    Set* m_current = nullptr;
    Set* m_overflow = nullptr; // a set the full ring could not take yet
    std::vector<Play> m_play;
    std::vector<float> m_scratch;
};
