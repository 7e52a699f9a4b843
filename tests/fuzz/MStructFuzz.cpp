// Fuzz target: a struct config document (the scripts' "Struct" class reads one from a game file)
// laid out as records for the first struct names it holds, and every field of each valid record
// read, written, cleared and copied.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/core/psb/MStruct.h"
#include "src/core/psb/PSBObject.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr uint32_t kVisitBudget = 20000;
constexpr uint32_t kMaxElements = 16;
constexpr size_t kMaxRoots = 4;

void Exercise(const MStructValue& value, uint32_t* budget)
{
    if (*budget == 0)
        return;
    --*budget;
    switch (value.Kind()) {
    case kMStructStruct:
        for (const std::string* name = value.FieldNameAfter(nullptr); name && *budget != 0;
             name = value.FieldNameAfter(name)) {
            FuzzRequire(value.HasField(*name), "an enumerated field is not found by its name");
            Exercise(value.Field(*name), budget);
        }
        break;
    case kMStructArray: {
        const uint32_t count = value.Count();
        for (uint32_t i = 0; i < std::min(count, kMaxElements) && *budget != 0; ++i)
            Exercise(value.Element(i), budget);
        FuzzRequire(value.Element(count).Kind() == kMStructNone, "an element beyond the count");
        const uint32_t bits[] = {0, 1, 7, 8, count - 1, count};
        (void)value.CountAllFlags();
        (void)value.AllFlagsSet();
        (void)value.AnyFlagSet();
        (void)value.CountFlags(bits);
        (void)value.AndFlags(bits);
        (void)value.OrFlags(bits);
        break;
    }
    case kMStructBool:
        value.SetBit(true);
        (void)value.GetBit();
        break;
    case kMStructInt:
        value.SetInt(-2);
        (void)value.GetInt();
        break;
    case kMStructFloat:
        value.SetFloat(1.5f);
        (void)value.GetFloat();
        break;
    case kMStructString:
        value.SetString("abcdefgh\xE3\x81\x82\xF0\x9F\x98\x80");
        (void)value.GetString();
        break;
    default: break;
    }
    uint8_t bytes[16] = {};
    value.ReadBytes(bytes, sizeof bytes);
    value.WriteBytes(bytes, sizeof bytes);
}

void ExerciseRecord(const std::string& rootName, const PSBObject& config, uint32_t* budget)
{
    MStruct record(rootName, config);
    if (!record.IsValid()) {
        FuzzRequire(record.Size() == 0 && record.Root().Kind() == kMStructNone, "an invalid record has a shape");
        return;
    }
    Exercise(record.Root(), budget);
    // A converting copy between two records of the same config, then the whole record cleared.
    MStruct other(rootName, config);
    other.Root().Assign(record.Root());
    record.Root().Clear();
    record.ReleaseData();
    (void)record.Data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::unique_ptr<PSBObject> config = PSBObject::Load(data, size, kPSBCopied);
    if (!config)
        return 0;
    std::vector<std::string> names;
    config->Root().KeyNames(&names);
    if (names.size() > kMaxRoots)
        names.resize(kMaxRoots);
    names.push_back("root"); // may be missing: the record stays invalid
    uint32_t budget = kVisitBudget;
    for (const std::string& name : names)
        ExerciseRecord(name, *config, &budget);
    return 0;
}
