/*
 * Binds the script class "Layer", a motion layer. Its content holds a motion task set, a back and
 * a fore motion plane (MMotionLayer), and a clipped set for the layer's objects, appended between
 * the two planes. Motion documents and source icon images are loaded into both planes. The layer
 * keeps a count per returned id together with the script object that supplied it, so an id
 * registered n times needs n unregistrations before that object is dropped. Queries that read a
 * single plane use the fore one.
 */
#include "bind/core/layer/SQLayer.h"

#include <memory>
#include <string>
#include <vector>

#include "bind/core/image/SQImage.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/motion/MMotionLayer.h"
#include "src/core/task/MClip.h"

SQLayer::SQLayer(const sqobject::ObjectInfo& owner) : SQMotionLayerBase(owner)
{
    // The parts are this constructor's until the layer's locator holds them: a failed allocation
    // frees the ones made before it.
    auto objectSet = std::make_unique<MParallelTaskSet>(false);
    auto motionSet = std::make_unique<MParallelTaskSet>(false);
    auto fore = std::make_unique<MMotionLayer>();
    auto back = std::make_unique<MMotionLayer>();
    auto objectClip = std::make_unique<MClip>();
    // The members keep plain pointers; after the releases below, the object clip and the layer's
    // content hold the parts.
    m_objectSet = objectSet.get();
    m_motionSet = motionSet.get();
    m_fore = fore.get();
    m_back = back.get();
    m_objectClip = objectClip.get();
    // The object set lives inside the clip, so its objects are drawn through the clip rectangle
    // that SetObjectClip and ResetObjectClip set.
    m_objectClip->Append(objectSet.release());
    AppendContent(motionSet.release());
    AppendContent(back.release());
    AppendContent(objectClip.release());
    AppendContent(fore.release());
}

SQLayer::~SQLayer()
{
    // The motion tasks go before the documents they play can be released.
    m_motionSet->DeleteAll();
    // Clearing in the body drops the held script objects while the planes still exist, before the
    // base destructor runs.
    m_iconPictures.clear();
    m_motionResources.clear();
}

SQLayer* SQLayer::Create(HSQUIRRELVM v)
{
    sqobject::ObjectInfo owner;
    SQInteger remaining = 0, next = 0;
    // ParseOwnerArgument reads the owner argument; any argument left after it is refused.
    ParseOwnerArgument(v, owner, remaining, next);
    if (remaining != 0) {
        sq_throwerror(v, "invalid argument.");
        return nullptr;
    }
    return new SQLayer(owner);
}

SQLayer* SQLayer::FromArgument(HSQUIRRELVM v, SQInteger idx)
{
    // An index past the stack top answers null without reading a slot that does not exist.
    if (idx > sq_gettop(v))
        return nullptr;
    return static_cast<SQLayer*>(sqobject::Object::Native(v, idx, sqobject::ClassTag<SQLayer>::Tag()));
}

void SQLayer::SetSmoothing(uint8_t smoothing)
{
    SQMotionLayerBase::SetSmoothing(smoothing);
    // Any non-zero smoothing turns both flags of each plane on; for example 2 gives 1, 1.
    const uint32_t on = smoothing != 0 ? 1u : 0u;
    m_fore->SetSmoothing(on, on);
    m_back->SetSmoothing(on, on);
}

MMotionManager* SQLayer::GetMotionManager(int32_t plane)
{
    // Plane 0 is the back plane; any other value, 1 or -1 alike, selects the fore plane.
    return plane == 0 ? static_cast<MMotionManager*>(m_back) : static_cast<MMotionManager*>(m_fore);
}

void SQLayer::SetObjectClip(float x, float y, float width, float height)
{
    // Width and height become right and bottom: x 10, y 20, width 100, height 50 gives {10, 20,
    // 110, 70}.
    m_objectClip->clipRect = {x, y, x + width, y + height};
}

// This rectangle has left greater than right and top greater than bottom.
void SQLayer::ResetObjectClip() { m_objectClip->clipRect = {1.0f, 1.0f, -1.0f, -1.0f}; }

namespace {

void PushStringArray(HSQUIRRELVM v, const std::vector<std::string>& strings)
{
    // The stack grows by exactly one: each string is pushed and then appended, which pops it, so
    // the array sits at -2 when each append runs. The explicit length keeps strings with embedded
    // zero bytes whole.
    sq_newarray(v, 0);
    for (const std::string& s : strings) {
        sq_pushstring(v, s.c_str(), static_cast<SQInteger>(s.size()));
        sq_arrayappend(v, -2);
    }
}

bool IsString(HSQUIRRELVM v, SQInteger idx) { return sq_gettype(v, idx) == OT_STRING; }

} // namespace

SQInteger SQLayer::RegisterMotionResource(HSQUIRRELVM v)
{
    // A stack of 2 means the layer itself plus exactly one argument.
    if (sq_gettop(v) != 2)
        return sq_throwerror(v, "invalid argument");
    SQPSBObject* object = SQPSBObject::Get(v, 2);
    if (!object || !object->GetDocument())
        return sq_throwerror(v, "invalid argument");
    // The planes share the script document: a player still playing it after the script let it
    // go keeps its memory alive.
    const std::shared_ptr<SQPSBDocument>& holder = object->Document();
    // The aliasing constructor shares holder's ownership count but points at the document that
    // holder wraps.
    const std::shared_ptr<const PSBObject> document(holder, holder->Get());
    // The id from the fore plane is the one recorded and returned; the back plane's result is not
    // used.
    const int32_t id = m_fore->LoadMotionFile(document);
    m_back->LoadMotionFile(document);
    auto found = m_motionResources.find(id);
    // A second registration of the same id only raises the count; the object recorded the first
    // time is kept.
    if (found == m_motionResources.end())
        m_motionResources.emplace(id, HeldResource{1, sqobject::ObjectInfo(v, 2)});
    else
        ++found->second.count;
    sq_pushinteger(v, id);
    return 1;
}

SQInteger SQLayer::UnregisterMotionResource(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 2)
        return sq_throwerror(v, "invalid argument");
    // The id is read without a type check; an id that was never registered raises "invalid
    // resource id" before either plane is touched.
    const int32_t id = static_cast<int32_t>(sqobject::ReadInt(v, 2));
    auto found = m_motionResources.find(id);
    if (found == m_motionResources.end())
        return sq_throwerror(v, "invalid resource id");
    // Example: an id registered twice has count 2; the first unregister leaves 1 and keeps the
    // entry, the second erases it. Both planes get ReleaseMotionFile on every accepted call,
    // whatever the count.
    if (--found->second.count < 1)
        m_motionResources.erase(found);
    m_fore->ReleaseMotionFile(id);
    m_back->ReleaseMotionFile(id);
    return 0;
}

SQInteger SQLayer::GetMotionCharaNameList(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 2)
        return sq_throwerror(v, "invalid argument");
    std::vector<std::string> names;
    // The names come from the fore plane only.
    m_fore->GetCharaNameList(static_cast<int32_t>(sqobject::ReadInt(v, 2)), &names);
    PushStringArray(v, names);
    return 1;
}

SQInteger SQLayer::RenameMotionChara(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 4 || !IsString(v, 3) || !IsString(v, 4))
        return sq_throwerror(v, "invalid argument");
    const int32_t id = static_cast<int32_t>(sqobject::ReadInt(v, 2));
    const std::string from = sqobject::ReadString(v, 3);
    const std::string to = sqobject::ReadString(v, 4);
    // The back plane is tried only when the fore plane succeeds, and a fore rename is not undone
    // when the back one fails.
    if (!m_fore->RenameChara(id, from, to) || !m_back->RenameChara(id, from, to))
        return sq_throwerror(v, "rename motion chara failed");
    return 0;
}

SQInteger SQLayer::RemoveMotionChara(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 3 || !IsString(v, 3))
        return sq_throwerror(v, "invalid argument");
    const int32_t id = static_cast<int32_t>(sqobject::ReadInt(v, 2));
    const std::string name = sqobject::ReadString(v, 3);
    // As with renaming, the back plane is tried only when the fore plane succeeds.
    if (!m_fore->RemoveChara(id, name) || !m_back->RemoveChara(id, name))
        return sq_throwerror(v, "remove motion chara failed");
    return 0;
}

SQInteger SQLayer::GetMotionReferenceProjectFileList(HSQUIRRELVM v)
{
    // A missing or non-string name is refused like every other name argument of the class.
    if (sq_gettop(v) != 3 || !IsString(v, 2) || !IsString(v, 3))
        return sq_throwerror(v, "invalid argument");
    std::vector<std::string> files;
    // The file list is read from the fore plane only.
    m_fore->GetReferenceProjectFileList(sqobject::ReadString(v, 2), sqobject::ReadString(v, 3), &files);
    PushStringArray(v, files);
    return 1;
}

SQInteger SQLayer::RegisterMotionSourceIconImage(HSQUIRRELVM v)
{
    const SQInteger top = sq_gettop(v);
    // Arguments: the image, the source and icon names, and optionally originX and originY, so the
    // stack holds 4 to 6 values.
    if (top < 4 || top > 6 || !IsString(v, 3) || !IsString(v, 4))
        return sq_throwerror(v, "invalid argument");
    SQImage* image = SQImage::Get(v, 2);
    // The icon stands for the whole picture through one texture: a picture without a texture
    // (an unknown label, an empty image list) has nothing to register.
    if (!image || image->Picture().pieces.empty() || !image->Picture().pieces.front().texture)
        return sq_throwerror(v, "invalid argument");
    PictureData& picture = image->Picture();
    const int32_t width = static_cast<int32_t>(picture.width);
    const int32_t height = static_cast<int32_t>(picture.height);
    // The default origin is the integer half of the size: a width of 101 gives 50.0, not 50.5.
    const float originX = top >= 5 ? static_cast<float>(sqobject::ReadFloat(v, 5)) : static_cast<float>(width / 2);
    const float originY = top >= 6 ? static_cast<float>(sqobject::ReadFloat(v, 6)) : static_cast<float>(height / 2);
    const std::string source = sqobject::ReadString(v, 3);
    const std::string icon = sqobject::ReadString(v, 4);
    // Only the first piece's texture is registered, with the whole picture's width and height.
    MPSBTexture* texture = picture.pieces.front().texture.get();
    // As with motion files, the fore plane's slot is the one recorded and returned.
    const int32_t slot = m_fore->RegisterSourceIconImage(texture, width, height, source, icon, originX, originY);
    m_back->RegisterSourceIconImage(texture, width, height, source, icon, originX, originY);
    auto found = m_iconPictures.find(slot);
    if (found == m_iconPictures.end())
        m_iconPictures.emplace(slot, HeldResource{1, sqobject::ObjectInfo(v, 2)});
    else
        ++found->second.count;
    sq_pushinteger(v, slot);
    return 1;
}

SQInteger SQLayer::UnregisterMotionSourceIconImage(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 2)
        return sq_throwerror(v, "invalid argument");
    const int32_t slot = static_cast<int32_t>(sqobject::ReadInt(v, 2));
    auto found = m_iconPictures.find(slot);
    if (found == m_iconPictures.end())
        return sq_throwerror(v, "invalid resource id");
    // The planes forget the slot before the image (and its texture) may go.
    m_fore->UnregisterSourceIconImage(slot);
    m_back->UnregisterSourceIconImage(slot);
    if (--found->second.count < 1)
        m_iconPictures.erase(found);
    return 0;
}

void SQLayer::SetMotionLayerSplitThreshold(float x, float y)
{
    // Only the fore plane receives the threshold.
    m_fore->splitThreshold[0] = x;
    m_fore->splitThreshold[1] = y;
}

void SQLayer::SetMotionCoordAlignmentToInteger(bool on)
{
    m_fore->coordinateAlignment = on;
    m_back->coordinateAlignment = on;
}

// Both planes are set together by the setter, so the fore plane's flag is the one read back.
bool SQLayer::GetMotionCoordAlignmentToInteger() { return m_fore->coordinateAlignment; }

void SQLayer::SetMotionMaskRegionClipping(bool on)
{
    m_fore->maskRegionClipping = on;
    m_back->maskRegionClipping = on;
}

bool SQLayer::GetMotionMaskRegionClipping() { return m_fore->maskRegionClipping; }

void SQLayer::Register(HSQUIRRELVM v)
{
    // The RawMethod entries read their arguments from the stack themselves and return how many
    // values they push; the Method entries have their arguments converted to the declared
    // parameter types.
    sqobject::ClassBuilder<SQLayer, SQMotionLayerBase>(v, "Layer", sqobject::ConstructorPolicy::Factory)
        .RawMethod("registerMotionResource", &SQLayer::RegisterMotionResource)
        .RawMethod("unregisterMotionResource", &SQLayer::UnregisterMotionResource)
        .RawMethod("getMotionCharaNameList", &SQLayer::GetMotionCharaNameList)
        .RawMethod("renameMotionChara", &SQLayer::RenameMotionChara)
        .RawMethod("removeMotionChara", &SQLayer::RemoveMotionChara)
        .RawMethod("registerMotionSourceIconImage", &SQLayer::RegisterMotionSourceIconImage)
        .RawMethod("unregisterMotionSourceIconImage", &SQLayer::UnregisterMotionSourceIconImage)
        .RawMethod("getMotionReferenceProjectFileList", &SQLayer::GetMotionReferenceProjectFileList)
        .Method("setMotionLayerSplitThreshold", &SQLayer::SetMotionLayerSplitThreshold)
        .Method("setMotionCoordAlignmentToInteger", &SQLayer::SetMotionCoordAlignmentToInteger)
        .Method("getMotionCoordAlignmentToInteger", &SQLayer::GetMotionCoordAlignmentToInteger)
        .Method("setMotionMaskRegionClipping", &SQLayer::SetMotionMaskRegionClipping)
        .Method("getMotionMaskRegionClipping", &SQLayer::GetMotionMaskRegionClipping)
        .Method("setObjectClip", &SQLayer::SetObjectClip)
        .Method("resetObjectClip", &SQLayer::ResetObjectClip);
}
