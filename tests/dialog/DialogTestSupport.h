#pragma once
// What the menu and dialog tests share: a glyph rasteriser of fixed glyphs, an input hub whose pad
// record the test writes, and a fixture with a display over the recording fake device.

#include "src/core/display/MDisplay.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/font/MFakeGlyphRasterizer.h"
#include "src/core/input/MInput.h"
#include "src/core/input/MInputDevices.h"
#include "src/core/task/MTaskSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// An input hub whose pad 0 the test sets directly.
class FakeInputHub : public MInputHub {
public:
    int GetInputNum() const override { return 1; }
    MInput* InputAt(int) override { return &record; }
    bool IsPadUsed(int) const override { return true; }
    void OnPadRead(int, MRawPadRecord&) override {}
    void OnVSync() override {}
    ~FakeInputHub() override
    {
        if (deleted)
            *deleted = true;
    }

    MInput record;
    bool* deleted = nullptr;
};

// Writes one frame's buttons the way a hub does: the old buttons become the previous ones.
inline void SetButtons(MInput& input, uint32_t buttons, float touchX = 0.0f, float touchY = 0.0f)
{
    input.previousButtons = input.buttons;
    input.buttons = buttons;
    input.touchX = touchX;
    input.touchY = touchY;
}

class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetInputBackend(&backend);
        SetPadPollingThreadEnabled(false);
        InitInputDevices();
        config.screenWidth = 640;
        config.screenHeight = 480;
        display = std::make_unique<MDisplay>(0, config, [this](MDisplay& d) {
            auto dev = std::make_unique<MFakeDisplayDevice>(d.GetScreenWidth(), d.GetScreenHeight());
            device = dev.get();
            return dev;
        });
        ASSERT_TRUE(display->IsCreated());
        ASSERT_FLOAT_EQ(display->GetSafeExtents().right - display->GetSafeExtents().left, 640.0f);
        // Glyphs 9 wide: every character but a space advances 10 units at scale 1.
        rasterizer.defaultGlyph = MFakeGlyphRasterizer::Checkerboard(9, 12, 0, 20, 24);
        SetGlyphRasterizer(&rasterizer);
    }
    void TearDown() override
    {
        root.DeleteAll();
        SetGlyphRasterizer(nullptr);
        display.reset();
        ShutdownInputDevices();
        SetInputBackend(nullptr);
    }
    // One frame: update, then draw from a clean record.
    void Frame()
    {
        root.Update();
        device->quads.clear();
        device->fans.clear();
        device->texturedQuads.clear();
        root.Draw(0);
    }

    MFakeInputBackend backend;
    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
    MFakeDisplayDevice* device = nullptr;
    MFakeGlyphRasterizer rasterizer;
    MParallelTaskSet root{false};
};
