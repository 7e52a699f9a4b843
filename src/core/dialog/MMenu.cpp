#include "src/core/dialog/MMenu.h"

#include "src/core/display/MDisplay.h"
#include "src/core/input/MInput.h"
#include "src/core/input/MInputKeys.h"
#include "src/core/task/MBgTask.h"
#include "src/core/task/MCallTask0.h"

#include <cmath>
#include <vector>

namespace {

// Distances start above any real one; only a strictly smaller one replaces the best, so of
// two equally near items the earlier one wins.
constexpr float kFarAway = 2147483648.0f;

template <class F>
void ForEachItem(MParallelTaskSet* items, F&& visit)
{
    if (!items)
        return;
    for (MTask* task = items->GetHead(); task; task = MTaskSet::NextSibling(*task)) {
        if (auto* item = dynamic_cast<MMenuItem*>(task)) {
            if (!visit(item))
                return;
        }
    }
}

bool Focusable(const MMenuItem* item) { return item->enabled && !item->noFocus; }

} // namespace

MMenu::MMenu(MInput* input) : m_input(input) {}

MMenu::~MMenu() { links.clear(); }

void MMenu::Centre(MMenuItem* item, float& x, float& y)
{
    float r[4] = {0, 0, 0, 0};
    item->GetRect(r);
    x = (r[0] + r[2]) / 2.0f;
    y = (r[1] + r[3]) / 2.0f;
}

bool MMenu::IsMember(const MMenuItem* item)
{
    bool found = false;
    ForEachItem(m_items, [&](MMenuItem* candidate) {
        found = candidate == item;
        return !found;
    });
    return found;
}

void MMenu::TouchPoint(float& x, float& y) const
{
    // The pad record holds the touch in screen units from the screen's top-left corner (the
    // window's pointer mapped onto the picture, windowed or full screen); the dialog plane has its
    // origin at the screen's centre, one unit a screen unit.
    if (!m_input) {
        x = y = 0.0f;
        return;
    }
    x = m_input->touchX;
    y = m_input->touchY;
    if (const MDisplay* display = MDisplay::Instance())
        display->CentreOnScreen(x, y);
}

void MMenu::InsertChildAtHead(MTask* task)
{
    // The set has only a tail append: take every child out, then put them back behind the
    // new one, keeping their order.
    MParallelTaskSet& children = GetChildren();
    std::vector<MTask*> old;
    for (MTask* child = children.GetHead(); child; child = MTaskSet::NextSibling(*child))
        old.push_back(child);
    for (MTask* child : old)
        children.Remove(child);
    children.Append(task);
    for (MTask* child : old)
        children.Append(child);
}

void MMenu::Setup()
{
    // 1. The menu's own hub when it was given no input record.
    if (!m_input) {
        m_ownHub = new MSingleInputHub(1);
        m_input = m_ownHub->InputAt(0);
        AppendChild(m_ownHub);
    }
    // 2. The items, then the extra set.
    m_items = new MParallelTaskSet(false);
    m_extraSet = new MParallelTaskSet(false);
    AppendChild(m_items);
    AppendChild(m_extraSet);
    // 3. Build, inline or on background worker 1 while the child set sleeps unseen.
    if (!backgroundBuild) {
        Build();
    } else {
        MParallelTaskSet& children = GetChildren();
        children.SetLocked();
        GetChain().SetLocked();
        AppendToChain(MakeDeactivator(&children));
        AppendToChain(new MCallTask0<MTask>(&children, &MTask::Hide));
        AppendToChain(new MBgCallTask0<MMenu>(1, this, &MMenu::Build));
        AppendToChain(MakeActivator(&children));
        AppendToChain(MakeShower(&children));
    }
    // 4. Navigate runs from the next update on (after the build tasks, when there are any).
    m_state = &MMenu::Navigate;
}

void MMenu::Navigate()
{
    if (!enabled || !m_input)
        return;
    const uint32_t current = m_input->buttons;
    const uint32_t pressed = (m_input->previousButtons ^ current) & current;

    // 1. Touch: the item under the point takes the focus.
    if ((current & InputKey::TOUCH) != 0) {
        float x = 0.0f, y = 0.0f;
        TouchPoint(x, y);
        if (MMenuItem* hit = HitTest(x, y)) {
            SetFocusedItem(hit);
        } else if (MMenuItem* focusedItem = GetFocusedItem(); focusedItem && focusedItem->noFocus) {
            OnBlur(focusedItem);
            focusedItem->focused = false;
            focusedItem->SetFocus(false);
            OnFocus(nullptr);
        }
    }

    // 2. Key masks: a newly pressed button that an item carries decides that item.
    if ((pressed & kAllKeys) != 0) {
        MMenuItem* keyed = nullptr;
        ForEachItem(m_items, [&](MMenuItem* item) {
            if (item->enabled && (item->keyMask & pressed & kAllKeys) != 0)
                keyed = item;
            return keyed == nullptr;
        });
        if (keyed) {
            SetFocusedItem(keyed);
            DecideItem(keyed);
            return;
        }
    }

    // 3. A decides the focused item.
    MMenuItem* focusedItem = GetFocusedItem();
    if (focusedItem && (pressed & InputKey::A) != 0) {
        Centre(focusedItem, m_cursorX, m_cursorY);
        DecideItem(focusedItem);
        if (!GetFocusedItem())
            SetFocusedItem(FindNearestItem(m_cursorX, m_cursorY));
        return;
    }

    // 4. Direction: DOWN beats UP beats LEFT beats RIGHT.
    int32_t direction = 0;
    if ((pressed & InputKey::RIGHT) != 0)
        direction = kRight;
    if ((pressed & InputKey::LEFT) != 0)
        direction = kLeft;
    if ((pressed & InputKey::UP) != 0)
        direction = kUp;
    if ((pressed & InputKey::DOWN) != 0)
        direction = kDown;
    if (direction == 0) {
        OnIdle();
        return;
    }

    // 5. Target: from the focused item, else from the cursor point.
    MMenuItem* target = nullptr;
    if (focusedItem) {
        target = FindLinkedItem(focusedItem, direction);
    } else {
        const float point[4] = {m_cursorX, m_cursorY, m_cursorX, m_cursorY};
        target = FindItemInDirection(direction, point);
        if (!target)
            target = FindNearestItem(m_cursorX, m_cursorY);
    }

    // 6.
    if (target) {
        SetFocusedItem(target);
    } else {
        OnIdle();
    }
}

void MMenu::DecideItem(MMenuItem* item)
{
    item->Activate();
    OnDecide(item);
}

MMenuItem* MMenu::GetFocusedItem()
{
    MMenuItem* found = nullptr;
    ForEachItem(m_items, [&](MMenuItem* item) {
        if (item->enabled && item->focused)
            found = item;
        return found == nullptr;
    });
    return found;
}

void MMenu::SetFocusedItem(MMenuItem* item)
{
    if (item && item->noFocus)
        return;
    MMenuItem* old = GetFocusedItem();
    if (old == item)
        return;
    OnBlur(old);
    if (old) {
        old->focused = false;
        old->SetFocus(false);
    }
    if (item) {
        item->focused = true;
        item->SetFocus(true);
        Centre(item, m_cursorX, m_cursorY);
    }
    OnFocus(item);
}

MMenuItem* MMenu::HitTest(float x, float y)
{
    MMenuItem* found = nullptr;
    ForEachItem(m_items, [&](MMenuItem* item) {
        if (!item->enabled || item->noPointer)
            return true;
        float r[4] = {0, 0, 0, 0};
        item->GetRect(r);
        if (r[0] <= x && x < r[2] && r[1] <= y && y < r[3])
            found = item;
        return found == nullptr;
    });
    return found;
}

MMenuItem* MMenu::FindNearestItem(float x, float y)
{
    MMenuItem* best = nullptr;
    float bestDistance = kFarAway;
    ForEachItem(m_items, [&](MMenuItem* item) {
        if (!Focusable(item))
            return true;
        float cx = 0.0f, cy = 0.0f;
        Centre(item, cx, cy);
        const float distance = std::fabs(cx - x) + std::fabs(cy - y);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = item;
        }
        return true;
    });
    return best;
}

MMenuItem* MMenu::FindLinkedItem(MMenuItem* item, int32_t direction)
{
    const auto [first, last] = links.equal_range(item);
    if (first != last) {
        for (auto it = first; it != last; ++it) {
            if (it->second.first != direction)
                continue;
            // A target that left the menu counts as missing, so a stale link never reaches a
            // deleted item.
            MMenuItem* target = it->second.second;
            return target && IsMember(target) && Focusable(target) ? target : nullptr;
        }
        if (!autoNavigate)
            return nullptr;
    }
    float rect[4] = {0, 0, 0, 0};
    item->GetRect(rect);
    return FindItemInDirection(direction, rect);
}

MMenuItem* MMenu::FindItemInDirection(int32_t direction, const float rect[4])
{
    const float l = rect[0], t = rect[1], r = rect[2], b = rect[3];
    const float cx = (l + r) / 2.0f, cy = (t + b) / 2.0f;
    MMenuHalfPlane planes[3];
    switch (direction) {
    case kRight:
        planes[0] = {1, 0, cx, cy};
        planes[1] = {1, -1, cx, t};
        planes[2] = {1, 1, cx, b};
        break;
    case kLeft:
        planes[0] = {-1, 0, cx, cy};
        planes[1] = {-1, -1, cx, t};
        planes[2] = {-1, 1, cx, b};
        break;
    case kDown:
        planes[0] = {0, 1, cx, cy};
        planes[1] = {-1, 1, r, cy};
        planes[2] = {1, 1, l, cy};
        break;
    case kUp:
        planes[0] = {0, -1, cx, cy};
        planes[1] = {-1, -1, r, cy};
        planes[2] = {1, -1, l, cy};
        break;
    default: return nullptr;
    }
    return FindItemInCone(planes, cx, cy);
}

MMenuItem* MMenu::FindItemInCone(const MMenuHalfPlane planes[3], float cx, float cy)
{
    MMenuItem* const focusedItem = GetFocusedItem();
    MMenuItem* best = nullptr;
    float bestDistance = kFarAway;
    ForEachItem(m_items, [&](MMenuItem* item) {
        if (!Focusable(item) || item == focusedItem)
            return true;
        float x = 0.0f, y = 0.0f;
        Centre(item, x, y);
        if (!planes[0].Holds(x, y) || !planes[1].Holds(x, y) || !planes[2].Holds(x, y))
            return true;
        const float distance = std::fabs(x - cx) + std::fabs(y - cy);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = item;
        }
        return true;
    });
    return best;
}
