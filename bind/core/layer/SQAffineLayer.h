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
    // "AffineLayer"([owner]).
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
    // Script methods.
    SQInteger SetLinkMethod(HSQUIRRELVM v);
    sqobject::ObjectInfo GetLink() { return m_link.Resolved(); }
    SQInteger AssignLinkMethod(HSQUIRRELVM v);
    SQInteger AssignMethod(HSQUIRRELVM v);
    SQInteger CalcMatrixMethod(HSQUIRRELVM v);
    SQInteger CalcImageMatrixMethod(HSQUIRRELVM v);
    SQInteger SetRcenterx(HSQUIRRELVM v) { return SetOptional(v, props.hasRcenterx, props.rcenterx); }
    SQInteger SetRcentery(HSQUIRRELVM v) { return SetOptional(v, props.hasRcentery, props.rcentery); }
    SQInteger SetZcenterx(HSQUIRRELVM v) { return SetOptional(v, props.hasZcenterx, props.zcenterx); }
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
    float GetRcenterx() { return props.hasRcenterx ? props.rcenterx : props.centerx; }
    float GetRcentery() { return props.hasRcentery ? props.rcentery : props.centery; }
    float GetZcenterx() { return props.hasZcenterx ? props.zcenterx : props.centerx; }
    float GetZcentery() { return props.hasZcentery ? props.zcentery : props.centery; }
    void SetZoomBoth(float value);
    void SetZpos(float value);
    void SetOriginz(float value);
    void SetOrder(int32_t value);
    int32_t GetOrder() { return props.order; }
    void SetAbsoluteBase(float value);
    float GetCalcZ() { return CalcZ(); }
    void UpdateAffineMethod() { updateAffine(); }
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
