#pragma once
// A motion host for the targets that play motions: textures are counters, the frame step is
// one frame and the random numbers walk through [0, 1).
#include <cstdint>

#include "src/core/motion/MMotionManager.h"

class FuzzMotionHost : public MMotionManager {
public:
    int32_t CreateTexture(const PSBValueRef& /*texture*/) override { return m_nextSlot++; }
    void ReleaseTexture(int32_t /*slot*/) override {}
    void DrawList() override {}
    float GetFrameDelta() override { return 1.0f; }
    float Random01() override
    {
        m_random += 0.37f;
        if (m_random >= 1.0f)
            m_random -= 1.0f;
        return m_random;
    }

private:
    int32_t m_nextSlot = 0;
    float m_random = 0.3f;
};
