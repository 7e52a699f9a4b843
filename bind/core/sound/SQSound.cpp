#include "bind/core/sound/SQSound.h"

#include <cfloat>
#include <string>

#include "bind/core/sound/SoundCacheHooks.h"
#include "bind/core/sqbind/SQBind.h"
#include "src/core/sound/MSound.h"
#include "src/core/sound/MSoundAnime.h"

namespace {

const char kInvalidArgument[] = "invalid argument";

MSound& Sound() { return *MSound::GetInstance(); }

SQInteger Invalid(HSQUIRRELVM v) { return sq_throwerror(v, kInvalidArgument); }

// Number of script arguments (the class itself is the first stack value).
SQInteger ArgCount(HSQUIRRELVM v) { return sq_gettop(v) - 1; }
SQObjectType TypeAt(HSQUIRRELVM v, SQInteger idx) { return sq_gettype(v, idx); }
bool IsNumber(HSQUIRRELVM v, SQInteger idx) { return TypeAt(v, idx) == OT_INTEGER || TypeAt(v, idx) == OT_FLOAT; }

std::string StringAt(HSQUIRRELVM v, SQInteger idx)
{
    const SQChar* s = nullptr;
    if (SQ_FAILED(sq_getstring(v, idx, &s)) || !s)
        return {};
    return std::string(s, static_cast<size_t>(sq_getsize(v, idx)));
}

// Numbers the script runtime's way: an integer, a float or a bool; anything else keeps `fallback`.
float FloatAt(HSQUIRRELVM v, SQInteger idx, float fallback)
{
    SQFloat f = fallback;
    if (SQ_FAILED(sq_getfloat(v, idx, &f)))
        return fallback;
    return f;
}
// A number or a bool by the binding's integer rule; `fallback` for any other value.
int32_t IntAt(HSQUIRRELVM v, SQInteger idx, int32_t fallback)
{
    switch (sq_gettype(v, idx)) {
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL: return sqobject::ReadInt(v, idx);
    default: return fallback;
    }
}

// Pushes the member `key` of the table at `idx`; false (nothing pushed) when it is absent.
bool PushMember(HSQUIRRELVM v, SQInteger idx, const char* key)
{
    if (TypeAt(v, idx) != OT_TABLE)
        return false;
    const SQInteger table = idx < 0 ? sq_gettop(v) + idx + 1 : idx;
    sq_pushstring(v, key, -1);
    if (SQ_FAILED(sq_get(v, table))) {
        sq_reseterror(v);
        return false;
    }
    return true;
}

float MemberFloat(HSQUIRRELVM v, SQInteger idx, const char* key, float fallback)
{
    if (!PushMember(v, idx, key))
        return fallback;
    const float value = FloatAt(v, -1, fallback);
    sq_pop(v, 1);
    return value;
}

// A pan table {"l", "r"} into `left` and `right` (absent members keep their values).
void ReadPan(HSQUIRRELVM v, SQInteger idx, float& left, float& right)
{
    left = MemberFloat(v, idx, "l", left);
    right = MemberFloat(v, idx, "r", right);
}

// A volume text on the script's scale.
float TextVolume(const std::string& text) { return Sound().LinearToScriptVolume(Sound().ParseVolume(text)); }

// The checking methods' volume: a text, a float or an integer, never the largest float; linear.
bool ReadCheckedVolume(HSQUIRRELVM v, SQInteger idx, float* linear)
{
    float scriptVolume;
    if (TypeAt(v, idx) == OT_STRING) {
        scriptVolume = TextVolume(StringAt(v, idx));
    } else if (IsNumber(v, idx)) {
        scriptVolume = FloatAt(v, idx, 0.0f);
    } else {
        return false;
    }
    if (scriptVolume == FLT_MAX)
        return false;
    *linear = Sound().ScriptVolumeToLinear(scriptVolume);
    return true;
}

// The voice argument of a method taking `k` further arguments: an integer id, a voice name, or
// an archive name and a voice name. `*next` is the stack index after it.
bool ReadVoice(HSQUIRRELVM v, SQInteger k, int32_t* id, SQInteger* next)
{
    const SQInteger count = ArgCount(v);
    if (count == k + 1 && TypeAt(v, 2) == OT_INTEGER) {
        *id = IntAt(v, 2, -1);
        *next = 3;
        return true;
    }
    if (count == k + 1 && TypeAt(v, 2) == OT_STRING) {
        *id = Sound().FindVoiceId(StringAt(v, 2));
        *next = 3;
        return true;
    }
    if (count == k + 2 && TypeAt(v, 2) == OT_STRING && TypeAt(v, 3) == OT_STRING) {
        *id = Sound().FindVoiceId(StringAt(v, 2), StringAt(v, 3));
        *next = 4;
        return true;
    }
    return false;
}

// The play options table, read member by member in this order.
MSoundPlayOptions ReadPlayOptions(HSQUIRRELVM v, SQInteger idx)
{
    MSoundPlayOptions options;
    if (PushMember(v, idx, "volume")) {
        if (TypeAt(v, -1) == OT_STRING)
            options.volume = Sound().ScriptVolumeToLinear(TextVolume(StringAt(v, -1)));
        else if (IsNumber(v, -1))
            options.volume = Sound().ScriptVolumeToLinear(FloatAt(v, -1, 1.0f));
        sq_pop(v, 1);
    }
    options.pitch = MemberFloat(v, idx, "pitch", options.pitch);
    options.priority = MemberFloat(v, idx, "priority", options.priority);
    if (PushMember(v, idx, "uniq")) {
        if (TypeAt(v, -1) == OT_STRING)
            options.uniq = StringAt(v, -1);
        sq_pop(v, 1);
    }
    if (PushMember(v, idx, "group")) {
        if (TypeAt(v, -1) == OT_STRING)
            options.group = StringAt(v, -1);
        sq_pop(v, 1);
    }
    if (PushMember(v, idx, "pan")) {
        ReadPan(v, -1, options.panLeft, options.panRight);
        sq_pop(v, 1);
    }
    if (PushMember(v, idx, "hidMask")) {
        options.hidMask = IntAt(v, -1, options.hidMask);
        sq_pop(v, 1);
    }
    return options;
}

// ---- bound methods ----

/// Sets whether volume numbers are on the loudness scale (on at first): 0.5 then sounds half as
/// loud; off, numbers are linear amplitude factors.
void SetLoudnessVolumeEnabled(bool on) { Sound().SetLoudnessEnabled(on); }
/// True when volume numbers are on the loudness scale (`setLoudnessVolumeEnabled`).
bool GetLoudnessVolumeEnabled() { return Sound().GetLoudnessEnabled(); }
/// Sets whether an exclusive key ("uniq") acts only among voices of the same archive (on at first);
/// off, it acts across all archives.
void SetLimitUniqInArchive(bool on) { Sound().SetLimitUniqInArchive(on); }
/// True when an exclusive key acts only among voices of the same archive.
bool GetLimitUniqInArchive() { return Sound().GetLimitUniqInArchive(); }
/// Starts loading the sound file `name` (a path in the game's data, such as "sound/voice.psb"),
/// which lists the archives `loadArchive` can load; a name already loaded or loading is left alone.
/// The file, and each archive beside it (the same folder, the archive's name with ".psb"), is read
/// packed for that very name (`orvek-pack file --name sound/voice.psb`, or kept in an archive by
/// `orvek-pack archive --store`).
void Load(sqobject::ScriptPath name) { Sound().LoadSoundFile(name.text); }
/// Unloads the sound file `name`: its voices stop and its archives go.
void Unload(std::string name) { Sound().UnloadSoundFile(name); }
/// True while the sound file `name` is being read after `load`.
bool GetLoading(std::string name) { return Sound().IsSoundFileLoading(name); }
/// True once the reading of the sound file `name` has ended, also when the file could not be read
/// (it then offers no archives); false for a name never loaded.
bool GetLoaded(std::string name) { return Sound().IsSoundFileLoaded(name); }
/// Starts loading the archive `name` of the first loaded sound file (in name order) that lists it,
/// from "name.psb" in that file's folder; an archive no loaded file lists is not loaded.
void LoadArchive(std::string name) { Sound().LoadArchive(name); }
/// Unloads the archive `name`: its voices stop, and a load still running is cancelled.
void UnloadArchive(std::string name) { Sound().UnloadArchive(name); }
/// True while the archive `name` is being read after `loadArchive`.
bool GetArchiveLoading(std::string name) { return Sound().IsArchiveLoading(name); }
/// True once the archive `name` is loaded and its voices can play; false for an archive that could
/// not be read, not asked for, or not listed by a loaded sound file.
bool GetArchiveLoaded(std::string name) { return Sound().IsArchiveLoaded(name); }
/// The volume of group `group` on the script's scale; 1.0 for a group never set.
float GetGroupVolume(std::string group) { return Sound().LinearToScriptVolume(Sound().GetGroupVolume(group)); }
/// Stops every voice of group `group`.
void StopGroup(std::string group) { Sound().StopGroup(group); }
/// Pauses every voice of group `group`, and the voices started in it later, until `resumeGroup`.
void PauseGroup(std::string group) { Sound().PauseGroup(group); }
/// Ends `pauseGroup` for group `group`; a voice paused in another way stays silent.
void ResumeGroup(std::string group) { Sound().ResumeGroup(group); }
/// The volume of archive `archive` on the script's scale; 1.0 for an archive never set.
float GetArchiveVolume(std::string archive) { return Sound().LinearToScriptVolume(Sound().GetArchiveVolume(archive)); }
/// Stops every voice of archive `archive`.
void StopArchive(std::string archive) { Sound().StopArchive(archive); }
/// Pauses every voice of archive `archive`, and the voices started from it later, until
/// `resumeArchive`.
void PauseArchive(std::string archive) { Sound().PauseArchive(archive); }
/// Ends `pauseArchive` for archive `archive`; a voice paused in another way stays silent.
void ResumeArchive(std::string archive) { Sound().ResumeArchive(archive); }
/// The master volume on the script's scale; 1.0 while the game is closing.
float GetMasterVolume() { return Sound().LinearToScriptVolume(Sound().GetMasterVolume()); }
/// Silences every voice while `mute` is true, without stopping them or changing their volumes.
void SetMute(bool mute) { Sound().SetMute(mute); }
/// True while the sound is muted (`setMute`).
bool GetMute() { return Sound().GetMute(); }
/// Stops every voice.
void StopAll() { Sound().StopAll(); }
/// Pauses every voice, and the voices started later, until `resumeAll`.
void PauseAll() { Sound().PauseAll(); }
/// Ends `pauseAll`; a voice paused in another way stays silent.
void ResumeAll() { Sound().ResumeAll(); }
/// Makes later sound file and archive loads go through the script resource cache, so that a
/// document loaded there is shared and kept there when the sound lets it go (not connected at
/// start).
void ConnectResourceCache() { ConnectSoundResourceCache(); }
/// Makes later loads read their files directly again (`connectResourceCache`).
void DisconnectResourceCache() { DisconnectSoundResourceCache(); }

// ---- raw methods ----

/// playVoice(voice: string) -> integer
/// playVoice(voice: string, options: table) -> integer
/// playVoice(archive: string, voice: string) -> integer
/// playVoice(archive: string, voice: string, options: table) -> integer
/// Starts the voice named `voice` from `archive` (else from the first loaded archive, in name
/// order, that has it) and answers its id; -1 when no loaded archive has it (a misspelled name, or
/// an archive not loaded yet), when a voice with the same exclusive key and a higher priority
/// plays, when no output slot can be freed, or when its sound cannot play (damaged or refused,
/// with a line in the log). An xWMA sound whose settings are sound but whose packets cannot be
/// decoded is found at once once the decoder is loaded (after the first xWMA sound of the run);
/// before that, its voice gets an id and ends with its line within frames. `options` may give "volume", "pitch" (octaves),
/// "priority" (higher wins; 0 takes the archive's), "group", "uniq" (exclusive key) and "pan" (a
/// table of gains "l" and "r"); another argument list raises "invalid argument".
SQInteger PlayVoice(HSQUIRRELVM v)
{
    const SQInteger count = ArgCount(v);
    std::string archive, voice;
    MSoundPlayOptions options;
    bool hasOptions = false;
    if (count == 1 && TypeAt(v, 2) == OT_STRING) {
        voice = StringAt(v, 2);
    } else if (count == 2 && TypeAt(v, 2) == OT_STRING && TypeAt(v, 3) == OT_TABLE) {
        options = ReadPlayOptions(v, 3);
        hasOptions = true;
        voice = StringAt(v, 2);
    } else if (count == 2 && TypeAt(v, 2) == OT_STRING && TypeAt(v, 3) == OT_STRING) {
        archive = StringAt(v, 2);
        voice = StringAt(v, 3);
    } else if (count == 3 && TypeAt(v, 2) == OT_STRING && TypeAt(v, 3) == OT_STRING && TypeAt(v, 4) == OT_TABLE) {
        options = ReadPlayOptions(v, 4);
        hasOptions = true;
        archive = StringAt(v, 2);
        voice = StringAt(v, 3);
    } else {
        return Invalid(v);
    }
    sq_pushinteger(v, Sound().PlayVoice(archive, voice, hasOptions ? &options : nullptr));
    return 1;
}

/// getVoicePronounceId(voice: integer or string) -> integer
/// getVoicePronounceId(archive: string, voice: string) -> integer
/// The id `voice` stands for: an id is answered as given, a name gives the oldest voice of that
/// name not yet stopped; -1 when there is none.
SQInteger GetVoicePronounceId(HSQUIRRELVM v)
{
    int32_t id;
    SQInteger next;
    if (!ReadVoice(v, 0, &id, &next))
        return Invalid(v);
    sq_pushinteger(v, id);
    return 1;
}

/// getVoicePlaying(voice: integer or string) -> bool
/// getVoicePlaying(archive: string, voice: string) -> bool
/// True while the voice sounds, paused or not; false once its sound has ended, and for an unknown
/// voice.
SQInteger GetVoicePlaying(HSQUIRRELVM v)
{
    int32_t id;
    SQInteger next;
    if (!ReadVoice(v, 0, &id, &next))
        return Invalid(v);
    sq_pushbool(v, id != -1 && Sound().IsVoicePlaying(id));
    return 1;
}

template <void (MSound::*Operation)(int32_t)>
SQInteger VoiceOperation(HSQUIRRELVM v)
{
    int32_t id;
    SQInteger next;
    if (!ReadVoice(v, 0, &id, &next))
        return Invalid(v);
    (Sound().*Operation)(id);
    return 0;
}

/// setVoiceVolume(voice: integer or string, volume: number or string)
/// setVoiceVolume(archive: string, voice: string, volume: number or string)
/// Sets the voice's own volume on the script's scale, a factor on those of its definition, group
/// and archive and the master volume; a volume of another kind raises "invalid argument".
SQInteger SetVoiceVolume(HSQUIRRELVM v)
{
    int32_t id;
    SQInteger next;
    float volume;
    if (!ReadVoice(v, 1, &id, &next) || !ReadCheckedVolume(v, next, &volume))
        return Invalid(v);
    Sound().SetVoiceVolume(id, volume);
    return 0;
}

template <void (MSound::*Operation)(int32_t, float)>
SQInteger VoiceNumber(HSQUIRRELVM v)
{
    int32_t id;
    SQInteger next;
    if (!ReadVoice(v, 1, &id, &next))
        return Invalid(v);
    (Sound().*Operation)(id, FloatAt(v, next, 0.0f));
    return 0;
}

/// setVoicePan(voice: integer or string, pan: table)
/// setVoicePan(archive: string, voice: string, pan: table)
/// Sets the voice's gains for the left and right outputs to the table's "l" and "r" (1.0 full, 0.0
/// silent; a missing member reads 1.0).
SQInteger SetVoicePan(HSQUIRRELVM v)
{
    int32_t id;
    SQInteger next;
    if (!ReadVoice(v, 1, &id, &next))
        return Invalid(v);
    float left = 1.0f, right = 1.0f;
    ReadPan(v, next, left, right);
    Sound().SetVoicePan(id, left, right);
    return 0;
}

template <void (MSound::*Operation)(int32_t, const std::string&)>
SQInteger VoiceText(HSQUIRRELVM v)
{
    int32_t id;
    SQInteger next;
    if (!ReadVoice(v, 1, &id, &next) || TypeAt(v, next) != OT_STRING)
        return Invalid(v);
    (Sound().*Operation)(id, StringAt(v, next));
    return 0;
}

/// setVoiceSourcePan(voice: integer or string, pan: table)
/// setVoiceSourcePan(archive: string, voice: string, pan: table)
/// Mixes the voice's first channel to the outputs by the table: "source_l" and "source_r", each a
/// table of "l" and "r", give how much of the source's left and right channel goes to the left and
/// right output (1, 0 and 0, 1 when missing); the next change of the voice's volume, pitch, pan or
/// group undoes it.
SQInteger SetVoiceSourcePan(HSQUIRRELVM v)
{
    int32_t id;
    SQInteger next;
    if (!ReadVoice(v, 1, &id, &next))
        return Invalid(v);
    float s0 = 1.0f, s1 = 0.0f, s2 = 0.0f, s3 = 1.0f;
    if (PushMember(v, next, "source_l")) {
        ReadPan(v, -1, s0, s1);
        sq_pop(v, 1);
    }
    if (PushMember(v, next, "source_r")) {
        ReadPan(v, -1, s2, s3);
        sq_pop(v, 1);
    }
    Sound().SetVoiceSourcePan(id, s0, s1, s2, s3);
    return 0;
}

template <void (MSound::*Operation)(const std::string&, float)>
SQInteger NamedVolume(HSQUIRRELVM v)
{
    float volume;
    if (ArgCount(v) != 2 || TypeAt(v, 2) != OT_STRING || !ReadCheckedVolume(v, 3, &volume))
        return Invalid(v);
    (Sound().*Operation)(StringAt(v, 2), volume);
    return 0;
}

/// setMasterVolume(volume: number or string)
/// Sets the volume every voice is multiplied by, on the script's scale (1.0 at first); another
/// argument list raises "invalid argument".
SQInteger SetMasterVolume(HSQUIRRELVM v)
{
    float volume;
    if (ArgCount(v) != 1 || !ReadCheckedVolume(v, 2, &volume))
        return Invalid(v);
    Sound().SetMasterVolume(volume);
    return 0;
}

// Frames and easing of a voice fade: integers, a float truncated, anything else 0.
uint32_t FramesAt(HSQUIRRELVM v, SQInteger idx) { return static_cast<uint32_t>(IntAt(v, idx, 0)); }

// The voice argument of a voice fade and the voice's current options (the defaults when it is
// gone). False when no fade is made; `*result` is then what the method returns.
bool ReadVoiceFade(HSQUIRRELVM v, int32_t* id, SQInteger* next, MSoundPlayOptions* current, SQInteger* result)
{
    *result = 0;
    if (!ReadVoice(v, 3, id, next)) {
        *result = Invalid(v);
        return false;
    }
    if (*id == -1 || Sound().IsClosing())
        return false;
    Sound().GetVoiceOptions(*id, current);
    return true;
}

/// animateVoiceVolume(voice: integer or string, volume: number or string, frames: integer, easing: integer)
/// animateVoiceVolume(archive: string, voice: string, volume: number or string, frames: integer, easing: integer)
/// Fades the voice's volume from its current value to `volume` over `frames` frames with easing
/// code `easing`, evenly in loudness, replacing an earlier volume fade of the voice; a value that
/// is not a number reads 0.
SQInteger AnimateVoiceVolume(HSQUIRRELVM v)
{
    int32_t id;
    SQInteger next, result;
    MSoundPlayOptions current;
    if (!ReadVoiceFade(v, &id, &next, &current, &result))
        return result;
    MSound& sound = Sound();
    const float end = TypeAt(v, next) == OT_STRING ? sound.ScriptVolumeToLinear(TextVolume(StringAt(v, next)))
                                                   : sound.ScriptVolumeToLinear(FloatAt(v, next, 0.0f));
    sound.AddAnime(new MSoundVoiceVolumeAnime(id, current.volume, end, FramesAt(v, next + 1), IntAt(v, next + 2, 0)));
    return 0;
}

/// animateVoicePitch(voice: integer or string, pitch: number, frames: integer, easing: integer)
/// animateVoicePitch(archive: string, voice: string, pitch: number, frames: integer, easing: integer)
/// Moves the voice's pitch offset from its current value to `pitch` octaves over `frames` frames
/// with easing code `easing`, replacing an earlier pitch fade of the voice; a value that is not a
/// number reads 0.
SQInteger AnimateVoicePitch(HSQUIRRELVM v)
{
    int32_t id;
    SQInteger next, result;
    MSoundPlayOptions current;
    if (!ReadVoiceFade(v, &id, &next, &current, &result))
        return result;
    Sound().AddAnime(new MSoundVoicePitchAnime(id, current.pitch, FloatAt(v, next, 0.0f), FramesAt(v, next + 1),
                                               IntAt(v, next + 2, 0)));
    return 0;
}

/// animateVoicePan(voice: integer or string, pan: table, frames: integer, easing: integer)
/// animateVoicePan(archive: string, voice: string, pan: table, frames: integer, easing: integer)
/// Moves the voice's left and right gains to the table's "l" and "r" (1.0 when missing) over
/// `frames` frames with easing code `easing`, replacing an earlier pan fade of the voice.
SQInteger AnimateVoicePan(HSQUIRRELVM v)
{
    int32_t id;
    SQInteger next, result;
    MSoundPlayOptions current;
    if (!ReadVoiceFade(v, &id, &next, &current, &result))
        return result;
    float left = 1.0f, right = 1.0f;
    ReadPan(v, next, left, right);
    Sound().AddAnime(new MSoundVoicePanAnime(id, current.panLeft, current.panRight, left, right, FramesAt(v, next + 1),
                                             IntAt(v, next + 2, 0)));
    return 0;
}

template <bool Group>
SQInteger AnimateNamedVolume(HSQUIRRELVM v)
{
    float volume;
    if (ArgCount(v) != 4 || TypeAt(v, 2) != OT_STRING || !ReadCheckedVolume(v, 3, &volume) ||
        TypeAt(v, 4) != OT_INTEGER || TypeAt(v, 5) != OT_INTEGER)
        return Invalid(v);
    MSound& sound = Sound();
    if (sound.IsClosing())
        return 0;
    const std::string name = StringAt(v, 2);
    const float start = Group ? sound.GetGroupVolume(name) : sound.GetArchiveVolume(name);
    sound.AddAnime(new MSoundNamedVolumeAnime(Group, name, start, volume, FramesAt(v, 4), IntAt(v, 5, 0)));
    return 0;
}

/// animateMasterVolume(volume: number or string, frames: integer, easing: integer)
/// Fades the master volume from its current value to `volume` over `frames` frames with easing code
/// `easing`, evenly in loudness; `frames` and `easing` must be integers, and other argument lists
/// raise "invalid argument".
SQInteger AnimateMasterVolume(HSQUIRRELVM v)
{
    float volume;
    if (ArgCount(v) != 3 || !ReadCheckedVolume(v, 2, &volume) || TypeAt(v, 3) != OT_INTEGER ||
        TypeAt(v, 4) != OT_INTEGER)
        return Invalid(v);
    MSound& sound = Sound();
    if (sound.IsClosing())
        return 0;
    sound.AddAnime(new MSoundMasterVolumeAnime(sound.GetMasterVolume(), volume, FramesAt(v, 3), IntAt(v, 4, 0)));
    return 0;
}

// The constructor attaches nothing: every method is static.
SQInteger ConstructNothing(HSQUIRRELVM) { return 0; }

template <class R, class... A>
void Bound(HSQUIRRELVM v, const char* name, R (*fn)(A...),
           const std::source_location& where = std::source_location::current())
{
    sqobject::BindFunction(v, name, fn, true, where);
}

} // namespace

void SQSound::Register(HSQUIRRELVM v)
{
    // The manager, and with it the output device, exist from start-up on.
    MSound::GetInstance();
    const bool first = sqobject::ClassTag<SQSound>::classObject.IsNull();
    sqobject::ClassBuilder<SQSound>(v, "Sound", sqobject::ConstructorPolicy::CopyOnly);
    if (!first)
        return;
    sqobject::ClassTag<SQSound>::classObject.Push(v);
    sqobject::BindRaw(v, "constructor", &ConstructNothing);
    Bound(v, "setLoudnessVolumeEnabled", &SetLoudnessVolumeEnabled);
    Bound(v, "getLoudnessVolumeEnabled", &GetLoudnessVolumeEnabled);
    Bound(v, "setLimitUniqInArchive", &SetLimitUniqInArchive);
    Bound(v, "getLimitUniqInArchive", &GetLimitUniqInArchive);
    Bound(v, "load", &Load);
    Bound(v, "unload", &Unload);
    Bound(v, "getLoading", &GetLoading);
    Bound(v, "getLoaded", &GetLoaded);
    Bound(v, "loadArchive", &LoadArchive);
    Bound(v, "unloadArchive", &UnloadArchive);
    Bound(v, "getArchiveLoading", &GetArchiveLoading);
    Bound(v, "getArchiveLoaded", &GetArchiveLoaded);
    sqobject::BindRaw(v, "playVoice", &PlayVoice, true);
    sqobject::BindRaw(v, "getVoicePronounceId", &GetVoicePronounceId, true);
    sqobject::BindRaw(v, "getVoicePlaying", &GetVoicePlaying, true);
    /// stopVoice(voice: integer or string)
    /// stopVoice(archive: string, voice: string)
    /// Stops the voice; an unknown voice changes nothing.
    sqobject::BindRaw(v, "stopVoice", &VoiceOperation<&MSound::StopVoiceById>, true);
    /// pauseVoice(voice: integer or string)
    /// pauseVoice(archive: string, voice: string)
    /// Pauses the voice until `resumeVoice`; it keeps its place and its slots.
    sqobject::BindRaw(v, "pauseVoice", &VoiceOperation<&MSound::PauseVoice>, true);
    /// resumeVoice(voice: integer or string)
    /// resumeVoice(archive: string, voice: string)
    /// Ends `pauseVoice` for the voice; it stays silent while its group, its archive or everything
    /// is paused.
    sqobject::BindRaw(v, "resumeVoice", &VoiceOperation<&MSound::ResumeVoice>, true);
    sqobject::BindRaw(v, "setVoiceVolume", &SetVoiceVolume, true);
    /// setVoicePitch(voice: integer or string, pitch: number)
    /// setVoicePitch(archive: string, voice: string, pitch: number)
    /// Sets the voice's pitch offset in octaves, added to its definition's (1.0 is an octave up); a
    /// value that is not a number reads 0.0.
    sqobject::BindRaw(v, "setVoicePitch", &VoiceNumber<&MSound::SetVoicePitch>, true);
    sqobject::BindRaw(v, "setVoicePan", &SetVoicePan, true);
    /// setVoicePriority(voice: integer or string, priority: number)
    /// setVoicePriority(archive: string, voice: string, priority: number)
    /// Sets the voice's priority: a later voice with the same exclusive key, or needing its output
    /// slot, stops it only when its own priority is at least as high; a value that is not a number
    /// reads 0.0.
    sqobject::BindRaw(v, "setVoicePriority", &VoiceNumber<&MSound::SetVoicePriority>, true);
    /// setVoiceGroup(voice: integer or string, group: string)
    /// setVoiceGroup(archive: string, voice: string, group: string)
    /// Moves the voice into group `group`, taking that group's volume and pause; a group that is
    /// not a text raises "invalid argument".
    sqobject::BindRaw(v, "setVoiceGroup", &VoiceText<&MSound::SetVoiceGroup>, true);
    /// setVoiceUniq(voice: integer or string, uniq: string)
    /// setVoiceUniq(archive: string, voice: string, uniq: string)
    /// Sets the voice's exclusive key: a later voice with the same key stops it, or is not played
    /// when this voice's priority is higher; a key that is not a text raises "invalid argument".
    sqobject::BindRaw(v, "setVoiceUniq", &VoiceText<&MSound::SetVoiceUniq>, true);
    sqobject::BindRaw(v, "setVoiceSourcePan", &SetVoiceSourcePan, true);
    /// setGroupVolume(group: string, volume: number or string)
    /// Sets the volume of group `group` on the script's scale, for its voices now and later;
    /// another argument list raises "invalid argument".
    sqobject::BindRaw(v, "setGroupVolume", &NamedVolume<&MSound::SetGroupVolume>, true);
    Bound(v, "getGroupVolume", &GetGroupVolume);
    Bound(v, "stopGroup", &StopGroup);
    Bound(v, "pauseGroup", &PauseGroup);
    Bound(v, "resumeGroup", &ResumeGroup);
    /// setArchiveVolume(archive: string, volume: number or string)
    /// Sets the volume of archive `archive` on the script's scale, for its voices now and later;
    /// another argument list raises "invalid argument".
    sqobject::BindRaw(v, "setArchiveVolume", &NamedVolume<&MSound::SetArchiveVolume>, true);
    Bound(v, "getArchiveVolume", &GetArchiveVolume);
    Bound(v, "stopArchive", &StopArchive);
    Bound(v, "pauseArchive", &PauseArchive);
    Bound(v, "resumeArchive", &ResumeArchive);
    sqobject::BindRaw(v, "setMasterVolume", &SetMasterVolume, true);
    Bound(v, "getMasterVolume", &GetMasterVolume);
    Bound(v, "setMute", &SetMute);
    Bound(v, "getMute", &GetMute);
    Bound(v, "stopAll", &StopAll);
    Bound(v, "pauseAll", &PauseAll);
    Bound(v, "resumeAll", &ResumeAll);
    sqobject::BindRaw(v, "animateVoiceVolume", &AnimateVoiceVolume, true);
    sqobject::BindRaw(v, "animateVoicePitch", &AnimateVoicePitch, true);
    sqobject::BindRaw(v, "animateVoicePan", &AnimateVoicePan, true);
    /// animateGroupVolume(group: string, volume: number or string, frames: integer, easing: integer)
    /// Fades the volume of group `group` from its current value to `volume` over `frames` frames
    /// with easing code `easing`, evenly in loudness; `frames` and `easing` must be integers, and
    /// other argument lists raise "invalid argument".
    sqobject::BindRaw(v, "animateGroupVolume", &AnimateNamedVolume<true>, true);
    /// animateArchiveVolume(archive: string, volume: number or string, frames: integer, easing: integer)
    /// Fades the volume of archive `archive` from its current value to `volume` over `frames`
    /// frames with easing code `easing`, evenly in loudness; `frames` and `easing` must be
    /// integers, and other argument lists raise "invalid argument".
    sqobject::BindRaw(v, "animateArchiveVolume", &AnimateNamedVolume<false>, true);
    sqobject::BindRaw(v, "animateMasterVolume", &AnimateMasterVolume, true);
    Bound(v, "connectResourceCache", &ConnectResourceCache);
    Bound(v, "disconnectResourceCache", &DisconnectResourceCache);
    sq_pop(v, 1);
}
