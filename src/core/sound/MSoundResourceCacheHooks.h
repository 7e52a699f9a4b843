#pragma once
// How the sound system reads its documents through the script resource cache: four operations
// that the script side installs (it owns the cache) and a connected flag. While connected, the
// sound system takes a reference on a document with `load`, polls it with `fetch`, gives it back
// with `unload` when it took it from the cache, or hands a document it read itself to the cache
// with `store` when it lets go of it. Main thread only.
#include <string>

class PSBObject;

struct MSoundResourceCacheHooks {
    // Takes a reference on the document `name` (".m" appended when `appendExtension`), starting
    // its read when needed; true when the cache accepted the request.
    using LoadFunc = bool (*)(const std::string& name, bool appendExtension);
    // False while the entry is still loading. Otherwise true, and `*document` gets the active
    // entry's document (null when its read failed; untouched for a raw-data entry).
    using FetchFunc = bool (*)(const std::string& name, PSBObject** document);
    // Drops the reference `load` took.
    using UnloadFunc = void (*)(const std::string& name);
    // Hands a document to the cache, which owns it from then on.
    using StoreFunc = void (*)(const std::string& name, PSBObject* document);

    LoadFunc load = nullptr;
    FetchFunc fetch = nullptr;
    UnloadFunc unload = nullptr;
    StoreFunc store = nullptr;
    bool connected = false;

    // The sound system's table.
    static MSoundResourceCacheHooks& Get();

    // Installs the four operations and sets the flag.
    void Connect(LoadFunc loadFunc, FetchFunc fetchFunc, UnloadFunc unloadFunc, StoreFunc storeFunc);
    // Clears the operations and the flag.
    void Disconnect();
    // Whether loads go through the cache: the flag is set and every operation is present.
    bool IsConnected() const { return connected && load && fetch && unload && store; }
};
