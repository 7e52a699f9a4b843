/*
 * Computes the read-text statistic for the script global. The native entry checks its two
 * arguments and wraps the records array in StructArrayRecords. CountReadedTexts then pairs scene i
 * with record i and sums four counts. It reaches the records only through the ReadedTextRecords
 * interface, by index and int field.
 */
#include "bind/core/host/ReadedTextCount.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "bind/core/utility/SQPSBValue.h"
#include "bind/core/utility/SQStruct.h"

namespace {
// The array field type that an accepted records value must carry; any other raises "bad type of
// instance.".
constexpr uint32_t kStructArrayField = 16;
} // namespace

uint32_t StructArrayRecords::Count() const { return m_array.Count(); }

bool StructArrayRecords::IntField(uint32_t record, const char* field, int32_t& value) const
{
    // Each failed check returns false and leaves value untouched: the record is out of range, the
    // element is not a struct, or the field is missing or not an int.
    if (record >= m_array.Count())
        return false;
    const MStructValue element = m_array.Element(record);
    if (element.Kind() != kMStructStruct || !element.HasField(field))
        return false;
    const MStructValue member = element.Field(field);
    if (member.Kind() != kMStructInt)
        return false;
    value = member.GetInt();
    return true;
}

std::array<int32_t, 4> CountReadedTexts(const PSBValueRef& scenes, const ReadedTextRecords& records)
{
    std::array<int32_t, 4> counts{};
    // Pairing stops at the shorter list, so extra scenes or extra records add nothing.
    const uint32_t n = std::min(scenes.Count(), records.Count());
    for (uint32_t i = 0; i < n; ++i) {
        const PSBValueRef item = scenes.Item(i);
        PSBValueRef storage;
        if (!item.FindKey("storage", &storage) || storage.Kind() != kPSBKindString)
            continue;
        const char* name = storage.ToString();
        if (name && std::strncmp(name, "test", 4) == 0)
            continue;
        PSBValueRef selects;
        if (!item.FindKey("selects", &selects)) {
            PSBValueRef textCount;
            if (!item.FindKey("textCount", &textCount))
                continue;
            int32_t text = 0;
            if (!records.IntField(i, "text", text))
                continue;
            const int32_t total = textCount.ToInt();
            // "text" holds one past the texts read, clamped to the scene's total: text 5 of 10
            // gives 4 read, text 0 gives 0 and text 20 gives 10.
            const int32_t read = std::clamp(text - 1, 0, std::max(total, 0));
            counts[1] += total;
            counts[0] += read;
        } else if (selects.Kind() == kPSBKindList) {
            int32_t select = 0;
            if (!records.IntField(i, "select", select))
                continue;
            counts[3] += static_cast<int32_t>(selects.Count());
            // Each set bit of "select" is one choice made: 0b1011 gives 3, against a total equal
            // to the list's length.
            counts[2] += std::popcount(static_cast<uint32_t>(select));
        }
    }
    return counts;
}

SQInteger GetReadedTextCountNative(HSQUIRRELVM v)
{
    // The stack count includes the call's this, so 3 means records at index 2 and scenes at 3.
    if (sq_gettop(v) < 3)
        return sq_throwerror(v, "invalid paramete count.");
    const SQStructValue* records = SQStructValue::Get(v, 2);
    const SQPSBValue* scenes = SQPSBValue::Get(v, 3);
    if (!records || !scenes)
        return sq_throwerror(v, "bad instance");
    const MStructValue& array = records->Cursor();
    if (array.Kind() != kMStructArray || array.ArrayField()->type != kStructArrayField ||
        scenes->Cursor().Kind() != kPSBKindList)
        return sq_throwerror(v, "bad type of instance.");
    const std::array<int32_t, 4> counts = CountReadedTexts(scenes->Cursor(), StructArrayRecords(array));
    sq_newarray(v, 0);
    for (int32_t c : counts) {
        sq_pushinteger(v, c);
        sq_arrayappend(v, -2);
    }
    return 1;
}
