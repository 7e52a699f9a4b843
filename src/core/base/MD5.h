#pragma once
// The MD5 message digest (RFC 1321), bit-identical to the published algorithm.
// Usage: MD5Context c; MD5Init(c); MD5Update(c, data, n)...; MD5Final(c, digest).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct MD5Context {
    uint32_t count[2]; // number of bits hashed, low word first
    uint32_t state[4];
    uint8_t buffer[64];
};

/// The RFC 1321 start values: count 0, state 67452301 EFCDAB89 98BADCFE 10325476.
void MD5Init(MD5Context& context);
void MD5Update(MD5Context& context, const void* data, size_t length);
/// Pads, appends the length and writes the 16-byte digest. The context is wiped afterwards.
void MD5Final(MD5Context& context, uint8_t digest[16]);

/// One-call digest of a buffer.
void MD5Digest(const void* data, size_t length, uint8_t digest[16]);
/// Digest of a whole file, read in blocks; false (digest untouched) when it cannot be read.
bool MD5FileDigest(const std::string& path, uint8_t digest[16]);
/// Lower-case hexadecimal text of a digest (32 characters).
std::string MD5ToHex(const uint8_t digest[16]);
