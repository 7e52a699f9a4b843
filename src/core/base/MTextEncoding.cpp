/*
 * Converts between UTF-8 and UTF-16 in a strict and a lenient direction, and keeps a few ASCII
 * text helpers and the typewriter's prohibition set. Both wide-to-narrow functions run
 * EncodeUtf16AsUtf8, and the strict narrow-to-wide one runs DecodeUtf8Strict. Utf8ToWide decodes
 * every byte on its own. The decoders produce units through AppendUtf16, and the encoder produces
 * bytes through AppendUtf8. The prohibition set is one function-local static that
 * SetProhibitionCharacters refills and GetProhibitionCharacterSet exposes.
 */
#include "src/core/base/MTextEncoding.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, uint32_t cp)
{
    // Below 0x10000 this writes one unit, otherwise a pair. For U+1F600, subtracting 0x10000
    // leaves 0xF600; its top ten bits 0x3D give D83D and its low ten bits 0x200 give DE00.
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
        return;
    }
    // Values above U+10FFFF go through the same formula on purpose: they give a wrapped pair.
    out.push_back(static_cast<char16_t>(0xD800 + (((cp - 0x10000) >> 10) & 0x3FF)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // Each continuation byte carries 6 payload bits: U+00E9 gives C3 A9, since 0xE9>>6 is 3
        // and 0xE9&0x3F is 0x29.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The strict system-style conversion from UTF-16: ends at the first zero unit.
std::string EncodeUtf16AsUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit == 0)
            break;
        // A high surrogate counts as a pair only when a low surrogate follows. D83D DE00 joins
        // into U+1F600, and the extra ++i consumes both units.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            char32_t cp = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            AppendUtf8(out, cp);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

// The strict system-style UTF-8 decoder: ends at the first zero byte; each maximal invalid
// subsequence becomes U+FFFD; overlongs, surrogates and values above U+10FFFF are invalid.
std::u16string DecodeUtf8Strict(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t length = text.size();
    size_t i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        if (lead == 0)
            break;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        // C0 and C1 fall to the else branch because they could only start overlong two-byte forms.
        // F5 and above would exceed U+10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            cp = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            cp = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            cp = lead & 0x07;
            minimum = 0x10000;
        } else {
            out.push_back(static_cast<char16_t>(kReplacement));
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool valid = true;
        for (int k = 0; k < extra; ++k, ++j) {
            // On a byte that is not 10xxxxxx the loop stops with j at that byte, so decoding
            // resumes there: "E2 82 41" gives U+FFFD, then 'A'.
            if (j >= length || (bytes[j] & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (bytes[j] & 0x3F);
        }
        // The range checks run after all continuation bytes are read. So "E0 80 80" (an overlong
        // zero) becomes a single U+FFFD for three bytes, and "ED A0 80" (U+D800) does the same.
        if (valid && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
            valid = false;
        }
        if (!valid) {
            out.push_back(static_cast<char16_t>(kReplacement));
            // This always advances at least one byte, so the loop cannot stall on a bad lead byte.
            i = (j > i + 1) ? j : i + 1;
            continue;
        }
        AppendUtf16(out, cp);
        i = j;
    }
    return out;
}

std::set<char16_t>& ProhibitionCharacterSet()
{
    static std::set<char16_t> set;
    return set;
}

} // namespace

std::string WideToUtf8(std::u16string text)
{
    if (text.empty())
        return {};
    return EncodeUtf16AsUtf8(text);
}

std::u16string Utf8ToWide(std::string text)
{
    std::u16string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t length = text.size();
    size_t i = 0;
    while (i < length) {
        const uint32_t lead = bytes[i];
        int extra;
        uint32_t cp;
        if (lead < 0x80) {
            extra = 0;
            cp = lead;
        } else if (lead <= 0xDF) {
            // Bytes 0x80 to 0xBF are continuation bytes, yet they land here too and take the
            // following byte as their second: "80 41" decodes to 0x01.
            extra = 1;
            cp = lead & 0x1F;
        } else if (lead <= 0xEF) {
            extra = 2;
            cp = lead & 0x0F;
        } else if (lead <= 0xF7) {
            extra = 3;
            cp = lead & 0x07;
        } else if (lead <= 0xFB) {
            extra = 4;
            cp = lead & 0x03;
        } else if (lead <= 0xFD) {
            extra = 5;
            cp = lead & 0x01;
        } else {
            extra = 0;
            cp = lead; // FE and FF stand for themselves
        }
        // Continuation bytes are taken as they come; missing ones (cut by the end of the text)
        // contribute zero bits and are never read.
        for (int k = 1; k <= extra; ++k) {
            // For a text cut short, "E2 82" alone gives (2<<12)|(2<<6)|0 = 0x2080.
            const uint32_t next = (i + k < length) ? bytes[i + k] : 0;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Five- and six-byte forms can yield values past U+10FFFF, and AppendUtf16 turns these
        // into a wrapped surrogate pair rather than rejecting them.
        AppendUtf16(out, cp);
        i += 1 + extra;
    }
    return out;
}

std::string WideToAnsi(std::u16string text)
{
    if (text.empty())
        return {};
    return EncodeUtf16AsUtf8(text);
}

std::u16string AnsiToWide(std::string text)
{
    if (text.empty())
        return {};
    return DecodeUtf8Strict(text);
}

std::string Utf8ToAnsi(std::string text) { return WideToAnsi(Utf8ToWide(std::move(text))); }

std::string AnsiToUtf8(std::string text) { return WideToUtf8(AnsiToWide(std::move(text))); }

const std::set<char16_t>& GetProhibitionCharacterSet() { return ProhibitionCharacterSet(); }

void SetProhibitionCharacters(std::string text)
{
    const std::u16string units = Utf8ToWide(std::move(text));
    auto& set = ProhibitionCharacterSet();
    set.clear();
    set.insert(units.begin(), units.end());
}

size_t WellFormedUtf8Length(std::string_view text, size_t at)
{
    // `at` must be below text.size(), because byte(at) is read before any length check.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    // The lead byte gives the length and the range its first continuation byte must lie in, which
    // shuts out the overlong forms, the surrogates and the values above U+10FFFF.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 the second byte must be A0..BF (lower would be overlong), and after ED 80..9F
        // (higher would be a surrogate). After F0 it must be 90..BF, and after F4 80..8F (higher
        // would pass U+10FFFF).
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size check comes first, so byte(at + 1) and the loop below never read past the end.
    if (text.size() - at < length || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    return length;
}

std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // Comparing sizes first skips building the two lowered copies for texts that cannot match.
    return a.size() == b.size() && AsciiLower(a) == AsciiLower(b);
}

std::string_view TrimBlanks(std::string_view text)
{
    // Only space and tab count as blanks. The result is a view into the caller's buffer, which
    // must stay alive while the view is used.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}
