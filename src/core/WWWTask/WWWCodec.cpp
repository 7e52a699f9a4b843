/*
 * Converts bytes to and from percent-encoding and Base64, with small helpers that classify a byte
 * or give its digit value. EncodeByType and DecodeByType pick a codec by a script's type number.
 * No state is kept between calls: each function builds and returns a new string.
 */
#include "src/core/WWWTask/WWWCodec.h"

#include <cstdint>

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool IsUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

int HexDigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int Base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string UrlEncode(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Three bytes per input byte is the most the output can take, when every byte is escaped.
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // The high nibble comes first, then the low one: a space, 0x20, becomes "%20".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string UrlDecode(std::string_view bytes)
{
    std::string out;
    size_t i = 0;
    // The text ends at the first zero byte even when the view runs further.
    while (i < bytes.size() && bytes[i] != '\0') {
        const auto c = static_cast<unsigned char>(bytes[i++]);
        if (IsUnreserved(c)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // A byte that is neither unreserved nor '%' produces nothing.
        if (c != '%')
            continue;
        // The two digits build the byte in base 16: "%4a" gives 4 * 16 + 10 = 74.
        int value = 0;
        bool complete = true;
        for (int digit = 0; digit < 2; ++digit) {
            if (i >= bytes.size() || bytes[i] == '\0')
                return out; // an escape cut short ends the text
            const int v = HexDigitValue(static_cast<unsigned char>(bytes[i++]));
            if (v < 0) {
                complete = false; // the escape so far is dropped; go on after the bad digit
                break;
            }
            value = value * 16 + v;
        }
        if (complete)
            out.push_back(static_cast<char>(value));
    }
    return out;
}

std::string Base64Encode(std::string_view bytes)
{
    std::string out;
    // Four characters for every started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    auto byteAt = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, read as four 6-bit indices from bit 18 down to bit 0.
        const uint32_t group = byteAt(i) << 16 | byteAt(i + 1) << 8 | byteAt(i + 2);
        for (int shift = 18; shift >= 0; shift -= 6)
            out.push_back(kBase64Alphabet[(group >> shift) & 63]);
    }
    const size_t left = bytes.size() - i;
    // One byte left fills two characters, the second with its low bits zero, and two '=' pad the
    // group to four.
    if (left == 1) {
        const uint32_t group = byteAt(i) << 16;
        out.push_back(kBase64Alphabet[(group >> 18) & 63]);
        out.push_back(kBase64Alphabet[(group >> 12) & 63]);
        out.append("==");
    } else if (left == 2) {
        const uint32_t group = byteAt(i) << 16 | byteAt(i + 1) << 8;
        out.push_back(kBase64Alphabet[(group >> 18) & 63]);
        out.push_back(kBase64Alphabet[(group >> 12) & 63]);
        out.push_back(kBase64Alphabet[(group >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::string Base64Decode(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() / 4 * 3 + 2);
    uint32_t bits = 0;
    int count = 0;
    for (const char ch : bytes) {
        const int v = Base64Value(static_cast<unsigned char>(ch));
        if (v < 0)
            continue;
        // Each accepted character adds 6 bits, so four characters fill 24 bits, which are emitted
        // as three bytes and reset.
        bits = bits << 6 | static_cast<uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<char>((bits >> 16) & 0xFF));
            out.push_back(static_cast<char>((bits >> 8) & 0xFF));
            out.push_back(static_cast<char>(bits & 0xFF));
            bits = 0;
            count = 0;
        }
    }
    // Two leftover characters hold 12 bits, of which the top 8 are the byte. Three hold 18 bits,
    // which give two bytes with the low 2 bits dropped. A single leftover (6 bits) gives no byte.
    if (count == 2) {
        out.push_back(static_cast<char>((bits >> 4) & 0xFF));
    } else if (count == 3) {
        out.push_back(static_cast<char>((bits >> 10) & 0xFF));
        out.push_back(static_cast<char>((bits >> 2) & 0xFF));
    }
    return out;
}

std::string EncodeByType(int type, std::string_view bytes)
{
    switch (type) {
    case kWWWEncodeUrl: return UrlEncode(bytes);
    case kWWWEncodeBase64: return Base64Encode(bytes);
    default: return std::string(bytes);
    }
}

std::string DecodeByType(int type, std::string_view bytes)
{
    switch (type) {
    case kWWWEncodeUrl: return UrlDecode(bytes);
    case kWWWEncodeBase64: return Base64Decode(bytes);
    default: return std::string(bytes);
    }
}

std::string_view UpToFirstZero(std::string_view bytes)
{
    // With no zero byte, the whole view is returned.
    const size_t zero = bytes.find('\0');
    return zero == std::string_view::npos ? bytes : bytes.substr(0, zero);
}
