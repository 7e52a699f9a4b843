#pragma once
// The text codecs of the HTTP client: percent-encoding and Base64, both ways. Bytes travel in
// std::string (any byte value, zero bytes included); callers that take a text "up to its first zero
// byte" cut it before calling.

#include <string>
#include <string_view>

// Encoding types as scripts number them.
enum MWWWEncodeType : int {
    kWWWEncodeRaw = 0,
    kWWWEncodeUrl = 1,
    kWWWEncodeBase64 = 2,
};

// ASCII letters, digits and "-", "_", ".", "~" stay; every other byte (zero included) becomes "%" and
// two upper-case hexadecimal digits.
std::string UrlEncode(std::string_view bytes);
// Stops at the end or at a zero byte. Unreserved characters are copied and "%HH" (either case)
// becomes its byte; an escape cut by the end or a zero byte stops decoding, a bad digit drops the
// escape read so far and decoding goes on after that digit. Every other byte ("+" included) is
// dropped.
std::string UrlDecode(std::string_view bytes);
// The standard alphabet with "=" padding and no line breaks.
std::string Base64Encode(std::string_view bytes);
// Skips every byte outside the alphabet ("=", blanks, zero bytes, bytes from 0x80 up); two or three
// leftover characters at the end give one or two bytes, a single one gives nothing. Characters after
// a "=" are still decoded.
std::string Base64Decode(std::string_view bytes);

// The encoding of `bytes` by type (1 URL, 2 Base64); any other type returns the bytes unchanged.
std::string EncodeByType(int type, std::string_view bytes);
// The decoding of `bytes` by type (1 URL, 2 Base64); any other type returns the bytes unchanged.
std::string DecodeByType(int type, std::string_view bytes);
// The text before the first zero byte.
std::string_view UpToFirstZero(std::string_view bytes);
