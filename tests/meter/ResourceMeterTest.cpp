// The frame-statistics overlay on a fake clock, a fake display device and a fake box font under
// the engine font, which measures and draws it unit by unit.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "src/core/base/MFakePlatform.h"
#include "src/core/base/MPlatform.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/display/MUiFont.h"
#include "src/core/meter/MResourceMeter.h"
#include "src/core/task/MLooper.h"
#include "src/core/task/MTaskSet.h"

namespace {

// Ten units per byte, 28 high at the meter's size; records every draw.
class FakeUiFont : public MUiFont {
public:
    struct Drawn {
        std::string text;
        float x, y, size;
        uint32_t argb;
    };
    MUiTextSize Measure(const std::string& utf8, float size) override
    {
        ++measures;
        return {10.0f * static_cast<float>(utf8.size()), size};
    }
    void Draw(const std::string& utf8, float x, float y, float size, uint32_t argb) override
    {
        drawn.push_back({utf8, x, y, size, argb});
    }
    // The drawn units joined.
    std::string DrawnText() const
    {
        std::string text;
        for (const Drawn& d : drawn)
            text += d.text;
        return text;
    }
    int measures = 0;
    std::vector<Drawn> drawn;
};

// A task of the frame that takes a given time on the fake clock.
class BusyTask : public MTask {
public:
    BusyTask(MFakeClock& clock, uint64_t& micros) : m_clock(clock), m_micros(micros) {}
    void Update() override { m_clock.Advance(m_micros); }

private:
    MFakeClock& m_clock;
    uint64_t& m_micros;
};

class ResourceMeterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetClock(&clock);
        display = std::make_unique<MDisplay>(0, config, [this](MDisplay& d) {
            auto dev = std::make_unique<MFakeDisplayDevice>(d.GetScreenWidth(), d.GetScreenHeight());
            device = dev.get();
            return dev;
        });
        ASSERT_TRUE(display->IsCreated());
        display->SetSafeExtents({40.0f, 20.0f, 600.0f, 460.0f});
        SetUiFont(&font);
        MResourceMeter::heapBytes = 0;
        MResourceMeter::heapBlocks = 0;
        MResourceMeter::SetVideoMemorySource(nullptr);
    }
    void TearDown() override
    {
        SetUiFont(nullptr);
        MResourceMeter::SetVideoMemorySource(nullptr);
        display.reset();
        SetClock(nullptr);
    }
    // One frame as the loop runs it, without the loop: start, update, end.
    void Frame(MResourceMeter& meter, uint64_t busyMicros)
    {
        meter.OnPreLoop();
        clock.Advance(busyMicros);
        meter.OnPostLoop();
        meter.Main();
    }

    MFakeClock clock;
    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
    MFakeDisplayDevice* device = nullptr;
    FakeUiFont font;
};

TEST_F(ResourceMeterTest, StartsHiddenNearTheSafeAreaCornerWithItsHooksJoined)
{
    MResourceMeter meter;
    EXPECT_TRUE(meter.hidden);
    EXPECT_TRUE(meter.background);
    float x = 0, y = 0;
    meter.GetPosition(x, y);
    EXPECT_FLOAT_EQ(x, 0.95f * 40.0f);
    EXPECT_FLOAT_EQ(y, 0.95f * 20.0f);
    EXPECT_NE(static_cast<MLooperPreLoopHook&>(meter).GetClockTask(), nullptr);
    EXPECT_NE(static_cast<MLooperPostLoopHook&>(meter).GetClockTask(), nullptr);
    for (int i = 0; i < MResourceMeter::kSampleCount; ++i)
        EXPECT_EQ(meter.GetSample(i), 0);
    EXPECT_EQ(meter.GetCpu(), 0);
}

TEST_F(ResourceMeterTest, BusySampleIsThePercentOfASixtiethWithItsOwnDivisor)
{
    struct Case {
        const char* name;
        uint64_t ticks, frequency;
        int32_t sample;
    };
    const Case cases[] = {
        {"8.33 ms is 49, not 50", 8330, 1000000, 49}, {"a whole sixtieth", 16666, 1000000, 100},
        {"two frames' time", 33332, 1000000, 200},    {"nothing", 0, 1000000, 0},
        {"counter without a frequency", 5000, 0, 0},  {"absurd length is clamped", UINT64_MAX, 1, INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MResourceMeter::BusySample(c.ticks, c.frequency), c.sample) << c.name;
}

TEST_F(ResourceMeterTest, CpuIsTheMeanOfTenSamplesAndTheTextHasEveryFigure)
{
    MResourceMeter meter;
    // 10 %, 20 % and 30 % of a frame, then the seven zeros of the fresh ring: 60 / 10.
    Frame(meter, 1667);
    Frame(meter, 3334);
    Frame(meter, 5000);
    EXPECT_EQ(meter.GetSample(0), 10);
    EXPECT_EQ(meter.GetSample(1), 20);
    EXPECT_EQ(meter.GetSample(2), 30);
    EXPECT_EQ(meter.GetSampleIndex(), 3);
    EXPECT_EQ(meter.GetCpu(), 6);
    EXPECT_EQ(meter.GetText(), "FPS:  0, CPU:  6%, MEM:0bytes(0.00M)/0blks, VRAM:0.00M");

    // The heap counters, the loop's frame rate and the texture memory.
    MLooper looper;
    looper.framesPerSecond = 59.9f;
    MResourceMeter::heapBytes = 3u * 1024u * 1024u + 512u * 1024u;
    MResourceMeter::heapBlocks = 77;
    MResourceMeter::SetVideoMemorySource([]() -> int64_t { return 5 * 1048576 + 1048576 / 4; });
    Frame(meter, 0);
    EXPECT_EQ(meter.GetText(), "FPS: 59, CPU:  6%, MEM:3670016bytes(3.50M)/77blks, VRAM:5.25M");

    // The ring wraps after ten frames: the old samples are overwritten.
    for (int i = 0; i < MResourceMeter::kSampleCount; ++i)
        Frame(meter, 16666);
    EXPECT_EQ(meter.GetCpu(), 100);
    EXPECT_EQ(meter.GetText().substr(0, 19), "FPS: 59, CPU:100%, ");
}

TEST_F(ResourceMeterTest, SizeFollowsTheText)
{
    MResourceMeter meter;
    meter.Print("abc");
    float w = 0, h = 0;
    meter.GetSize(w, h);
    EXPECT_FLOAT_EQ(w, 30.0f);
    EXPECT_FLOAT_EQ(h, MResourceMeter::kFontSize);
    meter.Print("");
    meter.GetSize(w, h);
    EXPECT_FLOAT_EQ(w, 0.0f); // what the font measures for no items
    EXPECT_FLOAT_EQ(h, 0.0f);
    // Without a font there is nothing to measure.
    SetUiFont(nullptr);
    meter.Print("abc");
    meter.GetSize(w, h);
    EXPECT_FLOAT_EQ(w, 0.0f);
    EXPECT_FLOAT_EQ(h, 0.0f);
    EXPECT_EQ(meter.GetText(), "abc");
}

TEST_F(ResourceMeterTest, HiddenDrawsNothingButKeepsCountingShownDrawsBoxAndText)
{
    // The meter as the script driver holds it: a child of a set, in a running loop.
    MLooper looper;
    uint64_t busy = 8330;
    auto* root = new MParallelTaskSet(false);
    root->Append(new BusyTask(clock, busy));
    auto* meter = new MResourceMeter();
    root->Append(meter);
    looper.Begin(root);

    ASSERT_TRUE(looper.RunFrame());
    ASSERT_TRUE(looper.RunFrame());
    EXPECT_TRUE(device->quads.empty());
    EXPECT_TRUE(font.drawn.empty());
    // Hidden, its hooks still ran: the frames' busy share is sampled (the update moves to the
    // next slot before the frame's end writes it) and printed.
    EXPECT_EQ(meter->GetSample(1), 49);
    EXPECT_EQ(meter->GetSample(2), 49);
    EXPECT_EQ(meter->GetText().substr(0, 19), "FPS:  0, CPU:  4%, ");

    meter->Show();
    ASSERT_TRUE(looper.RunFrame());
    ASSERT_EQ(device->quads.size(), 1u);
    float left = 0, top = 0, right = 0, bottom = 0;
    meter->GetRect(left, top, right, bottom);
    EXPECT_GT(right, left);
    EXPECT_FLOAT_EQ(bottom - top, MResourceMeter::kFontSize);
    const std::vector<MDrawVertex>& q = device->quads[0];
    const float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q[static_cast<size_t>(i)].x, corners[i][0]) << i;
        EXPECT_FLOAT_EQ(q[static_cast<size_t>(i)].y, corners[i][1]) << i;
        EXPECT_FLOAT_EQ(q[static_cast<size_t>(i)].z, 1.0f) << i;
        EXPECT_EQ(q[static_cast<size_t>(i)].color, 0x88888888u) << i;
    }
    // Unit by unit, each 10 wide, white at 28 pixels.
    const size_t units = meter->GetText().size();
    ASSERT_EQ(font.drawn.size(), units);
    EXPECT_EQ(font.DrawnText(), meter->GetText());
    EXPECT_FLOAT_EQ(font.drawn[0].x, left);
    EXPECT_FLOAT_EQ(font.drawn[0].y, top);
    EXPECT_FLOAT_EQ(font.drawn[1].x, left + 10.0f);
    EXPECT_FLOAT_EQ(font.drawn[0].size, MResourceMeter::kFontSize);
    EXPECT_EQ(font.drawn[0].argb, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(right - left, 10.0f * static_cast<float>(units));

    meter->Hide();
    ASSERT_TRUE(looper.RunFrame());
    EXPECT_EQ(device->quads.size(), 1u);
    EXPECT_EQ(font.drawn.size(), units);
}

TEST_F(ResourceMeterTest, DrawSettingsBoxFlagOpacityWholeUnitsAndNoFont)
{
    MResourceMeter meter;
    meter.SetPosition(10.75f, 20.5f);
    meter.Print("fps");
    meter.background = false;
    meter.opacity = 128;
    meter.Draw(0);
    EXPECT_TRUE(device->quads.empty());
    ASSERT_EQ(font.drawn.size(), 3u);
    EXPECT_EQ(font.drawn[0].argb, 0x80FFFFFFu);
    EXPECT_FLOAT_EQ(font.drawn[0].x, 10.75f);

    meter.integerCoordinates = true;
    meter.Draw(0);
    ASSERT_EQ(font.drawn.size(), 6u);
    EXPECT_FLOAT_EQ(font.drawn[3].x, 10.0f);
    EXPECT_FLOAT_EQ(font.drawn[3].y, 20.0f);
    EXPECT_FLOAT_EQ(font.drawn[4].x, 20.0f);

    // Opacity 0 leaves the alpha at 0.
    meter.opacity = 0;
    meter.Draw(0);
    ASSERT_EQ(font.drawn.size(), 9u);
    EXPECT_EQ(font.drawn[6].argb, 0x00FFFFFFu);

    // No box font installed: the box, no text.
    meter.opacity = 255;
    meter.background = true;
    SetUiFont(nullptr);
    meter.Draw(0);
    EXPECT_EQ(device->quads.size(), 1u);
    EXPECT_EQ(font.drawn.size(), 9u);
}

} // namespace
