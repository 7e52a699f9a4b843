// The HTTP client's codecs: percent-encoding and Base64 both ways, on the cases scripts rely on.
#include <gtest/gtest.h>

#include <string>

#include "src/core/WWWTask/WWWCodec.h"

namespace {

using namespace std::string_literals;

// Each row of the table is one case, checked in order, so a failing row is reported without
// stopping the rest.
TEST(WWWCodec, EncodeAndDecodeByType)
{
    const struct Case {
        const char* name;
        bool encode;
        // In the rows, 1 is the percent-encoding codec, 2 is Base64 and 0 passes the bytes
        // through.
        int type;
        // The "s" suffix makes the literal a std::string, which keeps an embedded zero byte; a
        // plain char pointer literal would end at it.
        std::string in;
        std::string out;
    } kCases[] = {
        {"url keeps unreserved, escapes space and slash", true, 1, "a b/c", "a%20b%2Fc"},
        {"url escapes UTF-8 bytes upper-case", true, 1, "\xC3\xA9", "%C3%A9"},
        {"url escapes a zero byte", true, 1, "a\0b"s, "a%00b"},
        {"url keeps -_.~", true, 1, "-_.~", "-_.~"},
        {"url decodes lower-case digits", false, 1, "a%2fb", "a/b"},
        {"url drops plus", false, 1, "a+b", "ab"},
        {"url drops a bad escape and goes on after the bad digit", false, 1, "%zz41", "z41"},
        {"url drops reserved and high bytes", false, 1, "a=b&c/\xC3\xA9", "abc"},
        {"url stops at a cut escape", false, 1, "ab%4", "ab"},
        {"url stops at a zero byte", false, 1, "ab\0cd"s, "ab"},
        {"base64 of three bytes", true, 2, "abc", "YWJj"},
        {"base64 of two bytes pads once", true, 2, "ab", "YWI="},
        {"base64 of one byte pads twice", true, 2, "a", "YQ=="},
        {"base64 of binary bytes", true, 2, "\0\xff\xfe"s, "AP/+"},
        {"base64 decodes without padding", false, 2, "YWI", "ab"},
        {"base64 decodes with padding", false, 2, "YWI=", "ab"},
        {"base64 decodes after padding", false, 2, "YQ==YQ==", "\x61\x06\x10"},
        {"base64 skips blanks and high bytes", false, 2, "YW\nJ j\xC3", "abc"},
        {"base64 single leftover gives nothing", false, 2, "YWJjY", "abc"},
        {"raw passes bytes through", true, 0, "a b", "a b"},
    };
    for (const Case& c : kCases) {
        // `encode` picks the direction, and `type` is passed through to choose the codec.
        const std::string got = c.encode ? EncodeByType(c.type, c.in) : DecodeByType(c.type, c.in);
        // The case's name goes into the failure message, because the loop alone does not say which
        // row failed.
        EXPECT_EQ(got, c.out) << c.name;
    }
}

TEST(WWWCodec, RoundTripsEveryByte)
{
    std::string all;
    // Bytes 0 to 255 are added in order, so all[0] is the zero byte and substr(1) drops only that
    // byte.
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    // Base64 has no stop byte, so it must round-trip the full range, zero included.
    EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
    // URL decoding stops at a zero byte: the round trip holds for every byte but zero.
    EXPECT_EQ(UrlDecode(UrlEncode(all.substr(1))), all.substr(1));
}

} // namespace
