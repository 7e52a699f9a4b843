#include "bind/core/host/ReadedTextCount.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
ReadedTextRecordsReader g_recordsReader = nullptr;
ReadedTextScenesReader g_scenesReader = nullptr;
} // namespace

void SetReadedTextReaders(ReadedTextRecordsReader records, ReadedTextScenesReader scenes)
{
    g_recordsReader = records;
    g_scenesReader = scenes;
}

std::array<int32_t, 4> CountReadedTexts(const PSBValueRef& scenes, const ReadedTextRecords& records)
{
    std::array<int32_t, 4> counts{};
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
            const int32_t read = std::clamp(text - 1, 0, std::max(total, 0));
            counts[1] += total;
            counts[0] += read;
        } else if (selects.Kind() == kPSBKindList) {
            int32_t select = 0;
            if (!records.IntField(i, "select", select))
                continue;
            counts[3] += static_cast<int32_t>(selects.Count());
            counts[2] += std::popcount(static_cast<uint32_t>(select));
        }
    }
    return counts;
}

SQInteger GetReadedTextCountNative(HSQUIRRELVM v)
{
    if (sq_gettop(v) < 3)
        return sq_throwerror(v, "invalid paramete count.");
    const ReadedTextRecords* records = nullptr;
    PSBValueRef scenes;
    const int recordsKind = g_recordsReader ? g_recordsReader(v, 2, &records) : 1;
    const int scenesKind = g_scenesReader ? g_scenesReader(v, 3, &scenes) : 1;
    if (recordsKind == 1 || scenesKind == 1)
        return sq_throwerror(v, "bad instance");
    if (recordsKind == 2 || scenesKind == 2 || scenes.Kind() != kPSBKindList || !records)
        return sq_throwerror(v, "bad type of instance.");
    const std::array<int32_t, 4> counts = CountReadedTexts(scenes, *records);
    sq_newarray(v, 0);
    for (int32_t c : counts) {
        sq_pushinteger(v, c);
        sq_arrayappend(v, -2);
    }
    return 1;
}
