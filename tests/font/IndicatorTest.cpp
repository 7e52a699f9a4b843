// The text indicator over a font of fixed metrics: its size follows the text, the draw places
// the items as a text box at its position.
#include "src/core/font/MIndicator.h"
#include "src/core/task/MTaskSet.h"
#include "tests/font/FakeFont.h"

#include <gtest/gtest.h>

#include <memory>

TEST(Indicator, SizeFollowsTheLaidOutText)
{
    auto* font = new FakeFont();
    MIndicator indicator(std::unique_ptr<MFont>(font), 2.0f, 4.0f);
    float w = -1, h = -1;
    indicator.GetSize(w, h);
    EXPECT_FLOAT_EQ(w, 0.0f);
    EXPECT_FLOAT_EQ(h, 0.0f);
    indicator.Print("AB\nC");
    indicator.GetSize(w, h);
    EXPECT_FLOAT_EQ(w, 22.0f);
    EXPECT_FLOAT_EQ(h, 44.0f);
    EXPECT_EQ(ItemsText(indicator.GetItems()), "AB\nC");
    // An empty text has the size of no items.
    indicator.Print("");
    indicator.GetSize(w, h);
    EXPECT_FLOAT_EQ(w, 0.0f);
    EXPECT_FLOAT_EQ(h, 0.0f);
    // Relayout measures again after the font or the spacing changed.
    indicator.Print("AB");
    font->SetSize(2.0f);
    indicator.spacingX = 0.0f;
    indicator.GetSize(w, h);
    EXPECT_FLOAT_EQ(w, 22.0f);
    indicator.Relayout();
    indicator.GetSize(w, h);
    EXPECT_FLOAT_EQ(w, 40.0f);
    EXPECT_FLOAT_EQ(h, 40.0f);
    // Tags are read when the font reads them.
    font->SetSize(1.0f);
    font->recognizeTag = true;
    indicator.Print("#{scale,3}A");
    indicator.GetSize(w, h);
    EXPECT_FLOAT_EQ(w, 30.0f);
}

TEST(Indicator, DrawPlacesTheItemsAtThePosition)
{
    auto* font = new FakeFont();
    MIndicator indicator(std::unique_ptr<MFont>(font), 2.0f, 4.0f);
    indicator.Print("AB\nC");
    indicator.SetPosition(10.75f, 20.5f);
    float x = 0, y = 0;
    indicator.GetPosition(x, y);
    EXPECT_FLOAT_EQ(x, 10.75f);
    indicator.Draw(0);
    ASSERT_EQ(font->draws.size(), 3u);
    EXPECT_FLOAT_EQ(font->draws[0].x, 10.75f);
    EXPECT_FLOAT_EQ(font->draws[1].x, 22.75f);
    EXPECT_FLOAT_EQ(font->draws[2].y, 20.5f + 24.0f);
    EXPECT_EQ(font->draws[0].item.color, 0xFFFFFFFFu);

    // Whole units, opacity and alignment (in a box of width 0 a right-aligned line ends at x).
    struct Case {
        const char* name;
        bool integer;
        int32_t opacity, alignment;
        float firstX, firstY;
        uint32_t color;
    } const cases[] = {
        {"whole units", true, 255, 0, 10.0f, 20.0f, 0xFFFFFFFFu},
        {"faded", false, 128, 0, 10.75f, 20.5f, 0xFFFFFF80u},
        {"centred", false, 255, 1, 10.75f - 11.0f, 20.5f, 0xFFFFFFFFu},
        {"right", false, 255, 2, 10.75f - 22.0f, 20.5f, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        indicator.integerCoordinates = c.integer;
        indicator.opacity = c.opacity;
        indicator.alignment = c.alignment;
        font->draws.clear();
        indicator.Draw(0);
        ASSERT_EQ(font->draws.size(), 3u) << c.name;
        EXPECT_FLOAT_EQ(font->draws[0].x, c.firstX) << c.name;
        EXPECT_FLOAT_EQ(font->draws[0].y, c.firstY) << c.name;
        EXPECT_EQ(font->draws[0].item.color, c.color) << c.name;
    }
}

TEST(Indicator, OpacityAnimeAndOwnedFont)
{
    bool deleted = false;
    {
        auto* font = new FakeFont();
        font->deleted = &deleted;
        MIndicator indicator(std::unique_ptr<MFont>(font), 0.0f, 0.0f);
        MParallelTaskSet set(false);
        set.Append(new MIndicatorOpacityAnime(&indicator, 0, 0, 255.0f, 99.9f));
        set.Update();
        EXPECT_EQ(indicator.opacity, 99);
        set.Append(new MIndicatorOpacityAnime(&indicator, 3, 0, 10.0f, 0.0f));
        for (int i = 0; i < 6; ++i)
            set.Update();
        EXPECT_EQ(indicator.opacity, 0);
    }
    EXPECT_TRUE(deleted);
}
