// The typewriter console over a font of fixed metrics: typing speed, wrapping, control
// characters, full boxes, scrolling, pages, the filter, the cursor and the draw.
#include "src/core/font/MConsole.h"
#include "src/core/task/MClip.h"
#include "src/core/task/MTaskSet.h"
#include "tests/font/FakeFont.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct ConsoleSetup {
    float width = 100.0f, height = 100.0f, spaceX = 0.0f, spaceY = 0.0f;
    float speed = 0.0f; // the constructor's argument: font speed = 10 / speed
    float scrollSpeed = 0.0f, prohibitionWidth = 0.0f;
    bool eraseLeftEndSpace = false;
    float glyphHeight = 20.0f;
};

std::unique_ptr<MConsole> MakeConsole(const ConsoleSetup& s, FakeFont** fontOut = nullptr)
{
    auto* font = new FakeFont(10.0f, s.glyphHeight);
    if (fontOut)
        *fontOut = font;
    auto console =
        std::make_unique<MConsole>(std::unique_ptr<MFont>(font), s.width, s.height, s.spaceX, s.spaceY, s.speed);
    console->scrollSpeed = s.scrollSpeed;
    console->prohibitionWidth = s.prohibitionWidth;
    console->eraseLeftEndSpace = s.eraseLeftEndSpace;
    return console;
}

std::string QueueText(const MConsole& console)
{
    return ItemsText(std::vector<MGlyphItem>(console.GetQueue().begin(), console.GetQueue().end()));
}

void Frames(MConsole& console, int count)
{
    for (int i = 0; i < count; ++i)
        console.Update();
}

} // namespace

TEST(Console, TypesTheQueueIntoLines)
{
    struct Case {
        const char* name;
        ConsoleSetup setup;
        std::string text;
        int frames;
        std::string drawn, queued;
        bool running;
        std::string prohibited = "";
    };
    ConsoleSetup narrow;
    narrow.width = 35.0f;
    ConsoleSetup margin = narrow;
    margin.prohibitionWidth = 10.0f;
    ConsoleSetup erase;
    erase.eraseLeftEndSpace = true;
    ConsoleSetup small; // lines 20 high with 5 between, room for two
    small.height = 45.0f;
    small.spaceY = 5.0f;
    const Case cases[] = {
        {"speed 0 types everything at once", {}, "ABC", 1, "ABC", "", false},
        {"wrap at the box width", narrow, "ABCD", 1, "ABC\nD", "", false},
        {"the margin wraps ordinary characters", margin, "ABC", 1, "AB\nC", "", false},
        {"a prohibition character may enter the margin", margin, "ABC", 1, "ABC", "", false, "C"},
        {"but not past the box", margin, "ABCD", 1, "ABC\nD", "", false, "CD"},
        {"a line feed at a line start is dropped", {}, "A\n\nB", 1, "A\nB", "", false},
        {"a leading line feed is dropped", {}, "\nA", 1, "A", "", false},
        {"control characters are dropped", {}, "A\tB\x01", 1, "AB", "", false},
        {"a form feed stops typing", {}, "A\fB", 1, "A", "B", false},
        {"a space at a line start stays", {}, "A\n B", 1, "A\n B", "", false},
        {"erase left-end space", erase, "A\n B  C", 1, "A\nB  C", "", false},
        {"a full box stops with the item at the front", small, "A\nB\nC", 1, "A\nB\n", "C", false},
    };
    for (const Case& c : cases) {
        SetProhibitionCharacters(c.prohibited);
        auto console = MakeConsole(c.setup);
        console->Print(c.text);
        EXPECT_TRUE(console->IsRunning()) << c.name;
        Frames(*console, c.frames);
        EXPECT_EQ(ItemsText(console->GetDrawnItems()), c.drawn) << c.name;
        EXPECT_EQ(QueueText(*console), c.queued) << c.name;
        EXPECT_EQ(console->IsRunning(), c.running) << c.name;
    }
    SetProhibitionCharacters("");

    // Run again without clearing, the item that did not fit still does not: it is not typed
    // below the box because the failed try already moved the bottom down.
    auto console = MakeConsole(small);
    console->Print("A\nB\nC");
    console->Update();
    console->Print("");
    console->Update();
    EXPECT_EQ(ItemsText(console->GetDrawnItems()), "A\nB\n");
    EXPECT_EQ(QueueText(*console), "C");
    EXPECT_FALSE(console->IsRunning());
}

TEST(Console, SpeedTypesOneItemPerItsWidthOfBudget)
{
    // Maximum width 10 / 5: 2 pixels a frame, so a 10-pixel item every 5 frame steps.
    ConsoleSetup setup;
    setup.speed = 5.0f;
    auto console = MakeConsole(setup);
    EXPECT_FLOAT_EQ(console->GetFontSpeed(), 2.0f);
    console->Print("ABCDEFG");
    const size_t typed[] = {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3};
    for (size_t frame = 0; frame < std::size(typed); ++frame) {
        console->Update();
        EXPECT_EQ(console->GetDrawnItems().size(), typed[frame]) << "frame " << frame + 1;
    }
    EXPECT_FLOAT_EQ(console->GetProgress(), 8.0f);
    // The same speed keeps the budget; another one restarts it.
    console->SetFontSpeed(2.0f);
    EXPECT_FLOAT_EQ(console->GetProgress(), 8.0f);
    console->SetFontSpeed(4.0f);
    EXPECT_FLOAT_EQ(console->GetProgress(), 0.0f);
    console->Update();
    EXPECT_EQ(console->GetDrawnItems().size(), 4u);
    EXPECT_FLOAT_EQ(console->GetProgress(), 6.0f);
    // Running out of queue stops the console; Print runs it again.
    console->SetFontSpeed(0.0f);
    console->Update();
    EXPECT_EQ(ItemsText(console->GetDrawnItems()), "ABCDEFG");
    EXPECT_FALSE(console->IsRunning());
    console->Print("H");
    EXPECT_TRUE(console->IsRunning());
}

TEST(Console, FullBoxScrollsThenDropsTheLinesAboveTheTop)
{
    // Lines 10 high in a box 30 high: the fourth line overflows by 10.
    ConsoleSetup setup;
    setup.height = 30.0f;
    setup.glyphHeight = 10.0f;
    setup.scrollSpeed = 4.0f;
    auto console = MakeConsole(setup);
    console->Print("A\nB\nC\nD");
    console->Update();
    EXPECT_EQ(ItemsText(console->GetDrawnItems()), "A\nB\nC\n");
    EXPECT_EQ(QueueText(*console), "D");
    EXPECT_FLOAT_EQ(console->GetScrollRemaining(), 10.0f);
    EXPECT_TRUE(console->IsRunning());
    // 4, 4, then 2; nothing is typed while scrolling.
    const float offsets[] = {-4.0f, -8.0f};
    for (float offset : offsets) {
        console->Update();
        EXPECT_FLOAT_EQ(console->GetOffsetY(), offset);
        EXPECT_EQ(QueueText(*console), "D");
    }
    console->Update();
    // The last step reached the end: "A" (10 high) lay wholly above the top and is gone, the
    // offset moved back by its height.
    EXPECT_FLOAT_EQ(console->GetOffsetY(), 0.0f);
    EXPECT_FLOAT_EQ(console->GetScrollRemaining(), 0.0f);
    EXPECT_EQ(ItemsText(console->GetDrawnItems()), "B\nC\n");
    EXPECT_FLOAT_EQ(console->GetBottom(), 30.0f);
    // Typing resumes in the next frame, on the free line.
    console->Update();
    EXPECT_EQ(ItemsText(console->GetDrawnItems()), "B\nC\nD");
    float x = 0, y = 0;
    console->GetCursorPosition(x, y);
    EXPECT_FLOAT_EQ(y, 20.0f);
    EXPECT_FALSE(console->IsRunning());
}

TEST(Console, ScrollKeepsLinesStillVisibleAndTrimsSpaces)
{
    // Overflow by 5 with lines of 10: no line lies wholly above the top.
    ConsoleSetup setup;
    setup.height = 25.0f;
    setup.glyphHeight = 10.0f;
    setup.scrollSpeed = 100.0f;
    auto console = MakeConsole(setup);
    console->Print(" A\n B \nC");
    console->Update();
    EXPECT_EQ(ItemsText(console->GetDrawnItems()), " A\n B \n");
    console->Update();
    EXPECT_FLOAT_EQ(console->GetOffsetY(), -5.0f);
    // Spaces at line starts are gone; the text ends with a line break.
    EXPECT_EQ(ItemsText(console->GetDrawnItems()), "A\nB \n");

    // Spaces after the last line break make no line; a taller item overflows after them.
    FakeFont* font = nullptr;
    console = MakeConsole(setup, &font);
    font->recognizeTag = true;
    console->Print("A\n  #{scale,2}C");
    console->Update();
    EXPECT_EQ(ItemsText(console->GetDrawnItems()), "A\n  ");
    EXPECT_FLOAT_EQ(console->GetScrollRemaining(), 5.0f);
    console->Update();
    EXPECT_EQ(ItemsText(console->GetDrawnItems()), "A\n");
}

TEST(Console, ClearPagesFilterAndFrontItem)
{
    ConsoleSetup setup;
    auto console = MakeConsole(setup);
    console->Print("AB\fCD");
    console->Update();
    EXPECT_EQ(ItemsText(console->GetDrawnItems()), "AB");
    console->StorePage();
    // Clear forgets the typed text but keeps the queue and the pages.
    console->Clear();
    EXPECT_TRUE(console->IsRunning());
    EXPECT_TRUE(console->GetDrawnItems().empty());
    EXPECT_EQ(QueueText(*console), "CD");
    EXPECT_EQ(console->GetPageCount(), 1);
    float x = 1, y = 1;
    console->GetCursorPosition(x, y);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(console->GetDrawnWidth(), 0.0f);
    console->Update();
    EXPECT_EQ(ItemsText(console->GetDrawnItems()), "CD");
    console->RestorePage(0);
    EXPECT_EQ(ItemsText(console->GetDrawnItems()), "AB");
    // Out of range does nothing.
    console->RestorePage(1);
    console->RestorePage(-1);
    EXPECT_EQ(ItemsText(console->GetDrawnItems()), "AB");

    // FrontItem takes the first queued item; an empty queue gives nothing.
    console->Print("XY");
    MGlyphItem item;
    ASSERT_TRUE(console->FrontItem(item));
    EXPECT_EQ(item.text, u"X");
    EXPECT_EQ(QueueText(*console), "Y");
    console->MakeEmpty();
    EXPECT_TRUE(console->IsEmpty());
    item.text = u"kept";
    EXPECT_FALSE(console->FrontItem(item));
    EXPECT_EQ(item.text, u"kept");

    // An item put back at the front is the next one typed.
    console->Print("BC");
    console->PushFront(MGlyphItem{u"A", 0x11223344, 2.0f});
    EXPECT_EQ(QueueText(*console), "ABC");
    EXPECT_EQ(console->GetQueue().front().color, 0x11223344u);
    EXPECT_EQ(console->GetQueue().front().scale, 2.0f);
    console->MakeEmpty();

    // The filter (owned by the console) sees every item and drops those it returns true for.
    struct DropX : MConsoleFilter {
        bool Filter(MConsole&, const MGlyphItem& item) override
        {
            seen += WideToUtf8(item.text);
            return item.text == u"X";
        }
        std::string seen;
    };
    auto owned = std::make_unique<DropX>();
    DropX& filter = *owned;
    console->Clear();
    console->SetFilter(std::move(owned));
    EXPECT_EQ(console->GetFilter(), &filter);
    console->Print("AX\nB");
    console->Update();
    EXPECT_EQ(filter.seen, "AX\nB");
    EXPECT_EQ(ItemsText(console->GetDrawnItems()), "A\nB");
}

TEST(Console, AFilterThatFinishesTheConsoleStopsTheTyping)
{
    // The owner goes from inside the filter: the console stays finished (its set deletes it)
    // and nothing after the item is typed or stopped.
    struct FinishOnB : MConsoleFilter {
        bool Filter(MConsole& console, const MGlyphItem& item) override
        {
            if (item.text == u"B")
                console.Finish();
            return false;
        }
    };
    auto console = MakeConsole({});
    console->SetFilter(std::make_unique<FinishOnB>());
    console->Print("ABC");
    console->Update();
    EXPECT_TRUE(console->IsFinished());
    EXPECT_EQ(ItemsText(console->GetDrawnItems()), "A");
}

TEST(Console, CursorAndDrawnExtent)
{
    ConsoleSetup setup;
    setup.spaceX = 2.0f;
    setup.spaceY = 5.0f;
    auto console = MakeConsole(setup);
    console->Print("AB\nC");
    console->Update();
    EXPECT_FLOAT_EQ(console->GetDrawnWidth(), 22.0f);
    EXPECT_FLOAT_EQ(console->GetDrawnHeight(), 45.0f);
    console->Clear();
    console->Print("AB");
    console->Update();
    struct Case {
        int32_t alignment;
        float x;
    } const cases[] = {{0, 24.0f}, {1, 24.0f + 38.0f}, {2, 100.0f}};
    for (const Case& c : cases) {
        console->alignment = c.alignment;
        float x = 0, y = 1;
        console->GetCursorPosition(x, y);
        EXPECT_FLOAT_EQ(x, c.x) << c.alignment;
        EXPECT_FLOAT_EQ(y, 0.0f) << c.alignment;
    }
}

TEST(Console, DrawsUnclippedUntilScrolledThenInsideTheBox)
{
    MFakeClipDisplay clipDisplay({0.0f, 0.0f, 640.0f, 480.0f});
    clipDisplay.offsetX = 100.0f;
    SetClipDisplay(&clipDisplay);
    ConsoleSetup setup;
    setup.height = 30.0f;
    setup.glyphHeight = 10.0f;
    setup.scrollSpeed = 4.0f;
    FakeFont* font = nullptr;
    auto console = MakeConsole(setup, &font);
    console->SetPosition(10.75f, 20.5f);
    console->opacity = 128;
    console->alignment = 2;
    console->Print("A\nB\nC\nD");
    console->Update();
    console->Draw(0);
    ASSERT_EQ(font->draws.size(), 3u);
    EXPECT_EQ(clipDisplay.setCount, 0);
    // Right-aligned in the 100-wide box, faded.
    EXPECT_FLOAT_EQ(font->draws[0].x, 10.75f + 90.0f);
    EXPECT_FLOAT_EQ(font->draws[0].y, 20.5f);
    EXPECT_EQ(font->draws[0].item.color & 0xFFu, 0x80u);

    // Scrolled by 4: drawn 4 higher inside the view's rectangle, projected and intersected.
    console->Update();
    console->drawAtIntegerCoord = true;
    font->draws.clear();
    console->Draw(0);
    ASSERT_EQ(font->draws.size(), 3u);
    EXPECT_FLOAT_EQ(font->draws[0].y, 16.0f);
    EXPECT_FLOAT_EQ(font->draws[0].x, 10.0f + 90.0f);
    EXPECT_EQ(font->draws[0].clip, (MClipRect{110.75f, 20.5f, 210.75f, 50.5f}));
    EXPECT_EQ(clipDisplay.clip, (MClipRect{0.0f, 0.0f, 640.0f, 480.0f}));

    // A view outside the clip draws nothing.
    console->SetPosition(1000.0f, 0.0f);
    font->draws.clear();
    console->Draw(0);
    EXPECT_TRUE(font->draws.empty());
    SetClipDisplay(nullptr);
}

TEST(Console, OpacityAnimeWritesTheIntegerPart)
{
    auto console = MakeConsole({});
    MParallelTaskSet set(false);
    set.Append(new MConsoleOpacityAnime(console.get(), 0, 0, 255.0f, 40.7f));
    set.Update();
    EXPECT_EQ(console->opacity, 40);
    set.Append(new MConsoleOpacityAnime(console.get(), 4, 0, 0.0f, 200.0f));
    set.Update();
    EXPECT_GT(console->opacity, 0);
    EXPECT_LT(console->opacity, 200);
    for (int i = 0; i < 8; ++i)
        set.Update();
    EXPECT_EQ(console->opacity, 200);
}

TEST(Console, OwnsItsFont)
{
    bool deleted = false;
    FakeFont* font = nullptr;
    {
        auto console = MakeConsole({}, &font);
        font->deleted = &deleted;
    }
    EXPECT_TRUE(deleted);
}
