// The host side of the motion plane: texture slots over textures from documents and pixels,
// smoothing, icon pictures, the frame delta, random numbers under the plane's lock, the capture
// handshake and what the plane lets go of when it is destroyed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "src/core/motion/MMotionLayer.h"
#include "src/core/random/MT19937.h"
#include "src/core/task/MLooper.h"
#include "src/core/texture/MPSBTexture.h"
#include "src/core/texture/MTextureCache.h"
#include "tests/motion/MotionTestSupport.h"
#include "tests/texture/TextureTestSupport.h"

namespace {

// The texture tests' display over the fake device, so that textures are made and released
// through it.
class MotionPlaneTest : public TextureFixture {
protected:
    // A private texture of one pixel, as a picture would hold.
    static std::unique_ptr<MPSBTexture> PixelTexture(uint32_t pixel = 0xFF00FF00)
    {
        return CreateTextureFromPixels(&pixel, 1, 1);
    }
};

TEST_F(MotionPlaneTest, StartsEmpty)
{
    MMotionLayer plane;
    EXPECT_EQ(plane.GetTextureSlotCount(), 8u);
    for (int32_t slot = 0; slot < 8; ++slot)
        EXPECT_EQ(plane.GetTexture(slot), nullptr);
    EXPECT_EQ(plane.GetSmoothingMinify(), 0u);
    EXPECT_EQ(plane.GetSmoothingMagnify(), 0u);
    EXPECT_EQ(plane.splitThreshold[0], 0.0f);
    EXPECT_EQ(plane.splitThreshold[1], 0.0f);
    EXPECT_FALSE(plane.maskRegionClipping);
    EXPECT_FALSE(plane.IsScreenCaptureReady());
    EXPECT_EQ(plane.GetState(), MTask::kActive);
}

TEST_F(MotionPlaneTest, DocumentSourcesBecomeTexturesOfTheTable)
{
    auto document = LoadMotionFixture("plane");
    MMotionLayer plane;
    const size_t cachedBefore = CachedTextureCount();
    const int32_t id = plane.LoadMotionFile(document.get());
    ASSERT_NE(plane.GetTexture(0), nullptr); // "leaf"
    ASSERT_NE(plane.GetTexture(1), nullptr); // "stem"
    EXPECT_EQ(plane.GetTexture(2), nullptr);
    EXPECT_EQ(CachedTextureCount(), cachedBefore + 2);
    EXPECT_EQ(CachedTextureReferences(plane.GetTexture(0)->texture), 1u);

    MMotionSourceIcon icon;
    ASSERT_TRUE(plane.ResolveSourceIcon("stem", "tall", &icon, document->Root()));
    EXPECT_EQ(icon.textureSlot, 1);
    EXPECT_EQ(icon.width, 6);

    const int releasedBefore = device->texturesReleased;
    plane.ReleaseMotionFile(id);
    EXPECT_EQ(plane.GetTexture(0), nullptr);
    EXPECT_EQ(plane.GetTexture(1), nullptr);
    // Cached textures go back through the cache, which releases them with its last reference.
    EXPECT_EQ(CachedTextureCount(), cachedBefore);
    EXPECT_EQ(device->texturesReleased, releasedBefore + 2);
}

TEST_F(MotionPlaneTest, TheTableDoublesWhenFullAndReusesFreedSlots)
{
    MMotionLayer plane;
    for (int32_t expected = 0; expected < 8; ++expected)
        EXPECT_EQ(plane.AddTexture(PixelTexture().release()), expected);
    EXPECT_EQ(plane.GetTextureSlotCount(), 8u);
    EXPECT_EQ(plane.AddTexture(PixelTexture().release()), 8);
    EXPECT_EQ(plane.GetTextureSlotCount(), 16u);

    const int releasedBefore = device->texturesReleased;
    plane.ReleaseTexture(3);
    EXPECT_EQ(device->texturesReleased, releasedBefore + 1); // a private texture goes to the device
    EXPECT_EQ(plane.GetTexture(3), nullptr);
    plane.ReleaseTexture(3);  // an empty slot stays empty
    plane.ReleaseTexture(-1); // outside the table: nothing
    plane.ReleaseTexture(16);
    EXPECT_EQ(device->texturesReleased, releasedBefore + 1);
    EXPECT_EQ(plane.AddTexture(PixelTexture().release()), 3);
    EXPECT_EQ(plane.AddTexture(PixelTexture().release()), 9);
    EXPECT_EQ(plane.AddTexture(nullptr), -1);
}

TEST_F(MotionPlaneTest, SmoothingReachesEveryTexture)
{
    MMotionLayer plane;
    const int32_t first = plane.AddTexture(PixelTexture().release());
    plane.SetSmoothing(1, 2);
    EXPECT_EQ(plane.GetTexture(first)->minFilter, 1);
    EXPECT_EQ(plane.GetTexture(first)->magFilter, 2);
    const int32_t second = plane.AddTexture(PixelTexture().release());
    EXPECT_EQ(plane.GetTexture(second)->minFilter, 1);
    EXPECT_EQ(plane.GetTexture(second)->magFilter, 2);
    EXPECT_EQ(plane.GetSmoothingMinify(), 1u);
    EXPECT_EQ(plane.GetSmoothingMagnify(), 2u);
}

TEST_F(MotionPlaneTest, IconPicturesStandInForMotionIcons)
{
    auto document = LoadMotionFixture("plane");
    auto picture = PixelTexture();
    auto other = PixelTexture();
    const int releasedBefore = device->texturesReleased;
    {
        MMotionLayer plane;
        plane.LoadMotionFile(document.get());
        const int32_t slot = plane.RegisterSourceIconImage(picture.get(), 40, 30, "leaf", "small", 20.0f, 15.0f);
        EXPECT_EQ(slot, 2);
        // A second registration of the key keeps the first record; its texture still takes a slot.
        EXPECT_EQ(plane.RegisterSourceIconImage(other.get(), 8, 8, "leaf", "small", 0.0f, 0.0f), 3);

        MMotionSourceIcon icon;
        ASSERT_TRUE(plane.ResolveSourceIcon("leaf", "small", &icon, PSBValueRef()));
        ExpectSourceIcon(icon, {2, 0, 0, 0, 40, 30, 20.0f, 15.0f});
        // Other icons still come from the documents.
        ASSERT_TRUE(plane.ResolveSourceIcon("stem", "tall", &icon, PSBValueRef()));
        EXPECT_EQ(icon.textureSlot, 1);

        EXPECT_FALSE(plane.UnregisterSourceIconImage(3));
        EXPECT_TRUE(plane.UnregisterSourceIconImage(slot));
        EXPECT_FALSE(plane.UnregisterSourceIconImage(slot));
        EXPECT_EQ(plane.GetTexture(slot), nullptr);
        ASSERT_TRUE(plane.ResolveSourceIcon("leaf", "small", &icon, PSBValueRef()));
        EXPECT_EQ(icon.textureSlot, 0);
        // Releasing the slot of a picture's texture only lets go of it.
        plane.ReleaseTexture(3);
        EXPECT_EQ(plane.GetTexture(3), nullptr);
    }
    // The plane deleted the documents' textures but neither picture's.
    EXPECT_EQ(device->texturesReleased, releasedBefore + 2);
    ASSERT_NE(picture->texture, nullptr);
    EXPECT_FALSE(picture->texture->released);
    EXPECT_FALSE(other->texture->released);
}

TEST_F(MotionPlaneTest, DestroyingThePlaneDeletesItsTexturesButNotItsPictures)
{
    auto document = LoadMotionFixture("plane");
    auto picture = PixelTexture();
    const size_t cachedBefore = CachedTextureCount();
    const int releasedBefore = device->texturesReleased;
    {
        MMotionLayer plane;
        plane.LoadMotionFile(document.get());
        plane.AddTexture(PixelTexture().release());
        plane.RegisterSourceIconImage(picture.get(), 1, 1, "s", "i", 0.0f, 0.0f);
    }
    EXPECT_EQ(CachedTextureCount(), cachedBefore);
    EXPECT_EQ(device->texturesReleased, releasedBefore + 3);
    EXPECT_FALSE(picture->texture->released);
}

TEST_F(MotionPlaneTest, FrameDeltaFollowsTheLoop)
{
    MMotionLayer plane;
    EXPECT_EQ(plane.GetFrameDelta(), 1.0f); // no loop
    MLooper looper;
    looper.interval = 2;
    EXPECT_EQ(plane.GetFrameDelta(), 2.0f);
    looper.variableFrame = true;
    looper.frameStep = 0.5f;
    EXPECT_EQ(plane.GetFrameDelta(), 1.0f);
    looper.frameStep = 3.0f;
    EXPECT_EQ(plane.GetFrameDelta(), 3.0f);
}

TEST_F(MotionPlaneTest, RandomNumbersTakeTwentyThreeBits)
{
    MMotionLayer plane;
    // Without a seed generator the pool reads as zeros, so a reference seeded the same way gives
    // the plane's sequence.
    MT19937 reference;
    reference.InitFromSeedPool();
    for (int i = 0; i < 1000; ++i) {
        const float value = plane.Random01();
        ASSERT_GE(value, 0.0f);
        ASSERT_LT(value, 1.0f);
        const float scaled = value * 8388608.0f; // 2^23
        ASSERT_EQ(scaled, std::floor(scaled));
        ASSERT_EQ(static_cast<uint32_t>(scaled), reference.Next() & 0x7FFFFFu);
    }
}

TEST_F(MotionPlaneTest, RandomNumbersWaitForTheLock)
{
    MMotionLayer plane;
    std::atomic<bool> drawn{false};
    plane.Lock();
    // The lock is re-entrant for its holder, as players expect.
    plane.Random01();
    std::thread worker([&] {
        plane.Random01();
        drawn = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(drawn);
    plane.Unlock();
    worker.join();
    EXPECT_TRUE(drawn);
}

TEST_F(MotionPlaneTest, CaptureIsReadyOnlyInTheFrameAfterARequest)
{
    MMotionLayer plane;
    plane.SetScreenCaptureSize(801.7f, 600.2f);
    MMotionSourceIcon source{7, 7, 7, 7, 7, 7, 7.0f, 7.0f};
    plane.RequestScreenCapture();
    EXPECT_FALSE(plane.IsScreenCaptureReady());
    plane.GetScreenSource(&source);
    EXPECT_EQ(source.textureSlot, 7);

    plane.Draw(0);
    EXPECT_TRUE(plane.IsScreenCaptureReady());
    plane.GetScreenSource(&source);
    // The attribute is left as it was.
    ExpectSourceIcon(source, {MMotionLayer::kScreenCaptureSlot, 7, 0, 0, 801, 600, 400.5f, 300.0f});

    plane.RequestScreenCapture();
    plane.Draw(0);
    EXPECT_TRUE(plane.IsScreenCaptureReady());
    plane.Draw(0); // no request this frame
    EXPECT_FALSE(plane.IsScreenCaptureReady());
}

TEST_F(MotionPlaneTest, DrawEmptiesTheDrawListAndDrawsNothingYet)
{
    MMotionLayer plane;
    plane.DrawItems().push_back(nullptr);
    plane.Draw(0);
    EXPECT_TRUE(plane.DrawItems().empty());
    EXPECT_TRUE(device->quads.empty());
    EXPECT_TRUE(device->fans.empty());
    EXPECT_TRUE(device->texturedQuads.empty());
}

} // namespace
