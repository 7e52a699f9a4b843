/*
 * Keeps one process-wide table of cache operations, made on first use. Connect fills the table and
 * marks it connected; Disconnect empties it and clears the flag.
 */
#include "src/core/sound/MSoundResourceCacheHooks.h"

MSoundResourceCacheHooks& MSoundResourceCacheHooks::Get()
{
    static MSoundResourceCacheHooks hooks;
    return hooks;
}

void MSoundResourceCacheHooks::Connect(LoadFunc loadFunc, FetchFunc fetchFunc, UnloadFunc unloadFunc,
                                       StoreFunc storeFunc)
{
    load = loadFunc;
    fetch = fetchFunc;
    unload = unloadFunc;
    store = storeFunc;
    connected = true;
}

void MSoundResourceCacheHooks::Disconnect()
{
    load = nullptr;
    fetch = nullptr;
    unload = nullptr;
    store = nullptr;
    connected = false;
}
