// The layout engine's state, defaults, face table, owner hooks and the owner's queries.

#include <gtest/gtest.h>

#include "tests/text/MockTextOwner.h"

namespace {

// Built with false, the owner has had no Reset yet: the current font size is still -1 against a
// default of 24. The first Reset reports one font change and one ruby font change as the current
// style takes the defaults. A second Reset reports none, since nothing differs.
TEST(TextRenderState, NewEngineHasDefaultsAndFirstResetSelectsBothFonts)
{
    MockTextOwner owner(false);
    EXPECT_EQ(owner.FindFaceId(u"normal"), 0);
    EXPECT_EQ(owner.FaceNames(), std::vector<std::u16string>{u"normal"});
    EXPECT_EQ(owner.Defaults().fontSize, 24.0f);
    EXPECT_EQ(owner.CurrentStyle().fontSize, -1.0f);
    EXPECT_EQ(owner.Options().following.size(), 68u);
    EXPECT_EQ(owner.Options().leading.size(), 19u);
    EXPECT_EQ(owner.Options().begin.size(), 10u);
    EXPECT_EQ(owner.Options().end.size(), 10u);
    EXPECT_EQ(owner.Options().kinsokuMax, 1);
    EXPECT_TRUE(owner.Options().wordBreak);

    owner.Reset();
    EXPECT_EQ(owner.fontChanges, 1);
    EXPECT_EQ(owner.rubyFontChanges, 1);
    EXPECT_EQ(owner.CurrentStyle().fontSize, 24.0f);
    EXPECT_EQ(owner.CurrentStyle().rubySize, 10.0f);

    // Nothing differs from the defaults any more.
    owner.Reset();
    EXPECT_EQ(owner.fontChanges, 1);
    EXPECT_EQ(owner.rubyFontChanges, 1);
}

// FindFaceId gives a new name the next id and a known name its old id. Reset rebuilds the table
// from the default face alone as id 0, so "normal" returns as 1. A default id past the end turns
// into the empty name, and FaceName of an unknown id is empty.
TEST(TextRenderState, ResetKeepsOnlyTheDefaultFaceAsIdZero)
{
    MockTextOwner owner;
    EXPECT_EQ(owner.FindFaceId(u"gothic"), 1);
    EXPECT_EQ(owner.FindFaceId(u"mincho"), 2);
    EXPECT_EQ(owner.FindFaceId(u"gothic"), 1);
    EXPECT_EQ(owner.FindFaceId(u""), 3); // the empty name gets an id too

    owner.Defaults().faceId = owner.FindFaceId(u"mincho");
    owner.Reset();
    EXPECT_EQ(owner.FaceNames(), std::vector<std::u16string>{u"mincho"});
    EXPECT_EQ(owner.Defaults().faceId, 0);
    EXPECT_EQ(owner.CurrentStyle().faceId, 0);
    EXPECT_EQ(owner.FindFaceId(u"normal"), 1);

    // A default id outside the table stands for the empty name.
    owner.Defaults().faceId = 42;
    owner.Reset();
    EXPECT_EQ(owner.FaceNames(), std::vector<std::u16string>{u""});
    EXPECT_EQ(owner.FaceName(5), u"");
}

TEST(TextRenderState, FontChangesAreReportedOnlyWhenTheStyleChanges)
{
    struct Case {
        const char* name;
        std::u16string text;
        int expectedChanges; // besides the one at the start of every call
    };
    // After the change reported at the start of each call, a change counts only when the style
    // differs. A repeated "%150;" counts once, "%100;" and "%f;" match the defaults and count
    // nothing, and %B, %b1 then %r give three.
    const Case cases[] = {
        {"plain text", u"abc", 0},
        {"same size twice", u"%150;a%150;b", 1},
        {"size back to default", u"%150;a%;b", 2},
        {"default size is no change", u"%100;a", 0},
        {"bold on then on", u"%b1a%b1b", 1},
        {"bold default is off", u"%bxa", 0},
        {"italic on and off", u"%i1a%i0b", 2},
        {"new face", u"%fmincho;a", 1},
        {"default face is no change", u"%f;a", 0},
        {"restore after size and bold", u"%B%b1a%rb", 3},
        {"shadow and edge are not font changes", u"%s0%e1a", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MockTextOwner owner;
        owner.Render(c.text);
        EXPECT_EQ(owner.fontChanges, 1 + c.expectedChanges);
    }
}

TEST(TextRenderState, UpdateFontRestoresStyleButNotLineSettings)
{
    MockTextOwner owner;
    owner.Render(u"%B%b1%i1%s0%e1%s#112233;%e#445566;#778899;%p4;%C%fx;a");
    EXPECT_EQ(owner.CurrentStyle().fontSize, 48.0f);
    // UpdateFont puts font and colour fields back to their defaults but leaves pitch 4 and the
    // align of 0 set by the markup; Reset returns those to 0 and -1.
    owner.UpdateFont();
    const auto& current = owner.CurrentStyle();
    const auto& defaults = owner.Defaults();
    EXPECT_EQ(current.fontSize, defaults.fontSize);
    EXPECT_EQ(current.faceId, defaults.faceId);
    EXPECT_EQ(current.bold, defaults.bold);
    EXPECT_EQ(current.italic, defaults.italic);
    EXPECT_EQ(current.shadow, defaults.shadow);
    EXPECT_EQ(current.edge, defaults.edge);
    EXPECT_EQ(current.color, defaults.color);
    EXPECT_EQ(current.shadowColor, defaults.shadowColor);
    EXPECT_EQ(current.edgeColor, defaults.edgeColor);
    EXPECT_EQ(current.pitch, 4.0f);
    EXPECT_EQ(current.align, 0);

    owner.Reset();
    EXPECT_EQ(owner.CurrentStyle().pitch, 0.0f);
    EXPECT_EQ(owner.CurrentStyle().align, -1);
}

TEST(TextRenderState, ResetClearsTheLayout)
{
    MockTextOwner owner;
    // The text leaves a link open when Reset runs. The next glyph must have no link id, -1, and
    // start at the origin.
    owner.Render(u"ab%lL;c\\kd\ne", 0, 2);
    ASSERT_EQ(owner.LineCount(), 2);
    ASSERT_EQ(owner.Links().size(), 1u);

    owner.Reset();
    EXPECT_EQ(owner.LineCount(), 0);
    EXPECT_EQ(owner.GlyphCount(), 0);
    EXPECT_EQ(owner.RenderDelay(), 0.0f);
    EXPECT_TRUE(owner.Characters().empty());
    EXPECT_TRUE(owner.DisplayList().empty());
    EXPECT_TRUE(owner.KeyWaits().empty());
    EXPECT_TRUE(owner.LinkNames().empty());

    // The link that was open before the Reset does not carry over.
    owner.Render(u"x");
    ASSERT_EQ(owner.Glyphs().size(), 1u);
    EXPECT_EQ(owner.Glyphs()[0]->linkId, -1);
    EXPECT_EQ(owner.Glyphs()[0]->x, 0.0f);
    EXPECT_EQ(owner.Glyphs()[0]->y, 0.0f);
}

TEST(TextRenderQueries, CalcShowCountCountsGlyphsWhoseScaledTimeHasCome)
{
    struct Case {
        const char* name;
        float timeScale;
        int32_t clock;
        int32_t expected;
    };
    // Glyph times 0, 2, 4.
    const Case cases[] = {
        {"before the first", 1.0f, -1, 0}, {"at the first", 1.0f, 0, 1},    {"between", 1.0f, 3, 2},
        {"at the last", 1.0f, 4, 3},       {"past the last", 1.0f, 100, 3}, {"doubled scale", 2.0f, 4, 2},
        {"doubled at end", 2.0f, 8, 3},    {"halved scale", 0.5f, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MockTextOwner owner;
        owner.Options().timeScale = c.timeScale;
        owner.Render(u"abc", 0, 2);
        EXPECT_EQ(owner.CalcShowCount(c.clock), c.expected);
        EXPECT_FLOAT_EQ(owner.RenderDelay(), 6.0f * c.timeScale);
    }
}

TEST(TextRenderQueries, CalcMaxScrollLineFindsTheFirstLineOfTheLastScreen)
{
    struct Case {
        const char* name;
        float renderHeight;
        int32_t expected;
    };
    // Four lines of size 24 (the spacing is not counted).
    const Case cases[] = {
        {"all fit", 200.0f, 0}, {"exactly all four is not less", 96.0f, 1},     {"two fit", 50.0f, 2},
        {"one fits", 25.0f, 3}, {"the last line alone does not fit", 20.0f, 0}, {"no render height", 0.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MockTextOwner owner;
        owner.Options().renderHeight = c.renderHeight;
        owner.Options().ignoreOverY = true;
        owner.Reset();
        owner.Render(u"a\nb\nc\nd");
        ASSERT_EQ(owner.LineCount(), 4);
        EXPECT_EQ(owner.CalcMaxScrollLine(), c.expected);
    }
}

TEST(TextRenderQueries, CalcMaxScrollLineMeasuresColumnsAgainstTheRenderWidth)
{
    MockTextOwner owner;
    owner.Options().vertical = true;
    owner.Options().renderWidth = 50.0f;
    owner.Options().renderHeight = 1000.0f;
    owner.Options().ignoreOverX = true;
    owner.Reset();
    owner.Render(u"a\nb\nc\nd");
    ASSERT_EQ(owner.LineCount(), 4);
    EXPECT_TRUE(owner.IsOver());
    // Columns are measured against the render width: two 24-wide columns fit in 50, so the last
    // screen starts at column 2. The four columns overrun, so IsOver is true.
    EXPECT_EQ(owner.CalcMaxScrollLine(), 2);
}

TEST(TextRenderQueries, LineOffsetsAreTheLineTopsForScrolling)
{
    MockTextOwner owner;
    owner.Render(u"a\n\nb");
    ASSERT_EQ(owner.LineCount(), 3);
    // Line tops step by 30, the 24 line size plus 6 between lines.
    EXPECT_EQ(owner.Lines()[0].offset, 0.0f);
    EXPECT_EQ(owner.Lines()[1].offset, 30.0f); // an empty line too
    EXPECT_EQ(owner.Lines()[2].offset, 60.0f);
    EXPECT_EQ(owner.Lines()[2].glyphs[0].y, 60.0f);
    EXPECT_EQ(owner.Lines()[2].size, 24.0f);
}

} // namespace
