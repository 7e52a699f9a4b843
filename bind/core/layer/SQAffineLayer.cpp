#include "bind/core/layer/SQAffineLayer.h"

#include <algorithm>
#include <cmath>

#include "bind/core/layer/AffineLayerManager.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"

namespace {
// Degrees to radians as the layer computes it, in single precision.
float Radians(float degrees) { return degrees * 3.1415927f * 2.0f / 360.0f; }

// m = m · T(x, y): every row's translation gains the row's x and y parts.
void MulTranslate(SQAffineMatrix& m, float x, float y)
{
    for (auto& row : m.m)
        row[3] += row[0] * x + row[1] * y;
}

// m = m · R(θ), rows 0 to 2; sine and cosine of the single-precision angle in double.
void MulRotate(SQAffineMatrix& m, float radians)
{
    const float c = static_cast<float>(std::cos(static_cast<double>(radians)));
    const float s = static_cast<float>(std::sin(static_cast<double>(radians)));
    for (int r = 0; r < 3; ++r) {
        const float c0 = m.m[r][0], c1 = m.m[r][1];
        m.m[r][0] = c0 * c + c1 * s;
        m.m[r][1] = c1 * c - c0 * s;
    }
}

// m = m · S(sx, sy), rows 0 to 2.
void MulScale(SQAffineMatrix& m, float sx, float sy)
{
    for (int r = 0; r < 3; ++r) {
        m.m[r][0] *= sx;
        m.m[r][1] *= sy;
    }
}
} // namespace

SQAffineLayer::SQAffineLayer(const sqobject::ObjectInfo& owner) : SQLayer(owner)
{
    SQAffineMatrix** natives[] = {&m_layerMatrix, &m_transformMatrix, &m_imageMatrix};
    sqobject::ObjectInfo* objects[] = {&m_layerMatrixObject, &m_transformMatrixObject, &m_imageMatrixObject};
    HSQUIRRELVM v = sqobject::GetVM();
    for (int i = 0; i < 3; ++i) {
        *natives[i] = &m_ownMatrices[i];
        if (!v)
            continue;
        PushAffineMatrix(v, SQAffineMatrix());
        if (SQAffineMatrix* matrix = GetAffineMatrixArgument(v, -1)) {
            *natives[i] = matrix;
            objects[i]->Pop(v);
        } else {
            sq_pop(v, 1);
        }
    }
    if (AffineLayerManager* manager = AffineLayerManager::GetInstance())
        manager->Add(this);
}

SQAffineLayer::~SQAffineLayer()
{
    Unlink();
    for (SQAffineLayer* child : m_children) {
        if (child->m_parent == this) {
            child->m_parent = nullptr;
            child->m_link.Clear();
        }
    }
    if (AffineLayerManager* manager = AffineLayerManager::Peek())
        manager->Remove(this);
    m_children.clear();
    m_link.Clear();
    m_layerMatrixObject.Clear();
    m_transformMatrixObject.Clear();
    m_imageMatrixObject.Clear();
}

SQAffineLayer* SQAffineLayer::Create(HSQUIRRELVM v)
{
    sqobject::ObjectInfo owner;
    SQInteger remaining = 0, next = 0;
    ParseOwnerArgument(v, owner, remaining, next);
    if (remaining != 0) {
        sq_throwerror(v, "invalid argument.");
        return nullptr;
    }
    return new SQAffineLayer(owner);
}

SQAffineLayer* SQAffineLayer::FromValue(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v))
        return nullptr;
    return static_cast<SQAffineLayer*>(sqobject::Object::Native(v, idx, sqobject::ClassTag<SQAffineLayer>::Tag()));
}

float SQAffineLayer::CalcZ() const
{
    // Summed from the root down, in single precision at each level. Chains are short; a long
    // one spills into the heap.
    constexpr size_t kInline = 32;
    const SQAffineLayer* inlineChain[kInline];
    std::vector<const SQAffineLayer*> longChain;
    size_t count = 0;
    for (const SQAffineLayer* layer = this; layer; layer = layer->m_parent) {
        if (count < kInline) {
            inlineChain[count] = layer;
        } else {
            if (longChain.empty())
                longChain.assign(inlineChain, inlineChain + kInline);
            longChain.push_back(layer);
        }
        ++count;
    }
    const SQAffineLayer* const* chain = longChain.empty() ? inlineChain : longChain.data();
    float z = chain[count - 1]->props.zpos;
    for (size_t i = count - 1; i-- > 0;)
        z = z + chain[i]->props.zpos;
    return z;
}

void SQAffineLayer::updateAffine()
{
    m_dirty = 1;
    const std::vector<SQAffineLayer*> children = m_children;
    for (SQAffineLayer* child : children)
        child->updateAffine();
}

bool SQAffineLayer::IsSelfOrDescendant(const SQAffineLayer* layer) const
{
    for (; layer; layer = layer->m_parent)
        if (layer == this)
            return true;
    return false;
}

void SQAffineLayer::Unlink()
{
    if (m_parent) {
        std::vector<SQAffineLayer*>& siblings = m_parent->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    m_parent = nullptr;
    m_link.Clear();
}

bool SQAffineLayer::setLink(SQAffineLayer* parent, const sqobject::ObjectInfo& link)
{
    if (parent == m_parent)
        return true;
    if (parent && IsSelfOrDescendant(parent))
        return false;
    Unlink();
    if (parent) {
        m_parent = parent;
        m_link = link;
        parent->m_children.push_back(this);
    }
    RequestAffineDepthSort();
    updateAffine();
    return true;
}

bool SQAffineLayer::assignLink(SQAffineLayer* other)
{
    if (!other)
        return true;
    // Checked before anything changes: taking other's parent must not hang this layer below
    // itself, and other's children must not include this layer (it would become its own child).
    if (other->m_parent && IsSelfOrDescendant(other->m_parent))
        return false;
    if (other != this && std::find(other->m_children.begin(), other->m_children.end(), this) != other->m_children.end())
        return false;
    setLink(other->m_parent, other->m_link);
    const sqobject::ObjectInfo self = sqobject::ObjectInfo::WeakOf(Self());
    const std::vector<SQAffineLayer*> children = other->m_children;
    for (SQAffineLayer* child : children) {
        if (child->m_parent == this)
            continue;
        child->Unlink();
        child->m_parent = this;
        child->m_link = self;
        m_children.push_back(child);
        RequestAffineDepthSort();
        child->updateAffine();
    }
    return true;
}

void SQAffineLayer::assign(const SQAffineLayer* other)
{
    if (!other)
        return;
    props = other->props;
    RequestAffineDepthSort();
    updateAffine();
}

void SQAffineLayer::calcMatrix(SQAffineMatrix& m)
{
    const AffineProperties& p = props;
    if (m_parent)
        MulTranslate(m, m_parent->props.xpos, m_parent->props.ypos);
    MulTranslate(m, p.xpos, p.ypos);
    if (p.rotate != 0.0f) {
        const float rx = p.hasRcenterx ? p.rcenterx : p.centerx;
        const float ry = p.hasRcentery ? p.rcentery : p.centery;
        MulTranslate(m, rx, ry);
        MulRotate(m, Radians(p.rotate));
        MulTranslate(m, -rx, -ry);
    }
    if (p.zoomx != 1.0f || p.zoomy != 1.0f) {
        const float zx = p.hasZcenterx ? p.zcenterx : p.centerx;
        const float zy = p.hasZcentery ? p.zcentery : p.centery;
        MulTranslate(m, zx, zy);
        MulScale(m, p.zoomx, p.zoomy);
        MulTranslate(m, -zx, -zy);
    }
    if (p.slantx != 0.0f || p.slanty != 0.0f) {
        for (int r = 0; r < 3; ++r) {
            const float c0 = m.m[r][0], c1 = m.m[r][1];
            m.m[r][0] = c0 + p.slanty * c1;
            m.m[r][1] = c1 + p.slantx * c0;
        }
    }
    if (p.flipy)
        for (int r = 0; r < 3; ++r)
            m.m[r][1] = -m.m[r][1];
    if (p.flipx)
        for (int r = 0; r < 3; ++r)
            m.m[r][0] = -m.m[r][0];
    MulTranslate(m, p.offsetx, p.offsety);
}

void SQAffineLayer::calcImageMatrix(SQAffineMatrix& m)
{
    const AffineProperties& p = props;
    if (p.imagex != 0.0f || p.imagey != 0.0f)
        MulTranslate(m, p.imagex, p.imagey);
    if (p.imagerotate != 0.0f)
        MulRotate(m, Radians(p.imagerotate));
    if (p.imagezoom != 1.0f)
        MulScale(m, p.imagezoom, p.imagezoom);
}

void SQAffineLayer::CallMatrixHook(const char* name, const sqobject::ObjectInfo& matrix, NativeStep native,
                                   SQAffineMatrix& target)
{
    HSQUIRRELVM v = sqobject::GetVM();
    const sqobject::ObjectInfo self = Self();
    if (!v || !self.IsInstance() || matrix.IsNull()) {
        // Without a script instance or a matrix object the native step stands in for the hook.
        (this->*native)(target);
        return;
    }
    const SQInteger top = sq_gettop(v);
    if (sqobject::PushMethod(v, self, name)) {
        self.Push(v);
        matrix.Push(v);
        if (SQ_FAILED(sqobject::CallHook(v, name, 2, SQFalse)))
            sq_reseterror(v);
    }
    sq_settop(v, top);
}

void SQAffineLayer::Update()
{
    // Hooks may release the last other reference to this layer; it goes only after the update.
    const sqobject::ObjectInfo keep = Self();
    if (m_dirty) {
        SQAffineMatrix& layer = *m_layerMatrix;
        layer.reset();
        m_transformMatrix->reset();
        m_imageMatrix->reset();
        MulTranslate(layer, props.originx, props.originy);
        CallMatrixHook("calcMatrix", m_transformMatrixObject, &SQAffineLayer::calcMatrix, *m_transformMatrix);
        if (!m_transformMatrix->isIdentity())
            layer.multiply(*m_transformMatrix);
        CallMatrixHook("calcImageMatrix", m_imageMatrixObject, &SQAffineLayer::calcImageMatrix, *m_imageMatrix);
        if (!m_imageMatrix->isIdentity())
            layer.multiply(*m_imageMatrix);

        // Each point with its own projective divide.
        const auto& L = layer.m;
        const float tx = L[0][3] / L[3][3], ty = L[1][3] / L[3][3];
        const float ax = (L[0][0] + L[0][3]) / (L[3][0] + L[3][3]) - tx;
        const float ay = (L[1][0] + L[1][3]) / (L[3][0] + L[3][3]) - ty;
        const float bx = (L[0][1] + L[0][3]) / (L[3][1] + L[3][3]) - tx;
        const float by = (L[1][1] + L[1][3]) / (L[3][1] + L[3][3]) - ty;
        translation[0] = tx;
        translation[1] = ty;
        axisX[0] = ax;
        axisX[1] = ay;
        axisY[0] = bx;
        axisY[1] = by;
        const float det = by * ax - bx * ay;
        if (det == 0.0f) {
            const float identity[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
            std::copy(std::begin(identity), std::end(identity), inverse);
        } else {
            inverse[0] = by / det;
            inverse[1] = -ay / det;
            inverse[2] = -bx / det;
            inverse[3] = ax / det;
            inverse[4] = (bx * ty - by * tx) / det;
            inverse[5] = (ay * tx - ax * ty) / det;
        }
        float angle = 0.0f, sx = ax, sy = by;
        if (ay != 0.0f) {
            angle = std::atan2(ay, ax);
            sx = ax * std::cos(-angle) - ay * std::sin(-angle);
            sy = by * std::cos(-angle) + bx * std::sin(-angle);
        }
        if (!(sx == m_lastScale[0]) || !(sy == m_lastScale[1])) {
            HSQUIRRELVM v = sqobject::GetVM();
            const SQInteger top = v ? sq_gettop(v) : 0;
            if (sqobject::PushMethod(v, keep, "onScale")) {
                keep.Push(v);
                sq_pushfloat(v, sx);
                sq_pushfloat(v, sy);
                if (SQ_FAILED(sqobject::CallHook(v, "onScale", 3, SQFalse)))
                    sq_reseterror(v);
                sq_settop(v, top);
            }
            m_lastScale[0] = sx;
            m_lastScale[1] = sy;
        }
        M2DCameraLocator& locator = GetLocator();
        locator.scaleX = sx;
        locator.scaleY = sy;
        locator.rotation = angle;
        locator.offsetX = -tx;
        locator.offsetY = -ty;
    }
    MProcess::Update();
}

void SQAffineLayer::Draw(int arg)
{
    // As in Update: "onDraw" may release the last other reference.
    const sqobject::ObjectInfo keep = Self();
    if (m_dirty) {
        HSQUIRRELVM v = sqobject::GetVM();
        const SQInteger top = v ? sq_gettop(v) : 0;
        if (sqobject::PushMethod(v, keep, "onDraw")) {
            keep.Push(v);
            if (SQ_FAILED(sqobject::CallHook(v, "onDraw", 1, SQFalse)))
                sq_reseterror(v);
            sq_settop(v, top);
        }
        m_dirty = 0;
    }
    MProcess::Draw(arg);
}

bool SQAffineLayer::contains(float x, float y)
{
    const float u = inverse[0] * x + inverse[2] * y + inverse[4];
    const float w = inverse[1] * x + inverse[3] * y + inverse[5];
    HSQUIRRELVM v = sqobject::GetVM();
    const sqobject::ObjectInfo self = Self();
    if (!sqobject::PushMethod(v, self, "containsImage"))
        return false;
    const SQInteger top = sq_gettop(v) - 1;
    self.Push(v);
    sq_pushfloat(v, u);
    sq_pushfloat(v, w);
    bool result = false;
    if (SQ_SUCCEEDED(sqobject::CallHook(v, "containsImage", 3, SQTrue)))
        result = sqobject::ReadBool(v, -1);
    else
        sq_reseterror(v);
    sq_settop(v, top);
    return result;
}

SQInteger SQAffineLayer::SetOptional(HSQUIRRELVM v, bool& flag, float& value)
{
    if (sq_gettop(v) < 2 || sq_gettype(v, 2) == OT_NULL) {
        flag = false;
    } else {
        flag = true;
        value = sqobject::ReadFloat(v, 2);
    }
    updateAffine();
    return 0;
}

void SQAffineLayer::SetZoomBoth(float value)
{
    props.zoomx = value / 100.0f;
    props.zoomy = value / 100.0f;
    updateAffine();
}

void SQAffineLayer::SetZpos(float value)
{
    // A NaN always differs.
    const bool differs = !(value == props.zpos);
    props.zpos = value;
    if (differs)
        RequestAffineDepthSort();
    updateAffine();
}

void SQAffineLayer::SetOriginz(float value)
{
    props.originz = value;
    RequestAffineDepthSort();
    updateAffine();
}

void SQAffineLayer::SetOrder(int32_t value)
{
    const bool differs = value != props.order;
    props.order = value;
    if (differs)
        RequestAffineDepthSort();
    updateAffine();
}

void SQAffineLayer::SetAbsoluteBase(float value)
{
    props.absoluteBase = value;
    RequestAffineDepthSort();
    updateAffine();
}

SQInteger SQAffineLayer::SetLinkMethod(HSQUIRRELVM v)
{
    SQAffineLayer* parent = FromValue(v, 2);
    if (!parent)
        sq_reseterror(v);
    sqobject::ObjectInfo link;
    if (parent)
        link.Get(v, 2);
    if (!setLink(parent, link))
        return sq_throwerror(v, "invalid argument.");
    return 0;
}

SQInteger SQAffineLayer::AssignLinkMethod(HSQUIRRELVM v)
{
    SQAffineLayer* other = FromValue(v, 2);
    if (!other)
        sq_reseterror(v);
    if (!assignLink(other))
        return sq_throwerror(v, "invalid argument.");
    return 0;
}

SQInteger SQAffineLayer::AssignMethod(HSQUIRRELVM v)
{
    SQAffineLayer* other = FromValue(v, 2);
    if (!other)
        sq_reseterror(v);
    assign(other);
    return 0;
}

SQInteger SQAffineLayer::CalcMatrixMethod(HSQUIRRELVM v)
{
    if (SQAffineMatrix* m = GetAffineMatrixArgument(v, 2))
        calcMatrix(*m);
    return 0;
}

SQInteger SQAffineLayer::CalcImageMatrixMethod(HSQUIRRELVM v)
{
    if (SQAffineMatrix* m = GetAffineMatrixArgument(v, 2))
        calcImageMatrix(*m);
    return 0;
}

void SQAffineLayer::Register(HSQUIRRELVM v)
{
    using L = SQAffineLayer;
    using P = AffineProperties;
    sqobject::ClassBuilder<L, SQLayer>(v, "AffineLayer", sqobject::ConstructorPolicy::Factory)
        /// The x position: how far the content is moved right after its rotation and zoom (0.0 at start).
        .Method("getXpos", &L::GetFloat<&P::xpos>)
        /// Sets the x position, moving the content right after its rotation and zoom; layers linked to this one move
        /// with it.
        .Method("setXpos", &L::SetFloat<&P::xpos>)
        /// The y position: how far the content is moved down after its rotation and zoom (0.0 at start).
        .Method("getYpos", &L::GetFloat<&P::ypos>)
        /// Sets the y position, moving the content down after its rotation and zoom; layers linked to this one move
        /// with it.
        .Method("setYpos", &L::SetFloat<&P::ypos>)
        /// The depth (0.0 at start): summed along the links, a larger depth is drawn first, under smaller ones.
        .Method("getZpos", &L::GetFloat<&P::zpos>)
        .Method("setZpos", &L::SetZpos)
        .Method("getCalczpos", &L::GetCalcZ)
        /// True when the content is mirrored left to right (x negated after the offset).
        .Method("getFlipx", &L::GetBool<&P::flipx>)
        /// Mirrors the content left to right when true: x is negated after the offset, before the slant, zoom and
        /// rotation.
        .Method("setFlipx", &L::SetBool<&P::flipx>)
        /// True when the content is mirrored top to bottom (y negated after the offset).
        .Method("getFlipy", &L::GetBool<&P::flipy>)
        /// Mirrors the content top to bottom when true: y is negated after the offset, before the slant, zoom and
        /// rotation.
        .Method("setFlipy", &L::SetBool<&P::flipy>)
        /// The rotation in degrees (0.0 at start).
        .Method("getRotate", &L::GetFloat<&P::rotate>)
        /// Turns the content by `value` degrees, clockwise on the screen, about the rotation centre (`getRcenterx`,
        /// `getRcentery`) measured from the position.
        .Method("setRotate", &L::SetFloat<&P::rotate>)
        /// The horizontal zoom in percent (100.0 at start).
        .Method("getZoomx", &L::GetPercent<&P::zoomx>)
        /// Sets the horizontal zoom in percent (100 keeps the size), about the zoom centre (`getZcenterx`,
        /// `getZcentery`).
        .Method("setZoomx", &L::SetPercent<&P::zoomx>)
        /// The vertical zoom in percent (100.0 at start).
        .Method("getZoomy", &L::GetPercent<&P::zoomy>)
        /// Sets the vertical zoom in percent (100 keeps the size), about the zoom centre (`getZcenterx`,
        /// `getZcentery`).
        .Method("setZoomy", &L::SetPercent<&P::zoomy>)
        .Method("setZoom", &L::SetZoomBoth)
        /// The horizontal slant (0.0 at start).
        .Method("getSlantx", &L::GetFloat<&P::slantx>)
        /// Slants the content horizontally: each point's x gains `value` × its y, after the flips and before the
        /// zoom. The drawing cannot shear, so it shows only the turn and scale a slant leaves in the layer's matrix
        /// (a horizontal slant alone shows nothing); "contains" uses the true slant.
        .Method("setSlantx", &L::SetFloat<&P::slantx>)
        /// The vertical slant (0.0 at start).
        .Method("getSlanty", &L::GetFloat<&P::slanty>)
        /// Slants the content vertically: each point's y gains `value` × its x, after the flips and before the
        /// zoom. The drawing cannot shear, so it shows only the turn and scale a slant leaves in the layer's matrix;
        /// "contains" uses the true slant.
        .Method("setSlanty", &L::SetFloat<&P::slanty>)
        /// The x offset (0.0 at start).
        .Method("getOffsetx", &L::GetFloat<&P::offsetx>)
        /// Moves the content right by `value` in its own coordinates, before the flips, slant, zoom and rotation act.
        .Method("setOffsetx", &L::SetFloat<&P::offsetx>)
        /// The y offset (0.0 at start).
        .Method("getOffsety", &L::GetFloat<&P::offsety>)
        /// Moves the content down by `value` in its own coordinates, before the flips, slant, zoom and rotation act.
        .Method("setOffsety", &L::SetFloat<&P::offsety>)
        /// The depth added to the depth key by `setOffsetz` (0.0 at start).
        .Method("getOffsetz", &L::GetFloat<&P::offsetz>)
        /// Sets a depth added to the layer's depth key alone (not to the layers linked to it); it does not reorder the
        /// layers by itself but counts at the next reordering another change asks for.
        .Method("setOffsetz", &L::SetFloat<&P::offsetz>)
        /// The x of the point the layer turns and zooms about, measured from its position (0.0 at start).
        .Method("getCenterx", &L::GetFloat<&P::centerx>)
        /// Sets the x of the point the layer turns and zooms about, measured from its position, unless `setRcenterx` or
        /// `setZcenterx` gives another.
        .Method("setCenterx", &L::SetFloat<&P::centerx>)
        /// The y of the point the layer turns and zooms about, measured from its position (0.0 at start).
        .Method("getCentery", &L::GetFloat<&P::centery>)
        /// Sets the y of the point the layer turns and zooms about, measured from its position, unless `setRcentery` or
        /// `setZcentery` gives another.
        .Method("setCentery", &L::SetFloat<&P::centery>)
        .Method("getRcenterx", &L::GetRcenterx)
        .RawMethod("setRcenterx", &L::SetRcenterx)
        .Method("getRcentery", &L::GetRcentery)
        .RawMethod("setRcentery", &L::SetRcentery)
        .Method("getZcenterx", &L::GetZcenterx)
        .RawMethod("setZcenterx", &L::SetZcenterx)
        .Method("getZcentery", &L::GetZcentery)
        .RawMethod("setZcentery", &L::SetZcentery)
        /// The x origin (0.0 at start).
        .Method("getOriginx", &L::GetFloat<&P::originx>)
        /// Moves the whole layer right by `value` after every other step; layers linked to it do not follow.
        .Method("setOriginx", &L::SetFloat<&P::originx>)
        /// The y origin (0.0 at start).
        .Method("getOriginy", &L::GetFloat<&P::originy>)
        /// Moves the whole layer down by `value` after every other step; layers linked to it do not follow.
        .Method("setOriginy", &L::SetFloat<&P::originy>)
        /// The depth added to the depth key by `setOriginz` (0.0 at start).
        .Method("getOriginz", &L::GetFloat<&P::originz>)
        .Method("setOriginz", &L::SetOriginz)
        .Method("getOrder", &L::GetOrder)
        .Method("setOrder", &L::SetOrder)
        /// The value added to the priority the depth order gives the layer (0.0 at start).
        .Method("getAbsoluteBase", &L::GetFloat<&P::absoluteBase>)
        .Method("setAbsoluteBase", &L::SetAbsoluteBase)
        /// The x of the image position (0.0 at start).
        .Method("getImagex", &L::GetFloat<&P::imagex>)
        /// Moves the content right by `value` after its image zoom and rotation, before every other step.
        .Method("setImagex", &L::SetFloat<&P::imagex>)
        /// The y of the image position (0.0 at start).
        .Method("getImagey", &L::GetFloat<&P::imagey>)
        /// Moves the content down by `value` after its image zoom and rotation, before every other step.
        .Method("setImagey", &L::SetFloat<&P::imagey>)
        /// The image rotation in degrees (0.0 at start).
        .Method("getImagerotate", &L::GetFloat<&P::imagerotate>)
        /// Turns the content by `value` degrees, clockwise on the screen, about its own point 0, 0, after the image
        /// zoom and before every other step.
        .Method("setImagerotate", &L::SetFloat<&P::imagerotate>)
        /// The image zoom in percent (100.0 at start).
        .Method("getImagezoom", &L::GetPercent<&P::imagezoom>)
        /// Scales the content by `value` percent in both directions about its own point 0, 0, before every other step.
        .Method("setImagezoom", &L::SetPercent<&P::imagezoom>)
        .Method("getLink", &L::GetLink)
        .RawMethod("setLink", &L::SetLinkMethod)
        .RawMethod("assignLink", &L::AssignLinkMethod)
        .RawMethod("assign", &L::AssignMethod)
        .RawMethod("calcMatrix", &L::CalcMatrixMethod)
        .RawMethod("calcImageMatrix", &L::CalcImageMatrixMethod)
        .Method("updateAffine", &L::UpdateAffineMethod)
        .Method("contains", &L::Contains)
        /// The x position, as `getXpos`.
        .Method("getLeft", &L::GetFloat<&P::xpos>)
        /// Sets the x position, as `setXpos`.
        .Method("setLeft", &L::SetFloat<&P::xpos>)
        /// The y position, as `getYpos`.
        .Method("getTop", &L::GetFloat<&P::ypos>)
        /// Sets the y position, as `setYpos`.
        .Method("setTop", &L::SetFloat<&P::ypos>)
        /// The depth, as `getZpos`.
        .Method("getDepth", &L::GetFloat<&P::zpos>)
        .Method("setDepth", &L::SetZpos);
}
