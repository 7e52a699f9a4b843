// The common dialogs built by the factory: fitting of texts to the safe area, layout, frame
// and cursor drawing, focus on entry, answers written through the caller's integer, and the
// way each dialog ends.

#include "src/core/dialog/MCommonDialogFactory.h"
#include "src/core/dialog/MCommonDialogMenu.h"
#include "src/core/dialog/MCommonMsg.h"
#include "src/core/font/MIndicator.h"
#include "src/core/input/MInputKeys.h"
#include "src/core/input/MSoftKeyPad.h"
#include "tests/dialog/DialogTestSupport.h"

namespace {

// A factory whose dialogs read a pad record the test writes, and which may hand out a cursor.
class TestFactory : public MCommonDialogFactory {
public:
    MTask* CreateInput() override
    {
        calls.push_back("input");
        hub = new FakeInputHub();
        hub->deleted = &hubDeleted;
        return hub;
    }
    MTask* CreateCursor() override
    {
        calls.push_back("cursor");
        return cursor;
    }
    std::vector<std::string> calls;
    FakeInputHub* hub = nullptr;
    bool hubDeleted = false;
    MTask* cursor = nullptr;
};

struct Box {
    float l, t, r, b;
};

Box RectOf(MView& view)
{
    Box box{};
    view.GetRect(box.l, box.t, box.r, box.b);
    return box;
}

void ExpectBox(const Box& box, float l, float t, float r, float b, const char* what)
{
    EXPECT_FLOAT_EQ(box.l, l) << what;
    EXPECT_FLOAT_EQ(box.t, t) << what;
    EXPECT_FLOAT_EQ(box.r, r) << what;
    EXPECT_FLOAT_EQ(box.b, b) << what;
}

class DialogCommon : public DialogFixture {
protected:
    template <class Menu>
    Menu* Open(MProcess* dialog)
    {
        dialogTask = dialog;
        root.Append(dialog);
        Frame(); // the first update builds the menu
        auto* menu = dynamic_cast<Menu*>(static_cast<MCommonMenuDialog*>(dialog)->GetMenu());
        EXPECT_NE(menu, nullptr);
        return menu;
    }
    void Press(uint32_t buttons, float tx = 0, float ty = 0)
    {
        SetButtons(factory.hub->record, buttons, tx, ty);
        Frame();
    }
    bool Closed() const { return root.IsEmpty(); }
    std::vector<std::vector<MDrawVertex>> FansOfSize(size_t size) const
    {
        std::vector<std::vector<MDrawVertex>> out;
        for (const auto& fan : device->fans) {
            if (fan.size() == size)
                out.push_back(fan);
        }
        return out;
    }

    TestFactory factory;
    MProcess* dialogTask = nullptr;
};

const std::string kWide(80, 'w'); // 800 units at scale 1

} // namespace

TEST_F(DialogCommon, MessageWiderThanTheSafeAreaIsScaledToFit)
{
    struct Case {
        const char* name;
        std::string text;
        float scale;
        float frameW, frameH;
    } const cases[] = {
        // (640 - 40) / 800; the text is then 600 wide and 21 high (28-unit rows).
        {"wide", kWide, 0.75f, 640.0f, 61.0f},
        {"exactly fits", std::string(60, 'w'), 1.0f, 640.0f, 68.0f},
        {"narrow", "hello", 1.0f, 90.0f, 68.0f},
        // Two lines with 4 units between them.
        {"two lines", "ab\ncdef", 1.0f, 80.0f, 100.0f},
    };
    for (const Case& c : cases) {
        root.DeleteAll();
        auto* menu = Open<MCommonNoticeDialogMenu>(factory.Notice(c.text, "OK"));
        MCommonMsg* message = menu->GetMessageView();
        EXPECT_FLOAT_EQ(message->GetScale(), c.scale) << c.name;
        float w = 0, h = 0;
        message->GetSize(w, h);
        EXPECT_FLOAT_EQ(w, c.frameW) << c.name;
        EXPECT_FLOAT_EQ(h, c.frameH) << c.name;
        // The text sits 20 units inside the frame, at the fitted size.
        float x = 0, y = 0;
        message->GetPosition(x, y);
        ASSERT_FALSE(device->texturedQuads.empty()) << c.name;
        const auto& first = device->texturedQuads[0].vertices;
        // The fake's glyph: its black box 4 rows below the line's top and 12 high, drawn with a
        // margin of one texel around it.
        EXPECT_FLOAT_EQ(first[0].x, x + 20.0f - 1.0f * c.scale) << c.name;
        EXPECT_FLOAT_EQ(first[0].y, y + 20.0f + 3.0f * c.scale) << c.name;
        EXPECT_FLOAT_EQ(first[2].y - first[0].y, 14.0f * c.scale) << c.name;
        EXPECT_EQ(first[0].color, 0xFFFFFFFFu) << c.name;
    }
    // One quad a character: the second line of "ab\ncdef" starts at the left edge, one 28-unit
    // row and 4 units lower.
    const auto& quads = device->texturedQuads;
    ASSERT_GE(quads.size(), 6u); // the message, then the button's label
    EXPECT_FLOAT_EQ(quads[1].vertices[0].x - quads[0].vertices[0].x, 10.0f);
    EXPECT_FLOAT_EQ(quads[2].vertices[0].x, quads[0].vertices[0].x);
    EXPECT_FLOAT_EQ(quads[2].vertices[0].y - quads[0].vertices[0].y, 32.0f);
}

TEST_F(DialogCommon, NoticeLaysOutOneCentredColumnAndEndsOnAOnly)
{
    auto* menu = Open<MCommonNoticeDialogMenu>(factory.Notice("hello", "OK"));
    // 90 x 68 message, 60 x 68 button, 30 apart, the column centred on the origin.
    ExpectBox(RectOf(*menu->GetMessageView()), -45, -83, 45, -15, "message");
    ExpectBox(RectOf(*menu->GetButton()->GetMessageView()), -30, 15, 30, 83, "button");
    EXPECT_EQ(menu->GetFocusedItem(), menu->GetButton());
    Press(InputKey::B);
    EXPECT_FALSE(Closed());
    Press(0);
    Press(InputKey::A);
    EXPECT_TRUE(Closed());
}

TEST_F(DialogCommon, NoticeButtonLabelIsFittedWithItsOwnMargin)
{
    // 600 wide against 640 - 110 = 530.
    auto* menu = Open<MCommonNoticeDialogMenu>(factory.Notice("m", std::string(60, 'b')));
    EXPECT_FLOAT_EQ(menu->GetButton()->GetMessageView()->GetScale(), 530.0f / 600.0f);
}

TEST_F(DialogCommon, YesNoLabelsShareOneScale)
{
    struct Case {
        const char* name;
        size_t yes, no;
        float scale;
    } const cases[] = {
        {"together too wide", 30, 30, 530.0f / 600.0f},
        {"uneven, together too wide", 50, 10, 530.0f / 600.0f},
        {"together fit", 20, 33, 1.0f},
    };
    for (const Case& c : cases) {
        root.DeleteAll();
        int result = 1;
        auto* menu =
            Open<MCommonYesNoDialogMenu>(factory.YesNo("q", std::string(c.yes, 'y'), std::string(c.no, 'n'), &result));
        EXPECT_FLOAT_EQ(menu->GetYesButton()->GetMessageView()->GetScale(), c.scale) << c.name;
        EXPECT_FLOAT_EQ(menu->GetNoButton()->GetMessageView()->GetScale(), c.scale) << c.name;
    }
}

TEST_F(DialogCommon, YesNoRowLayout)
{
    int result = 1;
    auto* menu = Open<MCommonYesNoDialogMenu>(factory.YesNo("sure?", "Yes", "No", &result));
    // Message 90 x 68; yes 70 x 68, no 60 x 68; the row 30 below, the two 30 apart, centred.
    ExpectBox(RectOf(*menu->GetMessageView()), -45, -83, 45, -15, "message");
    ExpectBox(RectOf(*menu->GetYesButton()->GetMessageView()), -80, 15, -10, 83, "yes");
    ExpectBox(RectOf(*menu->GetNoButton()->GetMessageView()), 20, 15, 80, 83, "no");
    EXPECT_EQ(menu->GetNoButton()->keyMask, InputKey::B);
}

TEST_F(DialogCommon, YesNoFocusOnEntryAndAnswers)
{
    struct Case {
        const char* name;
        int entry;
        const char* focused; // "yes", "no" or "none"
        std::vector<uint32_t> presses;
        int answer; // 99: still open
    } const cases[] = {
        {"1 focuses yes, A answers yes", 1, "yes", {InputKey::A}, 1},
        {"0 focuses no, A answers no", 0, "no", {InputKey::A}, 0},
        {"yes, RIGHT moves to no", 1, "yes", {InputKey::RIGHT, 0, InputKey::A}, 0},
        {"no, LEFT moves to yes", 0, "no", {InputKey::LEFT, 0, InputKey::A}, 1},
        {"2 focuses nothing, A does nothing", 2, "none", {InputKey::A}, 99},
        {"2 focuses nothing, B answers no at once", 2, "none", {InputKey::B}, 0},
        {"B answers no with yes focused", 1, "yes", {InputKey::B}, 0},
        {"2 focuses nothing, a direction focuses", 2, "none", {InputKey::LEFT, 0, InputKey::A}, 1},
    };
    for (const Case& c : cases) {
        root.DeleteAll();
        int result = c.entry;
        auto* menu = Open<MCommonYesNoDialogMenu>(factory.YesNo("q", "Yes", "No", &result));
        MMenuItem* focused = menu->GetFocusedItem();
        const std::string focusName = focused == menu->GetYesButton()  ? "yes"
                                      : focused == menu->GetNoButton() ? "no"
                                      : focused                        ? "other"
                                                                       : "none";
        EXPECT_EQ(focusName, c.focused) << c.name;
        for (uint32_t buttons : c.presses)
            Press(buttons);
        if (c.answer == 99) {
            EXPECT_FALSE(Closed()) << c.name;
            EXPECT_EQ(result, c.entry) << c.name;
        } else {
            EXPECT_TRUE(Closed()) << c.name;
            EXPECT_EQ(result, c.answer) << c.name;
        }
    }
}

TEST_F(DialogCommon, ChoiceColumnFocusAndAnswer)
{
    int result = 0;
    auto* menu = Open<MCommonChoiceDialogMenu>(factory.Choice("pick", {"one", "two", "three"}, &result));
    const auto& buttons = menu->GetButtons();
    ASSERT_EQ(buttons.size(), 3u);
    // total = 68 + 3 x (30 + 68) = 362, from y = -181; each box centred, 30 between neighbours.
    ExpectBox(RectOf(*menu->GetMessageView()), -40, -181, 40, -113, "message");
    ExpectBox(RectOf(*buttons[0]->GetMessageView()), -35, -83, 35, -15, "one");
    ExpectBox(RectOf(*buttons[1]->GetMessageView()), -35, 15, 35, 83, "two");
    ExpectBox(RectOf(*buttons[2]->GetMessageView()), -45, 113, 45, 181, "three");
    EXPECT_EQ(menu->GetFocusedItem(), buttons[0]);
    Press(InputKey::DOWN);
    EXPECT_EQ(menu->GetFocusedItem(), buttons[1]);
    Press(0);
    Press(InputKey::B); // B has no meaning here
    EXPECT_FALSE(Closed());
    Press(InputKey::A);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(result, 1);
}

TEST_F(DialogCommon, ChoiceEntriesFollowTheMessageBoxFitting)
{
    int result = 0;
    auto* menu = Open<MCommonChoiceDialogMenu>(factory.Choice("pick", {"short", kWide}, &result));
    EXPECT_FLOAT_EQ(menu->GetButtons()[0]->GetMessageView()->GetScale(), 1.0f);
    EXPECT_FLOAT_EQ(menu->GetButtons()[1]->GetMessageView()->GetScale(), 0.75f);
}

TEST_F(DialogCommon, ChoiceEntryOutOfRangeFocusesNothing)
{
    for (int entry : {-1, 3, 2}) {
        root.DeleteAll();
        int result = entry;
        auto* menu = Open<MCommonChoiceDialogMenu>(factory.Choice("pick", {"a", "b", "c"}, &result));
        MMenuItem* expected = entry == 2 ? menu->GetButtons()[2] : nullptr;
        EXPECT_EQ(menu->GetFocusedItem(), expected) << entry;
        Press(InputKey::A);
        EXPECT_EQ(Closed(), entry == 2) << entry;
    }
}

TEST_F(DialogCommon, ChoiceWithoutEntriesClosesOnAWithNoIndex)
{
    int result = 0;
    Open<MCommonChoiceDialogMenu>(factory.Choice("nothing to pick", {}, &result));
    Press(InputKey::DOWN);
    EXPECT_FALSE(Closed());
    Press(InputKey::A);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(result, -1);
}

TEST_F(DialogCommon, FramesDrawBorderChamfersAndFocusColour)
{
    Open<MCommonNoticeDialogMenu>(factory.Notice("hello", "OK"));
    Frame();
    // The message frame (-45, -83, 45, -15) first, then the focused button's frame.
    ASSERT_EQ(device->quads.size(), 10u);
    const struct {
        float l, t, r, b;
        uint32_t color;
    } expected[] = {
        {-39, -77, 39, -21, MCommonFrame::kNormalFill},
        {-45, -80, -39, -18, 0xFFFFFFFF},
        {39, -80, 45, -18, 0xFFFFFFFF},
        {-42, -83, 42, -77, 0xFFFFFFFF},
        {-42, -21, 42, -15, 0xFFFFFFFF},
    };
    for (int i = 0; i < 5; ++i) {
        const auto& q = device->quads[i];
        EXPECT_FLOAT_EQ(q[0].x, expected[i].l) << i;
        EXPECT_FLOAT_EQ(q[0].y, expected[i].t) << i;
        EXPECT_FLOAT_EQ(q[2].x, expected[i].r) << i;
        EXPECT_FLOAT_EQ(q[2].y, expected[i].b) << i;
        EXPECT_FLOAT_EQ(q[1].x, expected[i].r) << i; // fan order: (l,t) (r,t) (r,b) (l,b)
        EXPECT_FLOAT_EQ(q[3].y, expected[i].b) << i;
        for (const MDrawVertex& v : q)
            EXPECT_EQ(v.color, expected[i].color) << i;
    }
    EXPECT_EQ(MCommonFrame::kNormalFill, 0xC02A5CC1u);
    EXPECT_EQ(MCommonFrame::kHighlightFill, 0xC0FF73BBu);
    EXPECT_EQ(device->quads[5][0].color, MCommonFrame::kHighlightFill);
    // Four chamfer triangles per frame.
    const auto triangles = FansOfSize(3);
    ASSERT_EQ(triangles.size(), 8u);
    const float corners[4][6] = {
        {-42, -83, -42, -80, -45, -80},
        {42, -83, 45, -80, 42, -80},
        {-45, -18, -42, -18, -42, -15},
        {45, -18, 42, -15, 42, -18},
    };
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(triangles[i][k].x, corners[i][2 * k]) << i << "/" << k;
            EXPECT_FLOAT_EQ(triangles[i][k].y, corners[i][2 * k + 1]) << i << "/" << k;
            EXPECT_EQ(triangles[i][k].color, 0xFFFFFFFFu);
        }
    }
}

TEST_F(DialogCommon, CursorFollowsTheTouchAndHidesWhenItEnds)
{
    auto* menu = Open<MCommonNoticeDialogMenu>(factory.Notice("hello", "OK"));
    EXPECT_TRUE(menu->GetCursor()->hidden);
    EXPECT_TRUE(FansOfSize(34).empty());
    // The screen point (480, 180) is (160, -60) in the dialog plane.
    Press(InputKey::TOUCH, 480.0f, 180.0f);
    EXPECT_FALSE(menu->GetCursor()->hidden);
    auto discs = FansOfSize(34);
    ASSERT_EQ(discs.size(), 2u);
    EXPECT_FLOAT_EQ(discs[0][0].x, 160.0f);
    EXPECT_FLOAT_EQ(discs[0][0].y, -60.0f);
    EXPECT_FLOAT_EQ(discs[0][1].x, 172.0f); // radius 12 in white
    EXPECT_EQ(discs[0][0].color, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(discs[1][1].x, 170.0f); // radius 10 in opaque blue
    EXPECT_FLOAT_EQ(discs[1][9].y, -50.0f);
    EXPECT_EQ(discs[1][0].color, 0xFF0000FFu);
    // Moving the touch moves the cursor.
    Press(InputKey::TOUCH, 320.0f, 240.0f);
    discs = FansOfSize(34);
    ASSERT_EQ(discs.size(), 2u);
    EXPECT_FLOAT_EQ(discs[0][0].x, 0.0f);
    // The touch ends: the cursor hides.
    Press(0);
    EXPECT_TRUE(menu->GetCursor()->hidden);
    EXPECT_TRUE(FansOfSize(34).empty());
}

TEST_F(DialogCommon, TouchOnAButtonFocusesIt)
{
    int result = 2;
    auto* menu = Open<MCommonYesNoDialogMenu>(factory.YesNo("sure?", "Yes", "No", &result));
    // The no button spans (20, 15) - (80, 83): (50, 40) is the screen point (370, 280).
    Press(InputKey::TOUCH, 370.0f, 280.0f);
    EXPECT_EQ(menu->GetFocusedItem(), menu->GetNoButton());
    Press(InputKey::TOUCH | InputKey::A, 370.0f, 280.0f);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(result, 0);
}

// The save list's questions as the running game asks them: the menu reads its own hub, which
// takes the touch from the application's touch pad, which the left mouse button drives with the
// pointer mapped to screen units from the screen's top-left corner. A press on a box, a click
// (down and up between two readings) or one held over frames, gives it the focus and decides
// nothing; a press beside the boxes leaves the focus where it was.
TEST_F(DialogCommon, MousePressesOnAQuestionsBoxesMoveTheFocusThere)
{
    MSoftKeyPad pointer({0, 0, 320, 480}, {320, 0, 640, 480}, 3);
    pointer.Enable();
    SetAppSoftKeyPad(&pointer);
    struct Unset {
        ~Unset() { SetAppSoftKeyPad(nullptr); }
    } unset;
    MCommonDialogFactory dialogs; // no input of its own: the menu makes its hub
    enum Where { kYes, kNo, kMessage, kScreen };
    struct Case {
        const char* name;
        int32_t focusedFirst; // 1 yes, 0 no
        Where where;
        float fx, fy; // within the box's rectangle (1 is its right or bottom edge); on the screen
        bool held;
        Where focused;
    } const cases[] = {
        {"a click in YES", 0, kYes, 0.5f, 0.5f, false, kYes},
        {"held on YES's top left corner", 0, kYes, 0.0f, 0.0f, true, kYes},
        {"a click in NO", 1, kNo, 0.5f, 0.5f, false, kNo},
        {"held just inside NO's bottom right corner", 1, kNo, 0.99f, 0.99f, true, kNo},
        {"on YES's right edge, between the boxes", 0, kYes, 1.0f, 0.5f, false, kNo},
        {"on the question", 1, kMessage, 0.5f, 0.5f, true, kYes},
        {"in the screen's corner", 0, kScreen, 4.0f, 4.0f, false, kNo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t answer = c.focusedFirst;
        root.Append(dialogs.YesNo("Overwrite a file?", "YES", "NO", &answer));
        Frame();
        auto* menu = dynamic_cast<MCommonYesNoDialogMenu*>(static_cast<MCommonMenuDialog*>(root.GetHead())->GetMenu());
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(menu->GetOwnHub(), nullptr);
        MView* const boxes[] = {menu->GetYesButton()->GetMessageView(), menu->GetNoButton()->GetMessageView(),
                                menu->GetMessageView()};
        float x = c.fx, y = c.fy;
        if (c.where != kScreen) {
            float l = 0, t = 0, r = 0, b = 0;
            boxes[c.where]->GetRect(l, t, r, b);
            x = l + (r - l) * c.fx + 320.0f;
            y = t + (b - t) * c.fy + 240.0f;
        }
        auto reading = [&] {
            pointer.Update();
            menu->GetOwnHub()->OnVSync();
            Frame();
        };
        pointer.TouchDown(0, x, y);
        for (int frame = 0; c.held && frame < 3; ++frame)
            reading();
        pointer.TouchUp(0, x, y);
        reading();
        reading();
        MMenuItem* const items[] = {menu->GetYesButton(), menu->GetNoButton()};
        EXPECT_EQ(menu->GetFocusedItem(), items[c.focused]);
        EXPECT_FALSE(Closed());
        root.DeleteAll();
    }
}

TEST_F(DialogCommon, WaitDialogEndsAtTheFirstUpdateThatSeesTheFlag)
{
    bool done = false;
    MProcess* dialog = factory.SignalWait("wait", &done);
    EXPECT_TRUE(factory.calls.empty()); // no cursor, no input
    root.Append(dialog);
    Frame();
    // Centred: 80 x 68 at (-40, -34), drawn alone under the 2D camera.
    auto* wait = static_cast<MCommonSignalWaitDialog*>(dialog);
    ExpectBox(RectOf(*wait->GetMessageView()), -40, -34, 40, 34, "message");
    ASSERT_EQ(device->quads.size(), 5u);
    EXPECT_FLOAT_EQ(device->quads[0][0].x, -34.0f);
    ASSERT_EQ(device->texturedQuads.size(), 4u); // "wait"
    for (int i = 0; i < 3; ++i) {
        Frame();
        EXPECT_FALSE(Closed());
    }
    done = true;
    Frame();
    EXPECT_TRUE(Closed());

    // A flag already set when the dialog opens is seen at the second update.
    root.Append(factory.SignalWait("wait", &done));
    Frame();
    EXPECT_FALSE(Closed());
    Frame();
    EXPECT_TRUE(Closed());
}

TEST_F(DialogCommon, FactoryAsksForInputThenCursorAndTheMenuAdoptsThem)
{
    class TagCursor : public MView {
    public:
        void SetPosition(float px, float py) override
        {
            x = px;
            y = py;
        }
        void GetPosition(float& px, float& py) override
        {
            px = x;
            py = y;
        }
        float x = 0, y = 0;
    };
    auto* cursor = new TagCursor();
    factory.cursor = cursor;
    int result = 1;
    auto* menu = Open<MCommonYesNoDialogMenu>(factory.YesNo("q", "Yes", "No", &result));
    EXPECT_EQ(factory.calls, (std::vector<std::string>{"input", "cursor"}));
    EXPECT_EQ(menu->GetInput(), &factory.hub->record);
    EXPECT_EQ(menu->GetOwnHub(), nullptr);
    EXPECT_EQ(menu->GetCursor(), cursor);
    Press(InputKey::TOUCH, 400.0f, 360.0f);
    EXPECT_FLOAT_EQ(cursor->x, 80.0f);
    EXPECT_FLOAT_EQ(cursor->y, 120.0f);
    Press(InputKey::A);
    EXPECT_TRUE(Closed());
    EXPECT_TRUE(factory.hubDeleted); // the menu owned the hub
}

TEST_F(DialogCommon, DialogsDeletedUnopenedReleaseWhatTheFactoryGave)
{
    int result = 0;
    factory.cursor = new MCommonCursor();
    delete factory.Notice("n", "OK");
    EXPECT_TRUE(factory.hubDeleted);
    factory.hubDeleted = false;
    factory.cursor = nullptr;
    delete factory.YesNo("q", "Y", "N", &result);
    EXPECT_TRUE(factory.hubDeleted);
    delete factory.Choice("c", {"a"}, &result);
    bool done = false;
    delete factory.SignalWait("w", &done);
    // The one-argument operation is accepted and ignored; the base factory makes no cursor or
    // input of its own.
    MCommonDialogFactory plain;
    plain.SetOption(7);
    EXPECT_EQ(plain.CreateCursor(), nullptr);
    EXPECT_EQ(plain.CreateInput(), nullptr);
    EXPECT_NE(CreateCommonDialogFactory(), nullptr);
}

TEST_F(DialogCommon, WithoutAGlyphRasterizerCharactersAreEmptyBoxes)
{
    // Each character measures its empty black box plus one unit; rows stay 28 high.
    SetGlyphRasterizer(nullptr);
    auto* menu = Open<MCommonNoticeDialogMenu>(factory.Notice(kWide, "OK"));
    EXPECT_FLOAT_EQ(menu->GetMessageView()->GetScale(), 1.0f);
    ExpectBox(RectOf(*menu->GetMessageView()), -60, -83, 60, -15, "message");
    ExpectBox(RectOf(*menu->GetButton()->GetMessageView()), -21, 15, 21, 83, "button");
    Press(InputKey::A);
    EXPECT_TRUE(Closed());
}

TEST_F(DialogCommon, MenuWithoutAFactoryInputReadsItsOwnHub)
{
    MCommonDialogFactory plain;
    root.Append(plain.Notice("hello", "OK"));
    Frame();
    auto* dialog = static_cast<MCommonMenuDialog*>(root.GetHead());
    MMenu* menu = dialog->GetMenu();
    ASSERT_NE(menu->GetOwnHub(), nullptr);
    SetButtons(*menu->GetInput(), InputKey::A);
    Frame();
    EXPECT_TRUE(Closed());
}
