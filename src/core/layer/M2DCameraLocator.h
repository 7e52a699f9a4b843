#pragma once
// A parallel task set that places its children in 2D: they are drawn under the current
// transform multiplied by T(centre - offset) · R(rotation) · S(scale) · T(-centre), so a child's
// point p lands at R·S·(p - centre) + centre - offset. The offset is a camera position: a
// positive offset moves the content towards negative coordinates. An optional clip rectangle,
// in the locator's own coordinates, narrows the current clip while the children draw.
#include "src/core/display/MMatrix.h"
#include "src/core/task/MClipDisplay.h"
#include "src/core/task/MTaskSet.h"

class M2DCameraLocator : public MParallelTaskSet {
public:
    explicit M2DCameraLocator(bool finishWhenEmpty = false) : MParallelTaskSet(finishWhenEmpty) {}

    // Pushes the locator's transform, draws the children inside the clip (nothing when the clip
    // leaves nothing), pops the transform. Without a display the children draw unplaced.
    void Draw(int arg) override;

    // The locator's own matrix M: a child point p maps to M·p.
    Matrix3x4 LocalMatrix() const;

    void SetClip(float x, float y, float width, float height) { clipRect = {x, y, x + width, y + height}; }
    void ResetClip() { clipRect = {1.0f, 1.0f, -1.0f, -1.0f}; }
    bool IsClipOn() const { return clipRect.IsValid(); }

    float centerX = 0.0f, centerY = 0.0f;
    float offsetX = 0.0f, offsetY = 0.0f;
    float scaleX = 1.0f, scaleY = 1.0f;
    float rotation = 0.0f; // radians
    // On when right >= left and bottom >= top; (1, 1, -1, -1) is off.
    MClipRect clipRect{1.0f, 1.0f, -1.0f, -1.0f};
};
