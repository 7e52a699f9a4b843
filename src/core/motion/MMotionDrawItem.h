#pragma once
// One entry of a motion draw list. A player owns one item per layer of type OBJ, MOTION, screen
// feedback and stencil composite, made zero when the clip's layer tree is built; the draw list
// fills them after each evaluation and the motion plane sorts and draws them.

#include <cstdint>
#include <vector>

#include <cfloat>

#include "src/core/motion/MotionTypes.h"

// A layer's screen-space vertex grid: (columns + 1) x (rows + 1) points row after row and a
// bounding box computed on first request after the points changed (whoever changes them clears
// `boundsValid`).
struct MMotionVertexGrid {
    int32_t columns = 1;
    int32_t rows = 1;
    std::vector<MotionPoint> points;
    float bounds[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    bool boundsValid = false;

    // Min x, min y, max x, max y over the points.
    const float* Bounds();
};

// Members ordered so that no padding is left between them: 128 bytes, two cache lines' worth
// for each item a frame fills.
struct MMotionDrawItem {
    bool blank = false;
    bool active = false;
    float priority = 0.0f;
    uint32_t blendMode = 0;
    float blendParam = 0.0f;
    int32_t filterType = 0;
    uint32_t filterColor = 0;
    float z = 0.0f;
    int32_t textureSlot = 0;
    float iconLeft = 0.0f, iconTop = 0.0f, iconWidth = 0.0f, iconHeight = 0.0f;
    int32_t opacity = 0;
    uint32_t corners[4] = {};
    uint32_t stencilType = 0;
    const float* clip = nullptr;
    MMotionVertexGrid* grid = nullptr;
    float scale = 0.0f, bias = 0.0f;
    MMotionDrawItem* maskItem = nullptr;
    std::vector<MMotionDrawItem*> members;
};
