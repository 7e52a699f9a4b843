#pragma once
// The menu process: a list of selectable items of which at most one is focused, driven by the
// buttons and the touch point of one pad. Items report their rectangle and draw their own
// highlight; a subclass builds them (Build) and reacts to focus changes, idle frames and
// decisions (OnFocus, OnBlur, OnIdle, OnDecide).
//
// Every rectangle and point is in the dialog plane: origin at the screen centre, x to the
// right, y downward, one unit per pixel. A rectangle is (left, top, right, bottom).
//
// The module (orvek_core_dialog) also holds the common dialogs behind MCommonDialogFactory
// (CreateCommonDialogFactory(), MCommonDialogFactory.h): wait-for-signal, notice, yes/no and
// choice, with their frames, message boxes fitted to the safe area and the touch cursor
// (MCommonDialogMenu.h, MCommonMsg.h). Their texts are MIndicators in MEmbedFont, drawn under
// M2DCameraRoot (M2DCameraRoot.h).

#include "src/core/task/MProcess.h"

#include <cstdint>
#include <map>
#include <utility>

class MInput;
class MMenu;
class MSingleInputHub;

/// A selectable entry of a menu; updated and drawn as a task of the menu's items set.
class MMenuItem : public MProcess {
public:
    /// Writes left, top, right, bottom into `rect` and returns it.
    virtual float* GetRect(float rect[4]) = 0;
    /// Shows or clears the focus highlight.
    virtual void SetFocus(bool focused) = 0;
    /// The item is being decided.
    virtual void Activate() {}

    MMenu* owner = nullptr;
    /// A disabled item is skipped by every search and by the key masks.
    bool enabled = true;
    /// Written only by the menu.
    bool focused = false;
    /// Never receives the focus; skipped by the geometric searches.
    bool noFocus = false;
    /// Ignored by the touch point.
    bool noPointer = false;
    /// Buttons that decide this item directly.
    uint32_t keyMask = 0;
};

/// One half-plane of a directional search: a point (x, y) lies in it when
/// nx * (x - px) + ny * (y - py) >= 0.
struct MMenuHalfPlane {
    float nx = 0, ny = 0, px = 0, py = 0;
    bool Holds(float x, float y) const { return nx * (x - px) + ny * (y - py) >= 0.0f; }
};

class MMenu : public MProcess {
public:
    /// Directions of the focus moves.
    static constexpr int32_t kRight = 1;
    static constexpr int32_t kDown = 2;
    static constexpr int32_t kLeft = 3;
    static constexpr int32_t kUp = 4;
    /// The mask within which key masks are compared.
    static constexpr uint32_t kAllKeys = 0x1FFFFFFF;

    /// `input` null: the menu makes its own one-pad hub on its first update.
    explicit MMenu(MInput* input);
    ~MMenu() override;

    /// Runs the current state.
    void Main() override { (this->*m_state)(); }

    virtual void Build() {}
    virtual void OnIdle() {}
    virtual void OnFocus(MMenuItem*) {}
    virtual void OnBlur(MMenuItem*) {}
    virtual void OnDecide(MMenuItem*) {}

    /// The first enabled, focused item of the items set, or null.
    MMenuItem* GetFocusedItem();
    /// Moves the focus to `item` (null clears it); a no-focus item is refused.
    void SetFocusedItem(MMenuItem* item);
    /// The first enabled pointer item whose rectangle holds the point (right and bottom edges
    /// excluded).
    MMenuItem* HitTest(float x, float y);
    /// The focusable item whose centre is nearest the point (city-block distance).
    MMenuItem* FindNearestItem(float x, float y);
    /// The neighbour of `item` in `direction`: its link, else the geometric search.
    MMenuItem* FindLinkedItem(MMenuItem* item, int32_t direction);
    /// The nearest focusable item in the cone of `direction` from the rectangle.
    MMenuItem* FindItemInDirection(int32_t direction, const float rect[4]);
    /// The nearest focusable, unfocused item whose centre lies in all three half-planes.
    MMenuItem* FindItemInCone(const MMenuHalfPlane planes[3], float cx, float cy);

    /// The input record's touch point (screen units from the screen's top-left corner) in the
    /// dialog plane.
    void TouchPoint(float& x, float& y) const;

    MInput* GetInput() const { return m_input; }
    MSingleInputHub* GetOwnHub() const { return m_ownHub; }
    MParallelTaskSet* GetItems() const { return m_items; }
    MParallelTaskSet* GetExtraSet() const { return m_extraSet; }
    float GetCursorX() const { return m_cursorX; }
    float GetCursorY() const { return m_cursorY; }

    /// While false, the menu reads no input at all.
    bool enabled = true;
    /// An item that has links, but none for the requested direction, falls back to the
    /// geometric search.
    bool autoNavigate = false;
    /// Build runs on background worker 1 instead of inline.
    bool backgroundBuild = false;
    /// Explicit neighbours: item -> (direction, target); equal keys keep insertion order.
    std::multimap<MMenuItem*, std::pair<int32_t, MMenuItem*>> links;

protected:
    /// Puts `task` first in the menu's own child set (drawn before everything else).
    void InsertChildAtHead(MTask* task);

private:
    using State = void (MMenu::*)();
    void Setup();
    void Navigate();
    void DecideItem(MMenuItem* item);
    bool IsMember(const MMenuItem* item);
    static void Centre(MMenuItem* item, float& x, float& y);

    State m_state = &MMenu::Setup;
    MInput* m_input;
    MSingleInputHub* m_ownHub = nullptr;
    MParallelTaskSet* m_items = nullptr;
    MParallelTaskSet* m_extraSet = nullptr;
    float m_cursorX = 0.0f;
    float m_cursorY = 0.0f;
};
