/*
 * An indicator, hidden at start, that shows frame rate, CPU load, heap use and video memory.
 * OnPreLoop and OnPostLoop bracket each frame's work and store one busy sample in the current slot
 * of a ring. Main advances that slot, averages the ring and formats the line. The heap counters
 * are process-wide atomics read as a snapshot, and the video memory figure comes from an optional
 * callback.
 */
#include "src/core/meter/MResourceMeter.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "src/core/base/MPlatform.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MPrimitives.h"
#include "src/core/font/MEmbedFont.h"

std::atomic<uint32_t> MResourceMeter::heapBytes{0};
std::atomic<uint32_t> MResourceMeter::heapBlocks{0};

namespace {
// This stays null until SetVideoMemorySource is called; until then the meter shows VRAM:0.00M.
std::atomic<MResourceMeter::VideoMemorySource> g_videoMemorySource{nullptr};
} // namespace

void MResourceMeter::SetVideoMemorySource(VideoMemorySource source) { g_videoMemorySource.store(source); }

MResourceMeter::MResourceMeter() : MIndicator(std::make_unique<MEmbedFont>(1.0f), 0.0f, 0.0f)
{
    hidden = true;
    m_frequency = GetClock().GetCounterFrequency();
    m_frameStart = GetClock().GetCounter();
    // The end time starts equal to the start time, so the two never describe a span that was not
    // measured.
    m_frameEnd = m_frameStart;
    if (MDisplay* display = MDisplay::Instance()) {
        const MRectF& safe = display->GetSafeExtents();
        // The position is the safe area's corner scaled by 0.95, for example a left edge of -100
        // gives -95.
        SetPosition(0.95f * safe.left, 0.95f * safe.top);
    }
}

MResourceMeter::~MResourceMeter() = default;

int32_t MResourceMeter::BusySample(uint64_t ticks, uint64_t frequency)
{
    if (frequency == 0)
        return 0;
    // ticks / frequency is the frame's time in seconds; dividing by kFrameSeconds gives its share
    // of one nominal frame, so a frame that takes half of it reads 50.
    const double percent = static_cast<double>(ticks) / static_cast<double>(frequency) * 100.0 / kFrameSeconds;
    // A frame that took longer than the counter can say (or a clock that stood still) must not
    // overflow the conversion.
    if (!(percent >= 0.0))
        return 0;
    if (percent >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    // The cast truncates, so 49.9 reads 49.
    return static_cast<int32_t>(percent);
}

void MResourceMeter::OnPreLoop() { m_frameStart = GetClock().GetCounter(); }

void MResourceMeter::OnPostLoop()
{
    m_frameEnd = GetClock().GetCounter();
    // Unsigned difference: a counter that wrapped still gives the elapsed ticks.
    m_samples[static_cast<size_t>(m_sampleIndex)] = BusySample(m_frameEnd - m_frameStart, m_frequency);
}

int32_t MResourceMeter::GetCpu() const
{
    // The sum is 64-bit, so adding kSampleCount values up to the int32 maximum cannot overflow;
    // the integer division then truncates the average.
    int64_t sum = 0;
    for (int32_t sample : m_samples)
        sum += sample;
    return static_cast<int32_t>(sum / kSampleCount);
}

void MResourceMeter::Main()
{
    // The slot advanced to still holds the sample from kSampleCount frames earlier until the next
    // OnPostLoop overwrites it.
    m_sampleIndex = (m_sampleIndex + 1) % kSampleCount;
    const int32_t cpu = GetCpu();

    int32_t fps = 0;
    if (MLooper* looper = MLooper::Instance()) {
        const float value = looper->framesPerSecond;
        // The range check keeps the cast inside int32; NaN fails the first test and leaves fps at
        // 0.
        if (value >= 0.0f && value < 2147483520.0f)
            fps = static_cast<int32_t>(value);
    }

    const uint32_t bytes = heapBytes.load(std::memory_order_relaxed);
    const uint32_t blocks = heapBlocks.load(std::memory_order_relaxed);
    // For example, 3,145,728 bytes reads as 3.00M.
    const double heapMB = static_cast<double>(bytes) / 1024.0 / 1024.0;

    int64_t videoBytes = 0;
    if (VideoMemorySource source = g_videoMemorySource.load())
        videoBytes = source();
    const double videoMB = static_cast<double>(videoBytes) * 1.0 / 1048576.0;

    char text[256];
    // snprintf cuts the line to 255 characters if it would be longer.
    std::snprintf(text, sizeof text, "FPS:%3d, CPU:%3d%%, MEM:%dbytes(%.2fM)/%dblks, VRAM:%.2fM", fps, cpu,
                  static_cast<int32_t>(bytes), heapMB, static_cast<int32_t>(blocks), videoMB);
    // Hidden (as it starts), the text is only kept: laying it out would render and measure its
    // glyphs every frame, and open the engine font's face, for nothing shown.
    if (hidden) {
        m_text = text;
        return;
    }
    Print(text);
}

void MResourceMeter::Print(const std::string& utf8)
{
    // The text is kept first, so m_text always matches what was last laid out.
    m_text = utf8;
    MIndicator::Print(utf8);
}

void MResourceMeter::Draw(int arg)
{
    // The background is filled over the indicator's own rectangle before the text draws, so the
    // text lies on top of it.
    if (background) {
        float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
        GetRect(left, top, right, bottom);
        FillRectColor(kBackgroundRGBA, 1.0f, left, top, right, bottom);
    }
    MIndicator::Draw(arg);
}
