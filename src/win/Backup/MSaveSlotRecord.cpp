/*
 * Converts slot record text between UTF-8 strings and fixed-size UTF-16LE fields, and decodes a
 * list prefix into an MSaveSlotRecord. ReadSaveSlotRecord skips the thumbnail bytes, then reads in
 * order an 8-byte little-endian save time, the comment field, the detail field and the thumbnail
 * word.
 */
#include "src/win/Backup/MSaveSlotRecord.h"

#include <cstring>

#include "src/core/base/MTextEncoding.h"
#include "src/win/Backup/MBackupSegment.h"

namespace {

// Byte 0 is the lowest: bytes 01 02 then six zeros give 0x0201, that is 513.
int64_t ReadLE64(const uint8_t* at)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= uint64_t(at[i]) << (8 * i);
    return static_cast<int64_t>(bits);
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

} // namespace

void WriteWideField(uint8_t* at, uint32_t fieldLength, const std::string& text, size_t maxUnits)
{
    // A field is reused by every save, so nothing of a longer earlier text may stay behind.
    std::memset(at, 0, fieldLength);
    std::u16string wide = Utf8ToWide(text);
    if (wide.size() > maxUnits) {
        // wide[maxUnits] exists because the size exceeds maxUnits; with maxUnits 3, a high
        // surrogate at index 2 and a low one at index 3 cut to 2 units, dropping the pair whole.
        const bool splitsPair =
            maxUnits > 0 && IsHighSurrogate(wide[maxUnits - 1]) && wide[maxUnits] >= 0xDC00 && wide[maxUnits] <= 0xDFFF;
        wide.resize(splitsPair ? maxUnits - 1 : maxUnits);
    }
    for (size_t i = 0; i < wide.size(); ++i) {
        at[2 * i] = static_cast<uint8_t>(wide[i] & 0xFF);
        at[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
    }
}

std::string ReadWideField(const uint8_t* at, size_t maxUnits)
{
    std::u16string wide;
    for (size_t i = 0; i < maxUnits; ++i) {
        // Low byte first, matching what WriteWideField stores.
        const char16_t unit = static_cast<char16_t>(at[2 * i] | (at[2 * i + 1] << 8));
        if (unit == 0)
            break;
        wide.push_back(unit);
    }
    return WideToUtf8(std::move(wide));
}

bool ReadSaveSlotRecord(const uint8_t* record, size_t size, const MBackupListLayout& layout, MSaveSlotRecord* out)
{
    // This size check keeps every fixed-offset read below inside the record.
    if (!record || size < layout.PrefixSize())
        return false;
    const uint8_t* at = record + layout.ThumbnailSize();
    // Filled in a local and moved out at the end, so `out` is written only on success.
    MSaveSlotRecord slot;
    slot.date = FormatSaveTimestamp(ReadLE64(at));
    at += kSaveSlotTimeLength;
    slot.comment = ReadWideField(at, kSaveSlotCommentUnits);
    at += kSaveSlotCommentLength;
    slot.detail = ReadWideField(at, kSaveSlotDetailUnits);
    at += kSaveSlotDetailLength;
    slot.thumbnailPresent = ReadLE64(at);
    *out = std::move(slot);
    return true;
}
