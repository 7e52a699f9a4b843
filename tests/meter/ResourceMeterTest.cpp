// The frame-statistics overlay on a fake clock, a fake display device and the fake glyph
// rasteriser under the engine font, whose glyphs are 9 pixels wide (10 with the gap) and whose
// spaces are 14.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "src/core/base/MFakePlatform.h"
#include "src/core/base/MPlatform.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/font/MFakeGlyphRasterizer.h"
#include "src/core/meter/MResourceMeter.h"
#include "src/core/task/MLooper.h"
#include "src/core/task/MTaskSet.h"

namespace {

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
        raster.defaultGlyph = MFakeGlyphRasterizer::Checkerboard(9, 12, 0, 20, 24);
        SetGlyphRasterizer(&raster);
        MResourceMeter::heapBytes = 0;
        MResourceMeter::heapBlocks = 0;
        MResourceMeter::SetVideoMemorySource(nullptr);
    }
    void TearDown() override
    {
        SetGlyphRasterizer(nullptr);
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
    MFakeGlyphRasterizer raster;
};

// The text's width: 10 a character, 14 a space.
float TextWidth(const std::string& text)
{
    float width = 0.0f;
    for (char c : text)
        width += c == ' ' ? 14.0f : 10.0f;
    return width;
}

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
    // Without a rasteriser every character is an empty black box, one unit wide.
    SetGlyphRasterizer(nullptr);
    meter.Print("abc");
    meter.GetSize(w, h);
    EXPECT_FLOAT_EQ(w, 3.0f);
    EXPECT_FLOAT_EQ(h, MResourceMeter::kFontSize);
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
    EXPECT_TRUE(device->texturedQuads.empty());
    // Hidden, its hooks still ran: the frames' busy share is sampled (the update moves to the
    // next slot before the frame's end writes it) and printed.
    EXPECT_EQ(meter->GetSample(1), 49);
    EXPECT_EQ(meter->GetSample(2), 49);
    EXPECT_EQ(meter->GetText().substr(0, 19), "FPS:  0, CPU:  4%, ");
    // Nothing rendered or measured for a hidden text.
    EXPECT_TRUE(raster.glyphCalls.empty());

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
    // One white glyph quad a character with ink (a space has none) from the engine font's atlas:
    // the glyph's black box, 4 rows below the line's top, with a margin of one texel around it.
    const std::string& text = meter->GetText();
    const size_t units = text.size() - static_cast<size_t>(std::count(text.begin(), text.end(), ' '));
    ASSERT_EQ(device->texturedQuads.size(), units);
    const auto& first = device->texturedQuads[0].vertices;
    EXPECT_FLOAT_EQ(first[0].x, left - 1.0f);
    EXPECT_FLOAT_EQ(first[0].y, top + 4.0f - 1.0f);
    EXPECT_FLOAT_EQ(first[2].x, left + 9.0f + 1.0f);
    EXPECT_FLOAT_EQ(first[2].y, top + 4.0f + 12.0f + 1.0f);
    EXPECT_FLOAT_EQ(device->texturedQuads[1].vertices[0].x, left + 10.0f - 1.0f);
    EXPECT_EQ(first[0].color, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(right - left, TextWidth(meter->GetText()));

    meter->Hide();
    ASSERT_TRUE(looper.RunFrame());
    EXPECT_EQ(device->quads.size(), 1u);
    EXPECT_EQ(device->texturedQuads.size(), units);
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
    ASSERT_EQ(device->texturedQuads.size(), 3u);
    // The engine font draws white whatever the opacity makes of the item colour.
    EXPECT_EQ(device->texturedQuads[0].vertices[0].color, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(device->texturedQuads[0].vertices[0].x, 10.75f - 1.0f);

    meter.integerCoordinates = true;
    meter.Draw(0);
    ASSERT_EQ(device->texturedQuads.size(), 6u);
    // Whole units; each quad with its margin of one texel, the box 4 rows below the line's top.
    EXPECT_FLOAT_EQ(device->texturedQuads[3].vertices[0].x, 10.0f - 1.0f);
    EXPECT_FLOAT_EQ(device->texturedQuads[3].vertices[0].y, 20.0f + 4.0f - 1.0f);
    EXPECT_FLOAT_EQ(device->texturedQuads[4].vertices[0].x, 20.0f - 1.0f);

    // Without a rasteriser new characters are not rendered: the box, no text.
    meter.background = true;
    meter.Print("xyz");
    SetGlyphRasterizer(nullptr);
    meter.Draw(0);
    EXPECT_EQ(device->quads.size(), 1u);
    EXPECT_EQ(device->texturedQuads.size(), 6u);
}

} // namespace
