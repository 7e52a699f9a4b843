#pragma once
// The text fields of a slot record prefix and the reading of a whole prefix for the list screens.
// A prefix read from a save file is player-editable: every field is bounded and checked here
// before anything shows it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "src/win/Backup/MBackupListLayout.h"

// Code units a comment and a detail field hold (each field is 2 n + 2 bytes: the units and a zero).
inline constexpr size_t kSaveSlotCommentUnits = (kSaveSlotCommentLength - 2) / 2;
inline constexpr size_t kSaveSlotDetailUnits = (kSaveSlotDetailLength - 2) / 2;

// Zero-fills the field of `fieldLength` bytes, then writes the text as UTF-16LE cut to `maxUnits`
// units; a cut never keeps the first half of a surrogate pair without its second.
void WriteWideField(uint8_t* at, uint32_t fieldLength, const std::string& text, size_t maxUnits);
// The UTF-16LE units up to the first zero, at most `maxUnits` of them, as UTF-8; an unpaired
// surrogate becomes U+FFFD.
std::string ReadWideField(const uint8_t* at, size_t maxUnits);

// What a slot shows of its record.
struct MSaveSlotRecord {
    std::string date; // FormatSaveTimestamp of the save time (its placeholder for a bad time)
    std::string comment;
    std::string detail;
    int64_t thumbnailPresent = 0; // the stored word; only bit 0 counts
    bool ShowsThumbnail() const { return (thumbnailPresent & 1) != 0; }
};

// Reads the prefix at the start of `record` (of `size` bytes) laid out by `layout`. False, with
// `out` untouched, when the record is shorter than the prefix: such a slot is broken.
bool ReadSaveSlotRecord(const uint8_t* record, size_t size, const MBackupListLayout& layout, MSaveSlotRecord* out);
