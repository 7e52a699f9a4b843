// The menu base: focus moves with the directions, decisions with A and key masks, the touch
// point, links, and the geometric searches, on menus of plain rectangular items.

#include "src/core/dialog/MMenu.h"
#include "src/core/input/MInputKeys.h"
#include "src/core/task/MBgTask.h"
#include "tests/dialog/DialogTestSupport.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

std::string Name(MMenuItem* item);

class BoxItem : public MMenuItem {
public:
    BoxItem(std::string name, float l, float t, float r, float b) : name(std::move(name)), rect{l, t, r, b} {}
    float* GetRect(float out[4]) override
    {
        for (int i = 0; i < 4; ++i)
            out[i] = rect[i];
        return out;
    }
    void SetFocus(bool on) override { log->push_back(name + (on ? ".show" : ".clear")); }
    void Activate() override { log->push_back(name + ".activate"); }

    std::string name;
    float rect[4];
    std::vector<std::string>* log = nullptr;
};

std::string Name(MMenuItem* item) { return item ? static_cast<BoxItem*>(item)->name : "null"; }

class LogMenu : public MMenu {
public:
    explicit LogMenu(MInput* input) : MMenu(input) {}
    void Build() override
    {
        for (BoxItem* item : pending) {
            item->owner = this;
            item->log = &log;
            GetItems()->Append(item);
        }
        pending.clear();
        if (onBuild)
            onBuild(*this);
    }
    void OnIdle() override { log.push_back("idle"); }
    void OnFocus(MMenuItem* item) override { log.push_back("focus:" + Name(item)); }
    void OnBlur(MMenuItem* item) override { log.push_back("blur:" + Name(item)); }
    void OnDecide(MMenuItem* item) override
    {
        log.push_back("decide:" + Name(item));
        if (onDecide)
            onDecide(item);
    }
    BoxItem* Add(std::string name, float l, float t, float r, float b)
    {
        pending.push_back(new BoxItem(std::move(name), l, t, r, b));
        return pending.back();
    }
    BoxItem* Item(const std::string& name)
    {
        for (MTask* t = GetItems()->GetHead(); t; t = MTaskSet::NextSibling(*t)) {
            if (Name(static_cast<MMenuItem*>(t)) == name)
                return static_cast<BoxItem*>(t);
        }
        return nullptr;
    }
    std::string Log()
    {
        std::string out;
        for (const auto& e : log)
            out += (out.empty() ? "" : " ") + e;
        log.clear();
        return out;
    }

    std::vector<BoxItem*> pending;
    std::vector<std::string> log;
    std::function<void(LogMenu&)> onBuild;
    std::function<void(MMenuItem*)> onDecide;
};

class DialogMenu : public DialogFixture {
protected:
    // A menu on the test's pad record, built by its first frame.
    LogMenu* MakeMenu()
    {
        input = MInput();
        menu = new LogMenu(&input);
        root.Append(menu);
        return menu;
    }
    void Build()
    {
        Frame();
        menu->log.clear();
    }
    std::string Press(uint32_t buttons, float tx = 0, float ty = 0)
    {
        SetButtons(input, buttons, tx, ty);
        Frame();
        return menu->Log();
    }
    void Release() { Press(0); }

    MInput input;
    LogMenu* menu = nullptr;
};

// A plus of items around a centre item, each 40 units square.
void AddPlus(LogMenu& m)
{
    m.Add("centre", -20, -20, 20, 20);
    m.Add("right", 80, -20, 120, 20);
    m.Add("left", -120, -20, -80, 20);
    m.Add("up", -20, -120, 20, -80);
    m.Add("down", -20, 80, 20, 120);
}

} // namespace

TEST_F(DialogMenu, MenuWithoutItemsIdlesOnEverything)
{
    MakeMenu();
    Build();
    EXPECT_EQ(menu->FindNearestItem(0, 0), nullptr);
    EXPECT_EQ(menu->HitTest(0, 0), nullptr);
    for (uint32_t key : {InputKey::A, InputKey::RIGHT, InputKey::DOWN, InputKey::LEFT, InputKey::UP}) {
        EXPECT_EQ(Press(key), "idle") << key;
        Release();
    }
}

TEST_F(DialogMenu, DirectionsMoveTheFocusAndTheLaterDirectionWins)
{
    struct Case {
        const char* name;
        uint32_t keys;
        const char* target;
    } const cases[] = {
        {"right", InputKey::RIGHT, "right"},
        {"left", InputKey::LEFT, "left"},
        {"up", InputKey::UP, "up"},
        {"down", InputKey::DOWN, "down"},
        {"down beats up", InputKey::DOWN | InputKey::UP, "down"},
        {"up beats left", InputKey::UP | InputKey::LEFT, "up"},
        {"left beats right", InputKey::LEFT | InputKey::RIGHT, "left"},
        {"down beats all", InputKey::DIRECTION, "down"},
    };
    for (const Case& c : cases) {
        root.DeleteAll();
        AddPlus(*MakeMenu());
        Build();
        menu->SetFocusedItem(menu->Item("centre"));
        menu->log.clear();
        EXPECT_EQ(Press(c.keys), std::string("blur:centre centre.clear ") + c.target + ".show focus:" + c.target)
            << c.name;
    }
}

TEST_F(DialogMenu, AAndADirectionInOneFrame)
{
    MakeMenu();
    menu->Add("right", 80, -20, 120, 20);
    menu->Add("left", -120, -20, -80, 20);
    Build();
    // Nothing focused: A is ignored and the direction moves from the cursor point (0, 0).
    EXPECT_EQ(Press(InputKey::A | InputKey::RIGHT), "blur:null right.show focus:right");
    Release();
    // Focused: A decides and the direction is ignored.
    EXPECT_EQ(Press(InputKey::A | InputKey::LEFT), "right.activate decide:right");
    EXPECT_EQ(menu->GetFocusedItem(), menu->Item("right"));
    Release();
    // Held buttons are not pressed again.
    SetButtons(input, InputKey::A);
    Frame();
    menu->Log();
    EXPECT_EQ(Press(InputKey::A), "idle");
}

TEST_F(DialogMenu, KeyMasksDecideFirstAndTakeTheFocus)
{
    MakeMenu();
    menu->Add("yes", -100, 0, -20, 40);
    BoxItem* no = menu->Add("no", 20, 0, 100, 40);
    BoxItem* hidden = menu->Add("hidden", 0, 100, 10, 110);
    no->keyMask = InputKey::B;
    hidden->keyMask = InputKey::X;
    hidden->noFocus = true;
    Build();
    menu->SetFocusedItem(menu->Item("yes"));
    menu->log.clear();
    // B decides "no" while "yes" is focused; it takes the focus first. A pressed in the same
    // frame loses to the key mask.
    EXPECT_EQ(Press(InputKey::B | InputKey::A), "blur:yes yes.clear no.show focus:no no.activate decide:no");
    Release();
    // A no-focus item is decided without receiving the focus.
    EXPECT_EQ(Press(InputKey::X), "hidden.activate decide:hidden");
    EXPECT_EQ(menu->GetFocusedItem(), no);
    Release();
    // A disabled item's key mask does nothing.
    no->enabled = false;
    EXPECT_EQ(Press(InputKey::B), "idle");
}

TEST_F(DialogMenu, HitTestIncludesLeftAndTopEdgesOnly)
{
    MakeMenu()->Add("box", 10, 20, 50, 60);
    Build();
    struct Case {
        float x, y;
        bool hit;
    } const cases[] = {
        {10, 20, true}, {49.9f, 59.9f, true}, {50, 30, false}, {30, 60, false}, {9.9f, 30, false}, {30, 19.9f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menu->HitTest(c.x, c.y) != nullptr, c.hit) << c.x << "," << c.y;
    menu->Item("box")->noPointer = true;
    EXPECT_EQ(menu->HitTest(30, 30), nullptr);
}

TEST_F(DialogMenu, TouchFocusesTheItemUnderThePointOnce)
{
    MakeMenu();
    menu->Add("a", -100, -20, -20, 20);
    menu->Add("b", 20, -20, 100, 20);
    Build();
    // The touch point is in screen units from the top-left corner: (380, 240) is (60, 0) on the
    // 640 x 480 screen.
    EXPECT_EQ(Press(InputKey::TOUCH, 380.0f, 240.0f), "blur:null b.show focus:b idle");
    // Holding on the focused item calls no focus callbacks again.
    EXPECT_EQ(Press(InputKey::TOUCH, 380.0f, 240.0f), "idle");
    // Touching nothing keeps the focus.
    EXPECT_EQ(Press(InputKey::TOUCH, 320.0f, 360.0f), "idle");
    EXPECT_EQ(menu->GetFocusedItem(), menu->Item("b"));
    // A focused item that became no-focus loses the focus when the touch misses everything.
    menu->Item("b")->noFocus = true;
    EXPECT_EQ(Press(InputKey::TOUCH, 320.0f, 360.0f), "blur:b b.clear focus:null idle");
}

TEST_F(DialogMenu, SearchesFromTheCursorPointWhenNothingIsFocused)
{
    MakeMenu();
    menu->Add("near", 200, 200, 240, 240);
    menu->Add("far", 300, 300, 340, 340);
    Build();
    // The cone right of (0, 0) is empty: the nearest item takes the focus.
    EXPECT_EQ(Press(InputKey::LEFT), "blur:null near.show focus:near");
    Release();
    // With the focus there and nothing to the left, the focus stays and the menu idles.
    EXPECT_EQ(Press(InputKey::LEFT), "idle");
    EXPECT_EQ(menu->GetFocusedItem(), menu->Item("near"));
}

TEST_F(DialogMenu, ConesOfTheTwoAxesDiffer)
{
    // From a 100 x 40 box centred on the origin.
    const float box[4] = {-50, -20, 50, 20};
    struct Case {
        const char* name;
        int32_t direction;
        float cx, cy; // centre of a 2 x 2 candidate
        bool found;
    } const cases[] = {
        // Right: a wedge whose apex lies half the height (20) beyond the centre.
        {"right level, 19 away", MMenu::kRight, 19, 0, false},
        {"right level, 20 away", MMenu::kRight, 20, 0, true},
        {"right, 45 degrees from the top edge middle", MMenu::kRight, 60, -40, true},
        {"right, too steep", MMenu::kRight, 60, -41, false},
        {"left mirrored", MMenu::kLeft, -20, 0, true},
        // Down: anything over the box's width beyond the centre line, widening at 45 degrees.
        {"down, just below, inside the width", MMenu::kDown, 49, 1, true},
        {"down, outside the width", MMenu::kDown, 60, 9, false},
        {"down, outside the width but far enough", MMenu::kDown, 60, 10, true},
        {"up mirrored", MMenu::kUp, -49, -1, true},
        {"up, behind", MMenu::kUp, 0, 1, false},
        {"no such direction", 5, 20, 0, false},
    };
    for (const Case& c : cases) {
        root.DeleteAll();
        MakeMenu()->Add("x", c.cx - 1, c.cy - 1, c.cx + 1, c.cy + 1);
        Build();
        EXPECT_EQ(menu->FindItemInDirection(c.direction, box) != nullptr, c.found) << c.name;
    }
}

TEST_F(DialogMenu, EqualDistancesGoToTheEarlierItem)
{
    MakeMenu();
    menu->Add("first", 90, -50, 110, -30);
    menu->Add("second", 90, 30, 110, 50);
    Build();
    EXPECT_EQ(Name(menu->FindNearestItem(0, 0)), "first");
    const float point[4] = {0, 0, 0, 0};
    EXPECT_EQ(Name(menu->FindItemInDirection(MMenu::kRight, point)), "first");
}

TEST_F(DialogMenu, LinksDecideAndBlock)
{
    AddPlus(*MakeMenu());
    Build();
    BoxItem* centre = menu->Item("centre");
    menu->SetFocusedItem(centre);
    // A link overrides the geometry.
    menu->links.insert({centre, {MMenu::kRight, menu->Item("up")}});
    EXPECT_EQ(Name(menu->FindLinkedItem(centre, MMenu::kRight)), "up");
    // With links but none for this direction: nothing, unless auto-navigate is on.
    EXPECT_EQ(menu->FindLinkedItem(centre, MMenu::kDown), nullptr);
    menu->autoNavigate = true;
    EXPECT_EQ(Name(menu->FindLinkedItem(centre, MMenu::kDown)), "down");
    // A link to a disabled or no-focus target blocks the move even with auto-navigate.
    menu->Item("up")->enabled = false;
    menu->log.clear();
    EXPECT_EQ(Press(InputKey::RIGHT), "idle");
    Release();
    menu->Item("up")->enabled = true;
    menu->Item("up")->noFocus = true;
    EXPECT_EQ(Press(InputKey::RIGHT), "idle");
    EXPECT_EQ(menu->GetFocusedItem(), centre);
}

TEST_F(DialogMenu, FocusReturnsNearTheDecidedItemWhenDecidingRemovedIt)
{
    MakeMenu();
    menu->Add("a", -20, -20, 20, 20);
    menu->Add("b", 100, 0, 140, 40);
    menu->Add("c", -300, 0, -260, 40);
    menu->onDecide = [](MMenuItem* item) { item->enabled = false; };
    Build();
    menu->SetFocusedItem(menu->Item("a"));
    menu->log.clear();
    EXPECT_EQ(Press(InputKey::A), "a.activate decide:a blur:null b.show focus:b");
    EXPECT_FLOAT_EQ(menu->GetCursorX(), 120.0f);
    EXPECT_FLOAT_EQ(menu->GetCursorY(), 20.0f);
}

TEST_F(DialogMenu, DisabledMenuReadsNothing)
{
    AddPlus(*MakeMenu());
    Build();
    menu->enabled = false;
    EXPECT_EQ(Press(InputKey::RIGHT), "");
}

TEST_F(DialogMenu, MenuWithoutInputMakesItsOwnHub)
{
    menu = new LogMenu(nullptr);
    menu->Add("only", -10, -10, 10, 10);
    root.Append(menu);
    Build();
    ASSERT_NE(menu->GetOwnHub(), nullptr);
    MInput* own = menu->GetInput();
    ASSERT_EQ(own, menu->GetOwnHub()->InputAt(0));
    SetButtons(*own, InputKey::DOWN);
    Frame();
    EXPECT_EQ(menu->Log(), "blur:null only.show focus:only");
}

TEST_F(DialogMenu, BackgroundBuildKeepsTheChildrenAsleepUntilBuilt)
{
    MakeMenu();
    menu->backgroundBuild = true;
    menu->Add("only", -10, -10, 10, 10);
    std::atomic<bool> builtOnWorker{false};
    const std::thread::id mainThread = std::this_thread::get_id();
    menu->onBuild = [&](LogMenu&) { builtOnWorker = std::this_thread::get_id() != mainThread; };
    Frame(); // Setup: the five build tasks wait in the chain
    EXPECT_EQ(menu->GetChildren().GetState(), MTask::kInactive);
    EXPECT_TRUE(menu->GetChildren().hidden);
    // Frames until the worker has built the menu and the chain has woken the children.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!menu->GetChain().IsEmpty() && std::chrono::steady_clock::now() < deadline) {
        MBgTaskManager::Get(1).OnPostLoop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Frame();
    }
    ASSERT_TRUE(menu->GetChain().IsEmpty());
    EXPECT_TRUE(builtOnWorker);
    EXPECT_EQ(menu->GetChildren().GetState(), MTask::kActive);
    EXPECT_FALSE(menu->GetChildren().hidden);
    menu->log.clear();
    EXPECT_EQ(Press(InputKey::UP), "blur:null only.show focus:only");
}
