#pragma once
// Headless drawing fixture: one hidden SDL window per process (offscreen video driver, a real
// llvmpipe GL context), a display with the window device, and helpers that draw rectangles in
// screen pixels under the neutral 2D camera and read pixels back.
#include "src/core/display/MDisplay.h"
#include "src/core/task/MTask.h"
#include "src/win/d3d/MWinD3DWin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class DrawTask : public MTask {
public:
    explicit DrawTask(std::function<void()> draw) : m_draw(std::move(draw)) {}
    void Update() override {}
    void Draw(int) override { m_draw(); }

private:
    std::function<void()> m_draw;
};

class RenderFixture : public ::testing::Test {
protected:
    // Screen of w x h in a back buffer of bw x bh (the screen size when 0).
    void Make(int w, int h, int bw = 0, int bh = 0, bool depthStencil = false);
    void TearDown() override;
    // The window and SDL go with the suite, so no driver thread is left when the process exits.
    static void TearDownTestSuite();

    // One frame: frame start, neutral camera, render-state reset, the main scene with `draw`.
    void Frame(const std::function<void()>& draw);
    // Draws `draw` into a render-target record (cleared to `colour`).
    void SceneInto(MTextureRecord* target, D3DCOLOR colour, const std::function<void()>& draw);

    // Vertices of a screen-pixel rectangle under the neutral camera.
    static void RectVertices(MDrawVertex v[4], float l, float t, float r, float b, uint32_t colour, float u0 = 0,
                             float v0 = 0, float u1 = 1, float v1 = 1);
    void FillRect(float l, float t, float r, float b, uint32_t colour);
    void DrawRect(float l, float t, float r, float b, MTextureRecord* texture, MBlendMode word,
                  uint32_t colour = 0xFFFFFFFFu, float param = 0, int filter = 0, D3DCOLOR filterColour = 0);
    // A texture of w x h filled with one ARGB colour.
    MTextureRecord* SolidTexture(uint32_t argb, int w = 1, int h = 1);

    uint32_t ScreenPixel(int x, int y);
    uint32_t BackBufferPixel(int x, int y);
    uint32_t TexturePixel(MTextureRecord* record, int x, int y);

    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
    MWinD3DWin* device = nullptr;
    int width = 0, height = 0;
};

// Channels within ±1 of each other.
::testing::AssertionResult PixelNear(uint32_t actual, uint32_t expected, bool compareAlpha = true);
std::string Hex(uint32_t v);
// An ARGB colour from float channels (clamped, rounded).
uint32_t Argb(double a, double r, double g, double b);
