// "Motion": the root layer's placement and transform, colours, variables, the property
// animations, hit test, layer access and camera. Nearly every method works on the player's root
// layer (node 0) or on player-wide settings; once the owner layer has gone (or, for a child
// view, the nested player) each changes nothing and answers its fixed default.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "bind/core/layer/MotionScriptState.h"
#include "bind/core/layer/SQAnimateHandler.h"
#include "bind/core/layer/SQMotion.h"
#include "bind/core/layer/SQMotionLayerAccess.h"
#include "bind/core/layer/SQMotionLayerBase.h"
#include "bind/core/sqbind/SQBind.h"
#include "src/core/motion/MMotion.h"
#include "src/core/motion/MMotionAnime.h"
#include "src/core/task/MTaskSet.h"

using namespace sqobject;
using namespace motion_script;

namespace {
// This is 2π in single precision, used to convert between degrees and radians in both directions.
constexpr float kTwoPi = 6.2831855f;

// Node 0 is the root layer; this dereferences the player, so callers must have checked that it
// lives.
MMotionLayerTransform& Root(MMotionPlayer* player) { return player->Nodes()[0].script; }

// The root's script state while the player lives, else null.
MMotionLayerTransform* RootState(MMotionPlayer* player) { return player ? &Root(player) : nullptr; }

// Builds a new script array on the stack top and appends the first count values, leaving exactly
// one new value pushed.
void PushIntArray(HSQUIRRELVM v, const int32_t* values, size_t count)
{
    sq_newarray(v, 0);
    for (size_t i = 0; i < count; ++i) {
        sq_pushinteger(v, values[i]);
        sq_arrayappend(v, -2);
    }
}

// The static buffer holds three zeros, so count must be at most 3; it serves the 2-item camera
// offset and the 3-item camera position.
void PushZeros(HSQUIRRELVM v, size_t count)
{
    static constexpr int32_t kZeros[3] = {};
    PushIntArray(v, kZeros, count);
}

// Reads a transform order: exactly one argument, an array; items 0 to 3 as integers (a missing
// or non-numeric item 0), each a step 0 to 3 seen once.
bool ReadTransformOrder(HSQUIRRELVM v, std::array<int32_t, kMotionStepCount>* order)
{
    // Index 1 is the receiver, so a top of 2 means exactly one argument.
    if (sq_gettop(v) != 2 || sq_gettype(v, 2) != OT_ARRAY)
        return false;
    // Tracks the steps already used so that the order is a permutation; for example, [0,1,1,2]
    // fails on the second 1.
    bool seen[kMotionStepCount] = {};
    for (int32_t i = 0; i < kMotionStepCount; ++i) {
        int32_t step = 0;
        sq_pushinteger(v, i);
        // A missing item leaves step at 0, and the failed get's error is reset so that it does not
        // reach the script.
        if (SQ_SUCCEEDED(sq_get(v, 2))) {
            const SQObjectType type = sq_gettype(v, -1);
            // Strings, nulls and other non-numeric items also leave step at 0, which fails only if
            // step 0 was already seen.
            if (type == OT_INTEGER || type == OT_FLOAT || type == OT_BOOL)
                step = static_cast<int32_t>(ReadInt(v, sq_gettop(v)));
            // sq_get replaced the pushed key with the item, so popping it restores the stack as it
            // was on entry.
            sq_pop(v, 1);
        } else {
            sq_reseterror(v);
        }
        // An out-of-range or repeated step rejects the whole array; entries already written stay
        // in order, but both callers throw on false without using them.
        if (step < 0 || step >= kMotionStepCount || seen[step])
            return false;
        seen[step] = true;
        (*order)[i] = step;
    }
    return true;
}

// The angle "getAngleDeg" answers: a selector clip's selector angle, else the root's.
float AngleOf(MMotionPlayer* player) { return player->IsSelector() ? player->SelectorAngle() : Root(player).angle; }

} // namespace

// ---- placement and transform ----------------------------------------------------------------

void SQMotion::SetVisible(bool visible) { Write(RootState(LivePlayer()), &MMotionLayerTransform::visible, visible); }
bool SQMotion::GetVisible() { return Read(RootState(LivePlayer()), &MMotionLayerTransform::visible, false); }

// Both coordinates go to SetRootPosition in one call instead of being written into the root state.
void SQMotion::SetCoord(float x, float y)
{
    if (MMotionPlayer* player = LivePlayer())
        player->SetRootPosition(x, y);
}

// Keeps the current y, so setLeft(10) on a root at (3,4) moves it to (10,4).
void SQMotion::SetLeft(float x)
{
    if (MMotionPlayer* player = LivePlayer())
        player->SetRootPosition(x, Root(player).y);
}

void SQMotion::SetTop(float y)
{
    // Keeps the current x and replaces only y.
    if (MMotionPlayer* player = LivePlayer())
        player->SetRootPosition(Root(player).x, y);
}

float SQMotion::GetLeft() { return Read(RootState(LivePlayer()), &MMotionLayerTransform::x, 0.0f); }
float SQMotion::GetTop() { return Read(RootState(LivePlayer()), &MMotionLayerTransform::y, 0.0f); }

// Bounds() is read as left, top, right and bottom at indices 0 to 3; each of these getters answers
// 0 once the player has gone.
float SQMotion::GetBoundsLeft()
{
    MMotionPlayer* player = LivePlayer();
    return player ? player->Bounds()[0] : 0.0f;
}

float SQMotion::GetBoundsTop()
{
    MMotionPlayer* player = LivePlayer();
    return player ? player->Bounds()[1] : 0.0f;
}

float SQMotion::GetBoundsRight()
{
    MMotionPlayer* player = LivePlayer();
    return player ? player->Bounds()[2] : 0.0f;
}

float SQMotion::GetBoundsBottom()
{
    MMotionPlayer* player = LivePlayer();
    return player ? player->Bounds()[3] : 0.0f;
}

void SQMotion::SetFlip(bool x, bool y)
{
    // Both flags are set in one WritePair call instead of two separate writes.
    WritePair(RootState(LivePlayer()), &MMotionLayerTransform::flipX, &MMotionLayerTransform::flipY, x, y);
}
void SQMotion::SetFlipX(bool flip) { Write(RootState(LivePlayer()), &MMotionLayerTransform::flipX, flip); }
void SQMotion::SetFlipY(bool flip) { Write(RootState(LivePlayer()), &MMotionLayerTransform::flipY, flip); }
bool SQMotion::GetFlipX() { return Read(RootState(LivePlayer()), &MMotionLayerTransform::flipX, false); }
bool SQMotion::GetFlipY() { return Read(RootState(LivePlayer()), &MMotionLayerTransform::flipY, false); }

void SQMotion::SetZoom(float x, float y)
{
    WritePair(RootState(LivePlayer()), &MMotionLayerTransform::zoomX, &MMotionLayerTransform::zoomY, x, y);
}
void SQMotion::SetZoomX(float zoom) { Write(RootState(LivePlayer()), &MMotionLayerTransform::zoomX, zoom); }
void SQMotion::SetZoomY(float zoom) { Write(RootState(LivePlayer()), &MMotionLayerTransform::zoomY, zoom); }
// Zoom answers 0, not 1, once the player has gone.
float SQMotion::GetZoomX() { return Read(RootState(LivePlayer()), &MMotionLayerTransform::zoomX, 0.0f); }
float SQMotion::GetZoomY() { return Read(RootState(LivePlayer()), &MMotionLayerTransform::zoomY, 0.0f); }

void SQMotion::SetSlant(float x, float y)
{
    WritePair(RootState(LivePlayer()), &MMotionLayerTransform::slantX, &MMotionLayerTransform::slantY, x, y);
}
void SQMotion::SetSlantX(float slant) { Write(RootState(LivePlayer()), &MMotionLayerTransform::slantX, slant); }
void SQMotion::SetSlantY(float slant) { Write(RootState(LivePlayer()), &MMotionLayerTransform::slantY, slant); }
float SQMotion::GetSlantX() { return Read(RootState(LivePlayer()), &MMotionLayerTransform::slantX, 0.0f); }
float SQMotion::GetSlantY() { return Read(RootState(LivePlayer()), &MMotionLayerTransform::slantY, 0.0f); }

void SQMotion::SetAngleDeg(float degrees)
{
    // The player takes degrees, and the radian setter converts to degrees before calling the same
    // method.
    if (MMotionPlayer* player = LivePlayer())
        player->SetAngle(degrees);
}

void SQMotion::SetAngleRad(float radians)
{
    // Converts radians to degrees: pi (3.1415927) gives 3.1415927*360/6.2831855 = 180.
    if (MMotionPlayer* player = LivePlayer())
        player->SetAngle(radians * 360.0f / kTwoPi);
}

float SQMotion::GetAngleDeg()
{
    MMotionPlayer* player = LivePlayer();
    // A selector clip answers its selector angle and any other clip answers the root angle; the
    // answer is 0 once the player has gone.
    return player ? AngleOf(player) : 0.0f;
}

float SQMotion::GetAngleRad()
{
    // The product with pi is held in single precision before the rest.
    const float half = GetAngleDeg() * 3.1415927f;
    // For 180 degrees the multiply gives 565.48669, and *2/360 then gives 3.1415927.
    return half * 2.0f / 360.0f;
}

void SQMotion::SetOpacity(int32_t opacity) { Write(RootState(LivePlayer()), &MMotionLayerTransform::opacity, opacity); }
// Opacity answers 255, not 0, once the player has gone.
int32_t SQMotion::GetOpacity() { return Read(RootState(LivePlayer()), &MMotionLayerTransform::opacity, 255); }

void SQMotion::SetCoordinate(int32_t coordinate)
{
    // The coordinate is read when the tree is evaluated; it marks nothing.
    if (MMotionPlayer* player = LivePlayer())
        player->Nodes()[0].coordinate = coordinate;
}

int32_t SQMotion::GetCoordinate()
{
    MMotionPlayer* player = LivePlayer();
    return player ? player->Nodes()[0].coordinate : 0;
}

SQInteger SQMotion::SetTransformOrder(HSQUIRRELVM v)
{
    // With no player this returns before the array is checked, so a bad argument raises no error
    // then.
    MMotionPlayer* player = LivePlayer();
    if (!player)
        return 0;
    std::array<int32_t, kMotionStepCount> order{};
    if (!ReadTransformOrder(v, &order))
        return sq_throwerror(v, "invalid argument");
    MMotionLayerNode& root = player->Nodes()[0];
    // Only a real change copies the order and marks the root changed; writing the same order again
    // leaves the changed flag as it was.
    if (!std::equal(order.begin(), order.end(), root.transformOrder)) {
        std::copy(order.begin(), order.end(), root.transformOrder);
        root.script.changed = true;
    }
    return 0;
}

SQInteger SQMotion::GetTransformOrder(HSQUIRRELVM v)
{
    MMotionPlayer* player = LivePlayer();
    // Without a player, the current default order is answered instead.
    PushIntArray(v, player ? player->Nodes()[0].transformOrder : MotionDefaultTransformOrder().data(),
                 kMotionStepCount);
    return 1;
}

SQInteger SQMotion::SetDefaultTransformOrder(HSQUIRRELVM v)
{
    std::array<int32_t, kMotionStepCount> order{};
    // The array is checked as in setTransformOrder, but no player is needed; the stored default is
    // what getTransformOrder falls back to.
    if (!ReadTransformOrder(v, &order))
        return sq_throwerror(v, "invalid argument");
    SetMotionDefaultTransformOrder(order);
    return 0;
}

SQInteger SQMotion::GetDefaultTransformOrder(HSQUIRRELVM v)
{
    PushIntArray(v, MotionDefaultTransformOrder().data(), kMotionStepCount);
    return 1;
}

void SQMotion::SetIndependentLayerInherit(bool independent)
{
    if (MMotionPlayer* player = LivePlayer())
        player->SetIndependentLayerInherit(independent);
}

bool SQMotion::GetIndependentLayerInherit()
{
    MMotionPlayer* player = LivePlayer();
    return player && player->IndependentLayerInherit();
}

void SQMotion::ModifyRoot()
{
    // Only marks the root changed; no field is written.
    if (MMotionPlayer* player = LivePlayer())
        Root(player).changed = true;
}

bool SQMotion::GetModified()
{
    MMotionPlayer* player = LivePlayer();
    // Answers false once the player has gone.
    return player && player->GetModified();
}

// ---- colours and lighting -------------------------------------------------------------------

void SQMotion::SetColorFilter(int32_t type, int32_t colour)
{
    if (MMotionPlayer* player = LivePlayer())
        player->SetColorFilter(type, static_cast<uint32_t>(colour));
}

void SQMotion::SetColorWeight(int32_t colour)
{
    if (MMotionPlayer* player = LivePlayer())
        player->SetColorWeight(static_cast<uint32_t>(colour));
}

int32_t SQMotion::GetColorWeight()
{
    MMotionPlayer* player = LivePlayer();
    // Casting back to signed makes colours with the top bit set come back negative; the answer is
    // 1 once the player has gone.
    return player ? static_cast<int32_t>(player->ColorWeight()) : 1;
}

void SQMotion::SetEmissiveColor(int32_t colour)
{
    if (MMotionPlayer* player = LivePlayer())
        player->SetEmissiveColor(static_cast<uint32_t>(colour));
}

int32_t SQMotion::GetEmissiveColor()
{
    MMotionPlayer* player = LivePlayer();
    return player ? static_cast<int32_t>(player->EmissiveColor()) : 1;
}

void SQMotion::SetAmbientFactor(float factor)
{
    if (MMotionPlayer* player = LivePlayer())
        player->SetAmbient(factor);
}

float SQMotion::GetAmbientFactor()
{
    MMotionPlayer* player = LivePlayer();
    return player ? player->Ambient() : 1.0f;
}

void SQMotion::SetIgnoreAmbient(bool ignore)
{
    // Ignoring sets ambient to 0 and not ignoring resets it to 1, so an earlier factor such as 0.5
    // is lost either way.
    if (MMotionPlayer* player = LivePlayer())
        player->SetAmbient(ignore ? 0.0f : 1.0f);
}

bool SQMotion::GetIgnoreAmbient()
{
    MMotionPlayer* player = LivePlayer();
    // True both when ambient is exactly 0 and when the player has gone.
    return !player || player->Ambient() == 0.0f;
}

void SQMotion::SetMeshDivisionRatio(float ratio)
{
    if (MMotionPlayer* player = LivePlayer())
        player->SetMeshDivisionRatio(ratio);
}

float SQMotion::GetMeshDivisionRatio()
{
    MMotionPlayer* player = LivePlayer();
    return player ? player->MeshDivisionRatio() : 1.0f;
}

// ---- variables ------------------------------------------------------------------------------

SQInteger SQMotion::SetVariable(HSQUIRRELVM v)
{
    // count excludes the receiver: a name and a value, with optional flags.
    const SQInteger count = sq_gettop(v) - 1;
    if (count < 2 || count > 3 || sq_gettype(v, 2) != OT_STRING)
        return sq_throwerror(v, "invalid argument.");
    // Arguments are checked before the player, so a bad call throws even after the owner has gone.
    MMotionPlayer* player = LivePlayer();
    if (!player)
        return 0;
    // A value or flags that are not numbers count as 0.
    auto number = [v](SQInteger idx) {
        // When count is 2, flags at index 4 is past the top; it reads as null and so counts as 0.
        const SQObjectType type = idx <= sq_gettop(v) ? sq_gettype(v, idx) : OT_NULL;
        return type == OT_INTEGER || type == OT_FLOAT || type == OT_BOOL;
    };
    // For example, setVariable("a", "x") stores 0 with flags 0.
    const float value = number(3) ? ReadFloat(v, 3) : 0.0f;
    const auto flags = static_cast<int32_t>(number(4) ? ReadInt(v, 4) : 0);
    player->SetVariable(ReadString(v, 2), flags, value);
    return 0;
}

SQInteger SQMotion::GetVariable(HSQUIRRELVM v)
{
    if (sq_gettype(v, 2) != OT_STRING)
        return ThrowTypeError(v, 2, "string");
    MMotionPlayer* player = LivePlayer();
    // After the name's type check, the answer is 0.0 once the player has gone.
    sq_pushfloat(v, player ? player->GetVariable(ReadString(v, 2)) : 0.0f);
    return 1;
}

SQInteger SQMotion::GetVariableKeys(HSQUIRRELVM v)
{
    std::vector<std::string> keys;
    // Without a player the key list stays empty, and an empty array is still answered.
    if (MMotionPlayer* player = LivePlayer())
        player->GetVariableKeys(&keys);
    sq_newarray(v, 0);
    for (const std::string& key : keys) {
        PushValue(v, key);
        sq_arrayappend(v, -2);
    }
    return 1;
}

// ---- animations -----------------------------------------------------------------------------

void SQMotion::AnimateCoord(float x, float y, int32_t duration, int32_t easing)
{
    MMotionPlayer* player = LivePlayer();
    if (!player)
        return;
    // The animation starts from the root's current x and y; a call without a player creates
    // nothing.
    const MMotionLayerTransform& root = Root(player);
    AttachAnimateHandler(new SQAnimateHandler(
        SQAnimateKind::MotionCoord,
        MMotionRootPairAnime::CreateCoord(player, root.x, root.y, x, y, static_cast<uint32_t>(duration), easing)));
}

void SQMotion::AnimateZoom(float x, float y, int32_t duration, int32_t easing)
{
    MMotionPlayer* player = LivePlayer();
    if (!player)
        return;
    const MMotionLayerTransform& root = Root(player);
    AttachAnimateHandler(new SQAnimateHandler(
        SQAnimateKind::MotionZoom, MMotionRootPairAnime::CreateZoom(player, root.zoomX, root.zoomY, x, y,
                                                                    static_cast<uint32_t>(duration), easing)));
}

void SQMotion::AnimateSlant(float x, float y, int32_t duration, int32_t easing)
{
    MMotionPlayer* player = LivePlayer();
    if (!player)
        return;
    const MMotionLayerTransform& root = Root(player);
    AttachAnimateHandler(new SQAnimateHandler(
        SQAnimateKind::MotionSlant, MMotionRootPairAnime::CreateSlant(player, root.slantX, root.slantY, x, y,
                                                                      static_cast<uint32_t>(duration), easing)));
}

void SQMotion::AnimateAngleDeg(float degrees, int32_t duration, int32_t easing)
{
    MMotionPlayer* player = LivePlayer();
    if (!player)
        return;
    // Starts from AngleOf, so a selector clip animates from its selector angle and not from the
    // root angle.
    AttachAnimateHandler(new SQAnimateHandler(
        SQAnimateKind::MotionAngle, MMotionAngleDegAnime::CreateFromDegrees(player, AngleOf(player), degrees,
                                                                            static_cast<uint32_t>(duration), easing)));
}

void SQMotion::AnimateAngleRad(float radians, int32_t duration, int32_t easing)
{
    MMotionPlayer* player = LivePlayer();
    if (!player)
        return;
    // The start angle is converted so that both ends are in radians: 90 degrees gives
    // 90*6.2831855/360 = 1.5707964.
    AttachAnimateHandler(
        new SQAnimateHandler(SQAnimateKind::MotionAngle,
                             MMotionAngleDegAnime::CreateFromRadians(player, AngleOf(player) * kTwoPi / 360.0f, radians,
                                                                     static_cast<uint32_t>(duration), easing)));
}

void SQMotion::AnimateOpacity(int32_t opacity, int32_t duration, int32_t easing)
{
    MMotionPlayer* player = LivePlayer();
    if (!player)
        return;
    // Opacity is animated as a float between the integer current value and the integer target.
    AttachAnimateHandler(new SQAnimateHandler(SQAnimateKind::MotionOpacity,
                                              new MMotionOpacityAnime(static_cast<float>(Root(player).opacity),
                                                                      static_cast<float>(opacity), player,
                                                                      static_cast<uint32_t>(duration), easing)));
}

void SQMotion::AnimateColorFilter(int32_t type, int32_t colour, int32_t duration, int32_t easing)
{
    MMotionPlayer* player = LivePlayer();
    if (!player)
        return;
    // The animation starts from the player's current filter colour whatever the type is.
    AttachAnimateHandler(new SQAnimateHandler(SQAnimateKind::MotionColorFilter,
                                              new MMotionColorFilterAnime(type, player->ColorFilterColor(),
                                                                          static_cast<uint32_t>(colour), player,
                                                                          static_cast<uint32_t>(duration), easing)));
}

void SQMotion::AnimateColorWeight(int32_t colour, int32_t duration, int32_t easing)
{
    MMotionPlayer* player = LivePlayer();
    if (!player)
        return;
    AttachAnimateHandler(
        new SQAnimateHandler(SQAnimateKind::MotionColorWeight,
                             new MMotionColorWeightAnime(player->ColorWeight(), static_cast<uint32_t>(colour), player,
                                                         static_cast<uint32_t>(duration), easing)));
}

void SQMotion::AnimateEmissiveColor(int32_t colour, int32_t duration, int32_t easing)
{
    MMotionPlayer* player = LivePlayer();
    if (!player)
        return;
    AttachAnimateHandler(
        new SQAnimateHandler(SQAnimateKind::MotionEmissiveColor,
                             new MMotionEmissiveColorAnime(player->EmissiveColor(), static_cast<uint32_t>(colour),
                                                           player, static_cast<uint32_t>(duration), easing)));
}

SQInteger SQMotion::AnimateVariable(HSQUIRRELVM v)
{
    // Only the name's type is checked; value, duration and easing are read from indices 3, 4 and 5
    // as given.
    if (sq_gettype(v, 2) != OT_STRING)
        return ThrowTypeError(v, 2, "string");
    MMotionPlayer* player = LivePlayer();
    if (!player)
        return 0;
    // The name is copied once and given to both the handler and the animation, which starts from
    // the variable's current value.
    const std::string name = ReadString(v, 2);
    AttachAnimateHandler(new SQMotionVariableAnimateHandler(
        name, new MMotionVariableAnime(player->GetVariable(name), ReadFloat(v, 3), name, player,
                                       static_cast<uint32_t>(ReadInt(v, 4)), static_cast<int32_t>(ReadInt(v, 5)))));
    return 0;
}

void SQMotion::StopAnime()
{
    // Deletes every running animation handler of this motion; nothing happens once the owner is
    // gone or when no handler set exists.
    if (!IsOwnerGone() && m_handlerSet)
        m_handlerSet->DeleteAll();
}

// True only while the owner lives and at least one handler remains.
bool SQMotion::GetAnimating() { return !IsOwnerGone() && m_handlerSet && !m_handlerSet->IsEmpty(); }

// ---- hit test, layers and camera ------------------------------------------------------------

bool SQMotion::Contains(float x, float y)
{
    MMotionPlayer* player = LivePlayer();
    return player && player->Contains(x, y);
}

SQInteger SQMotion::GetLayerNames(HSQUIRRELVM v)
{
    const SQInteger count = sq_gettop(v) - 1;
    // At most one argument is allowed, a string filter; with none, the filter is an empty string.
    if (count > 1 || (count == 1 && sq_gettype(v, 2) != OT_STRING))
        return sq_throwerror(v, "invalid argument.");
    std::vector<std::string> names;
    if (MMotionPlayer* player = LivePlayer()) {
        const std::string filter = count == 1 ? ReadString(v, 2) : std::string();
        player->GetLayerNames(&names, filter.c_str(), true);
    }
    // The array is pushed even without a player, so the answer is then empty.
    sq_newarray(v, 0);
    for (const std::string& name : names) {
        PushValue(v, name);
        sq_arrayappend(v, -2);
    }
    return 1;
}

namespace {
// The layer accessors' common start: the name must be a string, the owner must live; then the
// layer's global index in the tree, or false (null pushed) when no layer has that name.
SQInteger FindNamedLayer(HSQUIRRELVM v, MMotionPlayer* player, const char* method, int32_t* index)
{
    if (sq_gettype(v, 2) != OT_STRING)
        return ThrowTypeError(v, 2, "string");
    // Unlike most methods here, the layer accessors throw when the owner is gone instead of
    // answering a default.
    if (!player)
        return ThrowError(v, std::string("Motion.") + method + "() owner layer already desructed.\n");
    // Returns 1 after pushing null, so the caller can return it directly; 0 means index is set and
    // nothing was pushed.
    if (!player->FindLayerIndex(ReadString(v, 2).c_str(), index, true)) {
        sq_pushnull(v);
        return 1;
    }
    return 0;
}
} // namespace

SQInteger SQMotion::GetLayerMotion(HSQUIRRELVM v)
{
    MMotionPlayer* player = LivePlayer();
    int32_t index = 0;
    // A nonzero result is the finished answer, either an error or a pushed null.
    if (const SQInteger result = FindNamedLayer(v, player, "getLayerMotion", &index))
        return result;
    MMotionLayerNode* node = player->GetLayer(static_cast<uint32_t>(index), nullptr);
    // Only a motion-type layer with a nested player gives a new Motion, and it shares this
    // motion's owner layer.
    MMotionPlayer* nested = node && node->type == kMotionLayerMotion ? node->NestedPlayer() : nullptr;
    if (nested)
        PushNew(v, std::make_unique<SQMotion>(GetOwnerLayer(), nested));
    else
        sq_pushnull(v);
    return 1;
}

SQInteger SQMotion::GetLayerSetter(HSQUIRRELVM v)
{
    MMotionPlayer* player = LivePlayer();
    int32_t index = 0;
    if (const SQInteger result = FindNamedLayer(v, player, "getLayerSetter", &index))
        return result;
    MMotionPlayer* holder = nullptr;
    // GetLayer also reports, in holder, the player whose node array contains the node.
    MMotionLayerNode* node = player->GetLayer(static_cast<uint32_t>(index), &holder);
    if (!node) {
        sq_pushnull(v);
        return 1;
    }
    // The node is marked changed as soon as a setter is handed out, before any value is set
    // through it.
    node->script.changed = true;
    PushNew(v, std::make_unique<SQMotionLayerSetter>(
                   MotionLayerHandle(holder, static_cast<int32_t>(node - holder->Nodes().data()))));
    return 1;
}

SQInteger SQMotion::GetLayerGetter(HSQUIRRELVM v)
{
    MMotionPlayer* player = LivePlayer();
    int32_t index = 0;
    if (const SQInteger result = FindNamedLayer(v, player, "getLayerGetter", &index))
        return result;
    // Push builds and pushes the getter itself, so this method only returns 1.
    SQMotionLayerGetter::Push(v, GetOwnerLayer(), player, player, static_cast<uint32_t>(index));
    return 1;
}

bool SQMotion::GetCameraAlive()
{
    MMotionPlayer* player = LivePlayer();
    return player && player->CameraAlive();
}

SQInteger SQMotion::GetCameraOffset(HSQUIRRELVM v)
{
    MMotionPlayer* player = LivePlayer();
    if (!player) {
        // Without a player the answer is two integer zeros; otherwise it is the two float offset
        // values.
        PushZeros(v, 2);
        return 1;
    }
    sq_newarray(v, 0);
    for (int i = 0; i < 2; ++i) {
        sq_pushfloat(v, player->CameraOffset()[i]);
        sq_arrayappend(v, -2);
    }
    return 1;
}

SQInteger SQMotion::GetCameraPosition(HSQUIRRELVM v)
{
    // Always answers three integer zeros, whether or not the player lives.
    PushZeros(v, 3);
    return 1;
}
