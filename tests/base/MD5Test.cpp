/*
 * Checks the MD5 functions in three ways. The known digests of the RFC 1321 test suite must come
 * out. Feeding a buffer in two updates at any split point must give the same digest as one call. A
 * file's digest must equal the digest of its bytes held in memory.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "src/core/base/MD5.h"

namespace {

// Digests the whole buffer in one call and turns the 16-byte result into the hex text the cases
// compare.
std::string HexOf(const std::string& text)
{
    uint8_t digest[16];
    MD5Digest(text.data(), text.size(), digest);
    return MD5ToHex(digest);
}

TEST(MD5, Rfc1321TestSuite)
{
    struct Case {
        std::string text, hex;
    };
    const Case kCases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HexOf(c.text), c.hex);
    }
}

TEST(MD5, PiecewiseUpdatesEqualOneCall)
{
    std::string data;
    for (int i = 0; i < 200; ++i)
        data.push_back(static_cast<char>(i * 7 + 3));
    const std::string whole = HexOf(data);
    // Every split from 0 to 200 inclusive is tried. This covers an empty first or second update
    // and splits on each side of the 64-byte block boundaries at 64 and 128.
    for (size_t split = 0; split <= data.size(); split += 1) {
        MD5Context context;
        MD5Init(context);
        MD5Update(context, data.data(), split);
        MD5Update(context, data.data() + split, data.size() - split);
        uint8_t digest[16];
        MD5Final(context, digest);
        ASSERT_EQ(MD5ToHex(digest), whole) << "split at " << split;
    }
}

TEST(MD5, FileDigestMatchesBufferDigest)
{
    const std::string path = std::string(ORVEK_BINARY_DIR) + "/md5_file_" + std::to_string(::getpid());
    std::string data(200000, '\0');
    // Mixing the index with its high bits makes bytes differ along the file, so a dropped or
    // repeated piece would change the digest.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 31) ^ (i >> 8));
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    uint8_t digest[16] = {};
    ASSERT_TRUE(MD5FileDigest(path, digest));
    EXPECT_EQ(MD5ToHex(digest), HexOf(data));
    std::remove(path.c_str());
    // Once the file is gone, MD5FileDigest reports failure with false.
    EXPECT_FALSE(MD5FileDigest(path, digest));
}

} // namespace
