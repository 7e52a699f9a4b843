#pragma once
// Script access to single layers of a playing motion, handed out by "Motion" (getLayerSetter,
// getLayerGetter) and by the getters themselves (getChildren, getShape); none of the three classes
// can be made by a script.
//
// - "MotionLayerSetter" writes one layer's script state (the modifiers evaluation applies on top
//   of its key frames) and reads it back.
// - "MotionLayerGetter" reads one layer's evaluated state, walks to its children, hands out the
//   nested motion of a MOTION layer as a child view and the shape of a SHAPE layer, and hit-tests
//   the layer.
// - "MotionShapeContains" is a copy of one SHAPE layer's shape, taken when it was made, with its
//   description as the object's delegate.
//
// Setters and getters point into the node array of the player that holds the layer, which a new
// clip replaces and the player's release frees. Each holds a reference to that player scoped to
// the clip it saw, so afterwards it changes nothing and answers the fixed defaults of a Motion
// whose layer has gone (getters: nothing visible, zero values, opacity 255, no children).
#include <cstdint>

#include "bind/core/sqbind/SQBind.h"
#include "src/core/motion/MMotionPlayerRef.h"
#include "src/core/motion/MotionShape.h"

class MMotionPlayer;
class SQMotionLayerBase;
struct MMotionLayerNode;
struct MMotionLayerTransform;

// One layer of a player tree: the player that holds it (scoped to its current clip) and its
// index there.
class MotionLayerHandle {
public:
    MotionLayerHandle() = default;
    MotionLayerHandle(MMotionPlayer* player, int32_t index);

    // The node while its player still plays the clip it was found in, else null.
    MMotionLayerNode* Node() const;
    MMotionPlayer* Player() const { return m_player.Get(); }
    int32_t Index() const { return m_index; }

private:
    MMotionPlayerRef m_player;
    int32_t m_index = 0;
};

class SQMotionLayerSetter : public sqobject::Object {
public:
    explicit SQMotionLayerSetter(const MotionLayerHandle& layer) : m_layer(layer) {}
    static void Register(HSQUIRRELVM v);

    void SetVisible(bool visible);
    bool GetVisible();
    void SetBranchVisible(bool visible);
    bool GetBranchVisible();
    void SetCoord(float x, float y);
    void SetLeft(float x);
    float GetLeft();
    void SetTop(float y);
    float GetTop();
    void SetFlip(bool x, bool y);
    void SetFlipX(bool flip);
    void SetFlipY(bool flip);
    bool GetFlipX();
    bool GetFlipY();
    void SetZoom(float x, float y);
    void SetZoomX(float zoom);
    void SetZoomY(float zoom);
    float GetZoomX();
    float GetZoomY();
    void SetSlant(float x, float y);
    void SetSlantX(float slant);
    void SetSlantY(float slant);
    float GetSlantX();
    float GetSlantY();
    void SetAngleRad(float radians);
    float GetAngleRad();
    void SetAngleDeg(float degrees);
    float GetAngleDeg();
    void SetOpacity(int32_t opacity);
    int32_t GetOpacity();

private:
    // The layer's script state, or null once the layer is gone.
    MMotionLayerTransform* State() const;

    MotionLayerHandle m_layer;
};

class SQMotionLayerGetter : public sqobject::Object {
public:
    // `root` is the player of the Motion that made the getter: while it lives the owner layer
    // does too (the layer deletes its motion tasks before it goes).
    SQMotionLayerGetter(SQMotionLayerBase* owner, MMotionPlayer* root, const MotionLayerHandle& layer)
        : m_owner(owner),
          m_root(root),
          m_layer(layer)
    {}
    static void Register(HSQUIRRELVM v);

    bool GetVisible();
    bool GetBranchVisible();
    bool GetLayerVisible();
    float GetLeft();
    float GetTop();
    bool GetFlipX();
    bool GetFlipY();
    float GetZoomX();
    float GetZoomY();
    float GetSlantX();
    float GetSlantY();
    float GetAngleRad();
    float GetAngleDeg();
    int32_t GetOpacity();
    SQInteger GetMotion(HSQUIRRELVM v);
    SQInteger GetShape(HSQUIRRELVM v);
    SQInteger GetPosition(HSQUIRRELVM v);
    int32_t GetType();
    SQInteger GetChildren(HSQUIRRELVM v);
    bool Contains(float x, float y);
    SQInteger ContainsArea(HSQUIRRELVM v);

    // Whether layer `index` of `player` contains the point: a SHAPE layer by its shape, a MOTION
    // layer by its nested motion's SHAPE layers; with `descend`, or for a LAYOUT layer, the
    // layers below it too.
    static bool HitLayer(int32_t index, MMotionPlayer* player, bool descend, float x, float y);
    // Whether the layer called `name` inside a nested motion of a MOTION layer (this one, or below
    // it as HitLayer descends) contains the point.
    static bool HitArea(const char* name, int32_t index, MMotionPlayer* player, bool descend, float x, float y);

    // Pushes a new getter (or null when `player` has no layer `globalIndex`).
    static void Push(HSQUIRRELVM v, SQMotionLayerBase* owner, MMotionPlayer* root, MMotionPlayer* player,
                     uint32_t globalIndex);

private:
    // The layer's evaluated state, or null once the layer is gone.
    const MMotionLayerTransform* State() const;
    // The node, or null once the layer or the Motion's player is gone.
    MMotionLayerNode* Node() const;

    SQMotionLayerBase* m_owner;
    MMotionPlayerRef m_root;
    MotionLayerHandle m_layer;
};

class SQMotionShapeContains : public sqobject::Object {
public:
    explicit SQMotionShapeContains(const MotionShape& shape) : m_shape(shape) {}
    static void Register(HSQUIRRELVM v);
    // Pushes a new shape object over a copy of `shape`, its description as the delegate.
    static void Push(HSQUIRRELVM v, const MotionShape& shape);

    bool Contains(float x, float y) { return MotionShape::ContainsPoint(&m_shape, x, y); }
    const MotionShape& Shape() const { return m_shape; }

private:
    MotionShape m_shape;
};
