// The entry box as the player meets it: an application window twice the screen size, the window
// device drawing the game (a plain clear colour) with the box over it, synthetic SDL events for
// typing and clicking, and the screen read back.

#include "src/core/app/MEditDialog.h"
#include "src/core/app/MWinAppState.h"
#include "src/core/base/MFakePlatform.h"
#include "src/core/base/MPlatform.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MUiFont.h"
#include "src/core/input/MInputDevices.h"
#include "src/core/input/MInputKeys.h"
#include "src/core/input/MMouse.h"
#include "src/core/input/MSoftKeyPad.h"
#include "src/core/task/MTask.h"
#include "src/win/WinApp/MEditBoxOverlay.h"
#include "src/win/WinApp/MSyntheticEvents.h"
#include "src/win/WinApp/MWinApp.h"
#include "src/win/d3d/MWinD3DWin.h"
#include "tests/editbox/GameWindowTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace ev = SyntheticEvents;

constexpr uint32_t kGame = 0xFF203040u; // the game's picture: one colour

std::string Hex(uint32_t v)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", v);
    return buffer;
}

// The game's picture: the whole screen in one colour.
class GameTask : public MTask {
public:
    void Update() override {}
    void Draw(int) override
    {
        MDisplay* display = MDisplay::Instance();
        const float w = display->GetScreenWidth(), h = display->GetScreenHeight();
        display->PushTransform();
        display->SetCamera2D(w / 2, h / 2, 1.0f, 0.0f);
        MDrawVertex v[4] = {
            {0, 0, 0, kGame, 0, 0}, {w, 0, 0, kGame, 0, 0}, {w, h, 0, kGame, 0, 0}, {0, h, 0, kGame, 0, 0}};
        display->GetDevice()->DrawUntexturedQuad(v);
        display->PopTransform();
    }
};

class EditBox : public GameWindowTest {
protected:
    void SetUp() override
    {
        SetClock(&m_clock); // the caret blinks by the engine clock
        GameWindowTest::SetUp();
    }
    void TearDown() override
    {
        m_dialog.Reset();
        EditSession().Reset();
        GameWindowTest::TearDown();
        SetClock(nullptr);
    }

    void Pump() { m_app->PumpMessages(); }
    void Start(const std::string& text = "")
    {
        m_state.text = text;
        m_dialog.AppendChild(m_dialog.Start(&m_state));
    }
    // A left click at a point in screen units; the window is twice the screen's size.
    void Click(float x, float y)
    {
        ev::MouseButton(0, true, static_cast<int>(2 * x), static_cast<int>(2 * y));
        ev::MouseButton(0, false, static_cast<int>(2 * x), static_cast<int>(2 * y));
        Pump();
    }
    static float CentreX(const MEditBoxRect& r) { return static_cast<float>(r.x) + static_cast<float>(r.width) / 2; }
    static float CentreY(const MEditBoxRect& r) { return static_cast<float>(r.y) + static_cast<float>(r.height) / 2; }

    // One frame of the game with whatever overlays are on; the screen's pixels.
    void Frame()
    {
        m_display->BeginFrame();
        m_device->ResetRenderState();
        GameTask task;
        m_device->DrawScene(&task, nullptr, true, 0xFF000000u);
        m_pixels =
            m_device->GetDevice()->ReadTexture(m_device->GetScreenTexture()->texture, {0, 0, kScreenW, kScreenH});
        ASSERT_EQ(m_pixels.size(), static_cast<size_t>(kScreenW * kScreenH));
    }
    uint32_t Pixel(int x, int y) const { return m_pixels[static_cast<size_t>(y * kScreenW + x)] | 0xFF000000u; }
    static bool Dark(uint32_t p) { return (p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && ((p >> 16) & 0xFF) < 0x60; }
    // Pixels of a rectangle (screen units) that differ from the game's colour.
    int Changed(int l, int t, int r, int b) const
    {
        int n = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                n += Pixel(x, y) != kGame ? 1 : 0;
        return n;
    }

    MFakeClock m_clock;
    MEditDialog m_dialog;
    MEditDialogState m_state;
    std::vector<uint32_t> m_pixels;
};

TEST_F(EditBox, ClicksOnTheButtonsDecideAndCancel)
{
    struct Case {
        const char* name;
        bool ok;
        int status;
    };
    for (const Case c : {Case{"Ok", true, 1}, Case{"Cancel", false, 3}}) {
        SCOPED_TRACE(c.name);
        Start("name");
        const MEditBoxLayout& layout = EditSession().Layout();
        EXPECT_EQ(layout.ok.x, kScreenW - 152);
        EXPECT_EQ(layout.cancel.y, kScreenH - 28);
        ev::Text("!");
        Pump();
        // A click in the field keeps the box open and its keyboard.
        Click(CentreX(layout.field), CentreY(layout.field));
        m_dialog.Update();
        EXPECT_EQ(m_state.status, 0);
        EXPECT_TRUE(EditSession().BoxExists());

        const MEditBoxRect& button = c.ok ? layout.ok : layout.cancel;
        Click(CentreX(button), CentreY(button));
        GetAppMouse()->Update();
        EXPECT_EQ(GetAppMouse()->Pressed(), 0); // the game's mouse saw none of the box's clicks
        m_dialog.Update();
        EXPECT_EQ(m_state.status, c.status);
        m_dialog.Update();
        EXPECT_FALSE(EditSession().BoxExists());
        EXPECT_EQ(m_state.text, "name!");
    }
}

TEST_F(EditBox, APressActsOnlyWhenReleasedOnTheSameButton)
{
    Start();
    const MEditBoxLayout layout = EditSession().Layout();
    // Pressed on "Ok", released on "Cancel"; pressed on "Cancel", dragged off and released
    // over the game.
    ev::MouseButton(0, true, static_cast<int>(2 * CentreX(layout.ok)), static_cast<int>(2 * CentreY(layout.ok)));
    ev::MouseButton(0, false, static_cast<int>(2 * CentreX(layout.cancel)),
                    static_cast<int>(2 * CentreY(layout.cancel)));
    ev::MouseButton(0, true, static_cast<int>(2 * CentreX(layout.cancel)),
                    static_cast<int>(2 * CentreY(layout.cancel)));
    ev::MouseMotion(40, 40, 0, 0);
    Pump();
    EXPECT_EQ(EditSession().PressedButton(), MEditSession::Part::None); // drawn raised while off it
    ev::MouseButton(0, false, 40, 40);
    Pump();
    m_dialog.Update();
    EXPECT_EQ(m_state.status, 0);
    MMouse* mouse = GetAppMouse();
    mouse->Update();
    EXPECT_EQ(mouse->Pressed(), 0);
    EXPECT_EQ(mouse->Released(), 0); // the release belonged to the box's press

    // A click on the game goes to the game.
    Click(20, 20);
    mouse->Update();
    EXPECT_EQ(mouse->Released(), 1);
    m_dialog.Update();
    EXPECT_EQ(m_state.status, 0);
    EXPECT_TRUE(EditSession().BoxExists());
}

TEST_F(EditBox, FingersOnTheBoxAreNotTheGames)
{
    Start();
    const MEditBoxLayout layout = EditSession().Layout();
    MSoftKeyPad* pad = GetAppSoftKeyPad();
    ASSERT_NE(pad, nullptr);
    const float w = 2.0f * kScreenW, h = 2.0f * kScreenH; // the window, in points
    ev::Touch(ev::Finger::Down, 7, 2 * CentreX(layout.ok) / w, 2 * CentreY(layout.ok) / h);
    ev::Touch(ev::Finger::Down, 8, 0.5f, 0.25f); // over the game
    Pump();
    pad->Update();
    EXPECT_EQ(pad->Touching(), 0x2); // only the second finger (the first holds slot 0 for the box)
    ev::Touch(ev::Finger::Up, 7, 2 * CentreX(layout.ok) / w, 2 * CentreY(layout.ok) / h);
    ev::Touch(ev::Finger::Up, 8, 0.5f, 0.25f);
    Pump();
    pad->Update();
    EXPECT_EQ(pad->Touching(), 0);
    EXPECT_EQ(pad->Released(), 0x2);

    // The IME is told where the field is in window points: the way back from screen units.
    float x = static_cast<float>(layout.field.x), y = static_cast<float>(layout.field.y);
    MWinApp::MapScreenToClient(x, y);
    EXPECT_FLOAT_EQ(x, 2.0f * static_cast<float>(layout.field.x));
    EXPECT_FLOAT_EQ(y, 2.0f * static_cast<float>(layout.field.y));
    MWinApp::MapClientToScreen(x, y);
    EXPECT_FLOAT_EQ(x, static_cast<float>(layout.field.x));
    EXPECT_FLOAT_EQ(y, static_cast<float>(layout.field.y));
}

TEST_F(EditBox, BoxIsDrawnOverTheGameWhileTheEntryRuns)
{
    Frame();
    EXPECT_EQ(Changed(0, kScreenH - 30, kScreenW, kScreenH), 0);

    Start("Ok?");
    const MEditBoxLayout layout = EditSession().Layout();
    Frame();
    const MEditBoxRect& f = layout.field;
    EXPECT_EQ(Pixel(f.x, f.y), 0xFF7A7A7Au);                              // border
    EXPECT_EQ(Pixel(f.x + f.width - 6, f.y + f.height / 2), 0xFFFFFFFFu); // light field
    EXPECT_EQ(Pixel(f.x - 1, f.y), kGame);                                // nothing outside it
    EXPECT_EQ(Pixel(f.x + f.width, f.y + 5), kGame);
    EXPECT_EQ(Pixel(f.x, f.y - 1), kGame);
    int textPixels = 0;
    for (int x = f.x + 3; x < f.x + 40; ++x)
        for (int y = f.y + 2; y < f.y + f.height - 2; ++y)
            textPixels += Dark(Pixel(x, y)) ? 1 : 0;
    EXPECT_GT(textPixels, 20); // the text
    for (const MEditBoxRect* b : {&layout.ok, &layout.cancel}) {
        EXPECT_EQ(Pixel(b->x + 2, b->y + 2), 0xFFE1E1E1u);
        EXPECT_EQ(Pixel(b->x, b->y), 0xFFADADADu);
        int label = 0;
        for (int x = b->x + 4; x < b->x + b->width - 4; ++x)
            for (int y = b->y + 4; y < b->y + b->height - 4; ++y)
                label += Dark(Pixel(x, y)) ? 1 : 0;
        EXPECT_GT(label, 10);
    }
    EXPECT_EQ(Changed(0, 0, kScreenW, f.y), 0); // the rest of the game is untouched

    // Pressed and held, a button looks pressed.
    ev::MouseButton(0, true, static_cast<int>(2 * CentreX(layout.ok)), static_cast<int>(2 * CentreY(layout.ok)));
    Pump();
    Frame();
    EXPECT_EQ(Pixel(layout.ok.x + 2, layout.ok.y + 2), 0xFFCCE4F7u);
    ev::MouseButton(0, false, static_cast<int>(2 * CentreX(layout.ok)), static_cast<int>(2 * CentreY(layout.ok)));
    Pump();

    m_dialog.Update();
    EXPECT_EQ(m_state.status, 1);
    m_dialog.Update();
    Frame();
    EXPECT_EQ(Changed(0, kScreenH - 30, kScreenW, kScreenH), 0);
}

TEST_F(EditBox, LongTextScrollsSoThatTheCaretStaysInTheField)
{
    Start();
    const MEditBoxLayout layout = EditSession().Layout();
    const MEditBoxRect& f = layout.field;
    const float left = static_cast<float>(f.x) + MEditBoxOverlay::kPadding;
    const float right = static_cast<float>(f.x + f.width) - MEditBoxOverlay::kPadding;
    std::string typed;
    auto caretShown = [&](float expected) {
        Frame();
        const int x = static_cast<int>(expected);
        ASSERT_GE(x, static_cast<int>(left)) << typed;
        ASSERT_LT(x, static_cast<int>(right)) << typed;
        for (int y = f.y + 6; y < f.y + f.height - 6; ++y)
            ASSERT_TRUE(Dark(Pixel(x, y))) << "caret at " << x << " row " << y << " " << Hex(Pixel(x, y));
    };
    // Short text: no scroll, caret right after it.
    ev::Text("Hello");
    typed = "Hello";
    Pump();
    Frame();
    EXPECT_EQ(EditSession().scrollX, 0.0f);
    caretShown(left + m_font.Measure(typed, MEditBoxOverlay::kTextSize).width);

    // Longer than the field: the text moves left, the caret stays at the right edge.
    for (int i = 0; i < 8; ++i) {
        ev::Text("\xE5\x90\x8D\xE5\x89\x8D-wide "); // 名前-wide
        typed += "\xE5\x90\x8D\xE5\x89\x8D-wide ";
    }
    Pump();
    Frame();
    const float width = m_font.Measure(typed, MEditBoxOverlay::kTextSize).width;
    ASSERT_GT(width, right - left);
    EXPECT_GT(EditSession().scrollX, 0.0f);
    caretShown(left + width - EditSession().scrollX);
    EXPECT_GE(left + width - EditSession().scrollX, right - 2.0f);

    // The IME composes at the end; its caret is one character into the composition, which is
    // underlined.
    const std::string composing = "\xE3\x81\xAA\xE3\x81\xBE\xE3\x81\x88"; // なまえ
    ev::Composition(composing, 1);
    Pump();
    Frame();
    EXPECT_EQ(EditSession().compositionCursor, 1);
    const float all = m_font.Measure(typed + composing, MEditBoxOverlay::kTextSize).width;
    const float scroll = EditSession().scrollX;
    const float caret = left + width + m_font.Measure("\xE3\x81\xAA", MEditBoxOverlay::kTextSize).width - scroll;
    caretShown(caret);
    int underline = 0;
    for (int y = f.y + f.height / 2; y < f.y + f.height - 2; ++y) {
        int run = 0;
        for (int x = static_cast<int>(left + width - scroll) + 1;
             x < static_cast<int>(left + all - scroll) - 1 && x < static_cast<int>(right); ++x)
            run += Dark(Pixel(x, y)) ? 1 : 0;
        underline = std::max(underline, run);
    }
    EXPECT_GE(underline, static_cast<int>(std::min(all - width, right - (left + width - scroll))) - 4);

    // Committed, then most of it taken back: the text scrolls back, the caret follows.
    ev::Text(composing);
    for (int i = 0; i < 60; ++i)
        ev::Key(VKey::BACKSPACE, true);
    Pump();
    Frame();
    const std::string& now = EditSession().text;
    EXPECT_EQ(Utf16Length(now), 5 + 8 * 8 + 3 - 60);
    const float shorter = m_font.Measure(now, MEditBoxOverlay::kTextSize).width;
    ASSERT_LT(shorter, right - left);
    EXPECT_EQ(EditSession().scrollX, 0.0f);
    caretShown(left + shorter);
}

TEST_F(EditBox, CaretBlinksAndShowsAgainOnTyping)
{
    Start("abc");
    const MEditBoxRect f = EditSession().Layout().field;
    const int x = static_cast<int>(static_cast<float>(f.x) + MEditBoxOverlay::kPadding +
                                   m_font.Measure("abc", MEditBoxOverlay::kTextSize).width);
    const int y = f.y + f.height / 2;
    Frame();
    EXPECT_TRUE(Dark(Pixel(x, y)));
    m_clock.AdvanceMilliseconds(MEditBoxOverlay::kBlinkMilliseconds - 1);
    Frame();
    EXPECT_TRUE(Dark(Pixel(x, y)));
    m_clock.AdvanceMilliseconds(1);
    Frame();
    EXPECT_EQ(Pixel(x, y), 0xFFFFFFFFu); // hidden
    m_clock.AdvanceMilliseconds(MEditBoxOverlay::kBlinkMilliseconds);
    Frame();
    EXPECT_TRUE(Dark(Pixel(x, y)));
    m_clock.AdvanceMilliseconds(MEditBoxOverlay::kBlinkMilliseconds);
    Frame();
    EXPECT_EQ(Pixel(x, y), 0xFFFFFFFFu);
    // Typing shows it at once, after the new character.
    ev::Text(" ");
    Pump();
    Frame();
    const int after = static_cast<int>(static_cast<float>(f.x) + MEditBoxOverlay::kPadding +
                                       m_font.Measure("abc ", MEditBoxOverlay::kTextSize).width);
    ASSERT_GT(after, x);
    EXPECT_TRUE(Dark(Pixel(after, y)));
    EXPECT_EQ(Pixel(x, y), 0xFFFFFFFFu); // a space: nothing drawn where the caret was
}

TEST(EditBoxScroll, TheViewMovesAsLittleAsTheCaretNeeds)
{
    struct Case {
        float previous, caret, text, visible, expected;
    };
    const Case cases[] = {
        {0, 50, 50, 100, 0},     // fits
        {0, 150, 150, 100, 51},  // caret past the right edge: the caret's unit is the last one
        {80, 100, 200, 100, 80}, // still in view: no move
        {80, 20, 200, 100, 20},  // caret left of the view
        {120, 90, 90, 100, 0},   // the text got shorter than the view
        {90, 150, 150, 100, 51}, // the end may not leave room after it
        {10, 0, 0, 0, 0},        // no room at all
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(KeepCaretVisible(c.previous, c.caret, c.text, c.visible), c.expected)
            << c.previous << " " << c.caret << " " << c.text << " " << c.visible;
}

} // namespace
