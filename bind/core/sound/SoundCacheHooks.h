#pragma once
// The sound system's resource-cache operations over the script driver's cache
// (ResourceManager::Current()), and their installation in the sound system's hook table.
#include <string>

class PSBObject;

// Takes a reference on a PSB document of that name; false (the sound system then reads the
// file itself) only while no cache exists.
bool SoundCacheLoad(const std::string& name, bool appendExtension);
// False while the entry is loading and not ready; a ready loading entry is moved to the active
// entries first. An active document entry gives its document (null when its read failed); a
// raw-data entry leaves `*document` as it is. Without a cache: true, nothing given.
bool SoundCacheFetch(const std::string& name, PSBObject** document);
// Drops a reference by name.
void SoundCacheUnload(const std::string& name);
// Gives the document to the cache; without a cache it is deleted, since the caller has let go.
void SoundCacheStore(const std::string& name, PSBObject* document);

// Fills the sound system's hook table with the four operations and sets its connected flag.
void ConnectSoundResourceCache();
// Clears the table and the flag.
void DisconnectSoundResourceCache();
