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

/// Changes one layer of a playing motion on top of what its key frames give (made by
/// `Motion.getLayerSetter`): its visibility, position, flips, zoom, slant, angle and opacity, in
/// its parent layer's coordinates. The getters answer what the setters stored. Once the motion has
/// been released or plays another clip, the setters do nothing and the getters answer false, 0.0
/// or 255.
class SQMotionLayerSetter : public sqobject::Object {
public:
    explicit SQMotionLayerSetter(const MotionLayerHandle& layer) : m_layer(layer) {}
    static void Register(HSQUIRRELVM v);

    /// Shows or hides this layer alone; the layers below it keep their own visibility.
    void SetVisible(bool visible);
    /// True when `setVisible` shows the layer (true at start).
    bool GetVisible();
    /// Shows or hides this layer together with every layer below it.
    void SetBranchVisible(bool visible);
    /// True when `setBranchVisible` shows the layer's branch (true at start).
    bool GetBranchVisible();
    /// Moves the layer by x, y from where its key frames put it (0, 0 at start).
    void SetCoord(float x, float y);
    /// Moves the layer by x horizontally from where its key frames put it.
    void SetLeft(float x);
    /// The horizontal move set by `setCoord` or `setLeft` (0.0 at start).
    float GetLeft();
    /// Moves the layer by y vertically from where its key frames put it.
    void SetTop(float y);
    /// The vertical move set by `setCoord` or `setTop` (0.0 at start).
    float GetTop();
    /// Mirrors the layer left to right when `x` is true and top to bottom when `y` is, on top of
    /// the flips of its key frames.
    void SetFlip(bool x, bool y);
    /// Mirrors the layer left to right, on top of its key frames, when `flip` is true.
    void SetFlipX(bool flip);
    /// Mirrors the layer top to bottom, on top of its key frames, when `flip` is true.
    void SetFlipY(bool flip);
    /// True when `setFlip` or `setFlipX` mirrors the layer left to right.
    bool GetFlipX();
    /// True when `setFlip` or `setFlipY` mirrors the layer top to bottom.
    bool GetFlipY();
    /// Multiplies the zoom of the layer's key frames by x and y (1.0 at start).
    void SetZoom(float x, float y);
    /// Multiplies the horizontal zoom of the layer's key frames by `zoom`.
    void SetZoomX(float zoom);
    /// Multiplies the vertical zoom of the layer's key frames by `zoom`.
    void SetZoomY(float zoom);
    /// The horizontal zoom factor set here (1.0 at start).
    float GetZoomX();
    /// The vertical zoom factor set here (1.0 at start).
    float GetZoomY();
    /// Adds x and y to the horizontal and vertical slant of the layer's key frames.
    void SetSlant(float x, float y);
    /// Adds `slant` to the horizontal slant of the layer's key frames.
    void SetSlantX(float slant);
    /// Adds `slant` to the vertical slant of the layer's key frames.
    void SetSlantY(float slant);
    /// The horizontal slant added here (0.0 at start).
    float GetSlantX();
    /// The vertical slant added here (0.0 at start).
    float GetSlantY();
    /// Adds `radians` to the angle of the layer's key frames, turning it clockwise on the screen.
    void SetAngleRad(float radians);
    /// The angle added here, in radians (0.0 at start).
    float GetAngleRad();
    /// Adds `degrees` to the angle of the layer's key frames, turning it clockwise on the screen.
    void SetAngleDeg(float degrees);
    /// The angle added here, in degrees (0.0 at start).
    float GetAngleDeg();
    /// Scales the opacity of the layer's key frames by opacity / 255 (255 at start); other values
    /// are stored unchanged.
    void SetOpacity(int32_t opacity);
    /// The opacity set here (255 at start).
    int32_t GetOpacity();

private:
    // The layer's script state, or null once the layer is gone.
    MMotionLayerTransform* State() const;

    MotionLayerHandle m_layer;
};

/// Reads one layer of a playing motion as its last evaluation left it (made by
/// `Motion.getLayerGetter` and `getChildren`): key frames, setter changes and the layers above it
/// combined, with positions in the coordinates of the layer the motion is on. Once the motion has
/// been released or plays another clip, it answers false, 0, 0.0, 255, null or an empty array.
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

    /// True when the layer is drawn: its own visibility, its branch's and those of the layers
    /// above it allow it, and its current key frame is not blank.
    bool GetVisible();
    /// True when neither the layer's branch nor a layer above it is hidden, whether or not the
    /// layer itself is.
    bool GetBranchVisible();
    /// True when both `getVisible` and `getBranchVisible` are.
    bool GetLayerVisible();
    /// The x of the layer's position.
    float GetLeft();
    /// The y of the layer's position.
    float GetTop();
    /// True when the layer is mirrored left to right.
    bool GetFlipX();
    /// True when the layer is mirrored top to bottom.
    bool GetFlipY();
    /// The layer's horizontal zoom.
    float GetZoomX();
    /// The layer's vertical zoom.
    float GetZoomY();
    /// The layer's horizontal slant.
    float GetSlantX();
    /// The layer's vertical slant.
    float GetSlantY();
    /// The layer's angle in radians, clockwise on the screen.
    float GetAngleRad();
    /// The layer's angle in degrees, clockwise on the screen.
    float GetAngleDeg();
    /// The layer's opacity, 0 to 255.
    int32_t GetOpacity();
    /// getMotion() -> Motion or null
    /// A Motion over the nested motion of this MOTION layer, to play and place it on its own; null
    /// when it holds none. Another layer type raises "'label' is not motion layer." with the
    /// layer's label.
    SQInteger GetMotion(HSQUIRRELVM v);
    /// getShape() -> MotionShapeContains or null
    /// A "MotionShapeContains" holding this SHAPE layer's shape as it is now. Another layer type
    /// raises "'label' is not shape layer." with the layer's label.
    SQInteger GetShape(HSQUIRRELVM v);
    /// getPosition() -> array
    /// [x, −y, −z] of the layer's position, as floats.
    SQInteger GetPosition(HSQUIRRELVM v);
    /// The layer's type, one of MOTION.LAYER_TYPE_*.
    int32_t GetType();
    /// getChildren() -> array
    /// A new "MotionLayerGetter" for each layer directly below this one, in the document's order.
    SQInteger GetChildren(HSQUIRRELVM v);
    /// True when the point x, y (in the coordinates of `getLeft`) lies in this SHAPE layer's shape
    /// or in a SHAPE layer of this MOTION layer's nested motion; for a LAYOUT layer, in such a
    /// layer anywhere below it. Other layer types answer false.
    bool Contains(float x, float y);
    /// containsArea(x: float, y: float, name: string) -> bool
    /// True when the layer labelled `name` in the nested motion of this MOTION layer (for a LAYOUT
    /// layer, of any MOTION layer below it) contains the point x, y as `contains` tests it; a name
    /// that is not a string raises "wrong argument type, expected 'string' got '…'".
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

/// The shape of a SHAPE layer, copied when `MotionLayerGetter.getShape` made it. Its members
/// describe it: "type" (MOTION.SHAPE_TYPE_*) and, by type, "x" and "y" for a point, "x", "y" and
/// the radius "r" for a circle, "left", "top", "right", "bottom", "width" and "height" for a
/// rectangle, and for a quadrilateral these bounds and "p", its four corners as tables of "x" and
/// "y".
class SQMotionShapeContains : public sqobject::Object {
public:
    explicit SQMotionShapeContains(const MotionShape& shape) : m_shape(shape) {}
    static void Register(HSQUIRRELVM v);
    // Pushes a new shape object over a copy of `shape`, its description as the delegate.
    static void Push(HSQUIRRELVM v, const MotionShape& shape);

    /// True when the point x, y lies in the shape as it was copied: a circle with its edge, a
    /// rectangle with its left and top edges but not its right and bottom ones, a quadrilateral
    /// with its edges; a point contains nothing.
    bool Contains(float x, float y) { return MotionShape::ContainsPoint(&m_shape, x, y); }
    const MotionShape& Shape() const { return m_shape; }

private:
    MotionShape m_shape;
};
