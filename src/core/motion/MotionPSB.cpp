#include "src/core/motion/MotionPSB.h"

#include "src/core/psb/PSBFatal.h"

namespace {
[[noreturn]] void IndexFatal(uint32_t index, const char* key)
{
    PSBFatal("psb: index %u of '%s' is out of range.", index, key ? key : "");
}
} // namespace

PSBValueRef MotionRequiredItem(const PSBValueRef& list, uint32_t index, const char* key)
{
    if (list.Kind() != kPSBKindList || index >= list.Count())
        IndexFatal(index, key);
    return list.Item(index);
}

void MotionRequireCount(const PSBValueRef& list, uint32_t count, const char* key)
{
    if (count == 0)
        return;
    if (list.Kind() != kPSBKindList || list.Count() < count)
        IndexFatal(count - 1, key);
}
