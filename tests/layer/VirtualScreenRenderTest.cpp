// A virtual screen drawn for real: a layer manager's layer fills part of the virtual screen,
// the driver draws it into its GL render target cleared to its colour, and the pixels are read
// back; the main screen's state is untouched.
#include <gtest/gtest.h>

#include "src/core/layer/LayerManager.h"
#include "src/core/layer/MLayerBase.h"
#include "src/core/vscreen/MVirtualScreenDriver.h"
#include "src/core/vscreen/MVirtualScreenView.h"
#include "tests/render/RenderFixture.h"

namespace {

class VirtualScreenRender : public RenderFixture {};

TEST_F(VirtualScreenRender, LayerContentLandsInTheTargetOverTheClearColour)
{
    Make(64, 32);
    auto* manager = new LayerManager(true);
    MLayerBase layer;
    manager->Add(&layer);
    // The left half of a 16 x 8 virtual screen, in its coordinates (origin at its centre).
    layer.AppendContent(new DrawTask([&] {
        MDrawVertex v[4] = {{-8, -4, 0, 0xFFFF0000u, 0, 0},
                            {0, -4, 0, 0xFFFF0000u, 0, 0},
                            {0, 4, 0, 0xFFFF0000u, 0, 0},
                            {-8, 4, 0, 0xFFFF0000u, 0, 0}};
        device->DrawUntexturedQuad(v);
    }));
    MVirtualScreenDriver screen(manager, 16, 8);
    ASSERT_NE(screen.GetTarget(), nullptr);
    screen.SetClearColor(0, 0, 255, 255);

    Frame([&] { screen.Draw(0); });

    EXPECT_TRUE(PixelNear(TexturePixel(screen.GetTarget(), 0, 0), 0xFFFF0000u));
    EXPECT_TRUE(PixelNear(TexturePixel(screen.GetTarget(), 7, 7), 0xFFFF0000u));
    EXPECT_TRUE(PixelNear(TexturePixel(screen.GetTarget(), 8, 0), 0xFF0000FFu));
    EXPECT_TRUE(PixelNear(TexturePixel(screen.GetTarget(), 15, 7), 0xFF0000FFu));
    // The main screen was cleared to black and got nothing of the virtual screen.
    EXPECT_TRUE(PixelNear(ScreenPixel(2, 2), 0xFF000000u));
    EXPECT_EQ(display->GetScreenWidth(), 64.0f);
    EXPECT_EQ(device->GetDevice()->GetViewport(), (D3DVIEWPORT{0, 0, 64, 32, 0, 1}));
}

TEST_F(VirtualScreenRender, ALargerScreenDrawsWithItsOwnDepthBufferAndGivesTheOldOneBack)
{
    Make(32, 32, 0, 0, true);
    GLSurface* before = device->GetDevice()->GetDepthStencilSurface();
    GLSurface* during = nullptr;
    MVirtualScreenDriver screen(new DrawTask([&] { during = device->GetDevice()->GetDepthStencilSurface(); }), 48, 40);
    ASSERT_NE(screen.GetDepthStencil(), nullptr);
    Frame([&] { screen.Draw(0); });
    EXPECT_EQ(during, screen.GetDepthStencil()->surface);
    EXPECT_EQ(device->GetDevice()->GetDepthStencilSurface(), before);
}

TEST_F(VirtualScreenRender, AViewShowsTheTargetOnTheMainScreen)
{
    Make(32, 16);
    MVirtualScreenDriver screen(new DrawTask([&] {
                                    MDrawVertex v[4] = {{-4, -2, 0, 0xFF00FF00u, 0, 0},
                                                        {0, -2, 0, 0xFF00FF00u, 0, 0},
                                                        {0, 2, 0, 0xFF00FF00u, 0, 0},
                                                        {-4, 2, 0, 0xFF00FF00u, 0, 0}};
                                    device->DrawUntexturedQuad(v);
                                }),
                                8, 4);
    screen.SetClearColor(255, 0, 0, 255);
    MVirtualScreenView view(&screen);
    // The neutral camera puts (0, 0) at the screen centre: the view covers pixels 16..23 x 8..11.
    Frame([&] {
        screen.Draw(0);
        view.Draw(0);
    });
    EXPECT_TRUE(PixelNear(ScreenPixel(16, 8), 0xFF00FF00u));
    EXPECT_TRUE(PixelNear(ScreenPixel(19, 11), 0xFF00FF00u));
    EXPECT_TRUE(PixelNear(ScreenPixel(20, 8), 0xFFFF0000u));
    EXPECT_TRUE(PixelNear(ScreenPixel(23, 11), 0xFFFF0000u));
    EXPECT_TRUE(PixelNear(ScreenPixel(15, 8), 0xFF000000u));
    EXPECT_TRUE(PixelNear(ScreenPixel(16, 12), 0xFF000000u));
}

TEST_F(VirtualScreenRender, ADepthBufferReleasedWhileKeptIsNotMadeCurrentAgain)
{
    Make(16, 16, 0, 0, true);
    MGLDevice* gl = device->GetDevice();
    MDepthStencilRecord* kept = device->CreateDepthStencil(16, 16, D3DFMT_D24S8, 0, 0, false);
    MDepthStencilRecord* inner = device->CreateDepthStencil(32, 32, D3DFMT_D24S8, 0, 0, false);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(inner, nullptr);
    device->PushDepthStencil(kept);
    device->PushDepthStencil(inner);
    EXPECT_EQ(gl->GetDepthStencilSurface(), inner->surface);
    EXPECT_TRUE(device->ReleaseDepthStencil(kept));
    device->PopDepthStencil();
    EXPECT_EQ(gl->GetDepthStencilSurface(), nullptr);
    device->PopDepthStencil();
    device->PopDepthStencil(); // more pops than pushes change nothing
    EXPECT_TRUE(device->ReleaseDepthStencil(inner));
}

} // namespace
