#pragma once
// Shared pieces of the motion tests: documents from the fixtures made at build time or from
// inline JSON, and a host whose textures are counters, whose random numbers and frame delta are
// scripted and whose capture flags the test sets.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/core/motion/MMotionManager.h"
#include "src/core/psb/PSBObject.h"
#include "tests/psb/PSBTestSupport.h"

// A fixture document made from tests/motion/data/<name>.json at build time.
std::unique_ptr<PSBObject> LoadMotionFixture(const std::string& name);

// A document from a JSON description (see psbjson).
std::unique_ptr<PSBObject> MotionDocumentFromJson(const std::string& json);

// Every field of a source-icon look-up result.
void ExpectSourceIcon(const MMotionSourceIcon& actual, const MMotionSourceIcon& expected);

class MotionTestHost : public MMotionManager {
public:
    // Slots count up from 0; the texture value's "name" text is recorded in creation order.
    int32_t CreateTexture(const PSBValueRef& texture) override;
    void ReleaseTexture(int32_t slot) override { releasedSlots.push_back(slot); }
    void DrawList() override { ++drawListCalls; }
    float GetFrameDelta() override { return frameDelta; }
    // The scripted values in turn, repeating; 0 when none are scripted.
    float Random01() override;
    void RequestScreenCapture() override { ++captureRequests; }
    bool IsScreenCaptureReady() override { return captureReady; }
    void GetScreenSource(MMotionSourceIcon* out) override
    {
        if (captureReady)
            *out = screenSource;
    }
    bool ResolveSourceIcon(const char* source, const char* icon, MMotionSourceIcon* out,
                           const PSBValueRef& file) override
    {
        ++resolveCalls;
        return MMotionManager::ResolveSourceIcon(source, icon, out, file);
    }
    void Lock() override { ++lockDepth, ++locks; }
    void Unlock() override { --lockDepth; }

    std::vector<std::string> createdTextures;
    std::vector<int32_t> releasedSlots;
    int32_t nextSlot = 0;
    int drawListCalls = 0;
    float frameDelta = 1.0f;
    std::vector<float> randomValues;
    size_t nextRandom = 0;
    int captureRequests = 0;
    bool captureReady = false;
    MMotionSourceIcon screenSource;
    // Counted from every thread that steps a player of this host.
    std::atomic<int> lockDepth{0};
    std::atomic<int> locks{0};
    std::atomic<int> resolveCalls{0};
};
