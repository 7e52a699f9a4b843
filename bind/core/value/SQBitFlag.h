#pragma once
// The script class "BitFlag": a fixed number of bits, all clear at creation, with a search for
// the first clear one. A value class owned by its script instance; not copyable.
#include <cstdint>
#include <memory>

#include "squirrel/include/squirrel.h"

class SQBitFlag {
public:
    /// BitFlag(count: integer)
    /// A row of `count` bits, all clear; a negative count makes none, and no argument raises
    /// "invalid argument".
    // "invalid argument." when the bytes cannot be allocated.
    static SQBitFlag* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    SQBitFlag(const SQBitFlag&) = delete;
    SQBitFlag& operator=(const SQBitFlag&) = delete;

    /// Sets bit `index` (0 to count − 1) when `on` is true, else clears it; another index changes
    /// nothing.
    void Set(int32_t index, bool on);
    /// Bit `index` (0 to count − 1); false for another index.
    bool Get(int32_t index);
    /// The index of the first clear bit, or -1 when every bit is set (and for no bits).
    int32_t Find();

    int32_t BitCount() const { return m_bitCount; }
    int32_t ByteCount() const { return m_byteCount; }

private:
    SQBitFlag() = default;
    int32_t m_bitCount = 0;
    int32_t m_byteCount = 0;
    std::unique_ptr<uint8_t[]> m_bits;
};
