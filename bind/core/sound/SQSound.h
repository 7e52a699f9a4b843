#pragma once
// The script class "Sound": the scripts' whole access to sound. It has no state of its own:
// every method is static and works on the one sound manager (MSound), which registering the
// class creates. Bound methods convert their arguments as the binding kit does; raw methods read
// the stack themselves and throw "invalid argument" when the count or kinds do not fit.
//
// The module (orvek_sound_cache) also holds the four sound operations over the script driver's
// resource cache, with ConnectSoundResourceCache and DisconnectSoundResourceCache
// (SoundCacheHooks.h). The game host registers "Sound" just before it connects the cache.
#include "squirrel/include/squirrel.h"

/// Sound files, archives and voices, through static methods called on the class itself
/// (`Sound.playVoice(...)`). A sound file (`load`) lists archives; an archive (`loadArchive`)
/// holds the voices, played by name and known afterwards by an id. A `voice` argument is such an
/// id, or a voice name standing for the oldest voice of that name not yet stopped (of `archive`
/// when that comes first); an unknown voice makes a method do nothing. Volumes are on the
/// script's scale: a number is a linear factor while loudness is off and on the loudness scale
/// while it is on (as at start: 0.5 then sounds half as loud, about 0.33 of the amplitude); a
/// text such as "-6dB", "0.5V" (linear) or "0.5L" (loudness) means the same whatever the setting.
/// Fades take a duration in frames and an easing code: 0 linear, 1 to 10 ease in, −1 to −10
/// ease out, above 10 in then out, below −10 out then in.
class SQSound {
public:
    static void Register(HSQUIRRELVM v);
};
