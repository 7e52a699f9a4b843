#pragma once
// The script class "AffineLayer": a "Layer" placed by 2.5D transform properties (position,
// depth, rotation, zoom, slant, flips, offsets, centres, an origin and a separate transform of
// the picture content) and by a link to a parent affine layer whose position it follows.
//
// A setter marks the layer and its linked subtree dirty. The next update of a dirty layer builds
// its matrix, asking the script hooks "calcMatrix" and "calcImageMatrix" (bound by default to
// the native steps), decomposes it into the camera locator's scale, rotation and offset, keeps
// the inverse for "contains" and reports scale changes to "onScale"; the next draw tells
// "onDraw" and clears the flag. Hooks are looked up by name at each use and skipped when the
// member is not a function. Every affine layer of the program is also listed in the
// AffineLayerManager, which turns the depth order into layer priorities.
//
// The link tree stays acyclic: a link to the layer itself or to one of its descendants is
// refused. Main thread only.
#include <vector>

#include "bind/core/layer/SQLayer.h"
#include "bind/core/value/SQAffineMatrix.h"

// The placement properties, copied as a whole by "assign". Factors are stored as factors (the
// script sees percent); an optional centre is a flag with a value.
struct AffineProperties {
    float xpos = 0.0f, ypos = 0.0f, zpos = 0.0f;
    bool flipx = false, flipy = false;
    float rotate = 0.0f; // degrees
    float zoomx = 1.0f, zoomy = 1.0f;
    float slantx = 0.0f, slanty = 0.0f;
    float offsetx = 0.0f, offsety = 0.0f, offsetz = 0.0f;
    float centerx = 0.0f, centery = 0.0f;
    bool hasZcenterx = false, hasZcentery = false;
    float zcenterx = 0.0f, zcentery = 0.0f;
    bool hasRcenterx = false, hasRcentery = false;
    float rcenterx = 0.0f, rcentery = 0.0f;
    float originx = 0.0f, originy = 0.0f, originz = 0.0f;
    int32_t order = 0;
    float absoluteBase = 0.0f;
    float imagex = 0.0f, imagey = 0.0f, imagerotate = 0.0f, imagezoom = 1.0f;
};

class SQAffineLayer : public SQLayer {
public:
    explicit SQAffineLayer(const sqobject::ObjectInfo& owner);
    // Unlinks from the parent, unlinks the children (they keep their matrices, not dirty),
    // leaves the depth list; then the Layer goes.
    ~SQAffineLayer() override;

    static void Register(HSQUIRRELVM v);
    /// AffineLayer(owner: Screen or LayerFolder or null = null)
    /// An affine layer drawn by `owner` (null: the game screen), with every property at its
    /// start value; any other argument raises "invalid argument.".
    static SQAffineLayer* Create(HSQUIRRELVM v);
    // The native of an "AffineLayer" value, or null.
    static SQAffineLayer* FromValue(HSQUIRRELVM v, SQInteger idx);

    // The native steps of the hooks: m = m · (the layer's transform steps) and m = m · (the
    // picture content's steps).
    virtual void calcMatrix(SQAffineMatrix& m);
    virtual void calcImageMatrix(SQAffineMatrix& m);

    // Builds the matrix when dirty, then runs the layer's tasks.
    void Update() override;
    // "onDraw" when dirty (clearing the flag), then the layer's content.
    void Draw(int arg) override;

    // Marks this layer and every layer linked below it dirty.
    void updateAffine();
    // Links to `parent` held through `link` (none unlinks); false, nothing changed, when that
    // would close a loop.
    bool setLink(SQAffineLayer* parent, const sqobject::ObjectInfo& link);
    // Takes other's parent and other's children; false, nothing changed, when that would close
    // a loop.
    bool assignLink(SQAffineLayer* other);
    // Copies every property (not the link).
    void assign(const SQAffineLayer* other);
    // The local point under (x, y) handed to "containsImage"; its answer, false without one.
    bool contains(float x, float y);

    // The depth along the link chain: zpos summed from the root down.
    float CalcZ() const;
    // The depth key of the depth order.
    float DepthKey() const { return (props.offsetz + CalcZ()) + props.originz; }
    SQAffineLayer* GetParent() const { return m_parent; }
    const std::vector<SQAffineLayer*>& GetChildren() const { return m_children; }
    bool IsDirty() const { return m_dirty != 0; }
    // The decomposed layer matrix and its inverse (u = i0·x + i2·y + i4, v = i1·x + i3·y + i5).
    float axisX[2] = {0.0f, 0.0f}, axisY[2] = {0.0f, 0.0f}, translation[2] = {0.0f, 0.0f};
    float inverse[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    const SQAffineMatrix& LayerMatrix() const { return *m_layerMatrix; }

    AffineProperties props;
    // The depth key cached by the depth sort in progress (all keys are taken before it starts),
    // and the sort it was taken for.
    float sortKey = 0.0f;
    uint32_t sortGeneration = 0;

private:
    // Script methods. The plain getters and setters, shared by several properties, carry their
    // text at their registration.
    /// setLink(parent: AffineLayer or null)
    /// Links the layer to `parent`, holding it: the layer then follows the parent's `xpos` and
    /// `ypos` (not its other properties) and adds the parent's depth to its own; null or another
    /// value unlinks it. A parent that is this layer or linked below it raises "invalid argument.".
    SQInteger SetLinkMethod(HSQUIRRELVM v);
    /// getLink() -> AffineLayer or null
    /// The layer this one is linked to; null when it is unlinked or the parent has been released.
    sqobject::ObjectInfo GetLink() { return m_link.Resolved(); }
    /// assignLink(other: AffineLayer)
    /// Takes over the link of `other` and every layer linked to `other`, which keeps its own link;
    /// another value changes nothing, and a change that would link a layer below itself raises
    /// "invalid argument.".
    SQInteger AssignLinkMethod(HSQUIRRELVM v);
    /// assign(other: AffineLayer)
    /// Copies every placement property of `other` (positions, depth, flips, rotations, zooms,
    /// slants, offsets, centres, origins, order, base and image steps), not its link; another
    /// value changes nothing.
    SQInteger AssignMethod(HSQUIRRELVM v);
    /// calcMatrix(matrix: AffineMatrix)
    /// Multiplies `matrix` on the right by the layer's steps: the linked layer's position, the
    /// position, rotation, zoom, slant, flips and offset. A rebuild calls the member of this name
    /// with an identity matrix, so a script subclass may define its own; another value changes
    /// nothing.
    SQInteger CalcMatrixMethod(HSQUIRRELVM v);
    /// calcImageMatrix(matrix: AffineMatrix)
    /// Multiplies `matrix` on the right by the layer's image steps: image position, rotation and
    /// zoom. A rebuild calls the member of this name with an identity matrix, so a script subclass
    /// may define its own; another value changes nothing.
    SQInteger CalcImageMatrixMethod(HSQUIRRELVM v);
    /// setRcenterx(x: number or null)
    /// Sets the x of the point `setRotate` turns about, in place of `centerx`; null (or no
    /// argument) goes back to `centerx`.
    SQInteger SetRcenterx(HSQUIRRELVM v) { return SetOptional(v, props.hasRcenterx, props.rcenterx); }
    /// setRcentery(y: number or null)
    /// Sets the y of the point `setRotate` turns about, in place of `centery`; null (or no
    /// argument) goes back to `centery`.
    SQInteger SetRcentery(HSQUIRRELVM v) { return SetOptional(v, props.hasRcentery, props.rcentery); }
    /// setZcenterx(x: number or null)
    /// Sets the x of the point the zoom scales about, in place of `centerx`; null (or no
    /// argument) goes back to `centerx`.
    SQInteger SetZcenterx(HSQUIRRELVM v) { return SetOptional(v, props.hasZcenterx, props.zcenterx); }
    /// setZcentery(y: number or null)
    /// Sets the y of the point the zoom scales about, in place of `centery`; null (or no
    /// argument) goes back to `centery`.
    SQInteger SetZcentery(HSQUIRRELVM v) { return SetOptional(v, props.hasZcentery, props.zcentery); }
    SQInteger SetOptional(HSQUIRRELVM v, bool& flag, float& value);
    template <float AffineProperties::*P>
    float GetFloat()
    {
        return props.*P;
    }
    template <float AffineProperties::*P>
    void SetFloat(float value)
    {
        props.*P = value;
        updateAffine();
    }
    template <bool AffineProperties::*P>
    bool GetBool()
    {
        return props.*P;
    }
    template <bool AffineProperties::*P>
    void SetBool(bool value)
    {
        props.*P = value;
        updateAffine();
    }
    template <float AffineProperties::*P>
    float GetPercent()
    {
        return props.*P * 100.0f;
    }
    template <float AffineProperties::*P>
    void SetPercent(float value)
    {
        props.*P = value / 100.0f;
        updateAffine();
    }
    /// The x of the point the rotation turns about: the value of `setRcenterx`, else `centerx`.
    float GetRcenterx() { return props.hasRcenterx ? props.rcenterx : props.centerx; }
    /// The y of the point the rotation turns about: the value of `setRcentery`, else `centery`.
    float GetRcentery() { return props.hasRcentery ? props.rcentery : props.centery; }
    /// The x of the point the zoom scales about: the value of `setZcenterx`, else `centerx`.
    float GetZcenterx() { return props.hasZcenterx ? props.zcenterx : props.centerx; }
    /// The y of the point the zoom scales about: the value of `setZcentery`, else `centery`.
    float GetZcentery() { return props.hasZcentery ? props.zcentery : props.centery; }
    /// Sets both zooms to `value` percent.
    void SetZoomBoth(float value);
    /// Sets the depth (`zpos`); when it changed, every affine layer is ordered by depth again.
    void SetZpos(float value);
    /// Sets a depth added to the layer's depth key (`zpos` summed along the links, plus
    /// `offsetz`) without moving its picture; every affine layer is then ordered by depth again.
    void SetOriginz(float value);
    /// Sets the order that decides between layers of equal depth key: among layers linked to the
    /// same layer (or unlinked) a lower order is drawn first, and a layer with a negative order is
    /// drawn before the layer it is linked to, otherwise after it.
    void SetOrder(int32_t value);
    /// The order between layers of equal depth (0 at start).
    int32_t GetOrder() { return props.order; }
    /// Sets the value added to the priority the depth order gives the layer (its place among every
    /// affine layer: 0, 1, 2, ... from the deepest); the layers are then ordered again.
    void SetAbsoluteBase(float value);
    /// The layer's depth summed along its links: its own `zpos` plus the parent's summed depth.
    float GetCalcZ() { return CalcZ(); }
    /// Makes this layer and every layer linked below it rebuild their placement at the next
    /// update, as any setter does: the rebuild calls the members "calcMatrix", "calcImageMatrix"
    /// and, when the scale changed, "onScale"(scaleX, scaleY), and the next draw calls "onDraw"().
    void UpdateAffineMethod() { updateAffine(); }
    /// True when the script member "containsImage"(u, v) answers true for the point x, y given in
    /// the coordinates the layer is drawn in, with u, v that point in the layer's own content
    /// coordinates; false when there is no such member or it fails.
    bool Contains(float x, float y) { return contains(x, y); }

    // Whether `layer` is this layer or lies below it in the link tree.
    bool IsSelfOrDescendant(const SQAffineLayer* layer) const;
    // Leaves the parent's children (every entry), parent none, link null.
    void Unlink();
    using NativeStep = void (SQAffineLayer::*)(SQAffineMatrix&);
    // Calls the hook `name` with the matrix object; skipped when it is not a function. Without
    // a script instance or matrix object the native step runs on `target` instead.
    void CallMatrixHook(const char* name, const sqobject::ObjectInfo& matrix, NativeStep native,
                        SQAffineMatrix& target);

    uint8_t m_dirty = 1;
    float m_lastScale[2] = {-1.0f, -1.0f};
    // The matrix objects handed to the hooks, held for the layer's life, and their natives.
    // Without the "AffineMatrix" class the natives are the layer's own and the hooks get null.
    sqobject::ObjectInfo m_layerMatrixObject, m_transformMatrixObject, m_imageMatrixObject;
    SQAffineMatrix* m_layerMatrix;
    SQAffineMatrix* m_transformMatrix;
    SQAffineMatrix* m_imageMatrix;
    SQAffineMatrix m_ownMatrices[3];
    sqobject::ObjectInfo m_link;
    SQAffineLayer* m_parent = nullptr;
    std::vector<SQAffineLayer*> m_children;
};
