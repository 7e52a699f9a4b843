#pragma once
// The slot layer: the only code of the sound system that drives the output. It owns the mixer,
// the output device and three fixed tables of slots, one per output pool (device): 32 slots for
// device 0, 8 for device 1 and 1 for device 2. A slot holds at most one voice playing one sound
// node of an archive. For each slot it keeps the start/stop state asked for and the state last
// committed; starts, stops, frequency ratios and gains are applied together, in numbered
// operation sets, when CommitSoundSlots publishes them to the mixer.
//
// Free functions over module-wide state, main thread only. Without an engine (no output device
// could be opened, or it was lost) every operation does nothing and no slot has a voice, so the
// rest of the sound system runs silently. Device 2 has its slot but never gets a voice.
#include <cstdint>
#include <memory>

#include "src/core/psb/PSBValueRef.h"
#include "src/core/sound/MSoundMixer.h"
#include "src/core/sound/MSoundPcm.h"

struct MSoundPlayOptions;
class MSoundNodeCache;

inline constexpr uint32_t kSoundDeviceCount = 3;
inline constexpr uint32_t kSoundPoolSizes[kSoundDeviceCount] = {32, 8, 1};
// The rate asked of the output device; the mixer runs at whatever the device gives.
inline constexpr uint32_t kSoundOutputRate = 48000;

struct MSoundSlot {
    // The slot's voice: its decoded data (null when the slot has no voice) and its context.
    std::shared_ptr<const MSoundPcm> voice;
    std::shared_ptr<VoiceContext> context;
    MSoundFormat format;
    uint32_t started = 0;   // last committed: 1 started, 0 stopped
    uint32_t requested = 0; // asked for; the commit makes started equal to it

    // Mixing parameters, applied with the next commit.
    MSoundLoop loop;
    float ratio = 1.0f;
    float matrix[12] = {};
    uint64_t serial = 0;
    bool flushed = false;
    // Made at the first commit whose step is not 1, kept for the rest of the voice.
    std::shared_ptr<MSoundResampler> resampler;

    bool HasVoice() const { return voice != nullptr; }
};

// Opens the output through the installed factory and makes the mixer; nothing when the engine
// exists. Any failure leaves the layer without engine.
void InitSoundDevice();
// Closes the output (its callback stops) and destroys every voice, the mixer and the output.
void ShutdownSoundDevice();
bool HasSoundEngine();

// Replaces the slot's voice by a new one playing `node`, marked to start (started 0, requested
// 1). The decoded data comes from `cache` when given (decoded once per node, kept under `owner`,
// possibly still decoding), else is decoded here. A node that cannot play leaves the slot empty
// and gives false; without an audio engine (or for device 2) the slot is left alone and it gives
// true, the voice being silent by design.
bool CreateSoundSlotVoice(uint32_t device, uint32_t index, const PSBValueRef& node, MSoundNodeCache* cache = nullptr,
                          const void* owner = nullptr);
// Applies pending starts and stops, publishes the operation set to the mixer, then flushes the
// slots marked flush-pending (their buffers end at once), and advances the set number (after
// 0xFFFFFFFF comes 1).
void CommitSoundSlots();
// Frequency ratio (2 to the pitch) and the plain pan matrix of the slot's voice, applied with
// the next commit. `params` uses the gain (volume), pitch, pan left and pan right.
void SetSoundSlotParams(uint32_t device, uint32_t index, const MSoundPlayOptions* params);
// The matrix with source pan (s0..s3); the frequency ratio is not touched.
void SetSoundSlotMatrix(uint32_t device, uint32_t index, const MSoundPlayOptions* params, float s0, float s1, float s2,
                        float s3);

// The slot, or null without engine or outside the pools.
MSoundSlot* GetSoundSlot(uint32_t device, uint32_t index);
// The number of the operation set being collected.
uint32_t GetSoundOperationSet();
void SetSoundOperationSet(uint32_t number);
// The mixer (null without engine): outside stream inputs attach here.
MSoundMixer* GetSoundMixer();
