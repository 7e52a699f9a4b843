// Fuzz target: a PSB document from outside (save meta files, downloads, archive indexes) is
// loaded and, when the load check accepts it, walked completely through every read operation.
// Besides memory errors the walk stops on answers that disagree: a member found by its key name
// must be the member enumeration shows under that name.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "src/core/psb/PSBObject.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Shared containers may make the paths through a small document exponentially many; the walk
// visits at most this many values.
constexpr uint32_t kVisitBudget = 200000;

class Walker {
public:
    explicit Walker(const PSBObject& document) : m_document(document) {}

    void Walk(const PSBValueRef& value)
    {
        if (m_budget == 0)
            return;
        --m_budget;
        switch (value.Kind()) {
        case kPSBKindNull: break;
        case kPSBKindBool:
        case kPSBKindInt:
        case kPSBKindFloat:
            m_sink += static_cast<uint64_t>(value.ToBool()) + static_cast<uint32_t>(value.ToInt()) +
                      static_cast<uint64_t>(value.ToInt64());
            m_sink += static_cast<uint64_t>(value.ToFloat() != 0.0f) + static_cast<uint64_t>(value.ToDouble() != 0.0);
            break;
        case kPSBKindString: m_sink += std::strlen(value.ToString()); break;
        case kPSBKindResource: {
            const uint8_t* data = value.ResourceData();
            const uint32_t size = value.ResourceSize();
            if (data != nullptr && size != 0)
                m_sink += data[0] + data[size - 1];
            break;
        }
        case kPSBKindList: {
            const uint32_t count = value.Count();
            const PSBChildren children = value.Children();
            FuzzRequire(children.Count() == count, "list children and count disagree");
            for (uint32_t i = 0; i < count && m_budget != 0; ++i) {
                const PSBValueRef item = value.Item(i);
                FuzzRequire(item.Position() == children.At(i).Position(), "list item and child disagree");
                Walk(item);
            }
            FuzzRequire(value.Item(count).Document() == nullptr, "item beyond the count");
            break;
        }
        case kPSBKindObject: WalkObject(value); break;
        }
    }

    uint64_t Sink() const { return m_sink; }

private:
    void WalkObject(const PSBValueRef& value)
    {
        const uint32_t count = value.Count();
        std::vector<std::string> names;
        value.KeyNames(&names);
        FuzzRequire(names.size() == count, "key names and count disagree");
        const PSBChildren children = value.Children();
        for (uint32_t j = 0; j < count && m_budget != 0; ++j) {
            uint32_t keyIndex = 0;
            const PSBValueRef member = value.MemberAt(j, &keyIndex);
            FuzzRequire(children.KeyIndexAt(j) == keyIndex, "member key index and child disagree");
            FuzzRequire(m_document.KeyName(keyIndex) == names[j], "key name and enumeration disagree");
            uint32_t found = 0;
            FuzzRequire(m_document.FindKeyIndex(names[j].c_str(), &found) && found == keyIndex,
                        "a key name does not lead back to its index");
            PSBValueRef byName;
            FuzzRequire(value.FindKey(names[j], &byName), "an enumerated member is not found by its name");
            FuzzRequire(byName.Position() == member.Position(), "a name finds another member than enumeration");
            Walk(member);
        }
        // A name the object does not show must not find anything either.
        for (const char* probe : {"", "a", "id", "file_info"}) {
            PSBValueRef byName;
            if (!value.FindKey(probe, &byName))
                continue;
            bool shown = false;
            for (const std::string& name : names)
                shown = shown || name == probe;
            FuzzRequire(shown, "a name finds a member that enumeration does not show");
        }
    }

    const PSBObject& m_document;
    uint32_t m_budget = kVisitBudget;
    uint64_t m_sink = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    std::unique_ptr<PSBObject> document = PSBObject::Load(data, size, kPSBCopied, &error);
    if (!document)
        return 0;
    for (uint32_t i = 0; i < document->KeyCount(); ++i) {
        uint32_t found = 0;
        const std::string name = document->KeyName(i);
        FuzzRequire(document->FindKeyIndex(name.c_str(), &found) && found == i, "key table is not consistent");
    }
    for (uint32_t i = 0; i < document->StringCount(); ++i)
        (void)std::strlen(document->StringAt(i));
    Walker walker(*document);
    walker.Walk(document->Root());
    // Purge keeps every cursor readable; releasing the resources drops their bytes only.
    document->Purge();
    Walker again(*document);
    again.Walk(document->Root());
    FuzzRequire(walker.Sink() == again.Sink(), "a purged document reads differently");
    document->ReleaseResources();
    return 0;
}
