#pragma once
// The script class "Binary": a read-only view of a block of bytes that natives hand out (raw
// resources, struct records, downloaded bodies); scripts cannot construct it.
//
// The bytes are either the object's own (freed with it) or borrowed from an active entry of the
// resource cache, which holds one reference for the object until it goes; so a Binary from
// "Resource.find" keeps its entry active after the Resource object's "unload".
#include <cstdint>
#include <vector>
#include "bind/core/sqbind/Object.h"

class SQBinary : public sqobject::Object {
public:
    SQBinary() = default;
    ~SQBinary() override;

    static void Register(HSQUIRRELVM v);

    // Pushes a new Binary owning `bytes`.
    static void PushOwned(HSQUIRRELVM v, std::vector<uint8_t> bytes);
    // Pushes a new Binary owning a copy of `size` bytes at `data`.
    static void PushBytes(HSQUIRRELVM v, const void* data, size_t size);
    // Pushes a new Binary borrowing the data of an active resource-cache entry (one reference is
    // added for it); null when no active entry owns the pointer.
    static void PushBorrowed(HSQUIRRELVM v, uint8_t* data, uint32_t size);
    // The Binary behind the value at `idx`, or null when it is no "Binary" instance.
    static SQBinary* Get(HSQUIRRELVM v, SQInteger idx);

    const uint8_t* Data() const { return m_data; }
    uint32_t Size() const { return m_size; }

    /// The byte at `index` (0 to size() − 1) as 0 to 255; 0 for another index.
    int32_t At(int32_t index);
    /// The number of bytes.
    int32_t GetSize() { return static_cast<int32_t>(m_size); }

private:
    const uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    std::vector<uint8_t> m_owned;
    bool m_borrowed = false;
};
