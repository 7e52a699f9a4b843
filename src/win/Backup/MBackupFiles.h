#pragma once
// The slot files on disk, written so that a save never loses the slot's previous record.
//
// A save writes "data….bin.new" (and "meta….bin.new"), flushes both, renames the data file into
// place, then the meta file, and flushes the folder. The data rename is the commit point: before
// it the old pair is untouched; after it the new data is in place. Since two renames are not one
// atomic step, every load, save and delete of a slot (and the manager's init, for the whole
// folder) first settles what a crash may have left: a "meta….new" that is a valid meta document
// whose digest matches the current data file belonged to a committed save and is renamed into
// place (roll forward); otherwise both ".new" files are removed (roll back).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/win/Backup/MSaveFileSystem.h"

// The members of a meta document, read with their kinds checked.
struct MSaveMeta {
    int32_t fileVersion = 0;
    int64_t timeStamp = 0;
    int32_t fileSize = 0;
    int32_t originalSize = 0; // 0 when the stored value is not an integer
    int32_t cryptMagic = 0;
    uint8_t digest[16] = {};
};

// Builds the meta document of a data file image.
std::vector<uint8_t> BuildSaveMeta(const uint8_t* image, uint32_t imageSize, uint32_t originalSize, int32_t cryptMagic,
                                   int64_t timeStamp);
// Parses a meta document: nothing when it is no valid document, lacks a member, holds one of the
// wrong kind, or its digest is shorter than 16 bytes.
std::optional<MSaveMeta> ParseSaveMeta(const std::vector<uint8_t>& bytes);

enum class MSlotWriteResult {
    kDone,
    kFailedOldKept,    // a step before the commit failed: the old files are as they were
    kFailedAfterCommit // the new data is in place; what is left is settled at the next access
};

// Writes the slot's data file and, when `meta` is given, its meta file (see above).
MSlotWriteResult WriteSlotFiles(MSaveFileSystem& files, const std::string& folder, const std::string& dataPath,
                                const uint8_t* data, size_t dataSize, const std::string& metaPath,
                                const std::vector<uint8_t>* meta);
// Settles the ".new" files of one slot.
void RecoverSlotFiles(MSaveFileSystem& files, const std::string& folder, const std::string& dataPath,
                      const std::string& metaPath);
// Settles every slot of the folder that has ".new" files.
void RecoverSaveFolder(MSaveFileSystem& files, const std::string& folder);
