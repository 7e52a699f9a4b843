/*
 * Tests ReadSaveSlotRecord on the fixed fields after a list layout's thumbnail: the UTF-16 comment
 * and detail written by WriteWideField, a 64-bit little-endian time and the thumbnail-present
 * word. It checks that cuts keep surrogate pairs whole, and that edited records without
 * terminators or with unpaired surrogates are read within bounds. A record shorter than the prefix
 * must be refused without touching the output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "src/win/Backup/MBackupSegment.h"
#include "src/win/Backup/MSaveSlotRecord.h"

namespace {

constexpr MBackupListLayout kLayout{2, 1}; // a 2 x 1 thumbnail: 6 bytes before the fixed fields
// Offsets follow the 6 thumbnail bytes: time at 6 (18 bytes), comment at 24 (258 bytes, 129
// units), detail at 282 (2050 bytes, 1025 units), present word at 2332.
constexpr uint32_t kTime = 6, kComment = kTime + 18, kDetail = kComment + 258, kPresent = kDetail + 2050;

void PutLE64(std::vector<uint8_t>& record, size_t at, int64_t value)
{
    for (int i = 0; i < 8; ++i)
        record[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

void PutUnit(std::vector<uint8_t>& record, size_t at, char16_t unit)
{
    record[at] = static_cast<uint8_t>(unit & 0xFF);
    record[at + 1] = static_cast<uint8_t>(unit >> 8);
}

TEST(SaveSlotRecord, WrittenFieldsReadBackAndCutsKeepSurrogatePairsWhole)
{
    std::vector<uint8_t> record(kLayout.PrefixSize(), 0xEE);
    const std::string smile = "\xF0\x9F\x98\x80"; // one pair of surrogates
    // The pair would take units 127 and 128. The terminator goes at unit 127, byte 254, so both
    // halves are dropped rather than keeping the high half alone.
    WriteWideField(record.data() + kComment, 258, std::string(127, 'a') + smile, kSaveSlotCommentUnits);
    // 1500 units are written, and 1024 are read back.
    WriteWideField(record.data() + kDetail, 2050, std::string(1500, 'd'), kSaveSlotDetailUnits);
    PutLE64(record, kTime, 86400 * 365);
    PutLE64(record, kPresent, 1);
    MSaveSlotRecord slot;
    ASSERT_TRUE(ReadSaveSlotRecord(record.data(), record.size(), kLayout, &slot));
    EXPECT_EQ(slot.comment, std::string(127, 'a')) << "the high half alone is not kept";
    EXPECT_EQ(record[kComment + 254], 0);
    EXPECT_EQ(slot.detail, std::string(1024, 'd'));
    EXPECT_EQ(slot.date, FormatSaveTimestamp(86400 * 365));
    EXPECT_TRUE(slot.ShowsThumbnail());

    // 126 units plus the pair make 128, which fit before the terminator.
    WriteWideField(record.data() + kComment, 258, std::string(126, 'a') + smile, kSaveSlotCommentUnits);
    ASSERT_TRUE(ReadSaveSlotRecord(record.data(), record.size(), kLayout, &slot));
    EXPECT_EQ(slot.comment, std::string(126, 'a') + smile) << "a pair that fits is kept";
}

TEST(SaveSlotRecord, EditedRecordsAreBoundedAndNeverTrusted)
{
    std::vector<uint8_t> record(kLayout.PrefixSize() + 4, 0);
    // Fields without their terminator: every unit, the terminator's place included, is set.
    for (size_t i = 0; i < 129; ++i)
        PutUnit(record, kComment + 2 * i, u'x');
    for (size_t i = 0; i < 1025; ++i)
        PutUnit(record, kDetail + 2 * i, u'y');
    PutUnit(record, kDetail + 2 * 3, 0xD800); // unpaired
    PutUnit(record, kDetail + 2 * 7, 0xDC00); // unpaired
    // The minimum 64-bit time must read back as the dashed placeholder.
    PutLE64(record, kTime, std::numeric_limits<int64_t>::min());
    PutLE64(record, kPresent, 2); // a set bit other than bit 0 counts for nothing
    MSaveSlotRecord slot;
    ASSERT_TRUE(ReadSaveSlotRecord(record.data(), record.size(), kLayout, &slot));
    // With no terminator the comment stops at 128 units and the detail at 1024; each unpaired
    // surrogate becomes fffd in place, so 3 + 1 + 3 + 1 + 1016 = 1024.
    EXPECT_EQ(slot.comment, std::string(128, 'x'));
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(slot.detail, "yyy" + fffd + "yyy" + fffd + std::string(1016, 'y'));
    EXPECT_EQ(slot.date, "----/--/-- --:--");
    EXPECT_FALSE(slot.ShowsThumbnail());
    // The raw word stays 2 while ShowsThumbnail is false, since only bit 0 counts.
    EXPECT_EQ(slot.thumbnailPresent, 2);

    // Shorter than the prefix: broken, and nothing is read.
    MSaveSlotRecord untouched;
    untouched.comment = "kept";
    // One byte short of the prefix, and a null buffer of length 0, both fail and leave the earlier
    // comment as it was.
    EXPECT_FALSE(ReadSaveSlotRecord(record.data(), kLayout.PrefixSize() - 1, kLayout, &untouched));
    EXPECT_FALSE(ReadSaveSlotRecord(nullptr, 0, kLayout, &untouched));
    EXPECT_EQ(untouched.comment, "kept");
}

} // namespace
