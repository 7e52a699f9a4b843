#pragma once
// One layer of a clip in a player's node array (node 0 is the player's root): what the layer
// reader took from the layer object, the two decoded key frames around the current time, the
// interpolated and script-set values, and the payload of its type.
//
// Ownership: a node owns its payload, its mesh settings with the Bezier patch, its mesh buffer,
// the contents of its two key frames and, for MOTION and PARTICLE layers, the nested players.
// Nodes refer to other nodes of the same player by index (parent, stencil masks, stencil owner),
// so copying a player's node array keeps every link inside the copy. A copied node carries no
// nested players: MMotionPlayer's copy constructor copies those with their new parent. Texts and
// PSBValueRef members point into the motion document.

#include <cstdint>
#include <deque>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "src/core/motion/MMotionDrawItem.h"
#include "src/core/motion/MMotionFrameState.h"
#include "src/core/motion/MMotionMesh.h"
#include "src/core/motion/MotionBox.h"
#include "src/core/motion/MotionShape.h"
#include "src/core/motion/MotionTypes.h"
#include "src/core/psb/PSBValueRef.h"

class MMotionPlayer;
struct MMotionParameter;

// The layer key "type".
enum MMotionLayerType : int32_t {
    kMotionLayerObj = 0,
    kMotionLayerShape = 1,
    kMotionLayerLayout = 2,
    kMotionLayerMotion = 3,
    kMotionLayerParticle = 4,
    kMotionLayerCamera = 5,
    kMotionLayerModel = 6,
    kMotionLayerClip = 7,
    kMotionLayerText = 8,
    kMotionLayerAnchor = 9,
    kMotionLayerFeedback = 10,
    kMotionLayerSourceOnly = 11,
    kMotionLayerStencilComposite = 12,
    kMotionLayerTypeCount = 13,
};

// The steps of "transformOrder".
enum MMotionTransformStep : int32_t {
    kMotionStepFlip = 0,
    kMotionStepAngle = 1,
    kMotionStepZoom = 2,
    kMotionStepSlant = 3,
    kMotionStepCount = 4,
};

// Interpolated (local) or script-set values of a layer. In the script adjustment `changed` is
// the modified flag.
struct MMotionLayerTransform {
    bool changed = true;
    bool drawable = true;
    bool visible = true;
    bool flipX = false, flipY = false;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float angle = 0.0f;
    float zoomX = 1.0f, zoomY = 1.0f;
    float slantX = 0.0f, slantY = 0.0f;
    int32_t opacity = 255;
};

struct MMotionMeshSettings {
    int32_t meshSyncChildMask = 0;
    int32_t meshDivision = 0;
    // Present for meshTransform 1 only.
    std::unique_ptr<MMotionMeshPatch> patch;

    MMotionMeshSettings() = default;
    MMotionMeshSettings(const MMotionMeshSettings& other);
    MMotionMeshSettings& operator=(const MMotionMeshSettings&) = delete;
};

// A nested player owned by a layer. Copying gives an empty slot: the player's copy constructor
// fills it with a copy that has the right parent.
class MMotionChildPlayer {
public:
    MMotionChildPlayer() = default;
    explicit MMotionChildPlayer(std::unique_ptr<MMotionPlayer> player);
    MMotionChildPlayer(const MMotionChildPlayer&);
    MMotionChildPlayer(MMotionChildPlayer&&) noexcept;
    MMotionChildPlayer& operator=(MMotionChildPlayer&&) noexcept;
    MMotionChildPlayer& operator=(const MMotionChildPlayer&) = delete;
    ~MMotionChildPlayer();

    MMotionPlayer* get() const { return m_player.get(); }
    MMotionPlayer* operator->() const { return m_player.get(); }
    MMotionPlayer& operator*() const { return *m_player; }
    explicit operator bool() const { return m_player != nullptr; }
    void reset(std::unique_ptr<MMotionPlayer> player = nullptr);

private:
    std::unique_ptr<MMotionPlayer> m_player;
};

struct MMotionObjPayload {
    int32_t objTriPriority = 0;
};

struct MMotionNestedPayload {
    MMotionChildPlayer player;
};

// One live particle: the player that shows it and whether it has been on the screen (only
// then may leaving the screen delete it).
struct MMotionParticle {
    MMotionChildPlayer player;
    bool enteredScreen = false;
};

struct MMotionParticlePayload {
    // Emitting: set by the first emission after the layer became drawable, cleared while hidden.
    bool active = false;
    int32_t particle = 0;
    int32_t particleMaxNum = 0;
    bool particleInheritAngle = false;
    bool particleDeleteOutsideScreen = false;
    bool particleTriVolume = false;
    int32_t particleInheritOpacity = 1;
    int32_t particleInheritVelocity = 0;
    int32_t particleFlyDirection = 0;
    int32_t particleApplyZoomToVelocity = 0;
    float particleAccelRatio = 0.0f;
    PSBValueRef particleMotionList;
    // Oldest first; the oldest leaves from the front.
    std::deque<MMotionParticle> particles;
    // The evaluated emission ranges.
    MMotionParticleFrame ranges;
    // Left, top, right, bottom; filled only with particleDeleteOutsideScreen.
    float screenRect[4] = {};
    float deleteRect[4] = {};
    // Frames until the next continuous emission.
    float timer = 0.0f;
    // The layer's matrix and angle when living particles were last turned with the emitter.
    float savedMatrix[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    float savedAngle = 0.0f;
};

struct MMotionCameraPayload {
    // The evaluated field of view.
    float fov = 0.0f;
};

// The model pass's results; nothing in the engine draws models, others read these.
struct MMotionModelPayload {
    bool active = false;
    std::string modelName;
    float modelTime = 0.0f;
    bool hasDirection = false;
    float direction[3] = {};
};

// The clip rectangle of a drawable CLIP layer: left, top, right, bottom.
struct MMotionClipPayload {
    float rect[4] = {};
};

struct MMotionAnchorPayload {
    int32_t anchor = 0;
};

struct MMotionFeedbackPayload {
    // Left, top, right, bottom.
    float screenBounds[4] = {};
    float factors[17] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // The evaluated timespan.
    float timespan = 0.0f;
};

struct MMotionStencilPayload {
    // The labels of the mask layers.
    PSBValueRef stencilCompositeMaskLayerList;
    // Node indices of the mask layers (OBJ and MOTION layers only).
    std::vector<int32_t> masks;
    // The evaluated composite: active and reversed flags, scale and bias of the mask's alpha.
    bool active = false;
    bool reverse = false;
    float scale = 0.0f;
    float bias = 0.0f;
};

// The particle, model, screen feedback and stencil composite payloads, larger than the others
// and rare, are boxed so that every node does not carry their size.
using MMotionLayerPayload = std::variant<std::monostate, MMotionObjPayload, MotionShape, MMotionNestedPayload,
                                         MotionBox<MMotionParticlePayload>, MMotionCameraPayload,
                                         MotionBox<MMotionModelPayload>, MMotionClipPayload, MMotionAnchorPayload,
                                         MotionBox<MMotionFeedbackPayload>, MotionBox<MMotionStencilPayload>>;

struct MMotionLayerNode {
    MMotionLayerNode();
    MMotionLayerNode(const MMotionLayerNode& other);
    MMotionLayerNode(MMotionLayerNode&&) noexcept = default;
    MMotionLayerNode& operator=(MMotionLayerNode&&) noexcept = default;
    MMotionLayerNode& operator=(const MMotionLayerNode&) = delete;
    ~MMotionLayerNode();

    // What every frame's passes and draw list read comes first, what only the layer reader, a
    // decoding or a rarer pass reads last, so that a frame touches as few of the node's cache
    // lines as it can.
    int32_t type = 0;
    int32_t parent = 0;
    int32_t inheritMask = 0;
    int32_t currentFrame = 0;
    int32_t coordinate = 0;
    int32_t meshTransform = 0;
    int32_t stencilType = 0;
    // Index into the player's draw items; -1 for none.
    int32_t drawItem = -1;
    int32_t id = 0;
    // The node whose mesh carries this one (0 for none) and that node's layer id, set by the
    // mesh pass; meshFlags[0] says the layer's patch deforms its descendants, meshFlags[1] that
    // the layer rides a mesh rigidly.
    int32_t meshSource = 0;
    uint32_t meshWord = 0;
    float lastFraction = 0.0f;
    bool framesChanged = false;
    bool modified = false;
    bool groundCorrection = false;
    bool uniformColor = false;
    bool noColorKey = false;
    bool meshCombine = false;
    bool maskFlag = false;
    bool activeStencil = false;
    uint8_t drawn = 0;
    uint8_t meshFlags[2] = {};
    // Steps that name no known step are skipped by the evaluation.
    int32_t transformOrder[4] = {kMotionStepFlip, kMotionStepSlant, kMotionStepZoom, kMotionStepAngle};
    uint32_t cornerColors[4] = {};
    float matrix[4] = {};
    MotionVector3 previousPosition;
    MMotionLayerTransform local;
    MMotionLayerTransform script;
    // The clip rectangle in effect, set by the CLIP pass.
    const float* clipRect = nullptr;
    // The stencil source set by the stencil pass: the nearest ancestor that is an active stencil,
    // or null. A pointer because the root of a nested player or particle takes the source of the
    // layer that hosts it in the parent player; rewritten by every Calc, null in a copy.
    const MMotionLayerNode* stencilOwner = nullptr;
    MMotionParameter* parameter = nullptr;
    std::unique_ptr<MMotionMeshSettings> mesh;
    // The screen-space vertex grid, made by the mesh pass on first need.
    std::unique_ptr<MMotionVertexGrid> meshBuffer;
    PSBValueRef frameList;
    MMotionLayerPayload payload;
    MMotionLayerSource source;
    MMotionFrameState frames[2];
    PSBValueRef layer;
    const char* label = "";
    bool joinTarget = false;
    int32_t groundState = -1;
    uint32_t evaluationWords[3] = {};
    // The position carried through the meshes above (SHAPE and CAMERA layers).
    MotionVector3 meshMappedPosition;

    // Typed access to the payload (boxed or not); null when the node's payload is of another type.
    template <class Payload>
    Payload* As()
    {
        return const_cast<Payload*>(std::as_const(*this).As<Payload>());
    }
    template <class Payload>
    const Payload* As() const
    {
        if constexpr (std::is_same_v<Payload, MMotionParticlePayload> || std::is_same_v<Payload, MMotionModelPayload> ||
                      std::is_same_v<Payload, MMotionFeedbackPayload> ||
                      std::is_same_v<Payload, MMotionStencilPayload>) {
            const MotionBox<Payload>* box = std::get_if<MotionBox<Payload>>(&payload);
            return box ? box->get() : nullptr;
        } else {
            return std::get_if<Payload>(&payload);
        }
    }
    // The nested player of a MOTION layer, or null.
    MMotionPlayer* NestedPlayer() const;
};
