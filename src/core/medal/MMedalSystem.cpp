/*
 * Every base request returns a new one-frame timer for the caller to queue. The medal table lookup
 * scans "medal_table" entry by entry and compares names by exact length and bytes. The Windows
 * variant's Init loads a private copy of the given document, and its size check and give request
 * also only yield one-frame timers.
 */
#include "src/core/medal/MMedalSystem.h"

#include <cstring>

#include "src/core/base/DebugLog.h"
#include "src/core/task/MTimer.h"

namespace {

// What every request amounts to without a service: one frame of "running".
MTask* OneFrameRequest() { return new MTimer(1.0f); }

} // namespace

MMedalSystem::~MMedalSystem() = default;

MTask* MMedalSystem::Install(const MMedalInstallRecord&, int32_t) { return OneFrameRequest(); }

MTask* MMedalSystem::CheckRequiredSize(int32_t*) { return OneFrameRequest(); }

MTask* MMedalSystem::SetContext(const MMedalContext&) { return OneFrameRequest(); }

MTask* MMedalSystem::SetAward(const MMedalAwardRecord&) { return OneFrameRequest(); }

MTask* MMedalSystem::ShowProfile(int32_t) { return OneFrameRequest(); }

PSBValueRef MMedalSystem::FindMedal(const std::string& id) const
{
    // There is no table when Init was never called, was given null, or its copy was refused.
    if (!m_medalTable)
        return {};
    PSBValueRef list;
    if (!m_medalTable->Root().FindKey("medal_table", &list))
        return {};
    const uint32_t count = list.Count();
    // The scan is linear and returns the first match, so among duplicate names the earlier entry
    // wins.
    for (uint32_t i = 0; i < count; ++i) {
        const PSBValueRef entry = list.Item(i);
        const char* name = entry.GetKey("name").ToString();
        // Lengths count: an id that is a prefix of a name, or a name plus more bytes, differs.
        if (std::strlen(name) == id.size() && std::memcmp(name, id.data(), id.size()) == 0)
            return entry;
    }
    return {};
}

void MMedalSystemWin::Init(const PSBObject* document)
{
    if (!document)
        return;
    // The old table is freed before the copy is made, so two tables are never held at the same
    // time.
    m_medalTable.reset();
    const uint32_t size = document->Size();
    uint8_t* copy = PSBObject::AllocateBuffer(size);
    // A zero-size document copies nothing, so its data pointer is never read.
    if (size)
        std::memcpy(copy, document->Data(), size);
    std::string error;
    m_medalTable = PSBObject::Load(copy, size, kPSBAdopted, &error);
    if (!m_medalTable)
        DebugLog(0, "src/core/medal", __LINE__, "MMedalSystemWin::Init", "medal table refused: %s\n", error.c_str());
}

MTask* MMedalSystemWin::CheckRequiredSize(int32_t* size)
{
    // The reported size is zero; a null pointer is simply skipped.
    if (size)
        *size = 0;
    return OneFrameRequest();
}

// The kind, record and result are ignored, and the result is left as the caller set it.
MTask* MMedalSystemWin::Give(int32_t, const MMedalGiveRecord&, int32_t*) { return OneFrameRequest(); }
