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

class SQSound {
public:
    static void Register(HSQUIRRELVM v);
};
