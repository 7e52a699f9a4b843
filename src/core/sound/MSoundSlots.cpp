/*
 * Implements the slot layer over one module-wide SlotLayer, which holds the output device, the
 * mixer, the slot pools, the number of the operation set being collected and a voice serial
 * counter. The main thread fills slots with CreateSoundSlotVoice and the Set functions.
 * CommitSoundSlots then copies requested starts into the committed state, ends flushed buffers,
 * and publishes a flat snapshot of the slots to the mixer. The snapshot comes with shared
 * references that keep each voice's data, context and resampler alive for the mixer. Nothing plays
 * until InitSoundDevice has made an engine.
 */
#include "src/core/sound/MSoundSlots.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "src/core/base/DebugLog.h"
#include "src/core/sound/MSoundNodeCache.h"
#include "src/core/sound/MSoundOutput.h"
#include "src/core/sound/MSoundVoiceDef.h"

namespace {

// 41 slots; published sets index them flat, with device 0 first.
constexpr uint32_t kTotalSlots = kSoundPoolSizes[0] + kSoundPoolSizes[1] + kSoundPoolSizes[2];
// Frequency ratios are clamped to ten octaves either way, 2^-10 .. 2^10.
constexpr float kMinRatio = 1.0f / 1024.0f;
constexpr float kMaxRatio = 1024.0f;

struct SlotLayer {
    std::unique_ptr<MSoundOutput> output;
    std::unique_ptr<MSoundMixer> mixer;
    // Starts at 1 and skips 0 when it wraps.
    uint32_t operationSet = 1;
    // Each device gets 32 entries, but SlotAt admits only the first kSoundPoolSizes[device] of
    // them.
    std::array<std::array<MSoundSlot, 32>, kSoundDeviceCount> pools;
    // Pre-incremented on use, so the first voice gets serial 1.
    uint64_t nextSerial = 0;

    bool HasEngine() const { return output != nullptr && mixer != nullptr; }
    void ResetSlots()
    {
        for (auto& pool : pools)
            for (auto& slot : pool)
                slot = MSoundSlot{};
    }
};

SlotLayer& Layer()
{
    static SlotLayer layer;
    return layer;
}

MSoundSlot* SlotAt(uint32_t device, uint32_t index)
{
    if (device >= kSoundDeviceCount || index >= kSoundPoolSizes[device])
        return nullptr;
    return &Layer().pools[device][index];
}

// A NaN from a script or a document reads as the neutral value.
float OrDefault(float value, float fallback) { return std::isnan(value) ? fallback : value; }

void PublishSlots(SlotLayer& layer)
{
    // Empty slots leave their entry default-constructed. The flat index is the device's offset
    // plus the slot index, so device 1 slot 3 is entry 35.
    std::vector<MSoundMixSlot> slots(kTotalSlots);
    std::vector<std::shared_ptr<const MSoundPcm>> pcmRefs;
    std::vector<std::shared_ptr<VoiceContext>> contextRefs;
    std::vector<std::shared_ptr<MSoundResampler>> resamplerRefs;
    const uint32_t outputRate = layer.mixer->GetRate();
    uint32_t flat = 0;
    for (uint32_t device = 0; device < kSoundDeviceCount; ++device) {
        for (uint32_t i = 0; i < kSoundPoolSizes[device]; ++i, ++flat) {
            MSoundSlot& slot = layer.pools[device][i];
            if (!slot.HasVoice())
                continue;
            MSoundMixSlot& mix = slots[flat];
            mix.pcm = slot.voice.get();
            mix.context = slot.context.get();
            mix.serial = slot.serial;
            mix.running = slot.started == 1;
            mix.flushed = slot.flushed;
            mix.loop = slot.loop;
            // Source frames per output frame. Ratio 1 with a 44100 Hz voice on a 48000 Hz output
            // gives 0.91875 and needs a resampler; a 48000 Hz voice at ratio 1 gives exactly 1 and
            // goes without one.
            mix.step = static_cast<double>(slot.ratio) * slot.voice->rate / outputRate;
            if (!slot.resampler && mix.step != 1.0) {
                // The filter is laid out for the step the voice has now; later pitch changes glide.
                const auto inRate = static_cast<uint32_t>(
                    std::lround(std::fmin(static_cast<double>(slot.ratio) * slot.voice->rate, 1e9)));
                slot.resampler = CreateSoundResampler(slot.voice->channels, std::max(inRate, 1u), outputRate);
            }
            mix.resampler = slot.resampler.get();
            // The mixer gets raw pointers; these lists hand it shared ownership of the same
            // objects.
            if (slot.resampler)
                resamplerRefs.push_back(slot.resampler);
            // The matrix is destination-major: output d from source s at d * n + s.
            const uint32_t n = slot.voice->channels;
            // Gains 0 and 1 feed output 0 from sources 0 and 1; gains 2 and 3 feed output 1. A
            // mono voice has no source 1, so its second gain for each output is 0, and output 1
            // reads matrix[1].
            mix.gains[0] = slot.matrix[0];
            mix.gains[1] = n == 2 ? slot.matrix[1] : 0.0f;
            mix.gains[2] = slot.matrix[n];
            mix.gains[3] = n == 2 ? slot.matrix[3] : 0.0f;
            pcmRefs.push_back(slot.voice);
            contextRefs.push_back(slot.context);
        }
    }
    layer.mixer->Publish(layer.operationSet, slots, std::move(pcmRefs), std::move(contextRefs),
                         std::move(resamplerRefs));
}

} // namespace

void InitSoundDevice()
{
    SlotLayer& layer = Layer();
    // A second call while the engine exists changes nothing.
    if (layer.HasEngine())
        return;
    layer.operationSet = 1;
    layer.ResetSlots();
    const MSoundOutputFactory factory = GetSoundOutputFactory();
    if (!factory)
        return;
    layer.output = factory();
    layer.mixer = std::make_unique<MSoundMixer>(kTotalSlots, kSoundOutputRate);
    // The mixer pointer is passed to the output as the callback's user data, so the mixer has to
    // outlive the open output.
    if (!layer.output || !layer.output->Open(kSoundOutputRate, &MSoundMixer::PullThunk, layer.mixer.get())) {
        DebugLog(0, __FILE__, __LINE__, __func__, "sound: no audio output; sound is off\n");
        // Drops whichever of the output and mixer were made, so HasEngine turns false.
        ShutdownSoundDevice();
        return;
    }
    // The device may grant a rate other than the one asked for.
    layer.mixer->SetRate(layer.output->GetRate());
}

void ShutdownSoundDevice()
{
    SlotLayer& layer = Layer();
    // The device's callback stops first, so nothing mixes while the rest goes.
    if (layer.output)
        layer.output->Close();
    layer.ResetSlots();
    layer.mixer.reset();
    layer.output.reset();
}

bool HasSoundEngine() { return Layer().HasEngine(); }

bool CreateSoundSlotVoice(uint32_t device, uint32_t index, const PSBValueRef& node, MSoundNodeCache* cache,
                          const void* owner)
{
    SlotLayer& layer = Layer();
    MSoundSlot* slot = SlotAt(device, index);
    // For device 2, or without an engine, it reports success and leaves the slot untouched.
    if (!layer.HasEngine() || device > 1 || !slot)
        return true;
    // The old voice goes; the mixer's last set keeps its data until its next pass drops it.
    *slot = MSoundSlot{};
    std::shared_ptr<const MSoundPcm> pcm;
    if (cache) {
        pcm = cache->Get(owner, node);
    } else {
        std::string error;
        pcm = DecodeSoundNode(node, &error);
        if (!pcm)
            DebugLog(0, __FILE__, __LINE__, __func__, "sound: a sound node cannot be played: %s\n", error.c_str());
    }
    if (!pcm)
        return false;
    std::string error;
    // SetSoundSlotParams and SetSoundSlotMatrix lay out the matrix by this format's channel count.
    ReadSoundFormat(node, &slot->format, &error);
    slot->voice = std::move(pcm);
    slot->context = std::make_shared<VoiceContext>();
    slot->loop = ReadSoundLoop(node, slot->voice->frames);
    // Each voice gets a fresh serial, so a new voice in the same slot differs from the one it
    // replaced.
    slot->serial = ++layer.nextSerial;
    slot->started = 0;
    // The voice plays only after the next commit copies requested into started.
    slot->requested = 1;
    return true;
}

void CommitSoundSlots()
{
    SlotLayer& layer = Layer();
    if (!layer.HasEngine())
        return;
    // This is checked before any slot changes, so a lost device drops every voice at once.
    if (layer.output->IsLost()) {
        // A removed device: silent from now on, and no slot waits for a buffer to end.
        DebugLog(0, __FILE__, __LINE__, __func__, "sound: the audio output was lost; sound is off\n");
        ShutdownSoundDevice();
        return;
    }
    // Every slot takes its requested state, with or without a voice.
    for (auto& pool : layer.pools)
        for (auto& slot : pool)
            slot.started = slot.requested;
    // A flushed buffer ends at once: no stopping voice waits on the device thread.
    for (auto& pool : layer.pools) {
        for (auto& slot : pool) {
            if (slot.HasVoice() && slot.context->flushPending) {
                // This runs before PublishSlots, so the published set already carries flushed for
                // these slots.
                slot.flushed = true;
                slot.context->OnBufferEnd();
                slot.context->flushPending = 0;
            }
        }
    }
    PublishSlots(layer);
    // 0xFFFFFFFF is followed by 1, never by 0.
    layer.operationSet = layer.operationSet + 1 == 0 ? 1 : layer.operationSet + 1;
}

void SetSoundSlotParams(uint32_t device, uint32_t index, const MSoundPlayOptions* params)
{
    MSoundSlot* slot = SlotAt(device, index);
    if (!params || !slot || !slot->HasVoice())
        return;
    // Volume, pans and pitch each fall back to their neutral value when NaN.
    const float gain = OrDefault(params->volume, 1.0f);
    const uint32_t n = slot->format.channels;
    std::fill(std::begin(slot->matrix), std::end(slot->matrix), 0.0f);
    slot->matrix[0] = gain * OrDefault(params->panLeft, 1.0f);
    // The right gain goes at index 2n-1. For mono that is matrix[1], output 1 from the only
    // source; for stereo it is matrix[3], output 1 from source 1.
    slot->matrix[2 * n - 1] = gain * OrDefault(params->panRight, 1.0f);
    // Pitch is in octaves: 1 gives ratio 2 and -1 gives 0.5. Anything beyond ten octaves is
    // clamped below.
    const float ratio = std::pow(2.0f, OrDefault(params->pitch, 0.0f));
    slot->ratio = std::isnan(ratio) ? 1.0f : std::fmin(std::fmax(ratio, kMinRatio), kMaxRatio);
}

void SetSoundSlotMatrix(uint32_t device, uint32_t index, const MSoundPlayOptions* params, float s0, float s1, float s2,
                        float s3)
{
    MSoundSlot* slot = SlotAt(device, index);
    if (!params || !slot || !slot->HasVoice())
        return;
    const float gain = OrDefault(params->volume, 1.0f);
    const float gL = OrDefault(params->panLeft, 1.0f) * gain;
    const float gR = OrDefault(params->panRight, 1.0f) * gain;
    // The frequency ratio keeps its previous value.
    std::fill(std::begin(slot->matrix), std::end(slot->matrix), 0.0f);
    // s0..s3 fill the four stereo cells directly, each scaled by the left or right gain.
    if (slot->format.channels == 2) {
        slot->matrix[0] = s0 * gL;
        slot->matrix[1] = s1 * gR;
        slot->matrix[2] = s2 * gL;
        slot->matrix[3] = s3 * gR;
    } else if (slot->format.channels == 1) {
        // A mono voice sends half the sum of all four weighted terms to both outputs. With s0 = s3
        // = 1, the others 0 and unit gains, each output gets 1.0. Any other channel count leaves
        // the matrix all zero.
        const float level = 0.5f * (s0 * gL + s1 * gR + s2 * gL + s3 * gR);
        slot->matrix[0] = level;
        slot->matrix[1] = level;
    }
}

MSoundSlot* GetSoundSlot(uint32_t device, uint32_t index)
{
    return Layer().HasEngine() ? SlotAt(device, index) : nullptr;
}

uint32_t GetSoundOperationSet() { return Layer().operationSet; }
// CommitSoundSlots continues counting from the number set here.
void SetSoundOperationSet(uint32_t number) { Layer().operationSet = number; }

MSoundMixer* GetSoundMixer() { return Layer().mixer.get(); }
