#pragma once
// A parallel task set that draws its children under the plain 2D camera: origin at the screen
// centre, one unit per pixel, no rotation.

#include "src/core/task/MTaskSet.h"

class M2DCameraRoot : public MParallelTaskSet {
public:
    explicit M2DCameraRoot(bool finishWhenEmpty) : MParallelTaskSet(finishWhenEmpty) {}
    void Draw(int arg) override;
};
