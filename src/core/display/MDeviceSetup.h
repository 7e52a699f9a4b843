#pragma once
// Platform-free parts of bringing up the window device: the device rows tried in order, the
// letterbox of the screen in the back buffer, and the fit-mode present rectangles.
#include "src/core/display/D3DTypes.h"
#include "src/core/display/MMatrix.h"

#include <vector>

struct MDeviceRow {
    D3DDEVTYPE type;
    uint32_t behaviour;
    bool operator==(const MDeviceRow&) const = default;
};

// Table A when the hardware runs vertex shaders of version 1.0 or later, else table B;
// rows asking for a pure device are left out when pure devices are off.
std::vector<MDeviceRow> DeviceRowsToTry(bool vertexShaders, bool pureDevice);

struct MLetterbox {
    MRectF source; // (0, 0, screen width, screen height)
    MRectF target; // where the screen lands in the back buffer
};
// The screen keeps its aspect and is centred: pillarboxed when it is narrower than the back
// buffer, letterboxed otherwise.
MLetterbox ComputeLetterbox(float screenW, float screenH, float backBufferW, float backBufferH);

// Fit mode 1 presents a centred window-aspect part of the back buffer.
struct MPresentRects {
    bool enabled = false;
    MRect source, target;
};
MPresentRects ComputeFitPresentRects(int fitMode, float windowW, float windowH, float backBufferW, float backBufferH);

// The device projection: a 90-degree vertical field of view in which, with the screen plane
// at half the screen height, one unit on the plane is one pixel; depth is always 0. The aspect
// is the screen's unless an override is given.
Matrix4x4 ComputeProjection(float screenW, float screenH, float aspectOverride, float fitScale);
