/*
 * Checks the text conversions. Utf8ToWide is a lenient UTF-8 decoder that turns every byte
 * sequence into UTF-16 units without refusing any. The conversions between UTF-16, UTF-8 and the
 * narrow code page stop at a zero unit and put U+FFFD where they cannot convert. The test also
 * covers the round trip through both, and a prohibition set that each new setting replaces whole.
 * Each test walks a table of cases under SCOPED_TRACE, so a failure names its case.
 */
#include <gtest/gtest.h>

#include "src/core/base/MTextEncoding.h"

namespace {

// Builds a byte string from ints so zeros and bytes above 0x7F need no escapes in a literal; each
// value is cast to char, keeping its low eight bits.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

TEST(EncodingUtf8ToWide, LenientDecoderRules)
{
    struct Case {
        const char* what;
        std::string input;
        std::u16string expected;
    };
    // The rows show a decoder that never rejects input. A lead byte takes the following bytes
    // whatever they are, so C3 41 gives (0x03 << 6) | (0x41 & 0x3F) = 0xC1. Bytes missing at the
    // end count as zero, so E3 81 gives 0x3040 and a lone F0 gives 0. Overlong forms decode to
    // their value.
    const Case kCases[] = {
        {"ascii", "Ab", u"Ab"},
        {"three-byte hiragana", Bytes({0xE3, 0x81, 0x82}), {0x3042}},
        {"four-byte emoji becomes a pair", Bytes({0xF0, 0x9F, 0x98, 0x80}), {0xD83D, 0xDE00}},
        {"FF stands for itself", Bytes({0xFF}), {0x00FF}},
        {"FE stands for itself", Bytes({0xFE, 0x41}), {0x00FE, 0x41}},
        {"continuation taken as it comes", Bytes({0xC3, 0x41}), {0x00C1}},
        {"cut at the end reads no further", Bytes({0xE3, 0x81}), {0x3040}},
        {"lone lead at the end", Bytes({0x41, 0xF0}), {0x41, 0x0000}},
        {"stray continuation as a two-byte lead", Bytes({0x80, 0x80}), {0x0000}},
        {"overlong slash decodes to its value", Bytes({0xC0, 0xAF}), {0x002F}},
        {"embedded zero stays", Bytes({0x41, 0x00, 0x42}), {0x41, 0x00, 0x42}},
        {"five-byte form wraps into a pair", Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), {0xDBC0, 0xDC00}},
        {"six-byte form", Bytes({0xFC, 0x80, 0x80, 0x80, 0x80, 0x81}), {0x0001}},
        {"empty", "", u""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Utf8ToWide(c.input), c.expected);
    }
}

// Both directions out of UTF-16 are checked on the same rows, since the expected narrow text
// equals the UTF-8 text.
TEST(EncodingSystemConversions, StopAtZeroAndNeverFail)
{
    struct Case {
        const char* what;
        std::u16string wide;
        std::string utf8;
    };
    const Case kCases[] = {
        {"empty", u"", ""},
        {"japanese", u"\u3042\u3044", "\xE3\x81\x82\xE3\x81\x84"},
        {"pair", std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {"stops at a zero unit", std::u16string{u'a', 0, u'b'}, "a"},
        {"lone surrogate becomes U+FFFD", std::u16string{0xD800, u'x'}, "\xEF\xBF\xBDx"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
        EXPECT_EQ(WideToAnsi(c.wide), c.utf8); // the narrow code page is UTF-8 here
    }
    // AnsiToWide also stops at a zero byte. A bad byte, a sequence cut by the end or an encoded
    // surrogate each become one U+FFFD.
    EXPECT_EQ(AnsiToWide(Bytes({0x61, 0x00, 0x62})), u"a");
    EXPECT_EQ(AnsiToWide(Bytes({0x61, 0xFF, 0x62})), (std::u16string{u'a', 0xFFFD, u'b'}));
    EXPECT_EQ(AnsiToWide(Bytes({0xE3, 0x81})), (std::u16string{0xFFFD}));
    EXPECT_EQ(AnsiToWide(Bytes({0xED, 0xA0, 0x80})), (std::u16string{0xFFFD})); // encoded surrogate
}

// Valid UTF-8 passes both ways unchanged; invalid input comes back as valid UTF-8 after the
// lenient decode.
TEST(EncodingCombined, RoundTripsAndRepairs)
{
    EXPECT_EQ(Utf8ToAnsi("plain ascii"), "plain ascii");
    EXPECT_EQ(AnsiToUtf8("plain ascii"), "plain ascii");
    const std::string japanese = "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96.dat";
    EXPECT_EQ(Utf8ToAnsi(japanese), japanese);
    EXPECT_EQ(AnsiToUtf8(japanese), japanese);
    // A lone FF is read by the lenient decoder as U+00FF and written back valid.
    EXPECT_EQ(Utf8ToAnsi(Bytes({0x41, 0xFF})), "A\xC3\xBF");
}

// The setting is decoded into UTF-16 units kept in a set. The repeated first character collapses
// to one entry, and a character beyond the basic plane adds both halves of its surrogate pair. The
// final empty setting leaves the shared set empty.
TEST(EncodingProhibition, SetIsReplacedWhole)
{
    SetProhibitionCharacters("\xE3\x80\x81\xE3\x80\x82\xE3\x80\x8D\xE3\x80\x81");
    EXPECT_EQ(GetProhibitionCharacterSet(), (std::set<char16_t>{0x3001, 0x3002, 0x300D}));
    SetProhibitionCharacters("\xF0\x9F\x98\x80");
    EXPECT_EQ(GetProhibitionCharacterSet(), (std::set<char16_t>{0xD83D, 0xDE00}));
    SetProhibitionCharacters("");
    EXPECT_TRUE(GetProhibitionCharacterSet().empty());
}

} // namespace
