/*
 * Binds the script class "Kinra" to a native MKinra task. Construction makes the task on the
 * owner's motion manager for the chosen plane and puts it at the head or tail of the owner's
 * motion set. Each script method first checks its arguments on the Squirrel stack, then reaches
 * the task only through LiveTask, which turns null once the owner layer is gone; the method then
 * does nothing, or a getter answers a fixed default. The destructor only asks a live task to
 * finish, and Register binds the methods and adds the play flags to the "MOTION" constant table.
 */
#include "bind/core/kinra/SQKinra.h"

#include <array>
#include <cstring>

#include "bind/core/layer/SQMotionLayerBase.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "character_animation/MKinra.h"
#include "src/core/task/MTaskSet.h"

using namespace sqobject;

namespace {

// Thrown by Create and by each raw method whose argument check fails.
constexpr const char* kInvalidArgument = "invalid argument.";

// The number of arguments after the instance.
SQInteger ArgumentCount(HSQUIRRELVM v) { return sq_gettop(v) - 1; }

// An optional number at `idx` (0 when absent).
float OptionalFloat(HSQUIRRELVM v, SQInteger idx) { return idx <= sq_gettop(v) ? ReadFloat(v, idx) : 0.0f; }

// An index past the stack top counts as not text, so a missing label and a label of another type
// are rejected by the same test.
bool IsText(HSQUIRRELVM v, SQInteger idx) { return idx <= sq_gettop(v) && sq_gettype(v, idx) == OT_STRING; }

// Leaves exactly one new array on the stack, holding the labels in the vector's order; an empty
// vector gives an empty array.
void PushLabelArray(HSQUIRRELVM v, const std::vector<std::string>& labels)
{
    sq_newarray(v, 0);
    for (const std::string& label : labels) {
        sq_pushstring(v, label.c_str(), -1);
        // The string is at -1 with the array just under it at -2; appending pops the string, so
        // the array is on top again for the next label.
        sq_arrayappend(v, -2);
    }
}

} // namespace

// Create has already checked that the motion manager for `plane` exists; the document pointer is
// kept so the document outlives the task that reads it.
SQKinra::SQKinra(SQMotionLayerBase* owner, std::shared_ptr<SQPSBDocument> document, int32_t plane, bool atHead)
    : SQLayerObject(owner),
      m_document(std::move(document))
{
    // The task is owned by the motion set from here on, not by this object; see the destructor.
    m_task = new MKinra(owner->GetMotionManager(plane), m_document->Get());
    MParallelTaskSet* set = owner->GetMotionSet();
    // Prepend puts the task before the motions already in the set, Append after them.
    if (atHead)
        set->Prepend(m_task);
    else
        set->Append(m_task);
}

SQKinra::~SQKinra()
{
    // With the owner gone its sets deleted the task with the layer; otherwise the set deletes the
    // finished task at its next update.
    if (!IsOwnerGone())
        m_task->Finish();
}

// m_task itself is never cleared, so every method below goes through this check rather than using
// the pointer after the owner has gone.
MKinra* SQKinra::LiveTask() const { return IsOwnerGone() ? nullptr : m_task; }

SQKinra* SQKinra::Create(HSQUIRRELVM v)
{
    const SQInteger count = ArgumentCount(v);
    // With fewer than 2 or more than 4 arguments the owner stays null, and the check below throws.
    SQMotionLayerBase* owner = count >= 2 && count <= 4 ? SQMotionLayerBase::FromStack(v, 2) : nullptr;
    SQPSBObject* object = owner ? SQPSBObject::Get(v, 3) : nullptr;
    const int32_t plane = static_cast<int32_t>(ReadInt(v, 4));
    // Order matters: object is null whenever owner is, so owner->GetMotionManager is reached only
    // with a real owner.
    if (!object || !object->GetDocument() || !owner->GetMotionManager(plane)) {
        sq_throwerror(v, kInvalidArgument);
        return nullptr;
    }
    // Any nonzero fifth argument means atHead.
    return new SQKinra(owner, object->Document(), plane, ReadInt(v, 5) != 0);
}

SQInteger SQKinra::SetCoord(HSQUIRRELVM v)
{
    const SQInteger count = ArgumentCount(v);
    // The checks run before LiveTask, so a bad call still throws after the owner has gone.
    if (count < 2 || count > 4)
        return sq_throwerror(v, kInvalidArgument);
    if (MKinra* task = LiveTask())
        task->SetCoord(ReadFloat(v, 2), ReadFloat(v, 3), OptionalFloat(v, 4), OptionalFloat(v, 5));
    return 0;
}

// Both coordinates come from the main motion's root transform, not from the last target set.
float SQKinra::GetLeft() { return LiveTask() ? m_task->MainMotion().GetRoot().x : 0.0f; }
float SQKinra::GetTop() { return LiveTask() ? m_task->MainMotion().GetRoot().y : 0.0f; }

SQInteger SQKinra::SetScale(HSQUIRRELVM v)
{
    const SQInteger count = ArgumentCount(v);
    if (count < 1 || count > 3)
        return sq_throwerror(v, kInvalidArgument);
    if (MKinra* task = LiveTask())
        task->SetScale(ReadFloat(v, 2), OptionalFloat(v, 3), OptionalFloat(v, 4));
    return 0;
}

// Only the x scale is read; SetScale passes a single scale value.
float SQKinra::GetScale() { return LiveTask() ? m_task->MainMotion().GetRoot().scaleX : 1.0f; }

SQInteger SQKinra::SetRot(HSQUIRRELVM v)
{
    const SQInteger count = ArgumentCount(v);
    if (count < 1 || count > 3)
        return sq_throwerror(v, kInvalidArgument);
    if (MKinra* task = LiveTask())
        task->SetRotation(ReadFloat(v, 2), OptionalFloat(v, 3), OptionalFloat(v, 4));
    return 0;
}

// Read from the task's body angle rather than from the main motion's root.
float SQKinra::GetRot() { return LiveTask() ? m_task->GetBodyAngle() : 0.0f; }

SQInteger SQKinra::SetColor(HSQUIRRELVM v)
{
    const SQInteger count = ArgumentCount(v);
    if (count < 1 || count > 3)
        return sq_throwerror(v, kInvalidArgument);
    // The colour is read as an integer: as a float 0x808080ff would lose its low byte.
    if (MKinra* task = LiveTask())
        task->SetColor(static_cast<uint32_t>(ReadInt(v, 2)), OptionalFloat(v, 3), OptionalFloat(v, 4));
    return 0;
}

SQInteger SQKinra::GetColor(HSQUIRRELVM v)
{
    // Both defaults are 0x808080ff, so a call after the owner has gone looks like an untinted
    // character.
    const uint32_t color = LiveTask() ? m_task->MainMotion().GetColor() : 0x808080ffu;
    // Cast through int32_t so the top bit becomes the sign: 0x808080ff is pushed as -2139062017.
    sq_pushinteger(v, static_cast<SQInteger>(static_cast<int32_t>(color)));
    return 1;
}

SQInteger SQKinra::SetVariable(HSQUIRRELVM v)
{
    const SQInteger count = ArgumentCount(v);
    // The name must be a string at index 2; the value at index 3 is required, time and easing are
    // optional.
    if (count < 2 || count > 4 || !IsText(v, 2))
        return sq_throwerror(v, kInvalidArgument);
    if (MKinra* task = LiveTask())
        task->SetVariable(ReadString(v, 2), ReadFloat(v, 3), OptionalFloat(v, 4), OptionalFloat(v, 5));
    return 0;
}

float SQKinra::GetVariable(std::string name) { return LiveTask() ? m_task->GetVariable(name) : 0.0f; }

void SQKinra::SetQueuing(bool queued)
{
    if (MKinra* task = LiveTask())
        task->m_queuing = queued;
}

// After the owner has gone this answers true, not the task's last value.
bool SQKinra::GetQueuing() { return LiveTask() ? m_task->m_queuing : true; }

void SQKinra::SetMeshDivisionRatio(float ratio)
{
    // The ratio goes to every motion player, while the getter reads only the main motion's ratio.
    if (MKinra* task = LiveTask())
        for (auto& player : task->m_motionPlayers)
            player->SetMeshDivisionRatio(ratio);
}

float SQKinra::GetMeshDivisionRatio() { return LiveTask() ? m_task->MainMotion().MeshDivisionRatio() : 1.0f; }

void SQKinra::StartWind(float start, float end, float speed, float strengthBound, float strengthBase)
{
    if (MKinra* task = LiveTask())
        task->StartWind(start, end, speed, strengthBound, strengthBase);
}

// Stopping is StartWind with all five values 0, so it also passes through the LiveTask check
// there.
void SQKinra::StopWind() { StartWind(0, 0, 0, 0, 0); }

void SQKinra::SetHairScale(float scale)
{
    if (MKinra* task = LiveTask())
        task->m_hairScale = scale;
}

void SQKinra::SetPartsScale(float scale)
{
    if (MKinra* task = LiveTask())
        task->m_partsScale = scale;
}

void SQKinra::SetBustScale(float scale)
{
    if (MKinra* task = LiveTask())
        task->m_bustScale = scale;
}

float SQKinra::GetHairScale() { return LiveTask() ? m_task->m_hairScale : 1.0f; }
float SQKinra::GetPartsScale() { return LiveTask() ? m_task->m_partsScale : 1.0f; }
float SQKinra::GetBustScale() { return LiveTask() ? m_task->m_bustScale : 1.0f; }

void SQKinra::Skip()
{
    if (MKinra* task = LiveTask())
        task->Skip();
}

void SQKinra::Pass()
{
    if (MKinra* task = LiveTask())
        task->PassTimelines();
}

void SQKinra::SetVisible(bool visible)
{
    MKinra* task = LiveTask();
    if (!task)
        return;
    // The task's hidden flag is what GetVisible reads; the players' root flags are what the
    // players use.
    task->hidden = !visible;
    for (auto& player : task->m_motionPlayers) {
        kinra::KPRootTransform root = player->GetRoot();
        // Only players whose root visibility differs get SetRoot, so unchanged roots are not
        // written back.
        if (root.visible != visible) {
            root.visible = visible;
            player->SetRoot(root);
        }
    }
}

// False once the owner has gone, even if the character was shown.
bool SQKinra::GetVisible() { return LiveTask() && !m_task->hidden; }

void SQKinra::Pause(bool paused)
{
    // Pausing is done through the task state: kInactive when paused, kActive otherwise.
    if (MKinra* task = LiveTask())
        task->SetState(paused ? MTask::kInactive : MTask::kActive);
}

void SQKinra::SetRoundRobin(int32_t count, int32_t phase)
{
    // The casts wrap negative values: a count of -1 becomes 4294967295.
    if (MKinra* task = LiveTask())
        task->SetRoundRobin(static_cast<uint32_t>(count), static_cast<uint32_t>(phase));
}

bool SQKinra::Contains(std::string layer, float x, float y)
{
    MotionShape shape;
    // Short-circuit order: the shape is filled only by FindLayerShape, and Contains is tested only
    // when that lookup succeeded on a live task.
    return LiveTask() && m_task->MainMotion().FindLayerShape(layer, &shape) && shape.Contains(x, y);
}

SQInteger SQKinra::PlayTimeline(HSQUIRRELVM v)
{
    const SQInteger count = ArgumentCount(v);
    // The label at index 2 must be a string; up to two more arguments may follow it.
    if (count < 1 || count > 3 || !IsText(v, 2))
        return sq_throwerror(v, kInvalidArgument);
    // The flags count only when they are the last argument; a third value is not used and plays
    // with no flags.
    if (MKinra* task = LiveTask())
        task->PlayTimeline(ReadString(v, 2), count == 2 ? static_cast<uint32_t>(ReadInt(v, 3)) : 0u);
    return 0;
}

SQInteger SQKinra::StopTimeline(HSQUIRRELVM v)
{
    const SQInteger count = ArgumentCount(v);
    // Accepts either no argument or one string; a missing label becomes the empty string, which
    // StopTimeline takes as every timeline.
    if (count > 1 || (count == 1 && !IsText(v, 2)))
        return sq_throwerror(v, kInvalidArgument);
    if (MKinra* task = LiveTask())
        task->StopTimeline(count == 1 ? ReadString(v, 2) : std::string());
    return 0;
}

SQInteger SQKinra::GetTimelinePlaying(HSQUIRRELVM v)
{
    const SQInteger count = ArgumentCount(v);
    if (count > 1 || (count == 1 && !IsText(v, 2)))
        return sq_throwerror(v, kInvalidArgument);
    MKinra* task = LiveTask();
    // With no task the answer is 0 without any lookup; the result is pushed as the integer 1 or 0,
    // not as a bool.
    const bool playing = task && task->IsTimelinePlaying(count == 1 ? ReadString(v, 2) : std::string());
    sq_pushinteger(v, playing ? 1 : 0);
    return 1;
}

SQInteger SQKinra::SetTimelineBlendRatio(HSQUIRRELVM v)
{
    const SQInteger count = ArgumentCount(v);
    if (count < 2 || count > 4 || !IsText(v, 2))
        return sq_throwerror(v, kInvalidArgument);
    if (MKinra* task = LiveTask())
        task->SetTimelineBlendRatio(ReadString(v, 2), ReadFloat(v, 3), OptionalFloat(v, 4), OptionalFloat(v, 5), false);
    return 0;
}

float SQKinra::GetTimelineBlendRatio(std::string label)
{
    return LiveTask() ? m_task->GetTimelineBlendRatio(label) : 0.0f;
}

SQInteger SQKinra::FadeInTimeline(HSQUIRRELVM v)
{
    const SQInteger count = ArgumentCount(v);
    if (count < 1 || count > 3 || !IsText(v, 2))
        return sq_throwerror(v, kInvalidArgument);
    if (MKinra* task = LiveTask())
        task->FadeInTimeline(ReadString(v, 2), OptionalFloat(v, 3), OptionalFloat(v, 4));
    return 0;
}

SQInteger SQKinra::FadeOutTimeline(HSQUIRRELVM v)
{
    const SQInteger count = ArgumentCount(v);
    if (count < 1 || count > 3 || !IsText(v, 2))
        return sq_throwerror(v, kInvalidArgument);
    if (MKinra* task = LiveTask())
        task->SetTimelineBlendRatio(ReadString(v, 2), 0.0f, OptionalFloat(v, 3), OptionalFloat(v, 4), true);
    return 0;
}

bool SQKinra::GetAnimating() { return LiveTask() && m_task->IsAnimating(); }
bool SQKinra::GetLoopTimeline(std::string label) { return LiveTask() && m_task->IsLoopTimeline(label); }

SQInteger SQKinra::GetPlayingTimelineInfoList(HSQUIRRELVM v)
{
    MKinra* task = LiveTask();
    // Null rather than an empty array once the owner has gone, so a script can tell the two apart.
    if (!task) {
        sq_pushnull(v);
        return 1;
    }
    sq_newarray(v, 0);
    // One table per entry of m_playingTimelines, in that list's order.
    for (const std::string& label : task->m_playingTimelines) {
        sq_newtable(v);
        sq_pushstring(v, "label", -1);
        sq_pushstring(v, label.c_str(), -1);
        // The table is at -3 under the key and value; newslot pops both, leaving the table on top
        // for the next field.
        sq_newslot(v, -3, SQFalse);
        sq_pushstring(v, "flags", -1);
        sq_pushinteger(v, static_cast<SQInteger>(task->GetPlayingTimelineFlags(label)));
        sq_newslot(v, -3, SQFalse);
        sq_pushstring(v, "blendRatio", -1);
        sq_pushfloat(v, task->GetTimelineBlendRatio(label));
        sq_newslot(v, -3, SQFalse);
        // The finished table is appended to the array at -2 and popped.
        sq_arrayappend(v, -2);
    }
    return 1;
}

SQInteger SQKinra::AssignState(HSQUIRRELVM v)
{
    // Exactly one argument, and it must carry the Kinra class tag; otherwise other stays null and
    // the call throws.
    auto* other =
        ArgumentCount(v) == 1 ? static_cast<SQKinra*>(Object::Native(v, 2, ClassTag<SQKinra>::Tag())) : nullptr;
    if (!other)
        return sq_throwerror(v, kInvalidArgument);
    MKinra* task = LiveTask();
    MKinra* source = other->LiveTask();
    // If either object's owner has gone nothing is copied and no error is raised.
    if (task && source)
        task->AssignState(*source);
    return 0;
}

SQInteger SQKinra::GetMainTimelineLabelList(HSQUIRRELVM v)
{
    // As in the playing list, null marks a gone owner, and an array, possibly empty, marks a live
    // one.
    if (MKinra* task = LiveTask())
        PushLabelArray(v, task->m_mainTimelineLabels);
    else
        sq_pushnull(v);
    return 1;
}

SQInteger SQKinra::GetDiffTimelineLabelList(HSQUIRRELVM v)
{
    if (MKinra* task = LiveTask())
        PushLabelArray(v, task->m_diffTimelineLabels);
    else
        sq_pushnull(v);
    return 1;
}

void SQKinra::Register(HSQUIRRELVM v)
{
    // The Factory policy sends script construction through Create; RawMethod binds the functions
    // that take the VM and read their own arguments, Method binds the typed ones.
    ClassBuilder<SQKinra>(v, "Kinra", ConstructorPolicy::Factory)
        .RawMethod("setCoord", &SQKinra::SetCoord)
        .Method("getLeft", &SQKinra::GetLeft)
        .Method("getTop", &SQKinra::GetTop)
        .RawMethod("setScale", &SQKinra::SetScale)
        .Method("getScale", &SQKinra::GetScale)
        .RawMethod("setRot", &SQKinra::SetRot)
        .Method("getRot", &SQKinra::GetRot)
        .RawMethod("setColor", &SQKinra::SetColor)
        .RawMethod("getColor", &SQKinra::GetColor)
        .RawMethod("setVariable", &SQKinra::SetVariable)
        .Method("getVariable", &SQKinra::GetVariable)
        .Method("setQueuing", &SQKinra::SetQueuing)
        .Method("getQueuing", &SQKinra::GetQueuing)
        .Method("setMeshDivisionRatio", &SQKinra::SetMeshDivisionRatio)
        .Method("getMeshDivisionRatio", &SQKinra::GetMeshDivisionRatio)
        .Method("startWind", &SQKinra::StartWind)
        .Method("stopWind", &SQKinra::StopWind)
        .Method("setHairScale", &SQKinra::SetHairScale)
        .Method("setPartsScale", &SQKinra::SetPartsScale)
        .Method("setBustScale", &SQKinra::SetBustScale)
        .Method("getHairScale", &SQKinra::GetHairScale)
        .Method("getPartsScale", &SQKinra::GetPartsScale)
        .Method("getBustScale", &SQKinra::GetBustScale)
        .Method("skip", &SQKinra::Skip)
        .Method("pass", &SQKinra::Pass)
        .Method("setVisible", &SQKinra::SetVisible)
        .Method("getVisible", &SQKinra::GetVisible)
        .Method("pause", &SQKinra::Pause)
        .Method("setRoundRobin", &SQKinra::SetRoundRobin)
        .Method("contains", &SQKinra::Contains)
        .RawMethod("playTimeline", &SQKinra::PlayTimeline)
        .RawMethod("stopTimeline", &SQKinra::StopTimeline)
        .RawMethod("getTimelinePlaying", &SQKinra::GetTimelinePlaying)
        .RawMethod("setTimelineBlendRatio", &SQKinra::SetTimelineBlendRatio)
        .Method("getTimelineBlendRatio", &SQKinra::GetTimelineBlendRatio)
        .RawMethod("fadeInTimeline", &SQKinra::FadeInTimeline)
        .RawMethod("fadeOutTimeline", &SQKinra::FadeOutTimeline)
        .Method("getAnimating", &SQKinra::GetAnimating)
        .Method("getLoopTimeline", &SQKinra::GetLoopTimeline)
        .RawMethod("getPlayingTimelineInfoList", &SQKinra::GetPlayingTimelineInfoList)
        .RawMethod("assignState", &SQKinra::AssignState)
        .RawMethod("getMainTimelineLabelList", &SQKinra::GetMainTimelineLabelList)
        .RawMethod("getDiffTimelineLabelList", &SQKinra::GetDiffTimelineLabelList);
    // Scripts read these as MOTION.TIMELINE_PLAY_PARALLEL (1) and MOTION.TIMELINE_PLAY_DIFFERENCE
    // (2) and pass them as the flags of "playTimeline".
    static constexpr std::array<NamedConstant, 2> kConstants = {{
        /// "playTimeline" keeps the timelines already playing instead of stopping them.
        {"TIMELINE_PLAY_PARALLEL", 1},
        /// "playTimeline" adds the timeline's values to the variables, weighted by its blend ratio,
        /// instead of setting them.
        {"TIMELINE_PLAY_DIFFERENCE", 2},
    }};
    // Shared with the "Motion" class, whichever registers first.
    AddToConstantTable(v, "MOTION", kConstants);
}
