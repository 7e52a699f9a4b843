#pragma once
// The native part of every script layer: a process task with a draw priority, the manager it
// is listed in, and the task tree that holds what the layer shows. The script side (owner
// resolution, the script class and its methods) derives from it together with the script
// object base.
//
// Task tree, built by the constructor: the process's child set holds, in this order, the child
// set (tasks of the layer's objects), the animation set (the layer's own property animations;
// they draw nothing) and the base clip; the base clip holds the locator, into which layer
// classes append their content. The process draws its children in order, so the child set's
// content comes first, then the locator's inside the base clip. The process's own chain of
// sub-processes is not used here.
//
// A layer is in at most one LayerManager; it enters one with LayerManager::Add and leaves it
// with LayerManager::Remove or when it is destroyed. A layer whose manager is destroyed first
// is left without one: it is neither updated nor drawn.
#include <cstdint>

#include "src/core/layer/M2DCameraLocator.h"
#include "src/core/layer/M2DCameraLocatorAnime.h"
#include "src/core/task/MClip.h"
#include "src/core/task/MProcess.h"

class LayerManager;

class MLayerBase : public MProcess {
public:
    MLayerBase();
    // Leaves its manager; then the process deletes the whole tree.
    ~MLayerBase() override;

    float GetPriority() const { return m_priority; }
    // Stores the priority; the manager re-sorts at its next draw.
    void SetPriority(float priority);

    uint8_t GetSmoothing() const { return m_smoothing; }
    // Stores the texture smoothing asked for the layer's content; layer classes override it to
    // hand the value on to their content.
    virtual void SetSmoothing(uint8_t smoothing) { m_smoothing = smoothing; }

    // Shown or hidden: the process's hidden flag. A hidden layer keeps updating.
    bool IsVisible() const { return !hidden; }
    void SetVisible(bool visible) { hidden = !visible; }

    MParallelTaskSet& GetChildSet() { return *m_childSet; }
    MParallelTaskSet& GetAnimSet() { return *m_animSet; }
    MClip& GetBaseClip() { return *m_baseClip; }
    M2DCameraLocator& GetLocator() { return *m_locator; }
    // Appends a content task at the tail of the locator (under the locator's mutex when it is
    // locked); the locator owns it from then on.
    void AppendContent(MTask* task) { m_locator->Append(task); }

    // True while the animation set holds at least one task (read under its mutex when locked).
    bool IsAnimating() const { return !m_animSet->IsEmpty(); }
    // Deletes every animation at once; the animated values stay where they are.
    void StopAnimations() { m_animSet->DeleteAll(); }

    // Animations of the content's placement from its current values, over `duration` frames
    // with an easing code; not attached: the caller hands them to the animation set (through
    // the handler that ends a running animation of the same kind).
    M2DCameraLocatorOffsetAnime* CreateOffsetAnime(float x, float y, uint32_t duration, int32_t easing);
    M2DCameraLocatorCenterAnime* CreateCenterAnime(float x, float y, uint32_t duration, int32_t easing);
    M2DCameraLocatorScaleAnime* CreateScaleAnime(float x, float y, uint32_t duration, int32_t easing);
    // Turns the content to `degrees`, the short way round from the current rotation.
    M2DCameraLocatorRotDegAnime* CreateAngleAnime(float degrees, uint32_t duration, int32_t easing);
    // The turn of an angle animation: both angles brought into [0, 360), then the target moved by
    // a whole turn when that makes the turn at most 180 degrees.
    static void ShortestTurn(float fromDegrees, float toDegrees, float& from, float& to);

    // The base clip works in the manager's drawing coordinates; (1, 1, -1, -1) switches it off.
    void SetBaseClip(float x, float y, float width, float height)
    {
        m_baseClip->clipRect = {x, y, x + width, y + height};
    }
    void ResetBaseClip() { m_baseClip->clipRect = {1.0f, 1.0f, -1.0f, -1.0f}; }

    // The manager the layer is listed in, or null.
    LayerManager* GetManager() const { return m_manager; }

private:
    friend class LayerManager;
    LayerManager* m_manager = nullptr;
    float m_priority = 0.0f;
    uint8_t m_smoothing = 0;
    // Owned by the task tree (the process's child set and the base clip).
    MParallelTaskSet* m_childSet = nullptr;
    MParallelTaskSet* m_animSet = nullptr;
    MClip* m_baseClip = nullptr;
    M2DCameraLocator* m_locator = nullptr;
};
