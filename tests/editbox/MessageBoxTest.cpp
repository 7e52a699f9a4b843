// The engine's message box as the player meets it: an application window twice the screen's size,
// the window device showing the game (one colour) held still under the box, synthetic SDL events
// answering it, and the screen read back while it is open. The box runs its own events; the test
// acts in the pauses between its pictures, which it takes through the sleeper.

#include "src/core/app/MWinAppState.h"
#include "src/core/base/MFakePlatform.h"
#include "src/core/base/MPlatform.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MUiFont.h"
#include "src/core/input/MInputDevices.h"
#include "src/core/input/MInputKeys.h"
#include "src/core/input/MMouse.h"
#include "src/core/task/MTask.h"
#include "src/win/WinApp/MBoxDrawing.h"
#include "src/win/WinApp/MMessageBox.h"
#include "src/win/WinApp/MMessageBoxOverlay.h"
#include "src/win/WinApp/MSDLInputBackend.h"
#include "src/win/WinApp/MSyntheticEvents.h"
#include "src/win/WinApp/MWinApp.h"
#include "src/win/d3d/MWinD3DWin.h"
#include "src/win/font/MFreeTypeUiFont.h"
#include "src/win/font/MFontFace.h"
#include "tests/editbox/GameWindowTest.h"
#include "tests/font/DamagedFace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace ev = SyntheticEvents;

constexpr uint32_t kGame = 0xFF203040u; // the game's picture: one colour
const std::string kQuestion = "終了してよろしいですか？";
const std::string kTitle = "終了確認";

// The game's picture, or anything else in screen units under the overlays' camera.
class DrawTask : public MTask {
public:
    explicit DrawTask(std::function<void(MDisplayDevice&)> draw) : m_draw(std::move(draw)) {}
    void Update() override {}
    void Draw(int) override
    {
        MDisplay* display = MDisplay::Instance();
        display->PushTransform();
        display->SetCamera2D(display->GetScreenWidth() / 2, display->GetScreenHeight() / 2, 1.0f, 0.0f);
        m_draw(*display->GetDevice());
        display->PopTransform();
    }

private:
    std::function<void(MDisplayDevice&)> m_draw;
};

// The pauses between two pictures of an open box: each runs the test's step. A box still open
// after many of them is told to end, so that a broken box fails the test rather than hanging it.
class SteppingSleeper : public MSleeper {
public:
    void Sleep(uint32_t milliseconds) override
    {
        clock.AdvanceMilliseconds(milliseconds);
        const int pause = pauses++;
        if (step)
            step(pause);
        if (pause == 200)
            ev::Quit();
    }
    MFakeClock clock;
    std::function<void(int)> step;
    int pauses = 0;
};

class MessageBoxOverGame : public GameWindowTest {
protected:
    void SetUp() override
    {
        SetClock(&m_sleeper.clock);
        SetSleeper(&m_sleeper);
        GameWindowTest::SetUp();
        if (!HasFatalFailure())
            GameFrame();
    }
    void TearDown() override
    {
        GameWindowTest::TearDown();
        SetSleeper(nullptr);
        SetClock(nullptr);
    }

    // A frame drawn by `draw` (the game's picture by default); the screen's pixels after it.
    std::vector<uint32_t> Frame(const std::function<void(MDisplayDevice&)>& draw)
    {
        m_display->BeginFrame();
        m_device->ResetRenderState();
        DrawTask task(draw);
        m_device->DrawScene(&task, nullptr, true, 0xFF000000u);
        return Screen();
    }
    std::vector<uint32_t> GameFrame()
    {
        return Frame([](MDisplayDevice& device) { BoxDrawing::FillRect(device, 0, 0, kScreenW, kScreenH, kGame); });
    }
    std::vector<uint32_t> Screen()
    {
        std::vector<uint32_t> pixels =
            m_device->GetDevice()->ReadTexture(m_device->GetScreenTexture()->texture, {0, 0, kScreenW, kScreenH});
        EXPECT_EQ(pixels.size(), static_cast<size_t>(kScreenW * kScreenH));
        pixels.resize(static_cast<size_t>(kScreenW * kScreenH));
        for (uint32_t& p : pixels)
            p |= 0xFF000000u;
        return pixels;
    }
    static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y)
    {
        return pixels[static_cast<size_t>(y * kScreenW + x)];
    }
    static bool Near(uint32_t a, uint32_t b)
    {
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
            if (d < -1 || d > 1)
                return false;
        }
        return true;
    }
    // Window points of a point in screen units.
    int Win(float v) const { return static_cast<int>(static_cast<float>(WindowScale()) * v); }
    static float CentreX(const MEditBoxRect& r) { return static_cast<float>(r.x) + static_cast<float>(r.width) / 2; }
    static float CentreY(const MEditBoxRect& r) { return static_cast<float>(r.y) + static_cast<float>(r.height) / 2; }

    // Asks the close question; `step` runs in the pauses while it is open.
    int Ask(std::function<void(int)> step)
    {
        m_sleeper.step = std::move(step);
        m_sleeper.pauses = 0;
        MMessageBox box(kQuestion, kTitle, {"Yes", "No"}, 0, 1);
        const int answer = m_app->RunMessageBox(box);
        m_sleeper.step = nullptr;
        return answer;
    }

    SteppingSleeper m_sleeper;
};

// The window as large as the screen: the box's text at its full size in screen units.
class MessageBoxAtScaleOne : public MessageBoxOverGame {
protected:
    int WindowScale() const override { return 1; }
};

TEST_F(MessageBoxAtScaleOne, QuestionIsWrittenWithTheEnginesFontOverTheHeldPicture)
{
    ASSERT_TRUE(m_font.IsAvailable());
    std::vector<uint32_t> first, later;
    MMessageBoxLayout layout;
    const int answer = Ask([&](int pause) {
        if (pause == 0) {
            first = Screen();
            layout = m_app->OpenMessageBox()->Layout();
        } else if (pause == 2) {
            later = Screen(); // drawn afresh over the held picture: the same
            ev::Key(VKey::ESCAPE, true);
            ev::Key(VKey::ESCAPE, false);
        }
    });
    EXPECT_EQ(answer, 1);
    ASSERT_EQ(layout.lines, std::vector<std::string>{kQuestion});
    EXPECT_EQ(first, later);

    EXPECT_FLOAT_EQ(layout.textSize, MMessageBox::kTextSize);
    const MEditBoxRect& b = layout.box;
    EXPECT_EQ(b.x, (kScreenW - b.width) / 2);
    EXPECT_EQ(b.y, (kScreenH - b.height) / 2);
    // The game is dimmed around the box, the box's parts have their colours, "Yes" is focused.
    const uint32_t veilAlpha = MMessageBoxOverlay::kVeil >> 24;
    const auto dim = [&](uint32_t c) {
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
            out |= (((c >> shift) & 0xFF) * (255 - veilAlpha) / 255) << shift;
        return out;
    };
    EXPECT_TRUE(Near(At(first, 5, 5), dim(kGame))) << std::hex << At(first, 5, 5);
    EXPECT_TRUE(Near(At(first, b.x - 1, b.y), dim(kGame)));
    EXPECT_EQ(At(first, b.x, b.y), MMessageBoxOverlay::kBorder);
    EXPECT_EQ(At(first, b.x + b.width - 3, layout.titleBar.y + 2), MMessageBoxOverlay::kTitleFill);
    EXPECT_EQ(At(first, layout.strip.x + 2, layout.strip.y + 2), MMessageBoxOverlay::kStripFill);
    EXPECT_EQ(At(first, layout.buttons[0].x, layout.buttons[0].y), BoxDrawing::kHoverBorder);
    EXPECT_EQ(At(first, layout.buttons[1].x, layout.buttons[1].y), BoxDrawing::kButtonBorder);

    // The text: pixel for pixel what the engine's font draws for the question, and not what the
    // same bytes read in another encoding would look like.
    const MUiTextSize size = m_font.Measure(kQuestion, layout.textSize);
    const int left = static_cast<int>(layout.textX), top = static_cast<int>(layout.textY);
    const int right = static_cast<int>(layout.textX + size.width) + 1;
    const int bottom = static_cast<int>(layout.textY + layout.lineHeight);
    const auto written = [&](const std::string& text) {
        return Frame([&](MDisplayDevice& device) {
            BoxDrawing::FillRect(device, 0, 0, kScreenW, kScreenH, MMessageBoxOverlay::kBodyFill);
            m_font.Draw(text, layout.textX, layout.textY, layout.textSize, BoxDrawing::kText);
        });
    };
    const auto differing = [&](const std::vector<uint32_t>& reference) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                n += Near(At(first, x, y), At(reference, x, y)) ? 0 : 1;
        return n;
    };
    int ink = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            ink += (At(first, x, y) & 0xFF) < 0x80 ? 1 : 0;
    EXPECT_GT(ink, 150);
    EXPECT_EQ(differing(written(kQuestion)), 0);
    EXPECT_GT(differing(written("=*N;$7$F$h$m$7$$$G$9$+!)")), 100);
}

// The box font's face damaged: a copy of the installed one whose em reads 16 units for outlines
// drawn on many more (read at its em, each glyph some sixty ems, refused or drawn far past the box).
// The face is read at a sound em: nothing is drawn outside the box, and the question and both
// buttons' labels are written in it.
TEST_F(MessageBoxAtScaleOne, AFaceOfADamagedEmWritesTheBoxWithinIt)
{
    const MFontFaceChoice choice = FindFontFace("sans-serif", true);
    ASSERT_FALSE(choice.path.empty());
    ASSERT_EQ(choice.index, 0);
    DamagedFace damaged(choice.path, "damaged-box-em.otf");
    ASSERT_TRUE(damaged.Valid());
    damaged.WriteEm(16);
    MFreeTypeUiFont font(damaged.path, 0);
    ASSERT_TRUE(font.IsAvailable());
    font.AttachDevice(m_device);
    SetUiFont(&font);
    std::vector<uint32_t> shown;
    MMessageBoxLayout layout;
    const int answer = Ask([&](int pause) {
        if (pause == 0) {
            shown = Screen();
            layout = m_app->OpenMessageBox()->Layout();
            ev::Key(VKey::ESCAPE, true);
            ev::Key(VKey::ESCAPE, false);
        }
    });
    SetUiFont(&m_font);
    font.AttachDevice(nullptr);
    EXPECT_EQ(answer, 1);
    ASSERT_EQ(shown.size(), static_cast<size_t>(kScreenW * kScreenH));
    const MEditBoxRect& b = layout.box;
    const uint32_t dimmed = At(shown, 0, 0);
    int outside = 0;
    for (int y = 0; y < kScreenH; ++y)
        for (int x = 0; x < kScreenW; ++x)
            if (x < b.x || x >= b.x + b.width || y < b.y || y >= b.y + b.height)
                outside += At(shown, x, y) == dimmed ? 0 : 1;
    EXPECT_EQ(outside, 0);
    // Dark ink within a rectangle's inside (its border left out).
    const auto ink = [&](const MEditBoxRect& r) {
        int n = 0;
        for (int y = r.y + 2; y < r.y + r.height - 2; ++y)
            for (int x = r.x + 2; x < r.x + r.width - 2; ++x)
                n += (At(shown, x, y) & 0xFF) < 0x80 ? 1 : 0;
        return n;
    };
    ASSERT_EQ(layout.buttons.size(), 2u);
    EXPECT_GT(ink(layout.buttons[0]), 15);
    EXPECT_GT(ink(layout.buttons[1]), 15);
    const MEditBoxRect text{static_cast<int>(layout.textX), static_cast<int>(layout.textY),
                            b.x + b.width - static_cast<int>(layout.textX), static_cast<int>(layout.lineHeight)};
    EXPECT_GT(ink(text), 100);
}

TEST_F(MessageBoxOverGame, KeysAnswerAndStayWithTheBox)
{
    struct Press {
        int vkey;
        bool down;
        bool repeat = false;
    };
    struct Case {
        const char* name;
        int heldAtOpen; // a key already down when the box opens, or 0
        std::vector<Press> presses;
        int answer;
        // The key was let go again before the box opened, in the same events (a quick tap
        // that the game's frame has not read yet): nothing is held when the box opens.
        bool letGoBeforeOpen = false;
    };
    const Case cases[] = {
        {"Enter takes the focused Yes", 0, {{VKey::RETURN, true}}, 0},
        {"Space likewise", 0, {{VKey::SPACE, true}}, 0},
        {"Escape answers No", 0, {{VKey::ESCAPE, true}}, 1},
        {"Right moves to No", 0, {{VKey::RIGHT, true}, {VKey::RETURN, true}}, 1},
        {"Left wraps round to No", 0, {{VKey::LEFT, true}, {VKey::RETURN, true}}, 1},
        {"Tab twice comes back to Yes", 0, {{VKey::TAB, true}, {VKey::TAB, true}, {VKey::RETURN, true}}, 0},
        {"Escape held from the game does not answer",
         VKey::ESCAPE,
         {{VKey::ESCAPE, true, true}, {VKey::RETURN, true}},
         0},
        {"Enter held counts once released and pressed again",
         VKey::RETURN,
         {{VKey::RETURN, true, true}, {VKey::DOWN, true}, {VKey::RETURN, false}, {VKey::RETURN, true}},
         1},
        {"Enter tapped before the box opens is not held", VKey::RETURN, {{VKey::RETURN, true}}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.heldAtOpen) {
            ev::Key(c.heldAtOpen, true);
            if (c.letGoBeforeOpen)
                ev::Key(c.heldAtOpen, false);
            m_app->PumpMessages();
        }
        const int answer = Ask([&](int pause) {
            if (pause == 0) {
                for (const Press& p : c.presses)
                    ev::Key(p.vkey, p.down, false, p.repeat);
            }
        });
        EXPECT_EQ(answer, c.answer);
        // The game saw none of the box's keys, not even their repeats once the box has gone.
        MSDLInputBackend& input = m_app->InputBackend();
        const Press& last = c.presses.back();
        ev::Key(last.vkey, true, false, true);
        m_app->PumpMessages();
        for (const Press& p : c.presses) {
            if (p.vkey != c.heldAtOpen) {
                EXPECT_FALSE(input.IsKeyDown(p.vkey)) << p.vkey;
            }
        }
        for (const Press& p : c.presses)
            ev::Key(p.vkey, false);
        if (c.heldAtOpen)
            ev::Key(c.heldAtOpen, false);
        m_app->PumpMessages();
        EXPECT_FALSE(input.IsKeyDown(last.vkey));
    }
}

TEST_F(MessageBoxOverGame, AClickOnAButtonAnswers)
{
    MMouse* mouse = GetAppMouse();
    ASSERT_NE(mouse, nullptr);
    int hovered = -2, pressedThen = -2;
    float sizeSeen = 0.0f;
    const int answer = Ask([&](int pause) {
        const MMessageBox& box = *m_app->OpenMessageBox();
        const MMessageBoxLayout& l = box.Layout();
        sizeSeen = l.textSize;
        const MEditBoxRect &yes = l.buttons[0], &no = l.buttons[1];
        if (pause == 0) {
            // Pressed on "Yes", released on "No": neither.
            ev::MouseMotion(Win(CentreX(yes)), Win(CentreY(yes)), 0, 0);
            ev::MouseButton(0, true, Win(CentreX(yes)), Win(CentreY(yes)));
            ev::MouseMotion(Win(CentreX(no)), Win(CentreY(no)), 0, 0);
        } else if (pause == 1) {
            hovered = box.HoveredButton();
            pressedThen = box.PressedButton(); // drawn raised while the pointer is off it
            ev::MouseButton(0, false, Win(CentreX(no)), Win(CentreY(no)));
            // A click beside the box does nothing either.
            ev::MouseButton(0, true, 4, 4);
            ev::MouseButton(0, false, 4, 4);
        } else if (pause == 2) {
            EXPECT_FALSE(box.IsAnswered());
            ev::MouseButton(0, true, Win(CentreX(no)), Win(CentreY(no)));
            ev::MouseButton(0, false, Win(CentreX(no)), Win(CentreY(no)));
        }
    });
    EXPECT_EQ(answer, 1);
    // Two window points a screen unit: the box reads at the same size in the window.
    EXPECT_FLOAT_EQ(sizeSeen, MMessageBox::kTextSize / 2);
    EXPECT_EQ(hovered, 1);
    EXPECT_EQ(pressedThen, -1);
    mouse->Update();
    EXPECT_EQ(mouse->Pressed(), 0);
    EXPECT_EQ(mouse->Released(), 0);
}

TEST_F(MessageBoxOverGame, CloseRequestsWhileTheQuestionIsOpenNeedOneAnswer)
{
    int asked = 0;
    WinAppState().SetCloseCallback([&](int) {
        ++asked;
        return m_app->AskYesNo(kQuestion, kTitle) ? 1 : 0;
    });
    m_sleeper.step = [](int pause) {
        if (pause == 0) {
            ev::Window(ev::WindowEvent::Close);
            ev::Window(ev::WindowEvent::Close);
        } else if (pause == 1) {
            ev::Key(VKey::ESCAPE, true);
            ev::Key(VKey::ESCAPE, false);
        }
    };
    WinAppState().RequestClose(MWinAppState::kCloseButton);
    m_app->ProcessWindowRequests();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(WinAppState().IsClosing());
    m_app->PumpMessages();
    m_app->ProcessWindowRequests();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(WinAppState().IsClosing());
    // The game draws its next frame whole: nothing of the box is left.
    const std::vector<uint32_t> after = GameFrame();
    EXPECT_EQ(std::count(after.begin(), after.end(), kGame), kScreenW * kScreenH);

    // Told to end while the question is open: it goes with "No", the quit follows.
    m_sleeper.pauses = 0;
    m_sleeper.step = [](int pause) {
        if (pause == 0)
            ev::Quit();
    };
    WinAppState().RequestClose(MWinAppState::kCloseKey);
    m_app->ProcessWindowRequests();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(WinAppState().IsClosing());
    EXPECT_TRUE(WinAppState().IsQuit());
}

TEST_F(MessageBoxOverGame, ALongMessageIsBrokenToFitTheScreen)
{
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "セーブデータが壊れています。";
    text += "\nOK?";
    MMessageBoxLayout layout;
    m_sleeper.step = [&](int pause) {
        if (pause == 0) {
            layout = m_app->OpenMessageBox()->Layout();
            ev::Key(VKey::RETURN, true);
        }
    };
    m_app->ShowMessage(text, "orvek");
    m_sleeper.step = nullptr;
    ASSERT_GE(layout.lines.size(), 3u);
    EXPECT_EQ(layout.lines.back(), "OK?");
    EXPECT_GE(layout.box.x, 0);
    EXPECT_LE(layout.box.x + layout.box.width, kScreenW);
    EXPECT_GE(layout.box.y, 0);
    EXPECT_LE(layout.box.y + layout.box.height, kScreenH);
    std::string joined, expected = text;
    for (const std::string& line : layout.lines) {
        EXPECT_LE(static_cast<int>(layout.textX + m_font.Measure(line, layout.textSize).width),
                  layout.box.x + layout.box.width - layout.border);
        joined += line;
    }
    expected.erase(std::remove(expected.begin(), expected.end(), '\n'), expected.end());
    EXPECT_EQ(joined, expected); // nothing lost at the breaks
    ASSERT_EQ(layout.buttons.size(), 1u);
}

namespace {

// `count` lines of Japanese text, numbered.
std::string NumberedLines(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += (i > 1 ? "\n" : "") + std::to_string(i) + "行目のメッセージです。";
    return text;
}

bool Inside(const MEditBoxRect& r, int width, int height)
{
    return r.x >= 0 && r.y >= 0 && r.x + r.width <= width && r.y + r.height <= height;
}

} // namespace

// A text too long for a 320 x 240 screen (a unit a window point): the box is made smaller, but its
// text never below 11 points; from the number of lines that needs text of 11 points on, it shows as
// many lines as fit and scrolls, within the screen whatever the length. Page Up and Down turn
// pages (a line of the last one kept), Home and End go to the ends, a notch of the wheel moves
// three lines, a press on the track below the thumb turns a page; the thumb stands for the lines
// shown. A screen too low for one line at that size is refused (the box says it cannot show the
// text); one unit higher shows one line.
TEST(MessageBoxScroll, ALongTextKeepsAReadableSizeAndScrolls)
{
    MFreeTypeUiFont font;
    ASSERT_TRUE(font.IsAvailable());
    const std::array<uint8_t, 256> noKeys{};
    int firstScrolling = 0;
    float lastSize = 0.0f;
    for (int count = 1; count <= 40; ++count) {
        SCOPED_TRACE(count);
        MMessageBox box(NumberedLines(count), "orvek", {"OK"}, 0, 0);
        ASSERT_TRUE(box.Open(320, 240, 1.0f, &font, noKeys));
        const MMessageBoxLayout& l = box.Layout();
        EXPECT_GE(l.textSize, 11.0f);
        EXPECT_TRUE(Inside(l.box, 320, 240));
        ASSERT_EQ(l.lines.size(), static_cast<size_t>(count));
        if (!box.Scrolls()) {
            EXPECT_EQ(l.shownLines, count);
            EXPECT_EQ(firstScrolling, 0); // once it scrolls, every longer text does
            lastSize = l.textSize;
            continue;
        }
        if (firstScrolling == 0) {
            firstScrolling = count;
            EXPECT_GT(lastSize, 11.0f - 0.01f); // the one before still fitted, at 11 points or more
        }
        EXPECT_FLOAT_EQ(l.textSize, 11.0f);
        EXPECT_GE(l.shownLines, 1);
        EXPECT_LT(l.shownLines, count);
        EXPECT_TRUE(Inside(l.scrollTrack, 320, 240));
    }
    ASSERT_GT(firstScrolling, 1);

    MMessageBox box(NumberedLines(30), "orvek", {"OK"}, 0, 0);
    ASSERT_TRUE(box.Open(320, 240, 1.0f, &font, noKeys));
    const int shown = box.Layout().shownLines;
    ASSERT_GE(shown, 3);
    const MEditBoxRect& track = box.Layout().scrollTrack;
    EXPECT_EQ(box.ScrollThumb().height, track.height * shown / 30);
    struct Step {
        const char* name;
        std::function<void()> act;
        int firstLine;
    } const steps[] = {
        {"page down", [&] { box.OnKeyDown(VKey::NEXT, false); }, shown - 1},
        {"page up", [&] { box.OnKeyDown(VKey::PRIOR, false); }, 0},
        {"page up at the top", [&] { box.OnKeyDown(VKey::PRIOR, false); }, 0},
        {"wheel towards the player", [&] { box.OnWheel(-1); }, 3},
        {"wheel away", [&] { box.OnWheel(1); }, 0},
        {"end", [&] { box.OnKeyDown(VKey::END, false); }, 30 - shown},
        {"page down at the end", [&] { box.OnKeyDown(VKey::NEXT, false); }, 30 - shown},
        {"home", [&] { box.OnKeyDown(VKey::HOME, false); }, 0},
        {"the track below the thumb",
         [&] {
             const float x = static_cast<float>(track.x) + 1.0f;
             box.OnPointerDown(0, x, static_cast<float>(track.y + track.height) - 1.0f);
             box.OnPointerUp(0, x, static_cast<float>(track.y + track.height) - 1.0f);
         },
         shown - 1},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(box.FirstLine(), step.firstLine) << step.name;
    }
    EXPECT_FALSE(box.IsAnswered());
    EXPECT_EQ(box.ScrollThumb().y, track.y + track.height * (shown - 1) / 30);

    // The lowest screen that shows a line, and one unit lower.
    int lowest = 0;
    for (int height = 240; height > 0; --height) {
        MMessageBox low(NumberedLines(30), "orvek", {"OK"}, 0, 0);
        if (!low.Open(320, height, 1.0f, &font, noKeys))
            break;
        EXPECT_TRUE(Inside(low.Layout().box, 320, height)) << height;
        lowest = height;
    }
    ASSERT_GT(lowest, 1);
    MMessageBox atLowest(NumberedLines(30), "orvek", {"OK"}, 0, 0);
    ASSERT_TRUE(atLowest.Open(320, lowest, 1.0f, &font, noKeys));
    EXPECT_EQ(atLowest.Layout().shownLines, 1);
    EXPECT_FLOAT_EQ(atLowest.Layout().textSize, 11.0f);
    MMessageBox belowLowest(NumberedLines(30), "orvek", {"OK"}, 0, 0);
    EXPECT_FALSE(belowLowest.Open(320, lowest - 1, 1.0f, &font, noKeys));
}

// The player's view of it: a game of 480 x 272 in a window of 320 x 240 (a screen unit 2/3 of a
// point) shows a message of 30 lines in text of 11 points or more, the first lines and a scroll bar;
// Page Down shows later ones, and Enter still answers.
class MessageBoxInASmallWindow : public MessageBoxOverGame {
protected:
    int WindowWidth() const override { return 320; }
    int WindowHeight() const override { return 240; }
};

TEST_F(MessageBoxInASmallWindow, ALongMessageScrollsAtAReadableSize)
{
    MMessageBoxLayout layout;
    std::vector<uint32_t> first, later;
    int firstLine = -1;
    m_sleeper.step = [&](int pause) {
        const MMessageBox* box = m_app->OpenMessageBox();
        if (pause == 0) {
            layout = box->Layout();
            first = Screen();
            ev::Key(VKey::NEXT, true);
            ev::Key(VKey::NEXT, false);
        } else if (pause == 2) {
            firstLine = box->FirstLine();
            later = Screen();
            ev::Key(VKey::RETURN, true);
        }
    };
    m_app->ShowMessage(NumberedLines(30), "orvek");
    m_sleeper.step = nullptr;
    // 11 points are 16.5 screen units here.
    EXPECT_GE(layout.textSize, 16.5f - 0.01f);
    EXPECT_TRUE(Inside(layout.box, kScreenW, kScreenH));
    ASSERT_GT(layout.shownLines, 1);
    ASSERT_LT(layout.shownLines, 30);
    EXPECT_EQ(firstLine, layout.shownLines - 1);
    // The scroll bar's thumb at the track's top, in its colour; the text area changed.
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(later.empty());
    EXPECT_TRUE(Near(At(first, layout.scrollTrack.x + layout.scrollTrack.width / 2, layout.scrollTrack.y + 1),
                     MMessageBoxOverlay::kScrollThumb));
    int changed = 0;
    for (int y = static_cast<int>(layout.textY); y < layout.scrollTrack.y + layout.scrollTrack.height; ++y)
        for (int x = static_cast<int>(layout.textX); x < layout.scrollTrack.x; ++x)
            changed += !Near(At(first, x, y), At(later, x, y));
    EXPECT_GT(changed, 100);
}

TEST(MessageBoxLines, BreakWhereTheLineIsFull)
{
    // Every character is ten units wide.
    const auto measure = [](const std::string& s) {
        float width = 0;
        for (std::size_t i = 0; i < s.size(); i = BoxDrawing::NextCharacter(s, i))
            width += 10;
        return width;
    };
    struct Case {
        const char* name;
        const char* text;
        float width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"fits", "abc", 30, {"abc"}},
        {"line feeds, a carriage return before one dropped", "ab\r\n\ncd", 100, {"ab", "", "cd"}},
        {"Japanese between characters", "終了してよろしい", 30, {"終了し", "てよろ", "しい"}},
        {"English after its last space", "yes or no", 60, {"yes or", "no"}},
        {"spaces at the break go", "ab   cd", 30, {"ab", "cd"}},
        {"a word longer than the line is cut", "abcdefg hi", 30, {"abc", "def", "g", "hi"}},
        {"a character wider than the line keeps its own", "終了", 5, {"終", "了"}},
        {"empty", "", 30, {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BreakLines(c.text, c.width, measure), c.lines) << c.name;
}

} // namespace
