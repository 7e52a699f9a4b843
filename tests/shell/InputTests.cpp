// Input devices (keyboard as pad 0, focus, mouse reading), mouse and touch state, the on-screen
// key pad and the pad hub, driven through the fake input back-end.

#include "src/core/config/MAppSettings.h"
#include "src/core/input/MInput.h"
#include "src/core/input/MInputDevices.h"
#include "src/core/input/MInputKeys.h"
#include "src/core/input/MInputLatch.h"
#include "src/core/input/MPressesSinceOpen.h"
#include "src/core/input/MSoftKeyPad.h"
#include "src/core/input/MWinMouseInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

// Fixture for tests that go through the global input devices: each test installs a fresh fake
// back-end and starts the devices, and TearDown clears every global that a test may set (back-end,
// soft key pad, coordinate mapper, settings) so that no state carries into the next test.
class ShellInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetInputBackend(&fake);
        // Switched off before InitInputDevices, as PollingThreadSeesPads also sets the flag before
        // starting. Pads then connect only when a test calls Connect, which polls explicitly.
        SetPadPollingThreadEnabled(false);
        // ASSERT stops the test here if the start fails, so no reading runs against devices that
        // never started.
        ASSERT_TRUE(InitInputDevices());
        // Settings start from defaults, so flags such as softKeyPadShown begin every test in the
        // same state.
        AppSettings() = DefaultAppSettings();
    }
    void TearDown() override
    {
        // Steps run in the reverse order of SetUp, so the devices stop while the fake back-end is
        // still installed.
        ShutdownInputDevices();
        SetInputBackend(nullptr);
        SetAppSoftKeyPad(nullptr);
        SetCoordinateMapper(nullptr);
        AppSettings() = DefaultAppSettings();
    }
    // Marks the pad as connected in the fake and polls once. With the polling thread off, the
    // connection would not be seen without this poll.
    void Connect(int pad)
    {
        fake.SetConnected(pad, true);
        PollPadConnections();
    }
    // Tests both drive the devices through this fake (keys, pads, mouse, cursor, latch) and read
    // back what the code sent to it (acquisition, vibration).
    MFakeInputBackend fake;
};

// Maps an uppercase letter to a virtual key counted from KEY_A. For example, Letter('Z') is KEY_A
// + 25. It is only meaningful for 'A' to 'Z'.
constexpr int Letter(char c) { return VKey::KEY_A + (c - 'A'); }

TEST_F(ShellInput, KeyboardActsAsPadZero)
{
    // One keyboard chord: the keys held together, the engine key mask it must read as, and the pad
    // buttons that pad 0 must report.
    struct Case {
        const char* name;
        std::vector<int> keys;
        uint32_t engineKeys;
        uint16_t padButtons;
    };
    // Some keys give engine keys but no pad buttons (Escape, the right-stick keys), so their pad
    // mask is 0. Alt cancels the main Enter, but not the numeric Enter.
    const Case cases[] = {
        {"Z is B", {Letter('Z')}, InputKey::B, PadButton::B},
        {"Shift is A", {VKey::SHIFT}, InputKey::A, PadButton::A},
        {"Enter is B", {VKey::RETURN}, InputKey::B, PadButton::B},
        {"Alt+Enter is nothing", {VKey::RETURN, VKey::MENU}, 0, 0},
        {"numeric Enter stays B with Alt", {VKey::RETURN, VKey::NUMPAD_ENTER, VKey::MENU}, InputKey::B, PadButton::B},
        {"Space is B", {VKey::SPACE}, InputKey::B, PadButton::B},
        {"Control is R", {VKey::CONTROL}, InputKey::R, PadButton::RIGHT_SHOULDER},
        {"arrows and WASD",
         {VKey::UP, Letter('A')},
         InputKey::UP | InputKey::LEFT,
         PadButton::DPAD_UP | PadButton::DPAD_LEFT},
        {"numeric pad directions",
         {VKey::NUMPAD0 + 2, VKey::NUMPAD0 + 6},
         InputKey::DOWN | InputKey::RIGHT,
         PadButton::DPAD_DOWN | PadButton::DPAD_RIGHT},
        {"X, numeric 0, Backspace are A", {Letter('X'), VKey::NUMPAD0, VKey::BACKSPACE}, InputKey::A, PadButton::A},
        {"C, divide, main-row 1 are X", {Letter('C'), VKey::DIVIDE, VKey::KEY_0 + 1}, InputKey::X, PadButton::X},
        {"V, numeric 1, Insert are Y", {Letter('V'), VKey::NUMPAD0 + 1, VKey::INSERT}, InputKey::Y, PadButton::Y},
        {"Q Home numeric 7 are L", {Letter('Q'), VKey::HOME, VKey::NUMPAD0 + 7}, InputKey::L, PadButton::LEFT_SHOULDER},
        {"E Page Up numeric 9 are R",
         {Letter('E'), VKey::PRIOR, VKey::NUMPAD0 + 9},
         InputKey::R,
         PadButton::RIGHT_SHOULDER},
        {"right stick keys", {VKey::OEM_4, Letter('F')}, InputKey::R_UP | InputKey::R_DOWN, 0},
        {"plus and minus", {VKey::ADD, VKey::SUBTRACT}, InputKey::R_UP | InputKey::R_DOWN, 0},
        {"Delete is SELECT and Back", {VKey::DELETE_}, InputKey::SELECT, PadButton::BACK},
        {"Escape is BACK", {VKey::ESCAPE}, InputKey::BACK, 0},
        {"unmapped key", {Letter('K')}, 0, 0},
    };
    for (const Case& c : cases) {
        // All keys are cleared first, so keys from one case cannot leak into the next case's
        // chord.
        fake.keys = {};
        for (int key : c.keys)
            fake.SetKey(key, true);
        // The getters below report what this read latched from the fake, not the fake's live key
        // table.
        ReadKeyboardAndMouse();
        EXPECT_EQ(GetKeyboardKeys(), c.engineKeys) << c.name;
        EXPECT_EQ(GetKeyboardPadButtons(), c.padButtons) << c.name;
        MPadState state;
        // Succeeds with 0 even though no pad is connected, because the keyboard stands in for pad
        // 0. The buttons it returns must equal the keyboard pad mask.
        EXPECT_EQ(GetPadState(0, state), 0u) << c.name; // no pad connected, still a keyboard pad
        EXPECT_EQ(state.buttons, c.padButtons) << c.name;
    }
}

TEST_F(ShellInput, FocusGatesEveryPad)
{
    Connect(1);
    fake.pads[1].buttons = PadButton::A;
    fake.SetKey(Letter('Z'), true);
    ReadKeyboardAndMouse();
    MPadState state;
    // Pad 1 reads the fake's A button, while pad 2 was never connected and reports the error.
    EXPECT_EQ(GetPadState(1, state), 0u);
    EXPECT_EQ(state.buttons, PadButton::A);
    EXPECT_EQ(GetPadState(2, state), kErrorDeviceNotConnected);

    // Losing focus releases the keyboard at once, which the fake records in keyboardAcquired.
    SetInputFocus(false);
    EXPECT_FALSE(fake.keyboardAcquired);
    ReadKeyboardAndMouse();
    // Pads 0 to 3 all read as not connected with zeroed buttons. This includes pad 1, which is
    // still connected in the fake, and pad 0, the keyboard.
    for (int pad = 0; pad < 4; ++pad) {
        EXPECT_EQ(GetPadState(pad, state), kErrorDeviceNotConnected) << pad;
        EXPECT_EQ(state.buttons, 0) << pad;
    }
    EXPECT_EQ(GetKeyboardKeys(), 0u);

    // Regaining focus acquires the keyboard again, and pad 1 reads successfully at once, without a
    // new ReadKeyboardAndMouse.
    SetInputFocus(true);
    EXPECT_TRUE(fake.keyboardAcquired);
    EXPECT_EQ(GetPadState(1, state), 0u);
}

TEST_F(ShellInput, MouseMovementIsZeroWhenNotRead)
{
    // The fake reading is dx 5, dy -3, wheel 120 and button mask 0x1, as the checks below show.
    fake.mouse = {5, -3, 120, 0x1};
    ReadKeyboardAndMouse();
    MMouseReading m = GetFrameMouseState();
    EXPECT_EQ(m.dx, 5);
    EXPECT_EQ(m.wheel, 120);
    EXPECT_EQ(m.buttons, 0x1);

    // Without focus the last frame's movement must not repeat.
    SetInputFocus(false);
    // The reading made without focus must zero dx, dy and wheel rather than keep the 5 and 120
    // from the previous frame.
    ReadKeyboardAndMouse();
    m = GetFrameMouseState();
    EXPECT_EQ(m.dx, 0);
    EXPECT_EQ(m.dy, 0);
    EXPECT_EQ(m.wheel, 0);

    // A keyboard that cannot be read skips the mouse reading too.
    SetInputFocus(true);
    // A failed keyboard read leaves mouseReadCount unchanged. The mouse is therefore read only
    // after the keyboard read succeeds, and the frame's movement stays 0.
    fake.failKeyboardRead = true;
    const int readsBefore = fake.mouseReadCount;
    ReadKeyboardAndMouse();
    EXPECT_EQ(fake.mouseReadCount, readsBefore);
    EXPECT_EQ(GetFrameMouseState().dx, 0);
}

TEST_F(ShellInput, BackRequestReportsOnce)
{
    // The request is one-shot: the first read reports BACK, and the next read reports nothing
    // unless the request is set again.
    SetBackRequest();
    ReadKeyboardAndMouse();
    EXPECT_EQ(GetKeyboardKeys(), InputKey::BACK);
    ReadKeyboardAndMouse();
    EXPECT_EQ(GetKeyboardKeys(), 0u);
}

TEST(ShellInputDevices, NoKeyboardNoStart)
{
    MFakeInputBackend fake;
    // With no keyboard, the start fails and reports itself as not initialised. The back-end is
    // cleared afterwards because this test has no fixture to do it.
    fake.hasKeyboard = false;
    SetInputBackend(&fake);
    EXPECT_FALSE(InitInputDevices());
    EXPECT_FALSE(InputDevicesInitialized());
    SetInputBackend(nullptr);
}

TEST(ShellInputDevices, PollingThreadSeesPads)
{
    MFakeInputBackend fake;
    // Pad 2 is connected before the start, so the thread must find it on its own. Bit 2 of the
    // mask is 0x4.
    fake.SetConnected(2, true);
    SetInputBackend(&fake);
    SetPadPollingThreadEnabled(true);
    ASSERT_TRUE(InitInputDevices());
    // The thread sweeps every 16 ms; wait for it without depending on its exact timing.
    for (int i = 0; i < 500 && GetConnectedPadMask() != 0x4u; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(GetConnectedPadMask(), 0x4u);
    // Shutdown comes before the flag is cleared and the back-end removed, so the thread stops
    // while the fake still exists.
    ShutdownInputDevices();
    SetPadPollingThreadEnabled(false);
    SetInputBackend(nullptr);
}

// MMouse events collect out of sight and become readable only when a frame copies them in (OnVSync
// or Update). Only one copy happens per frame, until OnPostLoop starts the next frame.
TEST(ShellMouse, DoubleBufferedFrames)
{
    MMouse mouse;
    mouse.ButtonDown(0, 10, 10); // disabled: ignored
    mouse.Update();
    EXPECT_EQ(mouse.Pressed(), 0);

    ASSERT_TRUE(mouse.Enable());
    // A button that was never pressed reports -1 as its down position.
    EXPECT_FLOAT_EQ(mouse.DownPosition(3).x, -1.0f);
    mouse.ButtonDown(0, 10, 20);
    mouse.ButtonUp(0, 12, 22);
    // Wheel 0 axis 0 gets +1 and +2, and axis 1 gets -4. The checks below expect 1.0 and -1.0, so
    // only the direction of each sum reaches the reading. Wheel 4 is out of range, and
    // WheelAxesTouched counts just wheel 0.
    mouse.Wheel(0, 0, 1);
    mouse.Wheel(0, 0, 2);
    mouse.Wheel(0, 1, -4);
    mouse.ButtonDown(9, 0, 0); // out of range: ignored
    mouse.Wheel(4, 1, 1);
    EXPECT_EQ(mouse.Pressed(), 0); // nothing visible before the copy

    mouse.OnVSync();
    // The button went down and up within one frame, so the frame reads it as both pressed and
    // released, yet not down and not held.
    EXPECT_EQ(mouse.Pressed(), 0x1);
    EXPECT_EQ(mouse.Released(), 0x1);
    EXPECT_EQ(mouse.Down(), 0);
    EXPECT_EQ(mouse.ButtonsHeld(), 0);
    EXPECT_FLOAT_EQ(mouse.WheelMovement(0).x, 1.0f);
    EXPECT_FLOAT_EQ(mouse.WheelMovement(0).y, -1.0f);
    EXPECT_EQ(mouse.WheelAxesTouched(), 1);

    // A second v-sync in the same frame does not copy again.
    mouse.ButtonDown(1, 5, 5);
    // Button 1's press stays hidden here because this frame has already copied. Only after
    // OnPostLoop does the next v-sync show it as 0x2.
    mouse.OnVSync();
    EXPECT_EQ(mouse.Pressed(), 0x1);
    mouse.OnPostLoop();
    mouse.OnVSync();
    EXPECT_EQ(mouse.Pressed(), 0x2);
    EXPECT_EQ(mouse.Down(), 0x2);
    EXPECT_EQ(mouse.ButtonsHeld(), 1);
    EXPECT_FLOAT_EQ(mouse.WheelMovement(0).y, 0.0f); // wheel reported once

    // Moving drags every held button's current position.
    mouse.Move(30, 40);
    // Move drags only held buttons. Button 1 is held and moves to x 30, while button 2 keeps its
    // -1.
    EXPECT_FLOAT_EQ(mouse.CurrentPosition(1).x, 30.0f);
    EXPECT_FLOAT_EQ(mouse.CurrentPosition(2).x, -1.0f);
    mouse.Update();
    EXPECT_EQ(mouse.Moved(), 0x1);

    mouse.Disable();
    // Once disabled, the mouse ignores moves, so Moved reads 0 after the next copy.
    mouse.Move(1, 1);
    mouse.Update();
    EXPECT_EQ(mouse.Moved(), 0);
}

// Touches are indexed by finger. The Touched mask 0x5 sets bits 0 and 2 for fingers 0 and 2, and
// CurrentTouchIndex names the latest finger to go down.
TEST(ShellTouchPad, TouchesPerFrame)
{
    MTouchPad pad;
    ASSERT_TRUE(pad.Enable());
    pad.TouchDown(0, 10, 10);
    pad.TouchDown(2, 50, 60);
    pad.Update();
    EXPECT_EQ(pad.TouchCount(), 2);
    EXPECT_EQ(pad.Touched(), 0x5);
    EXPECT_EQ(pad.CurrentTouchIndex(), 2);

    pad.TouchMove(2, 55, 65);
    pad.TouchUp(0, 10, 10);
    pad.Update();
    EXPECT_EQ(pad.Released(), 0x1);
    EXPECT_EQ(pad.TouchCount(), 1);
    // Finger 2's MovePosition follows the move to 55, while its TouchPosition keeps the down point
    // 50.
    EXPECT_EQ(pad.Moved(), 0x4);
    EXPECT_FLOAT_EQ(pad.MovePosition(2).x, 55.0f);
    EXPECT_FLOAT_EQ(pad.TouchPosition(2).x, 50.0f);

    // An update with no new events clears the per-frame masks, Released and Touched.
    pad.Update();
    EXPECT_EQ(pad.Released(), 0);
    EXPECT_EQ(pad.Touched(), 0);
}

// A key pad over a 960 x 544 window: left half A, right half B.
MSoftKeyPad MakeKeyPad(int layout) { return MSoftKeyPad({0, 0, 480, 544}, {480, 0, 960, 544}, layout); }

// The button is chosen when the touch goes down. Sliding from (900, 500) into the B cell at (600,
// 500) keeps A held, though not newly pressed, until the touch lets go.
TEST(ShellSoftKeyPad, ButtonsHoldWhileSliding)
{
    MSoftKeyPad pad = MakeKeyPad(3);
    pad.Enable();
    pad.TouchDown(0, 900, 500); // lower right quarter of the right half: A
    pad.Update();
    EXPECT_EQ(pad.Buttons(), SoftKey::A);
    EXPECT_EQ(pad.PressedButtons(), SoftKey::A);
    pad.TouchMove(0, 600, 500); // slides into the B cell
    pad.Update();
    EXPECT_EQ(pad.Buttons(), SoftKey::A);
    EXPECT_EQ(pad.PressedButtons(), 0u);
    pad.TouchUp(0, 600, 500);
    pad.Update();
    EXPECT_EQ(pad.Buttons(), 0u);
    EXPECT_EQ(pad.ReleasedButtons(), SoftKey::A);
}

// A touch in the direction area first reads DIRECTION_CODE alone, and the drag distance then picks
// centre, 4-way or 8-way. Layout 1 traces: (6, -6) is about 8.5 px, which is the centre; (12, -10)
// is about 15.6 px, which is 4-way right; (25, -25) is about 35 px, which is 8-way. Layout 10 has
// far larger rings: 100 px is the centre, 250 px is 4-way, and 424 px is 8-way.
TEST(ShellSoftKeyPad, DragDirections)
{
    struct Case {
        const char* name;
        int layout;
        float startX, startY, dx, dy;
        uint32_t expected;
    };
    const Case cases[] = {
        {"layout 1: 15 px up is UP (4-way ring)", 1, 100, 300, 0, -15, SoftKey::DIRECTION_CODE | SoftKey::UP},
        {"layout 1: 25 up 25 right is RIGHT+UP", 1, 100, 300, 25, -25,
         SoftKey::DIRECTION_CODE | SoftKey::RIGHT | SoftKey::UP},
        {"layout 1: 12 px right-up stays 4-way", 1, 100, 300, 12, -10, SoftKey::DIRECTION_CODE | SoftKey::RIGHT},
        {"layout 1: within 10 px is the centre", 1, 100, 300, 6, -6, SoftKey::DIRECTION_CODE},
        {"layout 1: 20 px left", 1, 100, 300, -20, 0, SoftKey::DIRECTION_CODE | SoftKey::LEFT},
        {"layout 9: 8-way near the start", 9, 700, 100, 12, 10,
         SoftKey::DIRECTION_CODE | SoftKey::RIGHT | SoftKey::DOWN},
        {"layout 10: 100 px is still the centre", 10, 500, 300, 100, 0, SoftKey::DIRECTION_CODE},
        {"layout 10: 200 px is 4-way", 10, 500, 300, 200, -150, SoftKey::DIRECTION_CODE | SoftKey::RIGHT},
        {"layout 10: 400 px is 8-way", 10, 500, 300, 300, -300, SoftKey::DIRECTION_CODE | SoftKey::RIGHT | SoftKey::UP},
    };
    for (const Case& c : cases) {
        MSoftKeyPad pad = MakeKeyPad(c.layout);
        pad.Enable();
        pad.TouchDown(0, c.startX, c.startY);
        // TouchValue reads the touch's value at once, without waiting for Update.
        EXPECT_EQ(pad.TouchValue(0), SoftKey::DIRECTION_CODE) << c.name;
        pad.TouchMove(0, c.startX + c.dx, c.startY + c.dy);
        EXPECT_EQ(pad.TouchValue(0), c.expected) << c.name;
        pad.Update();
        // Only the low 12 bits are compared, so whatever Buttons carries above them need not match
        // the touch value.
        EXPECT_EQ(pad.Buttons() & 0xFFFu, c.expected & 0xFFFu) << c.name;
    }
}

// Finger 1 is used, and each value is read straight from TouchValue after TouchDown. An unknown
// layout (42) and a point inside neither area both read 0.
TEST(ShellSoftKeyPad, GridCells)
{
    struct Case {
        const char* name;
        int layout;
        float x, y;
        uint32_t expected;
    };
    const Case cases[] = {
        {"layout 0: L top left", 0, 10, 10, SoftKey::L},
        {"layout 0: empty top middle", 0, 240, 10, 0},
        {"layout 0: START top right of A", 0, 470, 10, SoftKey::START},
        {"layout 0: fixed pad up-left", 0, 10, 200, SoftKey::DIRECTION_CODE | SoftKey::LEFT | SoftKey::UP},
        {"layout 0: fixed pad centre", 0, 240, 300, SoftKey::DIRECTION_CODE},
        {"layout 0: fixed pad down", 0, 240, 540, SoftKey::DIRECTION_CODE | SoftKey::DOWN},
        {"layout 0: SELECT", 0, 490, 10, SoftKey::SELECT},
        {"layout 0: A bottom right", 0, 950, 540, SoftKey::A},
        {"layout 0: empty row 1 of B", 0, 950, 200, 0},
        {"layout 1: START", 1, 10, 10, SoftKey::START},
        {"layout 1: SELECT", 1, 300, 10, SoftKey::SELECT},
        {"layout 1: B above", 1, 700, 100, SoftKey::B},
        {"layout 1: A below", 1, 700, 400, SoftKey::A},
        {"layout 2: extra button", 2, 700, 10, SoftKey::EXTRA1},
        {"layout 2: L row 2", 2, 950, 350, SoftKey::L},
        {"layout 6: extra 2", 6, 950, 10, SoftKey::EXTRA2},
        {"layout 7: X", 7, 490, 200, SoftKey::X},
        {"layout 8: START without area test", 8, 10, 10, SoftKey::START},
        {"layout 8: beyond cells 0 to 7", 8, 10, 600, 0},
        {"layout 99999: the button", 99999, 500, 450, SoftKey::A},
        {"layout 99999: outside", 99999, 100, 450, 0},
        {"layout 99999: below the button", 99999, 500, 500, 0},
        {"unknown layout", 42, 10, 10, 0},
        {"outside both areas", 3, 1000, 10, 0},
    };
    for (const Case& c : cases) {
        MSoftKeyPad pad = MakeKeyPad(c.layout);
        pad.Enable();
        pad.TouchDown(1, c.x, c.y);
        EXPECT_EQ(pad.TouchValue(1), c.expected) << c.name;
    }
}

TEST(ShellSoftKeyPad, SticksAndInactivePad)
{
    // Layout 9. The stick follows only a touch that is already down in the front state, so the
    // Update comes before the move.
    MSoftKeyPad pad = MakeKeyPad(9);
    pad.Enable();
    pad.TouchDown(0, 500, 300);
    pad.Update(); // the stick follows a touch that is down in the front state
    pad.TouchMove(0, 600, 250);
    EXPECT_TRUE(pad.LeftStickActive());
    // The move from (500, 300) to (600, 250) is an offset of (100, -50), which the test expects to
    // read as (1.0, -0.5).
    EXPECT_FLOAT_EQ(pad.LeftStick().x, 1.0f);
    EXPECT_FLOAT_EQ(pad.LeftStick().y, -0.5f);
    pad.Update();
    EXPECT_EQ(pad.Buttons() & 0xFFFu, SoftKey::RIGHT | SoftKey::UP);
    pad.TouchUp(0, 600, 250);
    pad.Update();
    EXPECT_FALSE(pad.LeftStickActive());
    EXPECT_FLOAT_EQ(pad.LeftStick().x, 0.0f);

    MSoftKeyPad off = MakeKeyPad(3);
    off.Enable();
    // With active cleared, the touch-pad layer still counts the touch, but no buttons or stick
    // come from it.
    off.active = false;
    off.TouchDown(0, 900, 500);
    off.Update();
    EXPECT_EQ(off.TouchCount(), 1); // the touch pad still sees it
    EXPECT_EQ(off.Buttons(), 0u);
    EXPECT_FALSE(off.RightStickActive());
}

// Scales a value in -1 to 1 to a raw stick value with rounding. For example, 0.5 times 32767 is
// 16383.5, which rounds to 16384.
int16_t Raw(float v) { return static_cast<int16_t>(std::lround(v * 32767.0f)); }

// The hub turns a raw pad record into engine values. The MPadState fields run buttons, left
// trigger, right trigger, then left and right stick X and Y, as the cases show. Dead zones are
// 7849 for the left stick and 8689 for the right. Values just past a dead zone are divided by
// 32767 without rescaling. The corner (32767, -32768) is pulled onto the unit circle, with y
// flipped so that negative raw y reads as down.
TEST_F(ShellInput, HubStickTriggerConversion)
{
    Connect(1);
    MSingleInputHub hub(4);
    struct Case {
        const char* name;
        MPadState state;
        bool transfer;
        float lx, ly, rx;
        uint32_t buttons;
    };
    // Just either side of the 22.5-degree sector edge that the +22 offset and truncation produce.
    const float c23 = std::cos(23.2f * 3.14159265f / 180.0f), s23 = std::sin(23.2f * 3.14159265f / 180.0f);
    // Raw y is negated, so these points lie 23.2 and 22.8 degrees below the right axis once the
    // hub flips y.
    const float c22 = std::cos(22.8f * 3.14159265f / 180.0f), s22 = std::sin(22.8f * 3.14159265f / 180.0f);
    const Case cases[] = {
        {"left dead zone edge", {0, 0, 0, 7849, 0, 0, 0}, false, 0.0f, 0.0f, 0.0f, 0},
        {"left just outside", {0, 0, 0, 7850, 0, 0, 0}, false, 7850.0f / 32767.0f, 0.0f, 0.0f, 0},
        {"left negative", {0, 0, 0, -16384, 0, 0, 0}, false, -0.5f, 0.0f, 0.0f, 0},
        {"right dead zone edge", {0, 0, 0, 0, 0, 8689, 0}, false, 0.0f, 0.0f, 0.0f, 0},
        {"right outside", {0, 0, 0, 0, 0, 8690, 0}, false, 0.0f, 0.0f, 8690.0f / 32767.0f, 0},
        {"corner onto circle, y down", {0, 0, 0, 32767, -32768, 0, 0}, false, 0.70710677f, 0.70710677f, 0.0f, 0},
        {"triggers above 29", {0, 30, 29, 0, 0, 0, 0}, false, 0, 0, 0, InputKey::L2},
        {"23 degrees is right+down",
         {0, 0, 0, Raw(c23), static_cast<int16_t>(-Raw(s23)), 0, 0},
         true,
         NAN,
         NAN,
         0,
         InputKey::RIGHT | InputKey::DOWN},
        {"22 degrees is right",
         {0, 0, 0, Raw(c22), static_cast<int16_t>(-Raw(s22)), 0, 0},
         true,
         NAN,
         NAN,
         0,
         InputKey::RIGHT},
        {"transfer skipped when a direction is held",
         {PadButton::DPAD_UP, 0, 0, 32767, 0, 0, 0},
         true,
         1.0f,
         0,
         0,
         InputKey::UP},
        {"buttons",
         {PadButton::A | PadButton::START | PadButton::BACK | PadButton::LEFT_THUMB, 0, 0, 0, 0, 0, 0},
         false,
         0,
         0,
         0,
         InputKey::A | InputKey::START | InputKey::SELECT | InputKey::L3},
    };
    for (const Case& c : cases) {
        fake.pads[1] = c.state;
        // With transferLeftStick set, the left stick's direction becomes direction keys. This is
        // skipped when a d-pad direction is already held: that case reads only UP, though the
        // stick still reports 1.0.
        hub.transferLeftStick = c.transfer;
        ReadKeyboardAndMouse();
        MRawPadRecord raw;
        hub.ReadPad(1, raw);
        EXPECT_EQ(raw.buttons, c.buttons) << c.name;
        // The NAN cases test only the direction bits, not the stick values.
        if (!std::isnan(c.lx)) {
            EXPECT_NEAR(raw.leftStickX, c.lx, 1e-5) << c.name;
            EXPECT_NEAR(raw.leftStickY, c.ly, 1e-5) << c.name;
        }
        EXPECT_NEAR(raw.rightStickX, c.rx, 1e-5) << c.name;
    }
    // Trigger 255 reads as 1.0. ReadPad picks up the new record here without another
    // ReadKeyboardAndMouse.
    fake.pads[1] = {0, 255, 0, 0, 0, 0, 0};
    MRawPadRecord raw;
    hub.ReadPad(1, raw);
    EXPECT_FLOAT_EQ(raw.leftTrigger, 1.0f);

    // The keyboard's BACK and right-stick keys reach every pad that reads.
    fake.pads[1] = {};
    fake.SetKey(VKey::ESCAPE, true);
    fake.SetKey(Letter('R'), true);
    ReadKeyboardAndMouse();
    hub.ReadPad(1, raw);
    EXPECT_EQ(raw.buttons, InputKey::BACK | InputKey::R_UP);
    // Pad 3 was never connected, so it reads 0 even though Escape and R are still held on the
    // keyboard.
    hub.ReadPad(3, raw); // not connected
    EXPECT_EQ(raw.buttons, 0u);
}

// The angle is in screen coordinates with y down, so 90 degrees is DOWN and -90 is UP. Diagonals
// such as 45 degrees set two bits, and the right flag picks the R_ bits.
TEST(ShellInputStick, DirectionSectors)
{
    struct Case {
        float degrees;
        bool right;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, false, InputKey::RIGHT},
        {45, false, InputKey::RIGHT | InputKey::DOWN},
        {90, false, InputKey::DOWN},
        {180, false, InputKey::LEFT},
        {-90, false, InputKey::UP},
        {-45, false, InputKey::RIGHT | InputKey::UP},
        {-30, true, InputKey::R_RIGHT | InputKey::R_UP},
        {135, true, InputKey::R_LEFT | InputKey::R_DOWN},
    };
    for (const Case& c : cases) {
        const float r = c.degrees * 3.14159265f / 180.0f;
        EXPECT_EQ(StickToDirection(std::cos(r), std::sin(r), c.right), c.expected) << c.degrees;
    }
    // A stick length of 0.5 gives no direction, while 0.6 already reads RIGHT.
    EXPECT_EQ(StickToDirection(0.5f, 0.0f, false), 0u); // shorter than 0.6
    EXPECT_EQ(StickToDirection(0.6f, 0.0f, false), InputKey::RIGHT);
}

TEST_F(ShellInput, HubCountsFirstFrameAndRepeat)
{
    struct CountCase {
        int requested;
        int count;
    };
    // The requested count is clamped to 1 to 4: 0 and -3 give 1, and 9 gives 4. InputAt clamps any
    // index out of range to the last input.
    for (const CountCase& c : {CountCase{0, 1}, CountCase{-3, 1}, CountCase{2, 2}, CountCase{9, 4}}) {
        MSingleInputHub hub(c.requested);
        EXPECT_EQ(hub.GetInputNum(), c.count) << c.requested;
        EXPECT_EQ(hub.InputAt(-1), hub.InputAt(c.count - 1)) << c.requested;
        EXPECT_EQ(hub.InputAt(100), hub.InputAt(c.count - 1)) << c.requested;
        EXPECT_NE(hub.InputAt(0), nullptr);
    }

    MSingleInputHub hub(4);
    fake.SetKey(Letter('Z'), true); // held when the hub starts
    // A key held when the hub starts reads in both buttons and previousButtons, so it does not
    // count as newly pressed.
    hub.OnVSync();
    MInput& pad0 = *hub.InputAt(0);
    EXPECT_EQ(pad0.buttons, InputKey::B);
    EXPECT_EQ(pad0.previousButtons, InputKey::B); // not newly pressed
    fake.SetKey(Letter('Z'), false);

    // Repeat: A with delay 20 and interval 5 at a frame step of 1.
    pad0.SetKeyRepeat(InputKey::A, 20, 5);
    std::vector<int> pressedFrames;
    fake.SetKey(Letter('X'), true);
    for (int frame = 1; frame <= 31; ++frame) {
        hub.OnVSync();
        // A repeat shows as a bit present in buttons but missing from previousButtons, the same as
        // a fresh press.
        if ((pad0.buttons & ~pad0.previousButtons & InputKey::A) != 0)
            pressedFrames.push_back(frame);
    }
    EXPECT_EQ(pressedFrames, (std::vector<int>{1, 20, 25, 30}));
    fake.SetKey(Letter('X'), false);
    hub.OnVSync();
    // Letting go resets the timer to the delay of 20.
    EXPECT_FLOAT_EQ(pad0.repeatTimer, 20.0f);
}

// rumbleTime 30 keeps both motors at 0x8000 for exactly 30 of the 40 frames. The fake counts just
// two vibration calls, so the level is not re-sent each frame.
TEST_F(ShellInput, HubRumbleAndTouch)
{
    Connect(0);
    {
        MSingleInputHub hub(4);
        hub.InputAt(0)->rumbleTime = 30.0f;
        int framesOn = 0;
        for (int frame = 1; frame <= 40; ++frame) {
            hub.OnVSync();
            if (fake.vibrationLow[0] == 0x8000 && fake.vibrationHigh[0] == 0x8000)
                ++framesOn;
        }
        EXPECT_EQ(framesOn, 30);
        EXPECT_EQ(fake.vibrationLow[0], 0);
        EXPECT_EQ(fake.vibrationCalls[0], 2); // on once, off once

        hub.InputAt(0)->rumbleTime = 5.0f;
        hub.OnVSync();
        EXPECT_EQ(fake.vibrationLow[0], 0x8000);
    }
    // Leaving the block destroys the hub, and the fake shows the low motor back at 0.
    EXPECT_EQ(fake.vibrationLow[0], 0); // the hub's end stops the vibration it started

    // The on-screen key pad feeds pad 0 when "SOFTKEYPAD" is set.
    MSoftKeyPad keyPad = MakeKeyPad(3);
    keyPad.Enable();
    SetAppSoftKeyPad(&keyPad);
    AppSettings().softKeyPadShown = true;
    MSingleInputHub hub(1);
    // Constructing a hub clears the key pad's active flag, so the test sets it again before
    // touching.
    EXPECT_FALSE(keyPad.active); // a new hub switches the key pad off
    keyPad.active = true;
    keyPad.TouchDown(0, 900, 500);
    keyPad.Update();
    hub.OnVSync();
    const MInput& pad0 = *hub.InputAt(0);
    // With softKeyPadShown set, the touch at (900, 500) gives the A cell's button plus TOUCH, and
    // touchX is the touch's place.
    EXPECT_EQ(pad0.buttons, InputKey::A | InputKey::TOUCH);
    EXPECT_FLOAT_EQ(pad0.touchX, 900.0f);

    keyPad.TouchUp(0, 905, 505);
    keyPad.Update();
    hub.OnVSync();
    EXPECT_EQ(pad0.buttons, 0u);
    // touchX stays 900, the place the touch was read at, not the release point 905.
    EXPECT_FLOAT_EQ(pad0.touchX, 900.0f); // released: the point without TOUCH

    AppSettings().softKeyPadShown = false;
    keyPad.TouchDown(0, 900, 500);
    keyPad.Update();
    hub.OnVSync();
    // With the key pad hidden, the same touch reads only as TOUCH, with no button from its cell.
    EXPECT_EQ(pad0.buttons, InputKey::TOUCH);
    keyPad.TouchUp(0, 900, 500);
    keyPad.Update();
    hub.OnVSync();

    // A tap that touches and lets go between two readings reads as a touch for one frame, at
    // its place, and as let go in the next.
    keyPad.TouchDown(0, 300, 200);
    keyPad.TouchUp(0, 300, 200);
    keyPad.Update();
    hub.OnVSync();
    EXPECT_EQ(pad0.buttons, InputKey::TOUCH);
    EXPECT_FLOAT_EQ(pad0.touchX, 300.0f);
    EXPECT_FLOAT_EQ(pad0.touchY, 200.0f);
    keyPad.Update();
    hub.OnVSync();
    EXPECT_EQ(pad0.buttons, 0u);
    EXPECT_EQ(pad0.previousButtons, InputKey::TOUCH);
}

// MWinMouseInput reads the cursor through the coordinate mapper, which doubles both axes here, so
// (100, 50) reads as (200, 100). The first frame only sets a baseline, so the held 0x1 reads as
// not pressed and the movement reads as 0.
TEST_F(ShellInput, MouseInputFirstFrameAndCursor)
{
    fake.cursorInside = true;
    fake.cursorX = 100.0f;
    fake.cursorY = 50.0f;
    fake.mouse = {3, 4, 0, 0x1};
    SetCoordinateMapper([](float& x, float& y) {
        x *= 2.0f;
        y *= 2.0f;
    });
    MWinMouseInput input;
    ReadKeyboardAndMouse();
    input.OnVSync();
    EXPECT_EQ(input.x, 200);
    EXPECT_EQ(input.y, 100);
    EXPECT_EQ(input.pressed, 0);
    EXPECT_EQ(input.moveX, 0);

    fake.cursorX = 110.0f;
    fake.mouse = {3, 4, -120, 0x2};
    ReadKeyboardAndMouse();
    input.OnVSync();
    // moveX comes from the mapped cursor, not from the raw dx of 3: (110 - 100) * 2 = 20.
    EXPECT_EQ(input.moveX, 20);
    EXPECT_EQ(input.pressed, 0x2);
    // The button mask moves from 0x1 to 0x2, so 0x2 reads as pressed and 0x1 as released. The
    // wheel -120 passes through unchanged.
    EXPECT_EQ(input.released, 0x1);
    EXPECT_EQ(input.wheel, -120);

    fake.cursorInside = false;
    // A cursor outside the window reads kOutside on both axes, with no new ReadKeyboardAndMouse
    // needed.
    input.OnVSync();
    EXPECT_EQ(input.x, MWinMouseInput::kOutside);
    EXPECT_EQ(input.y, MWinMouseInput::kOutside);
}

// Presses as the events report them, read once per frame by a pad hub and a mouse reader: a tap
// whose press and release both fall between two readings reads as pressed in exactly one frame
// and released in the next (the mouse at the press's place); a second tap before the reading has
// shown the first let go counts too, a frame later; longer presses read as they did.
TEST_F(ShellInput, EveryPressReadsOnce)
{
    Connect(1);
    fake.cursorInside = true;
    fake.cursorX = 300.0f;
    fake.cursorY = 200.0f;
    enum class Device { Key, Pad, Mouse };
    struct Case {
        const char* name;
        Device device;
        // Per frame, the events before its reading: +1 press, -1 release, in order.
        std::vector<std::vector<int>> frames;
        std::string pressed; // per frame: 'p' reads newly pressed, 'r' released, '-' neither
        std::string held;    // per frame: 'h' reads held
    };
    // Example trace for the key double tap in one frame: the first tap reads p in frame 0 and r in
    // frame 1, then the second tap reads p in frame 2 and r in frame 3.
    const Case cases[] = {
        {"key tap", Device::Key, {{}, {+1, -1}, {}, {}}, "-pr-", "-h--"},
        {"pad tap", Device::Pad, {{}, {+1, -1}, {}, {}}, "-pr-", "-h--"},
        {"mouse tap", Device::Mouse, {{}, {+1, -1}, {}, {}}, "-pr-", "-h--"},
        {"key held three frames", Device::Key, {{+1}, {}, {}, {-1}, {}}, "p--r-", "hhh--"},
        {"pad held three frames", Device::Pad, {{+1}, {}, {}, {-1}, {}}, "p--r-", "hhh--"},
        {"mouse held three frames", Device::Mouse, {{+1}, {}, {}, {-1}, {}}, "p--r-", "hhh--"},
        {"key tap in every other frame", Device::Key, {{+1, -1}, {}, {+1, -1}, {}}, "prpr", "h-h-"},
        {"pad taps in two frames running", Device::Pad, {{+1, -1}, {+1, -1}, {}, {}}, "prpr", "h-h-"},
        {"key let go and pressed again in a frame", Device::Key, {{+1}, {-1, +1}, {-1}, {}}, "prpr", "h-h-"},
        {"key double tap in one frame", Device::Key, {{+1, -1, +1, -1}, {}, {}, {}, {}}, "prpr-", "h-h--"},
        {"mouse double tap in one frame", Device::Mouse, {{+1, -1, +1, -1}, {}, {}, {}}, "prpr", "h-h-"},
        {"key repeat while held", Device::Key, {{+1}, {+1, +1}, {-1}}, "p-r", "hh-"},
        // The readings catch up with two taps at most; the third merges into the second.
        {"three taps in one frame", Device::Key, {{+1, -1, +1, -1, +1, -1}, {}, {}, {}, {}}, "prpr-", "h-h--"},
    };
    for (const Case& c : cases) {
        MSingleInputHub hub(4);
        MWinMouseInput mouse;
        // These baseline readings come first, so frame 0's press compares against an empty
        // reading.
        hub.OnVSync();
        mouse.OnVSync();
        std::string pressed, held;
        // down keeps the last event's direction, which tells the mouse check whether the press was
        // still held when read.
        bool down = false;
        for (const std::vector<int>& events : c.frames) {
            fake.latch.NextFrame(); // the frame host's boundary, before the frame's events
            for (int event : events) {
                down = event > 0;
                switch (c.device) {
                case Device::Key: fake.latch.Key(Letter('Z'), down); break;
                case Device::Pad: fake.latch.PadButtons(1, PadButton::X, down); break;
                case Device::Mouse: fake.latch.MouseButton(0, down, 40.0f, 30.0f); break;
                }
            }
            hub.OnVSync();
            mouse.OnVSync();
            uint32_t now = 0, newly = 0, gone = 0;
            if (c.device == Device::Mouse) {
                now = mouse.buttons & 0x1u;
                newly = mouse.pressed & 0x1u;
                gone = mouse.released & 0x1u;
            } else {
                const MInput& input = *hub.InputAt(c.device == Device::Key ? 0 : 1);
                const uint32_t bit = c.device == Device::Key ? InputKey::B : InputKey::X;
                now = input.buttons & bit;
                // A bit is newly pressed when it is in buttons but not in previousButtons, and
                // gone in the reverse case.
                newly = input.buttons & ~input.previousButtons & bit;
                gone = ~input.buttons & input.previousButtons & bit;
            }
            pressed += newly ? 'p' : (gone ? 'r' : '-');
            held += now ? 'h' : '-';
            if (c.device == Device::Mouse && newly) {
                // A tap already let go reads at its press's place; a held press at the cursor.
                EXPECT_EQ(mouse.x, down ? 300 : 40) << c.name;
                EXPECT_EQ(mouse.y, down ? 200 : 30) << c.name;
            }
        }
        EXPECT_EQ(pressed, c.pressed) << c.name;
        EXPECT_EQ(held, c.held) << c.name;
        // The latch is reset so that no press from one case carries into the next. The hub and
        // mouse are rebuilt per case.
        fake.latch = MInputLatch{};
    }
}

// Several readers in one frame see the same latched press: two hubs, the keyboard read twice.
TEST_F(ShellInput, LatchedPressIsTheSameForEveryReaderOfTheFrame)
{
    // Both hubs take a baseline reading before the frame's events, so both compare against the
    // same empty state.
    MSingleInputHub first(1), second(1);
    first.OnVSync();
    second.OnVSync();
    fake.latch.NextFrame();
    fake.latch.Key(VKey::SPACE, true);
    fake.latch.Key(VKey::SPACE, false);
    fake.latch.MouseButton(1, true, 5.0f, 6.0f);
    fake.latch.MouseButton(1, false, 7.0f, 8.0f);
    first.OnVSync();
    second.OnVSync();
    EXPECT_EQ(first.InputAt(0)->buttons, InputKey::B);
    EXPECT_EQ(second.InputAt(0)->buttons, InputKey::B);
    // Mouse button 1 maps to bit 0x2. Its press and release both fell in this frame, yet the frame
    // reads it as down.
    EXPECT_EQ(GetFrameMouseState().buttons, 0x2);
    // The keyboard's state shows the mouse's buttons among its keys (the right one is key 2).
    MKeyboardState keys{};
    ASSERT_TRUE(fake.ReadKeyboard(keys));
    EXPECT_EQ(keys[VKey::RBUTTON], 0x80);
    EXPECT_EQ(keys[VKey::LBUTTON], 0);
    float x = 0.0f, y = 0.0f;
    ASSERT_TRUE(fake.GetCursorClientPosition(x, y));
    // The cursor reads (5, 6), where the button went down, not (7, 8), where it came up.
    EXPECT_FLOAT_EQ(x, 5.0f); // where the button went down, not where it came up
    EXPECT_FLOAT_EQ(y, 6.0f);

    // Focus lost: the keys held and tapped are gone at once; the next frame reads nothing.
    fake.latch.Key(Letter('X'), true);
    // ReleaseKeys drops both the held X and the tapped keys, so the same frame's reading already
    // shows 0.
    fake.latch.ReleaseKeys();
    first.OnVSync();
    EXPECT_EQ(first.InputAt(0)->buttons, 0u);
    fake.latch.NextFrame();
    first.OnVSync();
    EXPECT_EQ(GetFrameMouseState().buttons, 0);
    // After NextFrame the latched mouse press is gone too, and the cursor position query fails.
    EXPECT_FALSE(fake.GetCursorClientPosition(x, y)); // the cursor is not over the window
}

// The presses a screen opened while a key may be held takes: frame by frame, what is held and
// what the reading calls new; a button held at the first reading counts once let go and pressed
// again, others as read (a repeat too).
TEST(ShellPressesSinceOpen, HeldAtTheFirstReadingWaitsForItsRelease)
{
    constexpr uint32_t A = InputKey::A, B = InputKey::B;
    struct Frame {
        // held is what the reading shows as down, newly is what it calls new, and counts is what
        // Read must return for that frame.
        uint32_t held, newly, counts;
    };
    struct Case {
        const char* name;
        std::vector<Frame> frames;
    };
    // Trace for the repeat case: A is held at the opening with no new bit, and its repeat in frame
    // 1 is ignored. After A is let go, the next press counts, and so does the repeat after it. A
    // different button, such as B while A is held, counts at once.
    const Case cases[] = {
        {"held through the opening", {{A, A, 0}, {A, 0, 0}, {0, 0, 0}, {A, A, A}}},
        {"new in the opening frame", {{B, B, 0}, {0, 0, 0}, {B, B, B}}},
        {"repeat of a held button", {{A, 0, 0}, {A, A, 0}, {0, 0, 0}, {A, A, A}, {A, A, A}}},
        {"another button while one is held", {{A, A, 0}, {A | B, B, B}, {A | B, 0, 0}}},
        {"nothing held at the opening", {{0, 0, 0}, {A, A, A}}},
        {"let go, another pressed, then the first again", {{A, A, 0}, {0, 0, 0}, {B, B, B}, {A | B, A, A}}},
    };
    for (const Case& c : cases) {
        MPressesSinceOpen presses;
        presses.Open();
        for (size_t f = 0; f < c.frames.size(); ++f)
            EXPECT_EQ(presses.Read(c.frames[f].held, c.frames[f].newly), c.frames[f].counts)
                << c.name << " frame " << f;
    }
    // Opening again (a screen rebuilt) forgets what the last opening saw.
    MPressesSinceOpen presses;
    // A is seen held at this opening. The second Open then forgets A and blocks B instead, so
    // after B is let go, a new press of A counts at once.
    presses.Open();
    EXPECT_EQ(presses.Read(A, A), 0u);
    presses.Open();
    EXPECT_EQ(presses.Read(B, B), 0u);
    EXPECT_EQ(presses.Read(0, 0), 0u);
    EXPECT_EQ(presses.Read(A, A), A);
}

} // namespace
