#include "bind/core/taskwrapper/SQMedalSystem.h"

#include <type_traits>

#include "bind/core/taskwrapper/WrapperBind.h"
#include "bind/core/utility/SQPSBObject.h"

namespace {

SQMedalSystem::MedalFactory g_medalFactory = nullptr;

MMedalSystem* MakeMedalSystem() { return g_medalFactory ? g_medalFactory() : new MMedalSystemWin(); }

// An optional number: an integer, a float (truncated) or a bool; anything else, or nothing,
// leaves the default.
int32_t OptionalNumber(HSQUIRRELVM v, SQInteger idx, int32_t fallback)
{
    if (idx > sq_gettop(v))
        return fallback;
    switch (sq_gettype(v, idx)) {
    case OT_INTEGER:
    case OT_FLOAT: return static_cast<int32_t>(sqobject::ReadInt(v, idx));
    case OT_BOOL: return sqobject::ReadBool(v, idx) ? 1 : 0;
    default: return fallback;
    }
}

bool IsString(HSQUIRRELVM v, SQInteger idx) { return idx <= sq_gettop(v) && sq_gettype(v, idx) == OT_STRING; }

// The request methods share their shape: check the receiver, build the record from the
// arguments (false when they do not make a request) and queue the task. They return null.
template <class Build>
SQInteger Request(HSQUIRRELVM v, Build build)
{
    SQInteger error = 0;
    SQMedalSystem* self = taskwrapper::Receiver<SQMedalSystem>(v, error);
    if (!self)
        return error;
    if (MTask* task = build(self))
        self->Queue(task);
    return 0;
}

/// install(flag: bool = true)
/// Queues the install request; `flag` (a bool, or a number where 0 is false) is only carried.
SQInteger InstallNative(HSQUIRRELVM v)
{
    return Request(v, [v](SQMedalSystem* self) {
        MMedalInstallRecord record;
        if (sq_gettop(v) >= 2) {
            const SQObjectType type = sq_gettype(v, 2);
            if (type == OT_BOOL || type == OT_INTEGER || type == OT_FLOAT)
                record.flag = sqobject::ReadInt(v, 2) != 0; // a float is truncated first
        }
        return self->Medal()->Install(record, 0);
    });
}

/// give(medal: string, first: integer = -1, second: integer = 1)
/// Queues giving the medal named `medal`; nothing is queued when `medal` is not a text.
SQInteger GiveNative(HSQUIRRELVM v)
{
    return Request(v, [v](SQMedalSystem* self) -> MTask* {
        if (!IsString(v, 2))
            return nullptr;
        MMedalGiveRecord record;
        record.medalId = sqobject::ReadString(v, 2);
        record.first = OptionalNumber(v, 3, -1);
        record.second = OptionalNumber(v, 4, 1);
        return self->Medal()->Give(1, record, self->LastGiveResultSlot());
    });
}

// "setGameMode" and "setPresence": one text and an optional value.
template <const char* Key>
SQInteger SingleTextContextNative(HSQUIRRELVM v)
{
    return Request(v, [v](SQMedalSystem* self) -> MTask* {
        if (!IsString(v, 2))
            return nullptr;
        MMedalContext context;
        context.key = Key;
        context.text = sqobject::ReadString(v, 2);
        context.value = OptionalNumber(v, 3, -1);
        return self->Medal()->SetContext(context);
    });
}
constexpr char kGameModeKey[] = "game_mode";
constexpr char kPresenceKey[] = "presence";

/// setContext(text: string, second: string, value: integer = -1)
/// Queues the presence context `text` with `second`; nothing is queued unless both are texts.
SQInteger SetContextNative(HSQUIRRELVM v)
{
    return Request(v, [v](SQMedalSystem* self) -> MTask* {
        if (!IsString(v, 2) || !IsString(v, 3))
            return nullptr;
        MMedalContext context;
        context.key = "context";
        context.text = sqobject::ReadString(v, 2);
        context.secondText = sqobject::ReadString(v, 3);
        context.value = OptionalNumber(v, 4, -1);
        return self->Medal()->SetContext(context);
    });
}

/// setAward(award: string, value: integer = -1)
/// Queues the award `award`; nothing is queued when it is not a text.
SQInteger SetAwardNative(HSQUIRRELVM v)
{
    return Request(v, [v](SQMedalSystem* self) -> MTask* {
        if (!IsString(v, 2))
            return nullptr;
        MMedalAwardRecord record;
        record.awardId = sqobject::ReadString(v, 2);
        record.value = OptionalNumber(v, 3, -1);
        return self->Medal()->SetAward(record);
    });
}

/// showProfile(player: integer = -1)
/// Queues showing the profile of `player`; nothing appears on this platform.
SQInteger ShowProfileNative(HSQUIRRELVM v)
{
    return Request(v, [v](SQMedalSystem* self) { return self->Medal()->ShowProfile(OptionalNumber(v, 2, -1)); });
}

/// init(medals: PSBObject)
/// Keeps a copy of the medal table document `medals` (its root's "medal_table": a list of objects,
/// each with the medal's "name"); another value is ignored.
SQInteger InitNative(HSQUIRRELVM v)
{
    SQInteger error = 0;
    SQMedalSystem* self = taskwrapper::Receiver<SQMedalSystem>(v, error);
    if (!self)
        return error;
    // Only a "PSBObject" (or "PSBFile") is taken; any other value is ignored.
    const SQPSBObject* object = sq_gettop(v) >= 2 ? SQPSBObject::Get(v, 2) : nullptr;
    if (const PSBObject* document = object ? object->GetDocument() : nullptr) {
        self->HoldInitValue(v, 2);
        self->Medal()->Init(document);
    }
    return 0;
}

void BindRaw(HSQUIRRELVM v, const char* name, SQFUNCTION fn,
             const std::source_location& where = std::source_location::current())
{
    sqobject::ClassTag<SQMedalSystem>::classObject.Push(v);
    sqobject::BindRaw(v, name, fn, false, where);
    sq_pop(v, 1);
}

} // namespace

SQMedalSystem::SQMedalSystem() : SQTaskWrapper(std::unique_ptr<MTask>(MakeMedalSystem())) {}

void SQMedalSystem::SetMedalFactory(MedalFactory factory) { g_medalFactory = factory; }

namespace sqobject {
template <>
void ClassBuilder<SQMedalSystem>::PushBase(HSQUIRRELVM v)
{
    PushTaskWrapperClass(v);
}
} // namespace sqobject

void SQMedalSystem::Register(HSQUIRRELVM v)
{
    using taskwrapper::BindMethod;
    // Registered again (the same machine), the class only goes into the root table once more.
    const bool first = sqobject::ClassTag<SQMedalSystem>::classObject.IsNull();
    sqobject::ClassBuilder<SQMedalSystem>(v, "MedalSystem", sqobject::ConstructorPolicy::DefaultConstructor);
    if (!first)
        return;
    BindMethod<SQMedalSystem, &SQMedalSystem::IsAvailable>(v, "isAvailable");
    BindRaw(v, "init", &InitNative);
    BindMethod<SQMedalSystem, &SQMedalSystem::GetInitialized>(v, "getInitialized");
    BindMethod<SQMedalSystem, &SQMedalSystem::Exit>(v, "exit");
    BindRaw(v, "install", &InstallNative);
    BindMethod<SQMedalSystem, &SQMedalSystem::CheckRequiredSize>(v, "checkRequiredSize");
    BindMethod<SQMedalSystem, &SQMedalSystem::GetRequiredSize>(v, "getRequiredSize");
    BindMethod<SQMedalSystem, &SQMedalSystem::GetRunning>(v, "getRunning");
    BindRaw(v, "give", &GiveNative);
    BindMethod<SQMedalSystem, &SQMedalSystem::GetLastGiveResult>(v, "getLastGiveResult");
    /// setGameMode(mode: string, value: integer = -1)
    /// Queues the game mode `mode` for the player's presence; nothing is queued when it is not a
    /// text.
    BindRaw(v, "setGameMode", &SingleTextContextNative<kGameModeKey>);
    /// setPresence(presence: string, value: integer = -1)
    /// Queues the player's presence text `presence`; nothing is queued when it is not a text.
    BindRaw(v, "setPresence", &SingleTextContextNative<kPresenceKey>);
    BindRaw(v, "setContext", &SetContextNative);
    BindRaw(v, "setAward", &SetAwardNative);
    BindRaw(v, "showProfile", &ShowProfileNative);
    BindMethod<SQMedalSystem, &SQMedalSystem::SetNotifyPosition>(v, "setNotifyPosition");
}
