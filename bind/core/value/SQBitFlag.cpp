/*
 * Backs the script class BitFlag with a zeroed array of (count + 7) / 8 bytes: Create reads the
 * count from stack slot 2 and builds the instance, and Register binds set, get and find to it. Set
 * and Get address bit index % 8 of byte index / 8 and ignore any index outside 0 to count − 1,
 * while Find scans for the lowest clear bit.
 */
#include "bind/core/value/SQBitFlag.h"

#include <cstring>
#include <new>

#include "bind/core/sqbind/SQBind.h"

SQBitFlag* SQBitFlag::Create(HSQUIRRELVM v)
{
    if (sq_gettop(v) < 2) {
        sq_throwerror(v, "invalid argument");
        return nullptr;
    }
    SQInteger count = 0;
    // A count of any other type, such as a string or null, leaves the count at 0 and gives an
    // empty flag.
    switch (sq_gettype(v, 2)) {
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL: count = sqobject::ReadInt(v, 2); break;
    default: break;
    }
    if (count < 0)
        count = 0;
    // In 64 bits: (count + 7) / 8 must not wrap for the largest counts.
    const int64_t bytes = (static_cast<int64_t>(count) + 7) / 8;
    // At least one byte is allocated, so a count of 0 still gets a non-null array and passes the
    // check below; count 10 gives 2 bytes.
    std::unique_ptr<uint8_t[]> bits(new (std::nothrow) uint8_t[static_cast<size_t>(bytes ? bytes : 1)]);
    if (!bits) {
        sq_throwerror(v, "invalid argument.");
        return nullptr;
    }
    std::memset(bits.get(), 0, static_cast<size_t>(bytes));
    auto* flag = new SQBitFlag();
    flag->m_bitCount = static_cast<int32_t>(count);
    flag->m_byteCount = static_cast<int32_t>(bytes);
    flag->m_bits = std::move(bits);
    return flag;
}

void SQBitFlag::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQBitFlag>(v, "BitFlag", sqobject::ConstructorPolicy::ValueFactory)
        .Method("set", &SQBitFlag::Set)
        .Method("get", &SQBitFlag::Get)
        .Method("find", &SQBitFlag::Find);
}

void SQBitFlag::Set(int32_t index, bool on)
{
    if (index < 0 || index >= m_bitCount)
        return;
    // Index 9, for example, is bit 1 of byte 1, which gives mask 0x02.
    const uint8_t mask = static_cast<uint8_t>(1u << (index % 8));
    if (on)
        m_bits[index / 8] |= mask;
    else
        m_bits[index / 8] &= static_cast<uint8_t>(~mask);
}

bool SQBitFlag::Get(int32_t index)
{
    if (index < 0 || index >= m_bitCount)
        return false;
    return (m_bits[index / 8] >> (index % 8)) & 1u;
}

int32_t SQBitFlag::Find()
{
    for (int32_t byte = 0; byte < m_byteCount; ++byte) {
        // A full byte has no clear bit and is skipped whole.
        if (m_bits[byte] == 0xFF)
            continue;
        for (int32_t bit = 0; bit < 8; ++bit) {
            const int64_t index = int64_t{byte} * 8 + bit;
            // The unused high bits of the last byte are never set and would look clear, so the
            // scan stops at the count; with count 10 and bits 0 to 9 set, index 10 returns -1.
            if (index >= m_bitCount)
                return -1;
            if (!((m_bits[byte] >> bit) & 1u))
                return static_cast<int32_t>(index);
        }
    }
    return -1;
}
