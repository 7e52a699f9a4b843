#pragma once
// A display over the fake device with the fake glyph rasteriser installed, for the system font
// and the engine font; the shared state of the system font starts afresh in every test.
#include "src/core/config/MAppSettings.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/font/MFakeGlyphRasterizer.h"
#include "src/core/font/MSystemFont.h"

#include <gtest/gtest.h>

#include <memory>

class RasterFontFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        MSystemFont::ResetSharedState();
        SetGlyphRasterizer(&rasterizer);
        MakeDisplay();
    }
    void TearDown() override
    {
        display.reset();
        MSystemFont::ResetSharedState();
        MSystemFont::SetAtlasBudget(MSystemFont::kAtlasBudget);
        SetGlyphRasterizer(nullptr);
    }
    void MakeDisplay()
    {
        display.reset();
        display = std::make_unique<MDisplay>(0, config, [this](MDisplay& d) {
            auto dev = std::make_unique<MFakeDisplayDevice>(d.GetScreenWidth(), d.GetScreenHeight());
            device = dev.get();
            return dev;
        });
        ASSERT_TRUE(display->IsCreated());
    }

    MFakeGlyphRasterizer rasterizer;
    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
    MFakeDisplayDevice* device = nullptr;
};
