// The "mdf" container: header test, unpacking and the per-file descrambler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/core/file/MFileContainer.h"
#include "src/win/Disk/MContainerCodec.h"
#include "tests/file/FileTestSupport.h"

namespace {

using filetest::Bytes;

std::string HexOf(const std::vector<uint8_t>& bytes)
{
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

TEST(FileContainer, RecognisesOnlyTheZeroTerminatedMagic)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool container;
    };
    const Case cases[] = {
        {"magic", {'m', 'd', 'f', 0, 1, 0, 0, 0}, true},
        {"magic only", {'m', 'd', 'f', 0}, true},
        {"magic with 1", {'m', 'd', 'f', 1, 1, 0, 0, 0}, false},
        {"upper case", {'M', 'D', 'F', 0}, false},
        {"too short", {'m', 'd', 'f'}, false},
        {"empty", {}, false},
        {"psb", {'P', 'S', 'B', 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsContainerBytes(c.bytes.data(), c.bytes.size()), c.container) << c.name;
}

TEST(FileContainer, UnpackResults)
{
    const std::vector<uint8_t> data = Bytes("the quick brown fox jumps over the lazy dog, twice: the quick brown fox");
    const std::vector<uint8_t> good = PackContainer(data.data(), data.size());

    std::vector<uint8_t> sizeTooSmall = good;
    sizeTooSmall[4] = static_cast<uint8_t>(data.size() - 1);
    std::vector<uint8_t> sizeLarger = good;
    sizeLarger[4] = static_cast<uint8_t>(data.size() + 20);
    std::vector<uint8_t> damaged = good;
    damaged[kContainerHeaderSize + 3] ^= 0xFF;
    damaged[kContainerHeaderSize + 4] ^= 0xFF;
    std::vector<uint8_t> notContainer = good;
    notContainer[3] = 1;
    const std::vector<uint8_t> headerCut(good.begin(), good.begin() + 6);
    const std::vector<uint8_t> streamCut(good.begin(), good.begin() + good.size() / 2);
    std::vector<uint8_t> absurdSize = good; // claims 4 GB from a tiny stream
    absurdSize[4] = absurdSize[5] = absurdSize[6] = absurdSize[7] = 0xFF;

    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        int result;
        size_t produced;
    };
    const Case cases[] = {
        {"good", &good, kUnpackOk, data.size()},
        {"header size larger than the data the stream holds", &sizeLarger, kUnpackDamaged, 0},
        {"header size smaller than data", &sizeTooSmall, kUnpackDamaged, 0},
        {"damaged stream", &damaged, kUnpackDamaged, 0},
        {"not a container", &notContainer, kUnpackDamaged, 0},
        {"shorter than the header", &headerCut, kUnpackDamaged, 0},
        {"truncated stream", &streamCut, kUnpackDamaged, 0},
        {"absurd unpacked size", &absurdSize, kUnpackDamaged, 0},
    };
    for (const Case& c : cases) {
        uint8_t* out = nullptr;
        size_t produced = 99;
        EXPECT_EQ(UnpackContainer(c.bytes->data(), c.bytes->size(), &out, &produced), c.result) << c.name;
        EXPECT_EQ(produced, c.produced) << c.name;
        if (c.result == kUnpackOk) {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(out, out + produced), data) << c.name;
        } else {
            EXPECT_EQ(out, nullptr) << c.name;
        }
        std::free(out);
    }
}

TEST(FileContainer, EmptyDataRoundTrips)
{
    const std::vector<uint8_t> packed = PackContainer(nullptr, 0);
    uint8_t* out = nullptr;
    size_t produced = 1;
    ASSERT_EQ(UnpackContainer(packed.data(), packed.size(), &out, &produced), kUnpackOk);
    EXPECT_EQ(produced, 0u);
    std::free(out);
}

// A container of several pieces unpacks whole when nobody stops it, and is given up within a piece
// once asked to stop (a read nobody takes any more); one whose stream holds far more than its
// header states is refused without inflating the rest.
TEST(FileContainer, LargeContainersUnpackInPiecesAndStopWhenAsked)
{
    std::vector<uint8_t> data(kUnpackPiece + 12345);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i / 4096 + i % 7);
    const std::vector<uint8_t> packed = PackContainer(data.data(), data.size());
    std::vector<uint8_t> headerTooSmall = packed;
    headerTooSmall[4] = 10;
    headerTooSmall[5] = headerTooSmall[6] = headerTooSmall[7] = 0;
    // Claims at the edge of what deflate can expand to, 1032 times its stream and 64 bytes: at it
    // the stream is inflated (and found short), one byte past it and far past it (1033 times and
    // 65) the claim is refused before a byte is inflated.
    const auto claiming = [&](uint64_t times, uint64_t more) {
        std::vector<uint8_t> bytes = packed;
        const uint64_t claim = (packed.size() - kContainerHeaderSize) * times + more;
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = static_cast<uint8_t>(claim >> (8 * i));
        return bytes;
    };
    const std::vector<uint8_t> atTheEdge = claiming(1032, 64), pastTheEdge = claiming(1032, 65),
                               farPast = claiming(1033, 65);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        int stopAfterAsking; // the stop answers true from this question on; -1: never
        int result;
        int askedMin, askedMax; // how often the stop was asked: once a piece
    };
    const Case cases[] = {
        {"never stopped", &packed, -1, kUnpackOk, 2, 3},
        {"stopped at once", &packed, 0, kUnpackStopped, 1, 1},
        {"stopped after the first piece", &packed, 1, kUnpackStopped, 2, 2},
        {"a stream far longer than its header", &headerTooSmall, -1, kUnpackDamaged, 1, 3},
        {"a claim of 1032 times the stream and 64", &atTheEdge, -1, kUnpackDamaged, 1, 3},
        {"a claim of 1032 times the stream and 65", &pastTheEdge, -1, kUnpackDamaged, 0, 0},
        {"a claim of 1033 times the stream and 65", &farPast, -1, kUnpackDamaged, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        const auto stop = [&] { return c.stopAfterAsking >= 0 && asked++ >= c.stopAfterAsking; };
        const auto count = [&] {
            ++asked;
            return false;
        };
        uint8_t* out = nullptr;
        size_t produced = 0;
        const int result = c.stopAfterAsking >= 0
                               ? UnpackContainer(c.bytes->data(), c.bytes->size(), &out, &produced, stop)
                               : UnpackContainer(c.bytes->data(), c.bytes->size(), &out, &produced, count);
        EXPECT_EQ(result, c.result);
        EXPECT_GE(asked, c.askedMin);
        EXPECT_LE(asked, c.askedMax);
        if (result == kUnpackOk)
            EXPECT_TRUE(produced == data.size() && std::equal(data.begin(), data.end(), out));
        else
            EXPECT_EQ(out, nullptr);
        std::free(out);
    }
}

// Reference key blocks computed independently (MD5 of the lowered last path part plus the key,
// MT19937 seeded by array with the digest's four little-endian words).
TEST(FileContainer, KeyBlockMatchesTheReferenceGenerator)
{
    struct Case {
        const char* name;
        const char* expectedHex;
    };
    const Case cases[] = {
        {"main.nut.m", "431ec30040a6228d586a"},
        {"script/Main.nut.m", "431ec30040a6228d586a"}, // folder dropped, ASCII letters lowered
        {"a\\B\\title.psb.m", "bebf836bfe58c1fcb961"}, // backslash separates too
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexOf(MakeScrambleKeyBlock(c.name, "0123456789abc", 10)), c.expectedHex) << c.name;
}

TEST(FileContainer, DescramblingIsItsOwnInverseAndSparesTheHeader)
{
    const std::vector<uint8_t> data = Bytes(std::string(300, 'z') + "tail");
    const std::vector<uint8_t> plain = PackContainer(data.data(), data.size());
    struct Case {
        const char* name;
        uint32_t block;
        bool changes;
    };
    const Case cases[] = {{"block 7", 7, true},
                          {"block 64", 64, true},
                          {"block larger than data", 100000, true},
                          {"block 0 turns it off", 0, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = plain;
        DescrambleContainer(bytes.data(), bytes.size(), "dir/File.psb.m", "0123456789abc", c.block);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
                  std::vector<uint8_t>(plain.begin(), plain.begin() + 8))
            << c.name;
        EXPECT_EQ(bytes != plain, c.changes) << c.name;
        // Case of ASCII letters in the name does not matter.
        DescrambleContainer(bytes.data(), bytes.size(), "other/FILE.PSB.M", "0123456789abc", c.block);
        EXPECT_EQ(bytes, plain) << c.name;
    }

    // The key block restarts every block-length bytes.
    std::vector<uint8_t> zeros = PackContainer(data.data(), data.size());
    std::fill(zeros.begin() + 8, zeros.end(), 0);
    DescrambleContainer(zeros.data(), zeros.size(), "x.m", "k", 5);
    const std::vector<uint8_t> block = MakeScrambleKeyBlock("x.m", "k", 5);
    for (size_t i = 8; i < zeros.size(); ++i)
        ASSERT_EQ(zeros[i], block[(i - 8) % 5]) << "byte " << i;

    // Bytes that are not a container are never touched.
    std::vector<uint8_t> notContainer = plain;
    notContainer[3] = 1;
    const std::vector<uint8_t> before = notContainer;
    DescrambleContainer(notContainer.data(), notContainer.size(), "x.m", "k", 5);
    EXPECT_EQ(notContainer, before);
}

} // namespace
