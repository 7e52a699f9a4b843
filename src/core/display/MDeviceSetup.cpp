/*
 * Computes the parts of device bring-up that need no graphics API: which device types and
 * behaviour flags to try, in order; where the screen sits in the back buffer; the fit-mode present
 * rectangles; and the projection matrix. Every function is pure and reads only its sizes and
 * flags.
 */
#include "src/core/display/MDeviceSetup.h"

std::vector<MDeviceRow> DeviceRowsToTry(bool vertexShaders, bool pureDevice)
{
    const MDeviceRow tableA[] = {
        {D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE},
        {D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING},
        {D3DDEVTYPE_REF, D3DCREATE_HARDWARE_VERTEXPROCESSING},
        {D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    };
    const MDeviceRow tableB[] = {
        {D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING},
        {D3DDEVTYPE_REF, D3DCREATE_HARDWARE_VERTEXPROCESSING},
        {D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    };
    std::vector<MDeviceRow> rows;
    if (vertexShaders) {
        // Only table A's first row asks for a pure device, so with pure devices off the result
        // equals table B.
        for (const auto& r : tableA)
            if (pureDevice || !(r.behaviour & D3DCREATE_PUREDEVICE))
                rows.push_back(r);
    } else {
        rows.assign(std::begin(tableB), std::end(tableB));
    }
    return rows;
}

MLetterbox ComputeLetterbox(float screenW, float screenH, float backBufferW, float backBufferH)
{
    MLetterbox box;
    box.source = {0, 0, screenW, screenH};
    box.target = {0, 0, backBufferW, backBufferH};
    // Any zero or negative size returns the full source and target unchanged, which keeps the
    // divisions below from dividing by zero.
    if (screenW <= 0 || screenH <= 0 || backBufferW <= 0 || backBufferH <= 0)
        return box;
    const float screenAspect = screenW / screenH;
    // A 4:3 screen in a 1920x1080 buffer takes the pillarbox branch: width 1080*4/3 = 1440,
    // margins 240, target x from 240 to 1680. The negated test also sends a NaN aspect down this
    // branch.
    if (!(screenAspect > backBufferW / backBufferH)) {
        const float width = backBufferH * screenAspect;
        const float margin = (backBufferW - width) / 2;
        box.target.left = margin;
        box.target.right = margin + width;
    } else {
        const float height = backBufferW / screenAspect;
        const float margin = (backBufferH - height) / 2;
        box.target.top = margin;
        box.target.bottom = margin + height;
    }
    return box;
}

MPresentRects ComputeFitPresentRects(int fitMode, float windowW, float windowH, float backBufferW, float backBufferH)
{
    MPresentRects rects;
    // A window wider in aspect than the buffer gives a negative margin and no rectangles. A
    // 1280x1024 window over a 1920x1080 buffer shows source x from 285 to 1635.
    if (fitMode != 1 || windowH <= 0)
        return rects;
    const float contentWidth = windowW / windowH * backBufferH;
    const float margin = (backBufferW - contentWidth) / 2;
    if (margin < 0)
        return rects;
    rects.enabled = true;
    rects.source = {static_cast<int>(margin), 0, static_cast<int>(margin + contentWidth),
                    static_cast<int>(backBufferH)};
    rects.target = {0, 0, static_cast<int>(windowW), static_cast<int>(windowH)};
    return rects;
}

Matrix4x4 ComputeProjection(float screenW, float screenH, float aspectOverride, float fitScale)
{
    const float aspect = (screenW / 2) / (screenH / 2);
    const float a = aspectOverride != 0.0f ? aspectOverride : aspect;
    Matrix4x4 p;
    p.m[0][0] = 1.0f / a;
    p.m[1][1] = 1.0f;
    p.m[2][2] = 1.0f;
    p.m[2][3] = 1.0f;
    p.m[3][3] = 0.0f;
    // m[2][3] = 1 with m[3][3] = 0 makes w the incoming z, so x and y are divided by depth. The
    // combined scaling multiplies x and y by fitScale and z by 0.
    return Matrix4x4Multiply(p, Matrix4x4Scaling(fitScale, fitScale, 0.0f));
}
