/*
 * Builds each layer's task tree, keeps its manager informed of priority changes and detaches the
 * layer from proxies, its manager and any draw in progress when it goes. The Create methods make
 * placement animations that start from the locator's current values, so a new animation continues
 * from wherever a stopped or running one left the content.
 */
#include "src/core/layer/MLayerBase.h"

#include <cmath>
#include <memory>

#include "src/core/base/MAngle.h"
#include "src/core/layer/LayerManager.h"
#include "src/core/layer/MDrawingProxy.h"

namespace {
// A worked case: 1.5708 radians × 57.29578 ≈ 90 degrees.
constexpr float kDegreesPerRadian = 57.29578f;
} // namespace

MLayerBase::MLayerBase()
{
    // The parts are this constructor's until the process holds them: a failed allocation frees
    // the ones made before it.
    auto childSet = std::make_unique<MParallelTaskSet>(false);
    auto animSet = std::make_unique<MParallelTaskSet>(false);
    auto baseClip = std::make_unique<MClip>();
    auto locator = std::make_unique<M2DCameraLocator>();
    // The raw pointers are taken before release; they stay valid because the tree, not the
    // unique_ptr, owns the parts from then on.
    m_childSet = childSet.get();
    m_animSet = animSet.get();
    m_baseClip = baseClip.get();
    m_locator = locator.get();
    // The locator goes into the base clip before the base clip joins the process, so no step
    // leaves it unowned.
    m_baseClip->Append(locator.release());
    AppendChild(childSet.release());
    AppendChild(animSet.release());
    AppendChild(baseClip.release());
}

MLayerBase::~MLayerBase()
{
    // Proxies drawing this layer elsewhere in the tree lose it now, not after it is freed.
    MDrawingProxy::SourceDestroyed(this);
    if (m_manager)
        m_manager->Remove(this);
    // Nulls this layer in every list copy being drawn, in any manager, so a draw loop still in
    // progress passes over it.
    LayerManager::ForgetLayer(this);
}

void MLayerBase::SetPriority(float priority)
{
    m_priority = priority;
    // A layer without a manager only stores the value; its order is set when it is added.
    if (m_manager)
        m_manager->MarkNeedSort();
}

M2DCameraLocatorOffsetAnime* MLayerBase::CreateOffsetAnime(float x, float y, uint32_t duration, int32_t easing)
{
    return new M2DCameraLocatorOffsetAnime(m_locator, m_locator->offsetX, m_locator->offsetY, x, y, duration, easing);
}

M2DCameraLocatorCenterAnime* MLayerBase::CreateCenterAnime(float x, float y, uint32_t duration, int32_t easing)
{
    return new M2DCameraLocatorCenterAnime(m_locator, m_locator->centerX, m_locator->centerY, x, y, duration, easing);
}

M2DCameraLocatorScaleAnime* MLayerBase::CreateScaleAnime(float x, float y, uint32_t duration, int32_t easing)
{
    return new M2DCameraLocatorScaleAnime(m_locator, m_locator->scaleX, m_locator->scaleY, x, y, duration, easing);
}

void MLayerBase::ShortestTurn(float fromDegrees, float toDegrees, float& from, float& to)
{
    // For example, from 350 to 10: the difference is -340, so the target becomes 370 and the turn
    // is 20 degrees. A difference of exactly 180 stays as it is.
    from = WrapDegrees(fromDegrees);
    to = WrapDegrees(toDegrees);
    if (std::fabs(to - from) > 180.0f)
        to = to > from ? to - 360.0f : to + 360.0f;
}

M2DCameraLocatorRotDegAnime* MLayerBase::CreateAngleAnime(float degrees, uint32_t duration, int32_t easing)
{
    float from = 0.0f, to = 0.0f;
    // The current rotation is stored in radians, so it is converted to degrees before it is
    // compared with the target.
    ShortestTurn(m_locator->rotation * kDegreesPerRadian, degrees, from, to);
    return new M2DCameraLocatorRotDegAnime(m_locator, duration, easing, from, to);
}
