#pragma once
// Clipping for task trees. MClipScope narrows the display's clip to a rectangle (projected
// through the current transform and intersected with the active clip) for the duration of one
// draw, and restores it afterwards; so nested clips can only narrow and always restore.
// MClip is a parallel task set that draws its children inside such a scope.

#include "src/core/task/MClipDisplay.h"
#include "src/core/task/MTaskSet.h"

class MClipScope {
public:
    /// An invalid `rect` (right < left or bottom < top) changes nothing.
    explicit MClipScope(const MClipRect& rect, MClipDisplay* display = GetClipDisplay());
    ~MClipScope();
    MClipScope(const MClipScope&) = delete;
    MClipScope& operator=(const MClipScope&) = delete;

    /// True when the narrowed clip is empty: nothing should be drawn.
    bool IsEmpty() const { return m_empty; }

private:
    MClipDisplay* m_display;
    MClipRect m_new;
    MClipRect m_saved;
    bool m_empty = false;
};

class MClip : public MParallelTaskSet {
public:
    /// The owners use (1, 1, -1, -1) for "no restriction of its own".
    explicit MClip(const MClipRect& rect = {1.0f, 1.0f, -1.0f, -1.0f}, bool finishWhenEmpty = false)
        : MParallelTaskSet(finishWhenEmpty),
          clipRect(rect)
    {}
    /// Draws the children inside the clip rectangle; restores the clip also when a child throws.
    void Draw(int arg) override;

    /// In the coordinates of the current 2D transform.
    MClipRect clipRect;
};
