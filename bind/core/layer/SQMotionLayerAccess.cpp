/*
 * Exposes single layers of a motion player tree to Squirrel scripts through three bound classes.
 * The setter writes a node's script transform, the getter reads its local transform, walks its
 * children and hit-tests it, and the shape object holds a copied shape. MotionLayerHandle pairs a
 * clip-scoped player reference with a node index, and its Node() re-checks both on every call, so
 * each accessor goes through it rather than keeping a node pointer. Hit tests recurse over child
 * indices inside the player that holds a layer, and enter nested players only through their own
 * Contains or FindLayerIndex. The getter's Register also registers the shape class, so getShape
 * has a class to push.
 */
#include "bind/core/layer/SQMotionLayerAccess.h"

#include <memory>
#include <string>
#include <vector>

#include "bind/core/layer/MotionScriptState.h"
#include "bind/core/layer/SQMotion.h"
#include "src/core/motion/MMotionPlayer.h"

using namespace sqobject;
using namespace motion_script;

namespace {
// 2π as a float; the angle accessors convert between the degrees kept in `angle` and radians with
// it.
constexpr float kTwoPi = 6.2831855f;

// Leaves one new array on top of the stack; each value is pushed above the array, so the array
// sits at -2 when it is appended.
void PushFloatArray(HSQUIRRELVM v, std::initializer_list<float> values)
{
    sq_newarray(v, 0);
    for (float value : values) {
        sq_pushfloat(v, value);
        sq_arrayappend(v, -2);
    }
}

// Fills the array with integer zeros, so getPosition on a gone layer yields [0, 0, 0] as integers
// rather than floats.
void PushIntArray(HSQUIRRELVM v, size_t count)
{
    sq_newarray(v, 0);
    for (size_t i = 0; i < count; ++i) {
        sq_pushinteger(v, 0);
        sq_arrayappend(v, -2);
    }
}

// Expects a table on top of the stack: the key and value go above it, putting the table at -3, and
// newslot pops both so the table is left on top again.
void SetFloat(HSQUIRRELVM v, const char* key, float value)
{
    sq_pushstring(v, key, -1);
    sq_pushfloat(v, value);
    sq_newslot(v, -3, SQFalse);
}

// The table "getShape" describes a shape with.
void PushShapeDescription(HSQUIRRELVM v, const MotionShape& shape)
{
    // `p` holds the shape's numbers in an order that depends on the type: x, y for a point, x, y,
    // r for a circle, left, top, right, bottom for a rectangle, and four x, y corner pairs for a
    // quadrilateral.
    const float* p = shape.p;
    sq_newtable(v);
    sq_pushstring(v, "type", -1);
    sq_pushinteger(v, static_cast<SQInteger>(shape.type));
    sq_newslot(v, -3, SQFalse);
    // Writes the four edges and derives the size from them; a rectangle 10, 20, 50, 80 gives width
    // 40 and height 60.
    auto bounds = [v](float left, float top, float right, float bottom) {
        SetFloat(v, "left", left);
        SetFloat(v, "top", top);
        SetFloat(v, "right", right);
        SetFloat(v, "bottom", bottom);
        SetFloat(v, "width", right - left);
        SetFloat(v, "height", bottom - top);
    };
    switch (shape.type) {
    case kMotionShapePoint:
        SetFloat(v, "x", p[0]);
        SetFloat(v, "y", p[1]);
        break;
    case kMotionShapeCircle:
        SetFloat(v, "x", p[0]);
        SetFloat(v, "y", p[1]);
        SetFloat(v, "r", p[2]);
        break;
    case kMotionShapeRect: bounds(p[0], p[1], p[2], p[3]); break;
    case kMotionShapeQuad: {
        // The key goes below the new array, so when newslot runs after the loop the array is at
        // -1, the key at -2 and the outer table at -3.
        sq_pushstring(v, "p", -1);
        sq_newarray(v, 0);
        for (int i = 0; i < 4; ++i) {
            sq_newtable(v);
            // Each corner table is on top of the corner array here, so SetFloat fills the corner
            // and the append at -2 adds it to the array.
            SetFloat(v, "x", p[2 * i]);
            SetFloat(v, "y", p[2 * i + 1]);
            sq_arrayappend(v, -2);
        }
        sq_newslot(v, -3, SQFalse);
        // A corner below the minimum moves the minimum, else one above the maximum moves the
        // maximum.
        float minX = p[0], maxX = p[0], minY = p[1], maxY = p[1];
        // Corner 0 is compared with itself and changes nothing. For corners (0,0), (10,-5), (4,8),
        // (-2,3) this yields x from -2 to 10 and y from -5 to 8, so width 12 and height 13.
        for (int i = 0; i < 4; ++i) {
            const float x = p[2 * i], y = p[2 * i + 1];
            if (x < minX)
                minX = x;
            else if (x > maxX)
                maxX = x;
            if (y < minY)
                minY = y;
            else if (y > maxY)
                maxY = y;
        }
        bounds(minX, minY, maxX, maxY);
        break;
    }
    // Any other type gets a table with only "type".
    default: break;
    }
}

// Node `globalIndex` of `player`'s tree as a handle on the player that holds it.
bool HandleOf(MMotionPlayer* player, uint32_t globalIndex, MotionLayerHandle* out)
{
    MMotionPlayer* holder = nullptr;
    // GetLayer resolves an index over the whole tree, nested players included, and reports which
    // player holds the node.
    MMotionLayerNode* node = player->GetLayer(globalIndex, &holder);
    // An unknown index leaves `out` untouched.
    if (!node)
        return false;
    *out = MotionLayerHandle(holder, static_cast<int32_t>(node - holder->Nodes().data()));
    return true;
}
} // namespace

// The reference is scoped to the player's current clip, so a handle found under one clip does not
// resolve under the next.
MotionLayerHandle::MotionLayerHandle(MMotionPlayer* player, int32_t index)
    : m_player(player, MMotionPlayerRef::Scope::Clip),
      m_index(index)
{}

MMotionLayerNode* MotionLayerHandle::Node() const
{
    MMotionPlayer* player = m_player.Get();
    // Checked on every call because the node array can be replaced; with 5 nodes, index 5 or -1
    // gives null.
    if (!player || m_index < 0 || static_cast<size_t>(m_index) >= player->NodeCount())
        return nullptr;
    return &player->Nodes()[m_index];
}

// ---- MotionLayerSetter ----------------------------------------------------------------------

MMotionLayerTransform* SQMotionLayerSetter::State() const
{
    // The setter works on `script`, the values a script layers on top of key frames, not on the
    // evaluated `local` that the getter reads.
    MMotionLayerNode* node = m_layer.Node();
    return node ? &node->script : nullptr;
}

void SQMotionLayerSetter::SetVisible(bool visible) { Write(State(), &MMotionLayerTransform::drawable, visible); }
bool SQMotionLayerSetter::GetVisible() { return Read(State(), &MMotionLayerTransform::drawable, false); }
void SQMotionLayerSetter::SetBranchVisible(bool visible) { Write(State(), &MMotionLayerTransform::visible, visible); }
bool SQMotionLayerSetter::GetBranchVisible() { return Read(State(), &MMotionLayerTransform::visible, false); }
void SQMotionLayerSetter::SetCoord(float x, float y)
{
    WritePair(State(), &MMotionLayerTransform::x, &MMotionLayerTransform::y, x, y);
}
void SQMotionLayerSetter::SetLeft(float x) { Write(State(), &MMotionLayerTransform::x, x); }
float SQMotionLayerSetter::GetLeft() { return Read(State(), &MMotionLayerTransform::x, 0.0f); }
void SQMotionLayerSetter::SetTop(float y) { Write(State(), &MMotionLayerTransform::y, y); }
float SQMotionLayerSetter::GetTop() { return Read(State(), &MMotionLayerTransform::y, 0.0f); }
void SQMotionLayerSetter::SetFlip(bool x, bool y)
{
    WritePair(State(), &MMotionLayerTransform::flipX, &MMotionLayerTransform::flipY, x, y);
}
void SQMotionLayerSetter::SetFlipX(bool flip) { Write(State(), &MMotionLayerTransform::flipX, flip); }
void SQMotionLayerSetter::SetFlipY(bool flip) { Write(State(), &MMotionLayerTransform::flipY, flip); }
bool SQMotionLayerSetter::GetFlipX() { return Read(State(), &MMotionLayerTransform::flipX, false); }
bool SQMotionLayerSetter::GetFlipY() { return Read(State(), &MMotionLayerTransform::flipY, false); }
void SQMotionLayerSetter::SetZoom(float x, float y)
{
    WritePair(State(), &MMotionLayerTransform::zoomX, &MMotionLayerTransform::zoomY, x, y);
}
void SQMotionLayerSetter::SetZoomX(float zoom) { Write(State(), &MMotionLayerTransform::zoomX, zoom); }
void SQMotionLayerSetter::SetZoomY(float zoom) { Write(State(), &MMotionLayerTransform::zoomY, zoom); }
float SQMotionLayerSetter::GetZoomX() { return Read(State(), &MMotionLayerTransform::zoomX, 0.0f); }
float SQMotionLayerSetter::GetZoomY() { return Read(State(), &MMotionLayerTransform::zoomY, 0.0f); }
void SQMotionLayerSetter::SetSlant(float x, float y)
{
    WritePair(State(), &MMotionLayerTransform::slantX, &MMotionLayerTransform::slantY, x, y);
}
void SQMotionLayerSetter::SetSlantX(float slant) { Write(State(), &MMotionLayerTransform::slantX, slant); }
void SQMotionLayerSetter::SetSlantY(float slant) { Write(State(), &MMotionLayerTransform::slantY, slant); }
float SQMotionLayerSetter::GetSlantX() { return Read(State(), &MMotionLayerTransform::slantX, 0.0f); }
float SQMotionLayerSetter::GetSlantY() { return Read(State(), &MMotionLayerTransform::slantY, 0.0f); }
void SQMotionLayerSetter::SetAngleRad(float radians)
{
    // Stored in degrees: 1.5708 rad becomes 1.5708 × 360 / 6.2831855 ≈ 90.
    Write(State(), &MMotionLayerTransform::angle, radians * 360.0f / kTwoPi);
}
float SQMotionLayerSetter::GetAngleRad()
{
    // 90 stored degrees read back as ≈ 1.5708 rad.
    return Read(State(), &MMotionLayerTransform::angle, 0.0f) * kTwoPi / 360.0f;
}
void SQMotionLayerSetter::SetAngleDeg(float degrees) { Write(State(), &MMotionLayerTransform::angle, degrees); }
float SQMotionLayerSetter::GetAngleDeg() { return Read(State(), &MMotionLayerTransform::angle, 0.0f); }
void SQMotionLayerSetter::SetOpacity(int32_t opacity) { Write(State(), &MMotionLayerTransform::opacity, opacity); }
// Opacity falls back to 255 while every other field falls back to false or zero.
int32_t SQMotionLayerSetter::GetOpacity() { return Read(State(), &MMotionLayerTransform::opacity, 255); }

void SQMotionLayerSetter::Register(HSQUIRRELVM v)
{
    // NOConstructor keeps scripts from creating setters; instances come only from native code that
    // builds a handle.
    ClassBuilder<SQMotionLayerSetter>(v, "MotionLayerSetter", ConstructorPolicy::NOConstructor)
        .Method("setVisible", &SQMotionLayerSetter::SetVisible)
        .Method("getVisible", &SQMotionLayerSetter::GetVisible)
        .Method("setBranchVisible", &SQMotionLayerSetter::SetBranchVisible)
        .Method("getBranchVisible", &SQMotionLayerSetter::GetBranchVisible)
        .Method("setCoord", &SQMotionLayerSetter::SetCoord)
        .Method("setLeft", &SQMotionLayerSetter::SetLeft)
        .Method("getLeft", &SQMotionLayerSetter::GetLeft)
        .Method("setTop", &SQMotionLayerSetter::SetTop)
        .Method("getTop", &SQMotionLayerSetter::GetTop)
        .Method("setFlip", &SQMotionLayerSetter::SetFlip)
        .Method("setFlipX", &SQMotionLayerSetter::SetFlipX)
        .Method("setFlipY", &SQMotionLayerSetter::SetFlipY)
        .Method("getFlipX", &SQMotionLayerSetter::GetFlipX)
        .Method("getFlipY", &SQMotionLayerSetter::GetFlipY)
        .Method("setZoom", &SQMotionLayerSetter::SetZoom)
        .Method("setZoomX", &SQMotionLayerSetter::SetZoomX)
        .Method("setZoomY", &SQMotionLayerSetter::SetZoomY)
        .Method("getZoomX", &SQMotionLayerSetter::GetZoomX)
        .Method("getZoomY", &SQMotionLayerSetter::GetZoomY)
        .Method("setSlant", &SQMotionLayerSetter::SetSlant)
        .Method("setSlantX", &SQMotionLayerSetter::SetSlantX)
        .Method("setSlantY", &SQMotionLayerSetter::SetSlantY)
        .Method("getSlantX", &SQMotionLayerSetter::GetSlantX)
        .Method("getSlantY", &SQMotionLayerSetter::GetSlantY)
        .Method("setAngleRad", &SQMotionLayerSetter::SetAngleRad)
        .Method("getAngleRad", &SQMotionLayerSetter::GetAngleRad)
        .Method("setAngleDeg", &SQMotionLayerSetter::SetAngleDeg)
        .Method("getAngleDeg", &SQMotionLayerSetter::GetAngleDeg)
        .Method("setOpacity", &SQMotionLayerSetter::SetOpacity)
        .Method("getOpacity", &SQMotionLayerSetter::GetOpacity);
}

// ---- MotionLayerGetter ----------------------------------------------------------------------

MMotionLayerNode* SQMotionLayerGetter::Node() const { return m_root.Get() ? m_layer.Node() : nullptr; }

// Reads `local`, the transform the last evaluation produced, so values written through a setter
// appear only after the layer is evaluated again.
const MMotionLayerTransform* SQMotionLayerGetter::State() const
{
    const MMotionLayerNode* node = Node();
    return node ? &node->local : nullptr;
}

bool SQMotionLayerGetter::GetVisible() { return Read(State(), &MMotionLayerTransform::drawable, false); }
bool SQMotionLayerGetter::GetBranchVisible() { return Read(State(), &MMotionLayerTransform::visible, false); }
// Both flags must be set; either one false makes the layer count as not visible.
bool SQMotionLayerGetter::GetLayerVisible() { return GetVisible() && GetBranchVisible(); }
float SQMotionLayerGetter::GetLeft() { return Read(State(), &MMotionLayerTransform::x, 0.0f); }
float SQMotionLayerGetter::GetTop() { return Read(State(), &MMotionLayerTransform::y, 0.0f); }
bool SQMotionLayerGetter::GetFlipX() { return Read(State(), &MMotionLayerTransform::flipX, false); }
bool SQMotionLayerGetter::GetFlipY() { return Read(State(), &MMotionLayerTransform::flipY, false); }
float SQMotionLayerGetter::GetZoomX() { return Read(State(), &MMotionLayerTransform::zoomX, 0.0f); }
float SQMotionLayerGetter::GetZoomY() { return Read(State(), &MMotionLayerTransform::zoomY, 0.0f); }
float SQMotionLayerGetter::GetSlantX() { return Read(State(), &MMotionLayerTransform::slantX, 0.0f); }
float SQMotionLayerGetter::GetSlantY() { return Read(State(), &MMotionLayerTransform::slantY, 0.0f); }
// Goes through GetAngleDeg, so a gone layer gives 0 here as well.
float SQMotionLayerGetter::GetAngleRad() { return GetAngleDeg() * kTwoPi / 360.0f; }
float SQMotionLayerGetter::GetAngleDeg() { return Read(State(), &MMotionLayerTransform::angle, 0.0f); }
int32_t SQMotionLayerGetter::GetOpacity() { return Read(State(), &MMotionLayerTransform::opacity, 255); }

SQInteger SQMotionLayerGetter::GetMotion(HSQUIRRELVM v)
{
    MMotionLayerNode* node = Node();
    // A gone layer answers null without raising, unlike a wrong layer type.
    if (!node) {
        sq_pushnull(v);
        return 1;
    }
    if (node->type != kMotionLayerMotion)
        return ThrowError(v, std::string("'") + node->label + "' is not motion layer.");
    MMotionPlayer* nested = node->NestedPlayer();
    if (nested)
        PushNew(v, std::make_unique<SQMotion>(m_owner, nested));
    else
        sq_pushnull(v);
    return 1;
}

SQInteger SQMotionLayerGetter::GetShape(HSQUIRRELVM v)
{
    MMotionLayerNode* node = Node();
    if (!node) {
        sq_pushnull(v);
        return 1;
    }
    // A SHAPE layer whose payload does not read as a MotionShape raises the same error as a layer
    // of another type.
    const MotionShape* shape = node->type == kMotionLayerShape ? node->As<MotionShape>() : nullptr;
    if (!shape)
        return ThrowError(v, std::string("'") + node->label + "' is not shape layer.");
    // Pushes a copy, so the returned object keeps the shape as it is now even after the layer
    // changes.
    SQMotionShapeContains::Push(v, *shape);
    return 1;
}

SQInteger SQMotionLayerGetter::GetPosition(HSQUIRRELVM v)
{
    if (const MMotionLayerTransform* state = State())
        PushFloatArray(v, {state->x, -state->y, -state->z});
    else
        PushIntArray(v, 3);
    return 1;
}

int32_t SQMotionLayerGetter::GetType()
{
    const MMotionLayerNode* node = Node();
    // 0 when the layer is gone.
    return node ? node->type : 0;
}

SQInteger SQMotionLayerGetter::GetChildren(HSQUIRRELVM v)
{
    // The array is pushed first, so a gone layer still returns an empty array.
    sq_newarray(v, 0);
    if (!Node())
        return 1;
    // Non-null here because Node() just resolved through the same reference.
    MMotionPlayer* holder = m_layer.Player();
    std::vector<int32_t> children;
    // Child indices are local to the holder, so each child handle is built on the holder and not
    // on the root player.
    holder->GetChildLayerIndices(m_layer.Index(), &children);
    for (int32_t child : children) {
        PushNew(v, std::make_unique<SQMotionLayerGetter>(m_owner, m_root.Get(), MotionLayerHandle(holder, child)));
        sq_arrayappend(v, -2);
    }
    return 1;
}

bool SQMotionLayerGetter::Contains(float x, float y)
{
    // Starts with descend false, so only a LAYOUT layer looks at the layers below it.
    return Node() && HitLayer(m_layer.Index(), m_layer.Player(), false, x, y);
}

SQInteger SQMotionLayerGetter::ContainsArea(HSQUIRRELVM v)
{
    // Argument 1 is the instance, 2 and 3 are x and y, and 4 is the name; the type is checked
    // before Node(), so a bad name raises even when the layer is gone.
    if (sq_gettype(v, 4) != OT_STRING)
        return ThrowTypeError(v, 4, "string");
    const bool hit = Node() && HitArea(ReadString(v, 4).c_str(), m_layer.Index(), m_layer.Player(), false,
                                       ReadFloat(v, 2), ReadFloat(v, 3));
    sq_pushbool(v, hit ? SQTrue : SQFalse);
    return 1;
}

// The index is local to `player`, the player that holds the layer: a layer of a nested motion
// has its children in that player, whatever its global index in the Motion's tree.
bool SQMotionLayerGetter::HitLayer(int32_t index, MMotionPlayer* player, bool descend, float x, float y)
{
    // `index` must be a valid local index of `player`; the callers pass a resolved handle index or
    // an index from GetChildLayerIndices.
    const MMotionLayerNode& node = player->Nodes()[index];
    if (node.type == kMotionLayerShape && MotionShape::ContainsPoint(node.As<MotionShape>(), x, y))
        return true;
    if (node.type == kMotionLayerMotion) {
        MMotionPlayer* nested = node.NestedPlayer();
        if (nested && nested->Contains(x, y))
            return true;
    }
    // At the top level a SHAPE or MOTION layer that missed stops here; once recursion passes
    // descend true, every child subtree is searched.
    if (!descend && node.type != kMotionLayerLayout)
        return false;
    std::vector<int32_t> children;
    player->GetChildLayerIndices(index, &children);
    for (int32_t child : children)
        if (HitLayer(child, player, true, x, y))
            return true;
    return false;
}

bool SQMotionLayerGetter::HitArea(const char* name, int32_t index, MMotionPlayer* player, bool descend, float x,
                                  float y)
{
    const MMotionLayerNode& node = player->Nodes()[index];
    if (node.type == kMotionLayerMotion) {
        MMotionPlayer* nested = node.NestedPlayer();
        int32_t found = 0;
        // `found` is an index over the nested player's whole tree, so HandleOf converts it into
        // the player that actually holds the named layer before HitLayer tests it.
        if (nested && nested->FindLayerIndex(name, &found, true)) {
            MotionLayerHandle area;
            if (HandleOf(nested, static_cast<uint32_t>(found), &area) &&
                HitLayer(area.Index(), area.Player(), false, x, y))
                return true;
        }
        // At the top level a MOTION layer answers from its own nested motion only; while
        // descending it goes on to its children in this player.
        if (!descend)
            return false;
    } else if (!descend && node.type != kMotionLayerLayout) {
        return false;
    }
    std::vector<int32_t> children;
    player->GetChildLayerIndices(index, &children);
    for (int32_t child : children)
        if (HitArea(name, child, player, true, x, y))
            return true;
    return false;
}

void SQMotionLayerGetter::Push(HSQUIRRELVM v, SQMotionLayerBase* owner, MMotionPlayer* root, MMotionPlayer* player,
                               uint32_t globalIndex)
{
    MotionLayerHandle layer;
    // An index that the tree does not resolve pushes null, so the script sees null rather than a
    // getter for a gone layer.
    if (!HandleOf(player, globalIndex, &layer)) {
        sq_pushnull(v);
        return;
    }
    PushNew(v, std::make_unique<SQMotionLayerGetter>(owner, root, layer));
}

void SQMotionLayerGetter::Register(HSQUIRRELVM v)
{
    // Registered here because getShape pushes instances of this class, so the getter's
    // registration also makes them available.
    SQMotionShapeContains::Register(v);
    ClassBuilder<SQMotionLayerGetter>(v, "MotionLayerGetter", ConstructorPolicy::NOConstructor)
        .Method("getVisible", &SQMotionLayerGetter::GetVisible)
        .Method("getBranchVisible", &SQMotionLayerGetter::GetBranchVisible)
        .Method("getLayerVisible", &SQMotionLayerGetter::GetLayerVisible)
        .Method("getLeft", &SQMotionLayerGetter::GetLeft)
        .Method("getTop", &SQMotionLayerGetter::GetTop)
        .Method("getFlipX", &SQMotionLayerGetter::GetFlipX)
        .Method("getFlipY", &SQMotionLayerGetter::GetFlipY)
        .Method("getZoomX", &SQMotionLayerGetter::GetZoomX)
        .Method("getZoomY", &SQMotionLayerGetter::GetZoomY)
        .Method("getSlantX", &SQMotionLayerGetter::GetSlantX)
        .Method("getSlantY", &SQMotionLayerGetter::GetSlantY)
        .Method("getAngleRad", &SQMotionLayerGetter::GetAngleRad)
        .Method("getAngleDeg", &SQMotionLayerGetter::GetAngleDeg)
        .Method("getOpacity", &SQMotionLayerGetter::GetOpacity)
        .RawMethod("getMotion", &SQMotionLayerGetter::GetMotion)
        .RawMethod("getShape", &SQMotionLayerGetter::GetShape)
        .RawMethod("getPosition", &SQMotionLayerGetter::GetPosition)
        .Method("getType", &SQMotionLayerGetter::GetType)
        .RawMethod("getChildren", &SQMotionLayerGetter::GetChildren)
        .Method("contains", &SQMotionLayerGetter::Contains)
        .RawMethod("containsArea", &SQMotionLayerGetter::ContainsArea);
}

// ---- MotionShapeContains --------------------------------------------------------------------

void SQMotionShapeContains::Push(HSQUIRRELVM v, const MotionShape& shape)
{
    auto native = std::make_unique<SQMotionShapeContains>(shape);
    // The description table is built first and handed over as the native object's delegate, so its
    // members can be read through the returned object.
    PushShapeDescription(v, shape);
    native->SetDelegate(ObjectInfo(v, -1));
    // The table is popped once the delegate holds it, so after the next push the stack has grown
    // by exactly one object.
    sq_pop(v, 1);
    PushNew(v, std::move(native));
}

void SQMotionShapeContains::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQMotionShapeContains>(v, "MotionShapeContains", ConstructorPolicy::NOConstructor)
        .Method("contains", &SQMotionShapeContains::Contains);
}
