// Virtual screens on the fake device: the target and depth buffer they make, the display they
// show their tree (size, extents, viewport, camera, clip) and give back afterwards, the clear
// flags and colour, the tree's update, and a device or display that is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/core/layer/LayerManager.h"
#include "src/core/vscreen/MVirtualScreenDriver.h"
#include "tests/layer/LayerTestSupport.h"

namespace {

// What a tree sees of the display while the virtual screen is drawn.
struct SeenDisplay {
    float screenWidth = 0, screenHeight = 0;
    MRectF extents, safeExtents, clip, viewport;
    Matrix3x4 transform;
};

SeenDisplay Look(MDisplay& display)
{
    // Brace initialisation follows the field order, so each getter has to stay in the slot of its
    // field.
    return {display.GetScreenWidth(), display.GetScreenHeight(), display.GetExtents(),      display.GetSafeExtents(),
            display.GetClipRect(),    display.GetViewport(),     display.CurrentTransform()};
}

TEST(VirtualScreen, DrawsItsLayerManagerIntoItsOwnTarget)
{
    FakeDisplayFixture fixture(640, 480);
    std::vector<std::string> log;
    // The driver takes the manager pointer as its tree. The destruction test below shows that a
    // driver deletes its tree.
    auto* manager = new LayerManager(true);
    LoggingLayer layer("layer", log);
    manager->Add(&layer);
    // The target is made at construction: a 320 by 200 A8R8G8B8 render target with one level, and
    // no depth buffer since the fixture does not enable depth-stencil.
    MVirtualScreenDriver screen(manager, 320, 200);

    ASSERT_NE(screen.GetTarget(), nullptr);
    EXPECT_EQ(screen.GetTarget()->width, 320);
    EXPECT_EQ(screen.GetTarget()->height, 200);
    EXPECT_TRUE(screen.GetTarget()->renderTarget);
    EXPECT_EQ(screen.GetTarget()->format, static_cast<uint32_t>(D3DFMT_A8R8G8B8));
    EXPECT_EQ(screen.GetTarget()->levels, 1);
    EXPECT_EQ(screen.GetDepthStencil(), nullptr);

    // Channels pack as A, R, G, B from the high byte to the low one, so (0x11, 0x22, 0x33, 0x44)
    // gives the word 0x44112233 seen in the scene.
    screen.SetClearColor(0x11, 0x22, 0x33, 0x44);
    screen.Draw(0);
    // One Draw records one fake scene, with the manager as task and the target as render target,
    // and the layer draws inside it.
    ASSERT_EQ(fixture.device->scenes.size(), 1u);
    const MFakeDisplayDevice::Scene& scene = fixture.device->scenes[0];
    EXPECT_EQ(scene.task, manager);
    EXPECT_EQ(scene.target, screen.GetTarget());
    EXPECT_TRUE(scene.clear);
    EXPECT_EQ(scene.colour, 0x44112233u);
    EXPECT_EQ(log, (std::vector<std::string>{"d:layer"}));
}

TEST(VirtualScreen, TheTreeSeesTheVirtualScreenAndTheDisplayIsGivenBack)
{
    FakeDisplayFixture fixture(640, 480);
    // Safe ratio, clip and outer transform get values other than the defaults, so the checks after
    // the draw show each was given back rather than reset.
    fixture.display->SetSafeRatio(0.5f, 0.25f);
    fixture.display->SetClipRect({10, 20, 30, 40});
    Matrix3x4 outer;
    outer.m[0][3] = 55.0f;
    fixture.display->TransformStack().back() = outer;
    const SeenDisplay before = Look(*fixture.display);
    const size_t depth = fixture.display->TransformStack().size();

    SeenDisplay inside;
    auto* probe = new ProbeTask([&] { inside = Look(*fixture.display); });
    // An odd width checks the integer halving of the extents: 1281 halves to 640.
    MVirtualScreenDriver screen(probe, 1281, 720);
    screen.Draw(0);

    // An odd width halves towards zero.
    EXPECT_EQ(inside.extents, (MRectF{-640, -360, 640, 360}));
    // Safe extents scale the halves by the safe ratio: 640 × 0.5 = 320 and 360 × 0.25 = 90.
    EXPECT_EQ(inside.safeExtents, (MRectF{-320, -90, 320, 90}));
    EXPECT_EQ(inside.screenWidth, 1281.0f);
    EXPECT_EQ(inside.screenHeight, 720.0f);
    EXPECT_EQ(inside.viewport, (MRectF{0, 0, 1281, 720}));
    // Inside the draw the transform is the neutral camera, whatever the outer transform was.
    EXPECT_TRUE(inside.transform == fixture.NeutralCamera());
    // The projected extents, as the clip: the odd column is split between the two edges.
    EXPECT_NEAR(inside.clip.left, 0.5f, 1e-4);
    EXPECT_NEAR(inside.clip.top, 0.0f, 1e-4);
    EXPECT_NEAR(inside.clip.right, 1280.5f, 1e-4);
    EXPECT_NEAR(inside.clip.bottom, 720.0f, 1e-4);

    const SeenDisplay after = Look(*fixture.display);
    EXPECT_EQ(after.screenWidth, before.screenWidth);
    EXPECT_EQ(after.screenHeight, before.screenHeight);
    EXPECT_EQ(after.extents, before.extents);
    EXPECT_EQ(after.safeExtents, before.safeExtents);
    EXPECT_EQ(after.clip, before.clip);
    // The viewport comes back as the full 640 by 480 screen, and the fake device's viewport
    // matches it.
    EXPECT_EQ(after.viewport, (MRectF{0, 0, 640, 480}));
    EXPECT_TRUE(after.transform == outer);
    // Pushes and pops inside the draw balance, leaving the stack at its old depth.
    EXPECT_EQ(fixture.display->TransformStack().size(), depth);
    EXPECT_EQ(fixture.device->viewport, (D3DVIEWPORT{0, 0, 640, 480, 0.0f, 1.0f}));
}

TEST(VirtualScreen, ClearsEveryFrameOrOnlyOnce)
{
    FakeDisplayFixture fixture;
    // alwaysClear is on by default, so both draws of this screen clear.
    MVirtualScreenDriver always(new ProbeTask(nullptr), 16, 16);
    always.Draw(0);
    always.Draw(0);
    MVirtualScreenDriver once(new ProbeTask(nullptr), 16, 16);
    // With alwaysClear off, the first draw still clears and the second does not. Setting clearOnce
    // makes the next draw clear again, which gives the last three entries: true, false, true.
    once.alwaysClear = false;
    once.Draw(0);
    once.Draw(0);
    once.clearOnce = true;
    once.Draw(0);
    std::vector<bool> clears;
    for (const auto& scene : fixture.device->scenes)
        clears.push_back(scene.clear);
    EXPECT_EQ(clears, (std::vector<bool>{true, true, true, false, true}));
}

TEST(VirtualScreen, ClearColourChannelsKeepToTheirOwnByte)
{
    struct Case {
        int r, g, b, a;
        uint32_t word;
    };
    // Each channel keeps only its low byte. 256 becomes 0, and -1 becomes 0xFF in the green byte
    // without spilling into red or alpha, giving 0x0000FF00.
    const Case cases[] = {
        {0, 0, 0, 0, 0x00000000u},
        {255, 128, 1, 255, 0xFFFF8001u},
        {256, -1, 0, 0, 0x0000FF00u},
    };
    for (const Case& c : cases) {
        // A null tree and a zero size are enough here, as only the colour word is read.
        MVirtualScreenDriver screen(nullptr, 0, 0);
        screen.SetClearColor(c.r, c.g, c.b, c.a);
        EXPECT_EQ(screen.GetClearColorWord(), c.word) << c.r << "," << c.g << "," << c.b << "," << c.a;
    }
}

TEST(VirtualScreen, DepthBufferOnlyWhenLargerThanTheConfiguredScreen)
{
    struct Case {
        bool useDepthStencil;
        int width, height;
        bool depth;
    };
    // A depth buffer is made only when the config enables depth-stencil and one side exceeds 1280
    // by 720. Exactly 1280 by 720 gets none; one pixel over in width or in height gets one.
    const Case cases[] = {
        {true, 1280, 720, false}, {true, 1920, 1080, true},   {true, 1281, 10, true},
        {true, 10, 721, true},    {false, 1920, 1080, false},
    };
    for (const Case& c : cases) {
        FakeDisplayFixture fixture(1280, 720, c.useDepthStencil);
        MDepthStencilRecord* during = nullptr;
        {
            MVirtualScreenDriver screen(new ProbeTask([&] { during = fixture.device->currentDepthStencil; }), c.width,
                                        c.height);
            EXPECT_EQ(screen.GetDepthStencil() != nullptr, c.depth) << c.width << "x" << c.height;
            screen.Draw(0);
            // During the draw the current depth buffer is the screen's own record, or null when it
            // has none. Afterwards it is null again and the push stack is empty.
            EXPECT_EQ(during, screen.GetDepthStencil()) << c.width << "x" << c.height;
            if (c.depth) {
                EXPECT_EQ(screen.GetDepthStencil()->width, c.width);
                EXPECT_EQ(screen.GetDepthStencil()->height, c.height);
            }
            EXPECT_EQ(fixture.device->currentDepthStencil, nullptr);
            EXPECT_TRUE(fixture.device->depthStack.empty());
        }
        // The driver gives its records back.
        EXPECT_TRUE(fixture.device->textures.empty());
        EXPECT_TRUE(fixture.device->depthStencils.empty());
    }
}

TEST(VirtualScreen, DestructionReleasesTheTargetAndDeletesTheTree)
{
    FakeDisplayFixture fixture;
    bool deleted = false;
    {
        MVirtualScreenDriver screen(new ProbeTask(nullptr, &deleted), 64, 32);
        // The target is the single texture record the driver made.
        EXPECT_EQ(fixture.device->textures.size(), 1u);
    }
    // The driver owns its tree: destroying the driver deletes the probe and releases the one
    // target.
    EXPECT_TRUE(deleted);
    EXPECT_EQ(fixture.device->texturesReleased, 1);
}

TEST(VirtualScreen, UpdatesItsTreeOnlyWhileTheTreeIsActive)
{
    auto* probe = new ProbeTask(nullptr);
    MVirtualScreenDriver screen(probe, 8, 8);
    screen.Update();
    // While deactivated the tree misses its update, so three Update calls give two updates.
    probe->Deactivate();
    screen.Update();
    probe->Activate();
    screen.Update();
    EXPECT_EQ(probe->updates, 2);
}

TEST(VirtualScreen, AFinishedTreeOrAHiddenOneIsNotDrawn)
{
    FakeDisplayFixture fixture;
    int draws = 0;
    auto* probe = new ProbeTask([&] { ++draws; });
    MVirtualScreenDriver screen(probe, 8, 8);
    probe->Hide();
    screen.Draw(0); // the scene is drawn (and cleared), the hidden tree is not
    EXPECT_EQ(fixture.device->scenes.size(), 1u);
    probe->Show();
    // A finished tree stops the whole scene, so the scene count stays at one and the probe is
    // never drawn.
    probe->Finish();
    screen.Draw(0);
    EXPECT_EQ(fixture.device->scenes.size(), 1u);
    EXPECT_EQ(draws, 0);
}

TEST(VirtualScreen, WithoutATargetNothingIsDrawnNotEvenTheMainScene)
{
    {
        FakeDisplayFixture fixture;
        // With target creation failing, the driver has no target and records no scene at all.
        fixture.device->createTargetsSucceed = false;
        int draws = 0;
        MVirtualScreenDriver screen(new ProbeTask([&] { ++draws; }), 8, 8);
        EXPECT_EQ(screen.GetTarget(), nullptr);
        screen.Draw(0);
        EXPECT_TRUE(fixture.device->scenes.empty());
        EXPECT_EQ(draws, 0);
    }
    // No display at all: the driver lives, updates its tree and draws nothing.
    ASSERT_EQ(MDisplay::Instance(), nullptr);
    auto* probe = new ProbeTask(nullptr);
    // This driver is built after the fixture is gone, so it has no display to make a target with.
    MVirtualScreenDriver screen(probe, 8, 8);
    EXPECT_EQ(screen.GetTarget(), nullptr);
    screen.Update();
    screen.Draw(0);
    EXPECT_EQ(probe->updates, 1);
}

TEST(VirtualScreen, OutlivingTheDisplayItGivesNothingBackToTheGoneDevice)
{
    auto fixture = std::make_unique<FakeDisplayFixture>();
    bool deleted = false;
    auto screen = std::make_unique<MVirtualScreenDriver>(new ProbeTask(nullptr, &deleted), 8, 8);
    // The display goes first; the later Draw and destruction still run, and the tree is still
    // deleted.
    fixture.reset();
    screen->Draw(0);
    screen.reset();
    EXPECT_TRUE(deleted);
}

} // namespace
