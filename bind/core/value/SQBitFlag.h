#pragma once
// The script class "BitFlag": a fixed number of bits, all clear at creation, with a search for
// the first clear one. A value class owned by its script instance; not copyable.
#include <cstdint>
#include <memory>

#include "squirrel/include/squirrel.h"

class SQBitFlag {
public:
    // The constructor: "invalid argument" without an argument, or "invalid argument." when the
    // bytes cannot be allocated. A negative count makes no bits.
    static SQBitFlag* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    SQBitFlag(const SQBitFlag&) = delete;
    SQBitFlag& operator=(const SQBitFlag&) = delete;

    // Out-of-range indices: "set" does nothing, "get" reads false.
    void Set(int32_t i, bool on);
    bool Get(int32_t i);
    // The first clear bit, or -1 when every bit is set (and for no bits).
    int32_t Find();

    int32_t BitCount() const { return m_bitCount; }
    int32_t ByteCount() const { return m_byteCount; }

private:
    SQBitFlag() = default;
    int32_t m_bitCount = 0;
    int32_t m_byteCount = 0;
    std::unique_ptr<uint8_t[]> m_bits;
};
