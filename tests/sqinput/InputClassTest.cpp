// "InputHub" and "Input" as scripts see them: pad buttons frame by frame (the pad records are
// fed readings by hand), sticks, the touch pad of the application, the mouse and the touch
// handlers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bind/core/input/SQInput.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "src/core/input/MInputBackend.h"
#include "src/core/input/MInputDevices.h"
#include "src/core/input/MSoftKeyPad.h"
#include "tests/host/ScriptHostHarness.h"

namespace {

// Tests the script-side InputHub and Input classes by running scripts in a ScriptHost and feeding
// pad 0 hand-made readings, with the polling thread off and a fake input backend installed. SetUp
// binds hub and pad as root-table globals and keeps the native pad behind pad, so each Frame call
// pushes one reading straight into it. Touch tests install a local MSoftKeyPad as the
// application's pad, and TearDown clears it. Each button constant is expected to read back as the
// like-named Input.KEY entry.
constexpr uint32_t kA = 0x1, kL = 0x200, kR = 0x100, kUp = 0x40, kDown = 0x80, kLeft = 0x20, kRight = 0x10;

class InputClasses : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPadPollingThreadEnabled(false); // no thread to outlive the test
        SetInputBackend(&m_backend);
        m_host = std::make_unique<ScriptHost>(m_withDisplay);
        // Run returns an empty string when the script raised no error, so a non-empty result fails
        // the setup here.
        ASSERT_EQ(Run("::hub <- InputHub(); ::pad <- hub.inputAt(0);"), "");
        m_pad = Native("pad")->Pad();
        ASSERT_NE(m_pad, nullptr);
    }
    void TearDown() override
    {
        // The host is destroyed first, so scripts drop their hub and pad before the soft key pad
        // is cleared and the input devices are shut down; the next test then starts with none of
        // them.
        m_host.reset();
        SetAppSoftKeyPad(nullptr);
        ShutdownInputDevices();
        SetInputBackend(nullptr);
    }
    std::string Run(const std::string& source) { return m_host->Run(source); }
    std::string Eval(const std::string& expression) { return m_host->Eval(expression); }
    // Reads a root-table global by name, unwraps it with the SQInput class tag, then resets the
    // stack top so the VM stack is left as it was.
    SQInput* Native(const char* name)
    {
        HSQUIRRELVM v = sqobject::GetVM();
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        sq_get(v, -2);
        auto* native = static_cast<SQInput*>(sqobject::Object::Native(v, -1, sqobject::ClassTag<SQInput>::Tag()));
        sq_settop(v, top);
        return native;
    }
    // One frame's pad reading.
    void Frame(uint32_t buttons, float lx = 0, float ly = 0)
    {
        MRawPadRecord raw;
        raw.buttons = buttons;
        raw.leftStickX = lx;
        raw.leftStickY = ly;
        m_pad->Update(raw);
    }
    MFakeInputBackend m_backend;
    // Read in SetUp when the host is built. A subclass can change it in its constructor because
    // gtest runs the constructor before SetUp.
    bool m_withDisplay = false;
    std::unique_ptr<ScriptHost> m_host;
    MInput* m_pad = nullptr;
};

// The same on the host's 640 x 480 screen.
class InputClassesOnAScreen : public InputClasses {
protected:
    InputClassesOnAScreen() { m_withDisplay = true; }
};

TEST_F(InputClasses, HubHandsOutItsFourPads)
{
    EXPECT_EQ(Eval("hub.getInputNum()"), "4");
    // Index 9 and index -1 both clamp to pad 3, and a fractional 1.7 picks some pad other than pad
    // 0.
    ASSERT_EQ(Run("::p9 <- hub.inputAt(9); ::pn <- hub.inputAt(-1); ::p1 <- hub.inputAt(1.7); ::p3 <- hub.inputAt(3);"),
              "");
    EXPECT_EQ(Native("p9")->Pad(), Native("p3")->Pad()) << "too large clamps to pad 3";
    EXPECT_EQ(Native("pn")->Pad(), Native("p3")->Pad()) << "negative counts as too large";
    EXPECT_NE(Native("p1")->Pad(), Native("pad")->Pad());
    EXPECT_NE(Eval("hub.inputAt(\"x\")").find("error"), std::string::npos);
    EXPECT_EQ(Eval("hub.getTransferAnalogToDigital()"), "false");
    ASSERT_EQ(Run("hub.setTransferAnalogToDigital(true); hub.setTransferRightAnalogToDigital(true);"), "");
    EXPECT_EQ(Eval("hub.getTransferAnalogToDigital() && hub.getTransferRightAnalogToDigital()"), "true");
    EXPECT_EQ(Eval("hub.getAnalogPressSensitivity()"), "0");
}

TEST_F(InputClasses, AnInputKeepsItsHubAlive)
{
    // Dropping the hub global leaves the task count unchanged, and pad still sees fresh readings,
    // because the Input keeps its hub. Only when pad goes too does the count fall. Frames(1) gives
    // the host a frame to release objects.
    const size_t before = m_host->Driver().GetGameTaskSet()->CountChildren();
    ASSERT_EQ(Run("::hub <- null;"), "");
    m_host->Frames(1);
    EXPECT_EQ(m_host->Driver().GetGameTaskSet()->CountChildren(), before) << "the Input holds the hub";
    Frame(kA);
    EXPECT_EQ(Eval("pad.key(Input.KEY.A)"), "1");
    ASSERT_EQ(Run("::pad <- null;"), "");
    m_host->Frames(1);
    EXPECT_LT(m_host->Driver().GetGameTaskSet()->CountChildren(), before) << "released with its last Input";
}

TEST_F(InputClasses, ButtonsFrameByFrame)
{
    // A press is reported only on the first held frame and a release only on the first frame
    // after. BUTTON includes A.
    Frame(kA);
    EXPECT_EQ(Eval("pad.keyPressed(Input.KEY.A)"), "1") << "first held frame";
    Frame(kA);
    EXPECT_EQ(Eval("pad.keyPressed(Input.KEY.A)"), "0");
    EXPECT_EQ(Eval("pad.key(Input.KEY.BUTTON)"), "1");
    Frame(0);
    EXPECT_EQ(Eval("pad.keyReleased(Input.KEY.A)"), "1");

    ASSERT_EQ(Run("pad.setKeyRepeat(Input.KEY.A, 3, 2);"), "");
    std::string pressed;
    // A was released at the frame before, so frame 0 is a fresh press. The delay of 3 counts frame
    // 0, so frame 2 repeats, then frames 4 and 6 at the period of 2, giving 1s at 0, 2, 4 and 6.
    for (int frame = 0; frame < 8; ++frame) {
        Frame(kA);
        pressed += Eval("pad.keyPressed(Input.KEY.A)");
    }
    // Pressed on the first frame; the delay of 3 counts from that frame, then every 2 frames.
    EXPECT_EQ(pressed, "10101010");

    // A combo counts only on the frame its full set is first held. L alone is false, and keeping L
    // and R held one more frame is false again.
    Frame(kL);
    EXPECT_EQ(Eval("pad.isComboKeyPressed(Input.KEY.L | Input.KEY.R)"), "false");
    Frame(kL | kR);
    EXPECT_EQ(Eval("pad.isComboKeyPressed(Input.KEY.L | Input.KEY.R)"), "true");
    Frame(kL | kR);
    EXPECT_EQ(Eval("pad.isComboKeyPressed(Input.KEY.L | Input.KEY.R)"), "false");
}

TEST_F(InputClasses, StickDirectionsAndAngles)
{
    struct Case {
        uint32_t buttons;
        int stick;
    };
    // Directions run 0 for right, then 2 for down and 4 for left, with odd numbers for diagonals
    // and y growing downwards. No direction, left with right, and up with down all give -1.
    const Case kCases[] = {
        {0, -1},          {kRight, 0}, {kRight | kDown, 1}, {kDown, 2},           {kLeft | kDown, 3}, {kLeft, 4},
        {kLeft | kUp, 5}, {kUp, 6},    {kRight | kUp, 7},   {kLeft | kRight, -1}, {kUp | kDown, -1}};
    for (const Case& c : kCases) {
        Frame(c.buttons);
        EXPECT_EQ(Eval("pad.getStick()"), std::to_string(c.stick)) << c.buttons;
    }
    EXPECT_EQ(SQInput::StickAngle(0.0f, 1.0f), 2) << "straight down (y grows downwards)";
    // Unlike getStick, a stick at rest gives 0 rather than -1.
    EXPECT_EQ(SQInput::StickAngle(0.0f, 0.0f), 0) << "at rest";
    EXPECT_EQ(SQInput::StickAngle(-1.0f, 0.0f), 4);
    EXPECT_EQ(SQInput::StickAngle(1.0f, -1.0f), 7);
    Frame(0, 0.0f, 1.0f);
    EXPECT_EQ(Eval("pad.getAnalogStickAngle()"), "2");
    EXPECT_EQ(Eval("pad.getAnalogStickY()"), "1");
}

TEST_F(InputClasses, FixedAnswersAndKeyTable)
{
    // Fixed answers: the pad is connected with its touch pad enabled, Z reports standard gravity
    // 9.80665, and scripts see no soft key pad.
    EXPECT_EQ(Eval("pad.getConnected() && pad.getTouchPadEnabled()"), "true");
    EXPECT_EQ(Eval("pad.getAccelerometerZ()"), "9.80665");
    EXPECT_EQ(Eval("pad.getHorizonDeg()"), "0");
    EXPECT_EQ(Eval("pad.getSoftKeyPad()"), "null");
    EXPECT_EQ(Eval("Input.KEY.ALL"), std::to_string(0x1FFFFFFF));
    EXPECT_EQ(Eval("Input.KEY.R_DIRECTION"), std::to_string(0x1E00000));
    EXPECT_EQ(Eval("Input.KEY.BUTTON"), std::to_string(0x1E1FFF0F));
    // Input has no script constructor, and rumble stores its time as a float on the native pad.
    EXPECT_EQ(Eval("Input()"), "error: can't create instance");
    ASSERT_EQ(Run("pad.rumble(30);"), "");
    EXPECT_EQ(m_pad->rumbleTime, 30.0f);
    // getBoundsAlignTouchPoint accepts a single bounds table; an integer argument and a two-table
    // call are both refused.
    EXPECT_EQ(Eval("pad.getBoundsAlignTouchPoint(1)"), "error: invalid argument.");
    EXPECT_EQ(Eval("pad.getBoundsAlignTouchPoint({}, {})"), "error: invalid argument.");
}

// The touch pad gives its points in screen units from the screen's top-left corner: the touch
// positions reach the scripts measured from the screen's centre, as the layers place things, and
// the pad's touch point is carried into a rectangle by its place on the screen, the screen's
// corners becoming the rectangle's.
TEST_F(InputClassesOnAScreen, TouchPointsAreCentredAndCarriedIntoARectangle)
{
    // The two rectangles split the 640 x 480 screen into halves. An inactive but enabled pad acts
    // as a plain touch pad.
    MSoftKeyPad keyPad({0, 0, 320, 480}, {320, 0, 640, 480}, MSoftKeyPad::kOneButtonLayout);
    keyPad.active = false; // a plain touch pad
    keyPad.SetEnabled(true);
    SetAppSoftKeyPad(&keyPad);
    struct Case {
        float x, y;
        const char* centred;
        const char* inBounds;
    } const cases[] = {
        {320.0f, 0.0f, "0,-240", "200,0"},
        {0.0f, 0.0f, "-320,-240", "100,0"},
        {640.0f, 480.0f, "320,240", "300,50"},
        {480.0f, 360.0f, "160,120", "250,37.5"},
    };
    // Worked case (480, 360): the centred position is 480 - 320 = 160 and 360 - 240 = 120. In
    // bounds, x = 100 + 480 / 640 * 200 = 250 and y = 0 + 360 / 480 * 50 = 37.5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centred);
        keyPad.TouchDown(0, c.x, c.y);
        keyPad.Update();
        // The native pad's touch point is set to the soft pad's touch, so both sources agree for
        // each case.
        m_pad->touchX = c.x;
        m_pad->touchY = c.y;
        EXPECT_EQ(Eval("pad.getTouchPos().x + \",\" + pad.getMovePos().y"), c.centred);
        EXPECT_EQ(Eval("(function(t) { return t.x + \",\" + t.y; })(pad.getBoundsAlignTouchPoint("
                       "{left = 100, top = 0, right = 300, bottom = 50}))"),
                  c.inBounds);
        // Lifting the touch and updating again lets the next case start with no touch down.
        keyPad.TouchUp(0, c.x, c.y);
        keyPad.Update();
    }
}

TEST_F(InputClasses, WithoutATouchPadPositionsAreFarAway)
{
    // With no application soft pad, nothing is touched, positions read -10000, there are no
    // touches, and driveTouchEvent with no argument returns null.
    EXPECT_EQ(Eval("pad.getTouching() || pad.getTouched() || pad.getReleased()"), "false");
    EXPECT_EQ(Eval("pad.getTouchPos().x + \",\" + pad.getMovePos().y"), "-10000,-10000");
    EXPECT_EQ(Eval("pad.getTouches().len()"), "0");
    EXPECT_EQ(Eval("pad.driveTouchEvent()"), "null");
}

TEST_F(InputClasses, TouchesAndTheirHandlers)
{
    // Touches far outside both small rectangles are still reported. Ids 0 and 2 are kept as given,
    // and without a display the coordinates are not shifted.
    MSoftKeyPad keyPad({0, 0, 10, 10}, {10, 0, 20, 10}, MSoftKeyPad::kOneButtonLayout);
    keyPad.active = false; // a plain touch pad
    keyPad.SetEnabled(true);
    SetAppSoftKeyPad(&keyPad);
    keyPad.TouchDown(0, 100, 200);
    keyPad.TouchDown(2, 300, 40);
    keyPad.Update();
    EXPECT_EQ(Eval("pad.getTouched() && pad.getTouching()"), "true");
    EXPECT_EQ(Eval("pad.getTouches().len()"), "2");
    EXPECT_EQ(Eval("pad.getTouches()[0].id + \",\" + pad.getTouches()[1].id"), "0,2");
    EXPECT_EQ(Eval("pad.getTouches()[1].startX + \",\" + pad.getTouches()[1].y"), "300,40") << "no display: no shift";

    const char* kTarget = R"nut(
        ::log <- "";
        class Target {
            function onTouchDown(x, y, id) { ::log += "down" + id + "(" + x + "," + y + ")"; }
            function onTouchMove(x, y, id) { ::log += "move" + id; }
            function onTouchUp(x, y, id) { ::log += "up" + id; return 1; }
            function onMoultiTouch() { ::log += "|multi"; }
        }
        ::target <- Target();
    )nut";
    // In this frame driveTouchEvent calls onTouchDown for each new touch in id order, then
    // onMoultiTouch once. It returns null because no handler returned a value.
    ASSERT_EQ(Run(kTarget), "");
    EXPECT_EQ(Eval("pad.driveTouchEvent(target)"), "null");
    EXPECT_EQ(Eval("log"), "down0(100,200)down2(300,40)|multi");

    // A move is reported in its own frame only; "getMoved" stays true until the next touch down.
    keyPad.TouchMove(0, 110, 200);
    keyPad.Update();
    ASSERT_EQ(Run("::log <- \"\";"), "");
    EXPECT_EQ(Eval("pad.getMoving() + \",\" + pad.getMoved()"), "true,true");
    EXPECT_EQ(Eval("pad.driveTouchEvent(target)"), "null");
    EXPECT_EQ(Eval("log"), "move0|multi");
    // A second Update with no new events clears getMoving but keeps getMoved, and no handler is
    // called.
    keyPad.Update();
    ASSERT_EQ(Run("::log <- \"\";"), "");
    EXPECT_EQ(Eval("pad.getMoving() + \",\" + pad.getMoved()"), "false,true");
    EXPECT_EQ(Eval("pad.driveTouchEvent(target)"), "null");
    EXPECT_EQ(Eval("log"), "") << "a touch that moved before this frame is not moving now";

    keyPad.TouchUp(2, 300, 40);
    keyPad.Update();
    ASSERT_EQ(Run("::log <- \"\";"), "");
    // A weak reference also works as the target. The result is true because onTouchUp returned 1.
    EXPECT_EQ(Eval("pad.driveTouchEvent(target.weakref())"), "true") << "onTouchUp answered";
    EXPECT_EQ(Eval("log"), "up2|multi");

    keyPad.Update(); // nothing happened this frame
    ASSERT_EQ(Run("::log <- \"\";"), "");
    EXPECT_EQ(Eval("pad.driveTouchEvent(target)"), "null");
    EXPECT_EQ(Eval("log"), "") << "no handler called, so no multi-touch call either";
}

TEST_F(InputClasses, MouseThroughTheInput)
{
    // The Input's native mouse record is written directly. kOutside reads as -10000, the wheel is
    // reduced to its sign (120 gives 1 and -5 gives -1), and buttons pass through unchanged.
    SQInput* input = Native("pad");
    MWinMouseInput* mouse = input->Mouse();
    mouse->x = MWinMouseInput::kOutside;
    EXPECT_EQ(Eval("pad.getMousePos().x"), "-10000");
    mouse->x = 40;
    mouse->y = 30;
    mouse->moveX = -3;
    mouse->wheel = 120;
    mouse->buttons = 5;
    EXPECT_EQ(Eval("pad.getMousePos().x + \",\" + pad.getMousePos().y"), "40,30");
    EXPECT_EQ(Eval("pad.getMouseMove().x"), "-3");
    EXPECT_EQ(Eval("pad.getMouseWheel()"), "1");
    mouse->wheel = -5;
    EXPECT_EQ(Eval("pad.getMouseWheel()"), "-1");
    EXPECT_EQ(Eval("pad.getMouseButton()"), "5");
}

} // namespace
