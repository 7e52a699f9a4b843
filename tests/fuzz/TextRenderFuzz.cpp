// Fuzz target: message markup as scripts hand it to the text layout. The first four bytes choose
// the layout options and the call's arguments; the rest is the text, read as UTF-8 (a byte that
// does not decode stands for the code unit of its value, so any unit can occur).

#include <cstdint>
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "tests/text/MockTextOwner.h"

namespace {

// Reads UTF-8 by hand: the lead byte gives the length (1 to 4, or 0 for a stray continuation or
// 0xF8 and above), and a sequence that is cut, badly continued or above 0x10FFFF becomes its lead
// byte as one code unit, consuming only that byte. Overlong forms and encoded surrogates pass
// through, so lone surrogates can occur.
std::u16string DecodeLenient(const uint8_t* data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i < size;) {
        const uint8_t lead = data[i];
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        bool valid = length != 0 && i + length <= size;
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (data[i + k] & 0xC0) == 0x80;
            code = code << 6 | (data[i + k] & 0x3Fu);
        }
        // Leads 0xF5 to 0xF7 pass the length test, so for example F7 BF BF BF decodes to 0x1FFFFF
        // and falls back here.
        if (!valid || code > 0x10FFFF) {
            text.push_back(static_cast<char16_t>(lead));
            ++i;
            continue;
        }
        // Split into a surrogate pair: F0 9F 98 80 is 0x1F600, minus 0x10000 is 0xF600, giving
        // 0xD83D then 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Fewer than four bytes leave no flags, so the input is skipped.
    if (size < 4)
        return 0;
    const uint32_t flags =
        uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
    const std::u16string text = DecodeLenient(data + 4, size - 4);

    MockTextOwner owner;
    owner.variables[u"a"] = u"%b1[x]";
    owner.graphs[u"b"] = {15.0f, 40.0f};
    owner.labels[u"a"] = -5;
    owner.Options().vertical = flags & 1u;
    // Bit 1 chooses a height of 80 or 0; bit 12 zeroes the width.
    owner.Options().renderHeight = (flags & 2u) ? 80.0f : 0.0f;
    owner.Options().renderWidth = (flags & 0x1000u) ? 0.0f : 100.0f;
    owner.Options().wordBreak = !(flags & 4u);
    owner.Options().widthTimeScale = flags & 8u;
    owner.Options().ignoreOverX = flags & 16u;
    owner.Options().ignoreOverY = flags & 32u;
    // Bits 6-7, 8-9 and 10-11 each give 0 to 3 reduced mod 3, so a value of 3 lands on 0 (or -1
    // after the shift).
    owner.Options().kinsokuMax = static_cast<int32_t>((flags >> 6) % 3u);
    owner.Defaults().align = static_cast<int32_t>((flags >> 8) % 3u) - 1;
    owner.Defaults().valign = static_cast<int32_t>((flags >> 10) % 3u) - 1;
    owner.Reset();

    // Bits 13-14 give -1 to 1; bits 15-17 give -2 to 3; bits 18-19 give -10, 0, 10 or 20 (3 gives
    // 30 - 10).
    const auto bracketIndent = static_cast<int32_t>((flags >> 13) % 3u) - 1;
    const auto delay = static_cast<int32_t>((flags >> 15) % 6u) - 2;
    const auto duration = static_cast<int32_t>((flags >> 18) % 4u) * 10 - 10;
    owner.AppendText(text, bracketIndent, delay, duration, true);
    // Bit 20 appends the text again, with bit 21 as its last argument.
    if (flags & 0x100000u)
        owner.AppendText(text, bracketIndent, delay, duration, (flags & 0x200000u) != 0);
    owner.Layout();

    size_t glyphs = 0;
    for (const auto& line : owner.Lines())
        glyphs += line.glyphs.size();
    // Every laid-out glyph must appear once in the display list, and no clock, however late, shows
    // more than were laid out.
    FuzzRequire(owner.DisplayList().size() == glyphs, "the display list and the lines disagree");
    for (int32_t clock : {0, 1, 100, 1 << 30})
        FuzzRequire(owner.CalcShowCount(clock) <= static_cast<int32_t>(glyphs), "more glyphs shown than laid out");
    (void)owner.CalcMaxScrollLine();
    return 0;
}
