#include "bind/core/layer/SQMotion.h"

#include <array>
#include <memory>

#include "bind/core/layer/SQAnimateHandler.h"
#include "bind/core/layer/SQMotionLayerBase.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/motion/MMotion.h"
#include "src/core/motion/MMotionManager.h"
#include "src/core/task/MTaskSet.h"

using namespace sqobject;

namespace {

// An integer argument as the constructor reads plane and insert: a float truncated, a bool 0 or
// 1, anything else (or a missing one) 0.
int32_t IntegerArgument(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v))
        return 0;
    switch (sq_gettype(v, idx)) {
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL: return static_cast<int32_t>(ReadInt(v, idx));
    default: return 0;
    }
}

/// setDefaultMultiThread(on: bool)
/// Sets whether Motions made afterwards evaluate on the frame's worker threads (true at start);
/// their events still reach the script on the main thread, once the workers have finished.
SQInteger SetDefaultMultiThread(HSQUIRRELVM v)
{
    SetMotionDefaultMultiThread(ReadBool(v, 2));
    return 0;
}

/// getDefaultMultiThread() -> bool
/// True when Motions made from now on evaluate on the frame's worker threads.
SQInteger GetDefaultMultiThread(HSQUIRRELVM v)
{
    sq_pushbool(v, MotionDefaultMultiThread() ? SQTrue : SQFalse);
    return 1;
}

// The motion archive given as the one argument of an extract static, with its root object
// `key` holding every key of `names` as a number; null otherwise. The reader that follows treats
// a missing key as a broken build, which a script argument must not be able to cause.
const PSBObject* ArchiveWith(HSQUIRRELVM v, const char* key, const char* const* names, int count)
{
    if (sq_gettop(v) != 2)
        return nullptr;
    const SQPSBObject* object = SQPSBObject::Get(v, 2);
    const PSBObject* document = object ? object->GetDocument() : nullptr;
    if (!document || !MMotionManager::IsMotionArchive(document))
        return nullptr;
    PSBValueRef section;
    if (!document->Root().FindKey(key, &section))
        return nullptr;
    for (int i = 0; i < count; ++i) {
        PSBValueRef value;
        if (!section.FindKey(names[i], &value))
            return nullptr;
        const PSBValueKind kind = value.Kind();
        if (kind != kPSBKindBool && kind != kPSBKindInt && kind != kPSBKindFloat)
            return nullptr;
    }
    return document;
}

void PushFloatTable(HSQUIRRELVM v, const char* const* keys, const float* values, int count)
{
    sq_newtable(v);
    for (int i = 0; i < count; ++i) {
        sq_pushstring(v, keys[i], -1);
        sq_pushfloat(v, values[i]);
        sq_newslot(v, -3, SQFalse);
    }
}

/// extractScreenSizeFromArchive(document: PSBObject) -> table
/// The "screenSize" of a motion document (id "motion", version 3.03) as a table of floats
/// "width", "height", "originX" and "originY"; another argument, or a document without those
/// four numbers, raises "invalid argument".
SQInteger ExtractScreenSizeFromArchive(HSQUIRRELVM v)
{
    static const char* const kDocumentKeys[] = {"width", "height", "originX", "originY"};
    const PSBObject* document = ArchiveWith(v, "screenSize", kDocumentKeys, 4);
    if (!document)
        return sq_throwerror(v, "invalid argument");
    float size[4];
    MMotionManager::ReadScreenSize(document, size);
    PushFloatTable(v, kDocumentKeys, size, 4);
    return 1;
}

/// extractStereovisionProfileFromArchive(document: PSBObject) -> table
/// The "stereovisionProfile" of a motion document (id "motion", version 3.03) as a table of
/// floats "fov", "farLevel", "lenDisp", "distEyeToDisp", "distEye" and "eyeAngleLimit" (from its
/// keys "fov", "f_level", "len_disp", "dist_e2d", "dist_eye" and "eye_angle_ltd"); another
/// argument, or a document without those six numbers, raises "invalid argument".
SQInteger ExtractStereovisionProfileFromArchive(HSQUIRRELVM v)
{
    static const char* const kDocumentKeys[] = {"fov", "f_level", "len_disp", "dist_e2d", "dist_eye", "eye_angle_ltd"};
    static const char* const kScriptKeys[] = {"fov",           "farLevel", "lenDisp",
                                              "distEyeToDisp", "distEye",  "eyeAngleLimit"};
    const PSBObject* document = ArchiveWith(v, "stereovisionProfile", kDocumentKeys, 6);
    if (!document)
        return sq_throwerror(v, "invalid argument");
    float profile[6];
    MMotionManager::ReadStereovisionProfile(document, profile);
    PushFloatTable(v, kScriptKeys, profile, 6);
    return 1;
}

} // namespace

SQMotion::SQMotion(SQMotionLayerBase* owner, std::unique_ptr<MMotion> task, bool insert)
    : SQLayerObject(owner),
      m_player(task.get())
{
    // The task is this constructor's until the motion set holds it.
    task->AddListener(this);
    m_task = task.release();
    MParallelTaskSet* set = owner->GetMotionSet();
    if (insert)
        set->Prepend(m_task);
    else
        set->Append(m_task);
}

SQMotion::SQMotion(SQMotionLayerBase* owner, MMotionPlayer* nested)
    : SQLayerObject(owner),
      m_player(nested),
      m_view(nested)
{}

SQMotion::~SQMotion()
{
    // With the owner gone its sets deleted the task and the handler set with the layer. A child
    // view leaves its handler set running: its animations run to their end. Otherwise the
    // listener goes first, so no event still queued for the pool's join reaches a freed Motion,
    // and the task and handler set are finished for their sets to delete at their next update.
    if (IsOwnerGone())
        return;
    if (!m_task) {
        // The set goes once the view's last animation has ended.
        if (m_handlerSet)
            m_handlerSet->finishWhenEmpty = true;
        return;
    }
    m_task->RemoveListener(this);
    m_task->Finish();
    if (m_handlerSet)
        m_handlerSet->Finish();
}

MMotionPlayer* SQMotion::LivePlayer() const
{
    if (IsOwnerGone())
        return nullptr;
    return m_task ? m_player : m_view.Get();
}

void SQMotion::AttachAnimateHandler(SQAnimateHandler* handler)
{
    // The handler is the caller's to give: it goes with a failure to make the set it joins.
    std::unique_ptr<SQAnimateHandler> owned(handler);
    SQMotionLayerBase* owner = GetOwnerLayer();
    if (!owner)
        return;
    if (!m_handlerSet) {
        auto set = std::make_unique<MParallelTaskSet>(false);
        owner->GetChildSet().Append(set.get());
        m_handlerSet = set.release();
    }
    SQAnimateHandler::AttachTo(owned.release(), *m_handlerSet);
}

SQMotion* SQMotion::FromArgument(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v))
        return nullptr;
    return static_cast<SQMotion*>(Object::Native(v, idx, ClassTag<SQMotion>::Tag()));
}

SQMotion* SQMotion::Create(HSQUIRRELVM v)
{
    const SQInteger count = sq_gettop(v) - 1;
    if (SQMotion* source = FromArgument(v, 2)) {
        // A copy in the source's own layer, keeping the source's host.
        MMotionPlayer* player = source->LivePlayer();
        if (count < 1 || count > 3 || !player) {
            sq_throwerror(v, "invalid argument.");
            return nullptr;
        }
        return new SQMotion(source->GetOwnerLayer(), std::make_unique<MMotion>(*player, player->Host()),
                            IntegerArgument(v, 4) != 0);
    }
    SQMotionLayerBase* layer = SQMotionLayerBase::FromStack(v, 2);
    if (!layer || !layer->GetMotionManager(0)) {
        sq_throwerror(v, "invalid argument.");
        return nullptr;
    }
    if (SQMotion* source = FromArgument(v, 3)) {
        MMotionPlayer* player = source->LivePlayer();
        if (count < 2 || count > 4 || !player) {
            sq_throwerror(v, "invalid argument.");
            return nullptr;
        }
        return new SQMotion(layer, std::make_unique<MMotion>(*player, layer->GetMotionManager(IntegerArgument(v, 4))),
                            IntegerArgument(v, 5) != 0);
    }
    if (count < 1 || count > 3) {
        sq_throwerror(v, "invalid argument.");
        return nullptr;
    }
    return new SQMotion(layer, std::make_unique<MMotion>(layer->GetMotionManager(IntegerArgument(v, 3)), ""),
                        IntegerArgument(v, 4) != 0);
}

void SQMotion::CallMember(const char* name, const char* first, const char* second, int count)
{
    if (!m_eventEnabled || !HasSelf())
        return;
    HSQUIRRELVM v = GetVM();
    const SQInteger top = sq_gettop(v);
    const ObjectInfo self = Self();
    if (PushMethod(v, self, name)) {
        self.Push(v);
        if (count > 0)
            sq_pushstring(v, first, -1);
        if (count > 1)
            sq_pushstring(v, second, -1);
        CallHook(v, name, count + 1, SQFalse);
    }
    sq_settop(v, top);
}

void SQMotion::OnAction(MMotionPlayer* /*player*/, const char* layerLabel, const char* action)
{
    CallMember("onAction", layerLabel, action, 2);
}

void SQMotion::OnSync(MMotionPlayer* /*player*/) { CallMember("onSync", nullptr, nullptr, 0); }

// A name setter's one string argument given to `apply` with the live player; the type is checked
// before the owner, so a wrong call fails the same way whether or not the layer is still there.
template <class Apply>
SQInteger SQMotion::WithName(HSQUIRRELVM v, Apply apply)
{
    if (sq_gettop(v) < 2 || sq_gettype(v, 2) != OT_STRING)
        return ThrowTypeError(v, 2, "string");
    if (MMotionPlayer* player = LivePlayer())
        apply(*player, ReadString(v, 2));
    return 0;
}

SQInteger SQMotion::Play(HSQUIRRELVM v)
{
    const SQInteger top = sq_gettop(v);
    if (top < 2 || top > 3 || sq_gettype(v, 2) != OT_STRING)
        return sq_throwerror(v, "invalid argument.");
    if (MMotionPlayer* player = LivePlayer())
        player->Play(ReadString(v, 2).c_str(), top == 3 ? static_cast<int32_t>(ReadInt(v, 3)) : 0);
    return 0;
}

SQInteger SQMotion::SetMotion(HSQUIRRELVM v)
{
    return WithName(v, [&](MMotionPlayer& player, const std::string& name) { player.Play(name.c_str(), 0); });
}

SQInteger SQMotion::SetStealthMotion(HSQUIRRELVM v)
{
    return WithName(
        v, [&](MMotionPlayer& player, const std::string& name) { player.Play(name.c_str(), kMotionPlayStealth); });
}

const std::string& SQMotion::GetMotion()
{
    MMotionPlayer* player = LivePlayer();
    m_motionCache = player ? player->GetMotion() : std::string();
    return m_motionCache;
}

const std::string& SQMotion::GetStealthMotion()
{
    MMotionPlayer* player = LivePlayer();
    m_stealthMotionCache = player ? player->GetStealthMotion() : std::string();
    return m_stealthMotionCache;
}

SQInteger SQMotion::SetChara(HSQUIRRELVM v)
{
    return WithName(v, [&](MMotionPlayer& player, const std::string& name) { player.SetChara(name, 0); });
}

SQInteger SQMotion::SetStealthChara(HSQUIRRELVM v)
{
    return WithName(v,
                    [&](MMotionPlayer& player, const std::string& name) { player.SetChara(name, kMotionPlayStealth); });
}

const std::string& SQMotion::GetChara()
{
    MMotionPlayer* player = LivePlayer();
    m_charaCache = player ? player->GetChara() : std::string();
    return m_charaCache;
}

const std::string& SQMotion::GetStealthChara()
{
    MMotionPlayer* player = LivePlayer();
    m_stealthCharaCache = player ? player->GetStealthChara() : std::string();
    return m_stealthCharaCache;
}

void SQMotion::Stop()
{
    if (MMotionPlayer* player = LivePlayer())
        player->Stop();
}

void SQMotion::SkipToSync()
{
    if (MMotionPlayer* player = LivePlayer())
        player->SkipToSync();
}

bool SQMotion::GetPlaying()
{
    MMotionPlayer* player = LivePlayer();
    return player && player->IsPlaying();
}

bool SQMotion::GetAllPlaying()
{
    MMotionPlayer* player = LivePlayer();
    return player && player->GetAllPlaying();
}

SQInteger SQMotion::SetTickCount(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 2)
        return sq_throwerror(v, "invalid argument.");
    MMotionPlayer* player = LivePlayer();
    switch (sq_gettype(v, 2)) {
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL:
        if (player)
            player->SetTickCount(ReadFloat(v, 2));
        return 0;
    case OT_STRING:
        if (player)
            player->SetTickCountByLabel(ReadString(v, 2));
        return 0;
    default: return sq_throwerror(v, "invalid argument.");
    }
}

float SQMotion::GetTickCount()
{
    MMotionPlayer* player = LivePlayer();
    return player ? player->Time() : 0.0f;
}

float SQMotion::GetLastTime()
{
    MMotionPlayer* player = LivePlayer();
    return player ? player->LastTime() : 0.0f;
}

float SQMotion::GetLoopTime()
{
    MMotionPlayer* player = LivePlayer();
    return player ? player->LoopTime() : 0.0f;
}

void SQMotion::Progress(float frameDelta)
{
    MMotionPlayer* player = LivePlayer();
    if (!player)
        return;
    player->Progress(frameDelta);
    player->FlushEvents();
}

void SQMotion::Pause(bool paused)
{
    if (m_task && LivePlayer())
        m_task->SetState(paused ? MTask::kInactive : MTask::kActive);
}

void SQMotion::SetSpeed(float speed)
{
    if (MMotionPlayer* player = LivePlayer())
        player->SetSpeed(speed);
}

float SQMotion::GetSpeed()
{
    MMotionPlayer* player = LivePlayer();
    return player ? player->Speed() : 1.0f;
}

void SQMotion::SetPriority(float priority)
{
    if (MMotionPlayer* player = LivePlayer())
        player->SetPriority(priority);
}

float SQMotion::GetPriority()
{
    MMotionPlayer* player = LivePlayer();
    return player ? player->Priority() : 0.0f;
}

bool SQMotion::GetSyncWaiting()
{
    MMotionPlayer* player = LivePlayer();
    return player && player->IsSyncWaiting();
}

void SQMotion::ReleaseSyncWait()
{
    if (MMotionPlayer* player = LivePlayer())
        player->ReleaseSyncWait();
}

SQInteger SQMotion::SetPosition(HSQUIRRELVM /*v*/) { return 0; }

SQInteger SQMotion::GetPosition(HSQUIRRELVM v)
{
    sq_newarray(v, 0);
    for (int i = 0; i < 3; ++i) {
        sq_pushinteger(v, 0);
        sq_arrayappend(v, -2);
    }
    return 1;
}

SQInteger SQMotion::AnimatePosition(HSQUIRRELVM /*v*/) { return 0; }

void SQMotion::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQMotion>(v, "Motion", ConstructorPolicy::Factory)
        .RawMethod("setVariable", &SQMotion::SetVariable)
        .RawMethod("getVariable", &SQMotion::GetVariable)
        .RawMethod("getVariableKeys", &SQMotion::GetVariableKeys)
        .RawMethod("setChara", &SQMotion::SetChara)
        .Method("getChara", &SQMotion::GetChara)
        .RawMethod("setStealthChara", &SQMotion::SetStealthChara)
        .Method("getStealthChara", &SQMotion::GetStealthChara)
        .RawMethod("play", &SQMotion::Play)
        .Method("stop", &SQMotion::Stop)
        .Method("skipToSync", &SQMotion::SkipToSync)
        .Method("getPlaying", &SQMotion::GetPlaying)
        .Method("getAllPlaying", &SQMotion::GetAllPlaying)
        .RawMethod("setMotion", &SQMotion::SetMotion)
        .Method("getMotion", &SQMotion::GetMotion)
        .RawMethod("setStealthMotion", &SQMotion::SetStealthMotion)
        .Method("getStealthMotion", &SQMotion::GetStealthMotion)
        .RawMethod("setTickCount", &SQMotion::SetTickCount)
        .Method("getTickCount", &SQMotion::GetTickCount)
        .Method("progress", &SQMotion::Progress)
        .Method("setVisible", &SQMotion::SetVisible)
        .Method("getVisible", &SQMotion::GetVisible)
        .Method("pause", &SQMotion::Pause)
        .Method("setPriority", &SQMotion::SetPriority)
        .Method("getPriority", &SQMotion::GetPriority)
        .Method("setSpeed", &SQMotion::SetSpeed)
        .Method("getSpeed", &SQMotion::GetSpeed)
        .Method("setCoord", &SQMotion::SetCoord)
        .RawMethod("setPosition", &SQMotion::SetPosition)
        .RawMethod("getPosition", &SQMotion::GetPosition)
        .Method("setLeft", &SQMotion::SetLeft)
        .Method("getLeft", &SQMotion::GetLeft)
        .Method("setTop", &SQMotion::SetTop)
        .Method("getTop", &SQMotion::GetTop)
        .Method("getBoundsTop", &SQMotion::GetBoundsTop)
        .Method("getBoundsBottom", &SQMotion::GetBoundsBottom)
        .Method("getBoundsLeft", &SQMotion::GetBoundsLeft)
        .Method("getBoundsRight", &SQMotion::GetBoundsRight)
        .Method("setFlip", &SQMotion::SetFlip)
        .Method("setFlipX", &SQMotion::SetFlipX)
        .Method("setFlipY", &SQMotion::SetFlipY)
        .Method("getFlipX", &SQMotion::GetFlipX)
        .Method("getFlipY", &SQMotion::GetFlipY)
        .Method("setZoom", &SQMotion::SetZoom)
        .Method("setZoomX", &SQMotion::SetZoomX)
        .Method("setZoomY", &SQMotion::SetZoomY)
        .Method("getZoomX", &SQMotion::GetZoomX)
        .Method("getZoomY", &SQMotion::GetZoomY)
        .Method("setSlant", &SQMotion::SetSlant)
        .Method("setSlantX", &SQMotion::SetSlantX)
        .Method("setSlantY", &SQMotion::SetSlantY)
        .Method("getSlantX", &SQMotion::GetSlantX)
        .Method("getSlantY", &SQMotion::GetSlantY)
        .Method("setAngleRad", &SQMotion::SetAngleRad)
        .Method("getAngleRad", &SQMotion::GetAngleRad)
        .Method("setAngleDeg", &SQMotion::SetAngleDeg)
        .Method("getAngleDeg", &SQMotion::GetAngleDeg)
        .Method("setOpacity", &SQMotion::SetOpacity)
        .Method("getOpacity", &SQMotion::GetOpacity)
        .Method("setColorFilter", &SQMotion::SetColorFilter)
        .Method("setColorWeight", &SQMotion::SetColorWeight)
        .Method("getColorWeight", &SQMotion::GetColorWeight)
        .Method("setEmissiveColor", &SQMotion::SetEmissiveColor)
        .Method("getEmissiveColor", &SQMotion::GetEmissiveColor)
        .Method("setIgnoreAmbient", &SQMotion::SetIgnoreAmbient)
        .Method("getIgnoreAmbient", &SQMotion::GetIgnoreAmbient)
        .Method("setAmbientFactor", &SQMotion::SetAmbientFactor)
        .Method("getAmbientFactor", &SQMotion::GetAmbientFactor)
        .Method("setMeshDivisionRatio", &SQMotion::SetMeshDivisionRatio)
        .Method("getMeshDivisionRatio", &SQMotion::GetMeshDivisionRatio)
        .Method("animateCoord", &SQMotion::AnimateCoord)
        .RawMethod("animatePosition", &SQMotion::AnimatePosition)
        .Method("animateZoom", &SQMotion::AnimateZoom)
        .Method("animateSlant", &SQMotion::AnimateSlant)
        .Method("animateAngleRad", &SQMotion::AnimateAngleRad)
        .Method("animateAngleDeg", &SQMotion::AnimateAngleDeg)
        .Method("animateOpacity", &SQMotion::AnimateOpacity)
        .Method("animateColorFilter", &SQMotion::AnimateColorFilter)
        .Method("animateColorWeight", &SQMotion::AnimateColorWeight)
        .Method("animateEmissiveColor", &SQMotion::AnimateEmissiveColor)
        .RawMethod("animateVariable", &SQMotion::AnimateVariable)
        .Method("stopAnime", &SQMotion::StopAnime)
        .Method("getAnimating", &SQMotion::GetAnimating)
        .Method("getModified", &SQMotion::GetModified)
        .Method("getLastTime", &SQMotion::GetLastTime)
        .Method("getLoopTime", &SQMotion::GetLoopTime)
        .Method("contains", &SQMotion::Contains)
        .RawMethod("getLayerNames", &SQMotion::GetLayerNames)
        .RawMethod("getLayerMotion", &SQMotion::GetLayerMotion)
        .RawMethod("getLayerSetter", &SQMotion::GetLayerSetter)
        .RawMethod("getLayerGetter", &SQMotion::GetLayerGetter)
        .Method("getSyncWaiting", &SQMotion::GetSyncWaiting)
        .Method("releaseSyncWait", &SQMotion::ReleaseSyncWait)
        .Method("getCameraAlive", &SQMotion::GetCameraAlive)
        .RawMethod("getCameraOffset", &SQMotion::GetCameraOffset)
        .RawMethod("getCameraPosition", &SQMotion::GetCameraPosition)
        .RawMethod("getCameraTarget", &SQMotion::GetCameraPosition)
        .Method("getCameraFOV", &SQMotion::GetCameraFOV)
        .Method("setIndependentLayerInherit", &SQMotion::SetIndependentLayerInherit)
        .Method("getIndependentLayerInherit", &SQMotion::GetIndependentLayerInherit)
        .Method("setCoordinate", &SQMotion::SetCoordinate)
        .Method("getCoordinate", &SQMotion::GetCoordinate)
        .StaticRaw("setDefaultTransformOrder", &SQMotion::SetDefaultTransformOrder)
        .StaticRaw("getDefaultTransformOrder", &SQMotion::GetDefaultTransformOrder)
        .RawMethod("setTransformOrder", &SQMotion::SetTransformOrder)
        .RawMethod("getTransformOrder", &SQMotion::GetTransformOrder)
        .StaticRaw("extractScreenSizeFromArchive", &ExtractScreenSizeFromArchive)
        .StaticRaw("extractStereovisionProfileFromArchive", &ExtractStereovisionProfileFromArchive)
        .Method("modifyRoot", &SQMotion::ModifyRoot)
        .Method("setEventEnabled", &SQMotion::SetEventEnabled)
        .Method("getEventEnabled", &SQMotion::GetEventEnabled)
        .StaticRaw("setDefaultMultiThread", &SetDefaultMultiThread)
        .StaticRaw("getDefaultMultiThread", &GetDefaultMultiThread);
    static constexpr std::array<NamedConstant, 34> kConstants = {{
        /// Play flag: plays even the motion last played, or one still playing, again from its start.
        {"FORCE", 1},
        /// Play flag: the new motion goes on from the current time instead of starting from its beginning.
        {"CHAIN", 2},
        /// Play flag: plays only when nothing is playing, and then even the motion played last.
        {"AS_CAN", 4},
        /// Play flag: the new motion takes over the pose of the layers marked to join and the running variables of the
        /// motion played before.
        {"JOIN", 8},
        /// Play flag: plays without changing the motion name `getMotion` answers.
        {"STEALTH", 16},
        /// Transform step (`Motion.setTransformOrder`): the flips.
        {"TRANFORM_FLIP", 0},
        /// Transform step: the zoom.
        {"TRANFORM_ZOOM", 2},
        /// Transform step: the slant.
        {"TRANFORM_SLANT", 3},
        /// Transform step: the rotation.
        {"TRANFORM_ANGLE", 1},
        /// Layer type (`MotionLayerGetter.getType`): a picture.
        {"LAYER_TYPE_OBJ", 0},
        /// Layer type: a layer that only groups and places the layers below it.
        {"LAYER_TYPE_LAYOUT", 2},
        /// Layer type: a hit-test shape, not drawn (`MotionLayerGetter.getShape`).
        {"LAYER_TYPE_SHAPE", 1},
        /// Layer type: a nested motion (`MotionLayerGetter.getMotion`).
        {"LAYER_TYPE_MOTION", 3},
        /// Layer type: a particle emitter, which plays a motion for each particle.
        {"LAYER_TYPE_PARTICLE", 4},
        /// Layer type: a camera (`Motion.getCameraOffset`).
        {"LAYER_TYPE_CAMERA", 5},
        /// Layer type: a 3D model; the drawing does not show it.
        {"LAYER_TYPE_MODEL", 6},
        /// Layer type: a rectangle that clips the drawing of the layers below it.
        {"LAYER_TYPE_CLIP", 7},
        /// Layer type: a text layer; the drawing does not show it.
        {"LAYER_TYPE_TEXT", 8},
        /// Layer type: an anchor that keeps the position of another layer within limits.
        {"LAYER_TYPE_ANCHOR", 9},
        /// Coordinate (`Motion.setCoordinate`): a layer's flips, slant, zoom and angle act in the x-y plane of the
        /// screen.
        {"COORDINATE_RECUTANGULAR_XY", 0},
        /// Coordinate: a layer's flips, slant, zoom and angle act in the x-z plane, leaving y alone.
        {"COORDINATE_RECUTANGULAR_XZ", 1},
        /// Shape type (`MotionShapeContains`): a point, which contains nothing.
        {"SHAPE_TYPE_POINT", 0},
        /// Shape type: a circle, its edge inside.
        {"SHAPE_TYPE_CIRCLE", 1},
        /// Shape type: a rectangle, its left and top edges inside, its right and bottom edges outside.
        {"SHAPE_TYPE_RECT", 2},
        /// Shape type: a quadrilateral, its edges inside.
        {"SHAPE_TYPE_QUAD", 3},
        /// Colour filter (`Motion.setColorFilter`): none.
        {"COLOR_FILTER_NONE", 0},
        /// Colour filter: mixes the drawn colours towards the filter colour, by its alpha.
        {"COLOR_FILTER_BLEND", 1},
        /// Colour filter: adds the filter colour times its alpha to the drawn colours.
        {"COLOR_FILTER_ADD", 2},
        /// Colour filter: takes the filter colour times its alpha away from the drawn colours.
        {"COLOR_FILTER_SUBTRACT", 3},
        /// Colour filter: inverts the drawn colours, by the filter colour's alpha.
        {"COLOR_FILTER_NEGATE", 4},
        /// Plane of a new Motion: behind the layer's objects.
        {"BACK", 0},
        /// Plane of a new Motion: in front of the layer's objects.
        {"FORE", 1},
        /// Place of a new Motion: after the layer's other motions.
        {"APPEND", 0},
        /// Place of a new Motion: before the layer's other motions.
        {"INSERT", 1},
    }};
    // The character class adds its timeline flags to the same table.
    /// Play flags, transform steps, layer types, coordinates, shape types and colour filters of motions,
    /// and the plane and place of a new Motion.
    AddToConstantTable(v, "MOTION", kConstants);
}
