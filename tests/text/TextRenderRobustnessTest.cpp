// Markup comes from game scripts: any sequence of units must lay out without failing
// in a way the owner cannot see, and the results must stay consistent.

#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tests/text/MockTextOwner.h"

namespace {

// Each of 1500 rounds builds up to 59 units from markup characters, command letters, digits and
// brackets. It picks options from random flag bits, appends the text twice and checks that the
// results agree with one another.
TEST(TextRenderRobustness, RandomMarkupKeepsTheResultsConsistent)
{
    const std::u16string alphabet = u"ab 。、ぁ「」（）%#$&[],;\\\n0123456789-xDdawtlLbisefCRrpBSkinw";
    // A fixed seed repeats the same rounds on every run, and the trace names the round that
    // failed.
    std::mt19937 random(20240611u);
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE(round);
        MockTextOwner owner;
        // The variable's value holds markup and ruby, the graphic is taller than a line, and the
        // label gives a negative time.
        owner.variables[u"a"] = u"%b1[x]";
        owner.graphs[u"b"] = {15.0f, 40.0f};
        owner.labels[u"a"] = -5;
        const uint32_t flags = random();
        owner.Options().vertical = flags & 1u;
        owner.Options().renderHeight = (flags & 2u) ? 80.0f : 0.0f;
        owner.Options().wordBreak = !(flags & 4u);
        owner.Options().widthTimeScale = flags & 8u;
        owner.Options().ignoreOverX = flags & 16u;
        owner.Options().ignoreOverY = flags & 32u;
        // Bits from 6 up choose kinsokuMax in 0 to 2 and the default alignments in -1 to 1.
        owner.Options().kinsokuMax = static_cast<int32_t>((flags >> 6) % 3u);
        owner.Defaults().align = static_cast<int32_t>((flags >> 8) % 3u) - 1;
        owner.Defaults().valign = static_cast<int32_t>((flags >> 10) % 3u) - 1;
        // Reset runs after the option and default changes, so the first append starts from them.
        owner.Reset();

        std::u16string text;
        const size_t length = random() % 60u;
        for (size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        const auto bracketIndent = static_cast<int32_t>(random() % 3u) - 1;
        const auto delay = static_cast<int32_t>(random() % 6u) - 2; // negative delays too
        const auto duration = static_cast<int32_t>(random() % 4u) * 10 - 10;
        owner.AppendText(text, bracketIndent, delay, duration, true);
        // The second append is continued or not at random, so both ways of treating earlier glyph
        // times are covered.
        owner.AppendText(text, bracketIndent, delay, duration, random() & 1u);
        owner.Layout();

        size_t glyphs = 0;
        size_t lineFeeds = 0;
        size_t glyphLineFeeds = 0; // a backslash before a line feed puts it as a glyph
        for (const auto& line : owner.Lines()) {
            glyphs += line.glyphs.size();
            for (const auto& glyph : line.glyphs) {
                for (const char16_t unit : glyph.text)
                    glyphLineFeeds += unit == u'\n';
            }
        }
        for (const char16_t unit : owner.Characters())
            lineFeeds += unit == u'\n';
        const auto& display = owner.DisplayList();
        ASSERT_EQ(display.size(), glyphs);
        // Characters() holds one line feed per line, plus one for each line feed drawn as a glyph.
        EXPECT_EQ(lineFeeds, owner.Lines().size() + glyphLineFeeds);
        for (size_t i = 0; i < display.size(); ++i) {
            ASSERT_TRUE(std::isfinite(display[i]->time));
            ASSERT_TRUE(std::isfinite(display[i]->x) && std::isfinite(display[i]->y));
            if (i > 0) {
                // The display list must stay sorted by time.
                ASSERT_LE(display[i - 1]->time, display[i]->time);
            }
        }
        for (const auto& wait : owner.KeyWaits())
            EXPECT_TRUE(std::isfinite(wait.time));
        EXPECT_TRUE(std::isfinite(owner.RenderDelay()));
        // At the largest clock, every glyph must count as shown.
        EXPECT_EQ(owner.CalcShowCount(INT32_MAX), static_cast<int32_t>(display.size()));
    }
}

} // namespace
