#pragma once
// Decoded key frames of a motion clip: the record a layer key frame is read into, the contents
// that belong to one layer type, the picture source a layer resolves from "src" and "icon", and
// the variable timelines with their frames.
//
// A record is rewritten by every decoding (MMotionPlayer::ReadFrame and ReadFrameContent). Its
// curve references hold one use each of curves of the player tree's caches and give them back
// when the record is rewritten or destroyed. Texts (src, icon, action, dtgt, target) point into
// the motion document, which stays loaded while the clip is used. The mesh content and the type
// content are made once per layer by the layer reader and keep their values until a decoding
// whose mask bit covers them overwrites them.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "src/core/motion/MMotionCurve.h"
#include "src/core/motion/MMotionManager.h"
#include "src/core/motion/MotionBox.h"
#include "src/core/motion/MotionTypes.h"
#include "src/core/psb/PSBValueRef.h"

// Frame "type" values.
enum MMotionFrameType : int32_t {
    kMotionFrameBlank = 0,
    kMotionFrameHold = 2,
    kMotionFrameTween = 3,
};

// Bits of a frame content's "mask": which keys the content carries.
enum MMotionFrameMask : uint32_t {
    kMotionMaskOrigin = 0x1,
    kMotionMaskCoord = 0x2,
    kMotionMaskFlipX = 0x4,
    kMotionMaskFlipY = 0x8,
    kMotionMaskAngle = 0x10,
    kMotionMaskZoomX = 0x20,
    kMotionMaskZoomY = 0x40,
    kMotionMaskSlantX = 0x80,
    kMotionMaskSlantY = 0x100,
    kMotionMaskColor = 0x200,
    kMotionMaskOpacity = 0x400,
    kMotionMaskCoordEasing = 0x800,
    kMotionMaskAngleEasing = 0x1000,
    kMotionMaskZoomEasing = 0x2000,
    kMotionMaskSlantEasing = 0x4000,
    kMotionMaskOpacityEasing = 0x8000,
    kMotionMaskPath = 0x10000,
    kMotionMaskBlendMode = 0x20000,
    kMotionMaskAction = 0x40000,
    kMotionMaskMotion = 0x80000,
    kMotionMaskParticle = 0x100000,
    kMotionMaskCamera = 0x200000,
    kMotionMaskAnchor = 0x800000,
    kMotionMaskModel = 0x1000000,
    kMotionMaskMesh = 0x2000000,
    kMotionMaskTweenInterval = 0x4000000,
    kMotionMaskFeedback = 0x8000000,
    kMotionMaskStencil = 0x20000000,
    kMotionMaskBlendParam = 0x40000000,
};

// MOTION layers ("motion"): how the nested player plays.
struct MMotionNestedFrame {
    int32_t flags = 0;
    int32_t dt = 1;
    float dofst = 0.0f;
    bool docmpl = false;
    const char* dtgt = "";
    float timeOffset = 0.0f;
};

// PARTICLE layers ("prt"): emission ranges.
struct MMotionParticleFrame {
    int32_t trigger = 0;
    float fmin = 10.0f, fmax = 10.0f;
    float vmin = 0.0f, vmax = 0.0f;
    float amin = 0.0f, amax = 0.0f;
    float zmin = 1.0f, zmax = 1.0f;
    float range = 0.0f;
};

// CAMERA layers ("camera").
struct MMotionCameraFrame {
    float fov = 0.0f;
    const char* target = "";
};

// MODEL layers ("model").
struct MMotionModelFrame {
    bool loop = false;
    int32_t dt = 0;
    const char* dtgt = "";
    float timeOffset = 0.0f;
};

// ANCHOR layers ("anchor").
struct MMotionAnchorFrame {
    const char* target = "";
};

// Screen feedback layers ("feedback").
struct MMotionFeedbackFrame {
    float timespan = 0.0f;
};

// Stencil composite layers ("stc").
struct MMotionStencilFrame {
    bool present = false;
    bool wrv = false;
    MMotionEasingRef wcc;
    float wrt = 0.0f;
    float wsf = 0.0f;
};

// The per-type content of a key frame.
using MMotionTypeContent =
    std::variant<std::monostate, MMotionNestedFrame, MMotionParticleFrame, MMotionCameraFrame, MMotionModelFrame,
                 MMotionAnchorFrame, MMotionFeedbackFrame, MMotionStencilFrame>;

// Bezier-mesh layers ("mesh"): the easing of the control points and the 16 points when read.
struct MMotionMeshFrame {
    MMotionEasingRef cc;
    std::vector<MotionPoint> points;
};

// One decoded key frame of a layer. What every frame's interpolation, mesh pass and draw list
// read comes first, what only a decoding or a layer type's pass reads last, so that a frame of
// the evaluation touches as few cache lines of the record as it can.
struct MMotionFrameState {
    float time = 0.0f;
    int32_t ti = 0;
    int32_t index = 0;
    int32_t mask = 0;
    bool blank = true;
    bool tween = false;
    bool uniformColor = false;
    bool noColorKey = false;
    bool flipX = false, flipY = false;
    bool contentRead = false;
    uint32_t colors[4] = {};
    int32_t opacity = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float angle = 0.0f;
    float zoomX = 0.0f, zoomY = 0.0f;
    float slantX = 0.0f, slantY = 0.0f;
    int32_t blendMode = 0;
    float blendParam = 0.0f;
    float originX = 0.0f, originY = 0.0f;
    MMotionEasingRef coordEasing;
    MMotionEasingRef opacityEasing;
    MMotionEasingRef angleEasing;
    MMotionEasingRef zoomEasing;
    MMotionEasingRef slantEasing;
    MMotionPathRef path;
    // Present for layers with meshTransform 1 (boxed: few layers have it).
    MotionBox<MMotionMeshFrame> mesh;
    const char* src = nullptr;
    const char* icon = nullptr;
    const char* action = nullptr;
    // The content of the layer's type; empty for types without one (boxed: most layers are of
    // those).
    MotionBox<MMotionTypeContent> typeContent;

    // Back to zero before a decoding: every curve reference released (the mesh content's easing
    // too), every value 0 or empty, the mesh and type contents kept with their values.
    void ClearDecoded();
};

// The picture source of a layer: resolved from the earlier key frame's "src" and "icon".
struct MMotionLayerSource {
    bool resolved = false;
    bool blank = false;
    const char* src = nullptr;
    const char* icon = nullptr;
    // Size, origin and texture of the picture; width and height only for a "blank" source.
    MMotionSourceIcon picture;
};

// One frame of a variable timeline.
struct MMotionVariableFrame {
    int32_t index = 0;
    float time = 0.0f;
    int32_t interval = 0;
    bool end = true;
    bool tween = false;
    bool contentRead = false;
    float value = 0.0f;
    MMotionEasingRef easing;
};

// One entry of a clip's "variable" list.
struct MMotionVariableTimeline {
    // The label, or scope "::" label.
    std::string name;
    // Which of the two records holds the current frame, and the passes' second position word.
    int32_t current = 0;
    int32_t position = 0;
    PSBValueRef frameList;
    MMotionVariableFrame frames[2];
};
