/*
 * Bounds checks for indices and counts read from a document, each ending through PSBFatal with the
 * key named.
 */
#include "src/core/motion/MotionPSB.h"

#include "src/core/psb/PSBFatal.h"

namespace {
[[noreturn]] void IndexFatal(uint32_t index, const char* key, const PSBValueRef& list)
{
    PSBFatal("psb: index %u of '%s' is out of range.%s", index, key ? key : "",
             PSBDocumentNote(list.Document()).c_str());
}
} // namespace

PSBValueRef MotionRequiredItem(const PSBValueRef& list, uint32_t index, const char* key)
{
    if (list.Kind() != kPSBKindList || index >= list.Count())
        IndexFatal(index, key, list);
    return list.Item(index);
}

void MotionRequireCount(const PSBValueRef& list, uint32_t count, const char* key)
{
    // A count of zero passes even for a non-list; otherwise the message names count - 1, the last
    // index needed.
    if (count == 0)
        return;
    if (list.Kind() != kPSBKindList || list.Count() < count)
        IndexFatal(count - 1, key, list);
}

uint32_t MotionRequireIndex(int64_t value, size_t count, const char* key)
{
    // Negatives are rejected before the unsigned comparison, so -1 cannot wrap into a large index.
    if (value < 0 || static_cast<uint64_t>(value) >= count)
        PSBFatal("psb: index %lld of '%s' is out of range.", static_cast<long long>(value), key ? key : "");
    return static_cast<uint32_t>(value);
}
