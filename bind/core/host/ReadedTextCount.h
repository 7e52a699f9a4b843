#pragma once
// The scenario statistic behind the global "getReadedTextCount": read and total texts, read and
// total selects, over a list of scenes and the player's per-scene records.
#include <array>
#include <cstdint>
#include "squirrel/include/squirrel.h"
#include "src/core/psb/MStruct.h"
#include "src/core/psb/PSBValueRef.h"

// The per-scene records (a nested struct value): how many there are and their int fields.
class ReadedTextRecords {
public:
    virtual ~ReadedTextRecords() = default;
    virtual uint32_t Count() const = 0;
    // False when the record or the field does not exist.
    virtual bool IntField(uint32_t record, const char* field, int32_t& value) const = 0;
};

// [read texts, total texts, read selects, total selects]. Scenes past the last record and
// records without the needed field add nothing (rather than reading outside the records).
std::array<int32_t, 4> CountReadedTexts(const PSBValueRef& scenes, const ReadedTextRecords& records);

// The records of a "StructValue" on an array of structs: record i is element i.
class StructArrayRecords : public ReadedTextRecords {
public:
    explicit StructArrayRecords(const MStructValue& array) : m_array(array) {}
    uint32_t Count() const override;
    bool IntField(uint32_t record, const char* field, int32_t& value) const override;

private:
    MStructValue m_array;
};

// The raw native "getReadedTextCount".
/// getReadedTextCount(records: StructValue, scenes: PSBValue) -> array
/// How much of the scenario was read, as [read texts, total texts, read choices, total choices]:
/// scene i of the list `scenes` (objects with "storage" and "textCount" or a "selects" list; a
/// "storage" starting with "test" is skipped) counts with record i of `records` (an array of
/// structs), whose int "text" − 1 gives its texts read and the set bits of "select" its choices
/// made. Fewer than 2 arguments raise "invalid paramete count.", other values "bad instance" or
/// "bad type of instance.".
SQInteger GetReadedTextCountNative(HSQUIRRELVM v);
