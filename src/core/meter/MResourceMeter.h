#pragma once
// The frame-statistics overlay of the script driver: every frame it prints the frame rate, the
// share of a 1/60-second frame spent between the frame's start and the end of its draw (mean of
// the last ten frames), two heap counters and the texture memory, on a translucent grey box near
// the top-left corner of the safe area. It is created hidden; its owner shows it. Its timing
// hooks run every frame whether it is shown or not.
//
// The meter is a text indicator (spacing 0, 0) in the engine's own font at scale 1.0 (28-pixel
// rows, white); without a glyph rasteriser its text measures as the font's empty glyphs and
// nothing of it is drawn, but the text is still kept up to date. Main thread only.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "src/core/font/MIndicator.h"
#include "src/core/task/MLooper.h"

class MResourceMeter : public MIndicator, public MLooperPreLoopHook, public MLooperPostLoopHook {
public:
    static constexpr int kSampleCount = 10;
    // Pixel height of the text (the engine font's 28-pixel row at scale 1.0).
    static constexpr float kFontSize = 28.0f;
    // The box colour as scripts write colours (0xRRGGBBAA).
    static constexpr uint32_t kBackgroundRGBA = 0x88888888u;
    // One sample is the busy time in percent of this frame length (seconds).
    static constexpr double kFrameSeconds = 0.016666;

    // Hidden; hooks joined to the main loop; counter frequency and frame start read; samples 0;
    // position 0.95 x the display's safe-area left and top (0, 0 without a display).
    MResourceMeter();
    ~MResourceMeter() override;

    // Per frame: next sample slot, then the text is rebuilt and laid out.
    void Main() override;
    // The box (when `background` is set), then the indicator's text.
    void Draw(int arg) override;

    // Timing hooks: frame start, and frame end with this frame's busy sample.
    void OnPreLoop() override;
    void OnPostLoop() override;

    // The indicator's Print, keeping the text.
    void Print(const std::string& utf8);
    const std::string& GetText() const { return m_text; }

    // Mean of the ten samples, integer division.
    int32_t GetCpu() const;
    int32_t GetSample(int index) const { return m_samples[static_cast<size_t>(index)]; }
    int GetSampleIndex() const { return m_sampleIndex; }
    // Busy percentage of a frame that took `ticks` counter ticks at `frequency` ticks a second.
    static int32_t BusySample(uint64_t ticks, uint64_t frequency);

    // Draw the translucent box behind the text.
    bool background = true;

    // Process-wide heap counters shown by the meter (bytes, blocks). Nothing in the engine
    // maintains them by default; an allocator may.
    static std::atomic<uint32_t> heapBytes;
    static std::atomic<uint32_t> heapBlocks;

    // Where the texture memory figure comes from (bytes); the platform installs the device's
    // counter. Null (the default) reads 0.
    using VideoMemorySource = int64_t (*)();
    static void SetVideoMemorySource(VideoMemorySource source);

private:
    std::string m_text;
    uint64_t m_frequency = 0;
    uint64_t m_frameStart = 0;
    uint64_t m_frameEnd = 0;
    int m_sampleIndex = 0;
    std::array<int32_t, kSampleCount> m_samples{};
};
