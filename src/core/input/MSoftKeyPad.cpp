/*
 * Touches recorded by the touch pad base are turned into pad button bits: each touch down is
 * hit-tested against the layout and the result stored per touch in m_touchValue, a slide may
 * change a direction value but never a button, and a touch up clears it. UpdateKeyPad ORs the
 * per-touch values into the frame's held buttons and derives pressed and released against the
 * previous frame. UpdateSticks turns each touch's drag from its start point into analog stick
 * offsets. Layouts 0 to 7 use fixed grids over areas A and B, 8 to 10 drag directions, and
 * kOneButtonLayout a single A region.
 */
#include "src/core/input/MSoftKeyPad.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace SoftKey;

// Tags direction bits with DIRECTION_CODE, so a direction value stays nonzero even at the centre.
constexpr uint32_t Dir(uint32_t bits) { return DIRECTION_CODE | bits; }

bool IsDirection(uint32_t value) { return (value & DIRECTION_CODE) != 0; }

// Sector 0..8 of the angle around the touch's start, counted from the left going down.
constexpr uint32_t kSectorBits[9] = {
    LEFT, LEFT | DOWN, DOWN, RIGHT | DOWN, RIGHT, RIGHT | UP, UP, LEFT | UP, LEFT,
};

// A fixed three-by-three direction pad (rows 1 to 3 of layout 0's left area).
constexpr uint32_t kFixedPad[9] = {
    Dir(LEFT | UP), Dir(UP),          Dir(RIGHT | UP), Dir(LEFT),         Dir(0),
    Dir(RIGHT),     Dir(LEFT | DOWN), Dir(DOWN),       Dir(RIGHT | DOWN),
};

constexpr uint32_t kDrag = 0xFFFFFFFFu;  // a cell steered by dragging
constexpr uint32_t kFixed = 0xFFFFFFFEu; // a cell of the fixed direction pad

// Column count, row count and row-major cell values of a button grid.
struct Grid {
    int columns;
    int rows;
    const uint32_t* cells;
};

// Three columns by four rows: row 0 holds L, nothing and START, rows 1 to 3 the fixed direction
// pad.
constexpr uint32_t kLayout0Left[] = {L,      0,      START,  kFixed, kFixed, kFixed,
                                     kFixed, kFixed, kFixed, kFixed, kFixed, kFixed};
constexpr uint32_t kLayout0Right[] = {SELECT, 0, R, 0, 0, 0, 0, Y, X, 0, B, A};
// Two columns by four rows: START and SELECT on top, and any cell below steers a direction by
// dragging.
constexpr uint32_t kDragLeft[] = {START, SELECT, kDrag, kDrag, kDrag, kDrag, kDrag, kDrag};
constexpr uint32_t kLayout1Right[] = {B, A};
constexpr uint32_t kLayout2Right[] = {R, EXTRA1, EXTRA2, A, B, L, A, B, L, R, EXTRA1, EXTRA2};
constexpr uint32_t kLayout3Right[] = {Y, X, B, A};
constexpr uint32_t kLayout4Right[] = {L, R, B, A};
constexpr uint32_t kLayout5Right[] = {L, L, B, A};
constexpr uint32_t kLayout6Right[] = {EXTRA1, EXTRA2, L, R, Y, X, B, A};
constexpr uint32_t kLayout7Right[] = {A, B, R, X, Y, L, X, Y, L, A, B, R};

// Unknown layouts get a null grid, which HitRightArea treats as no button.
Grid RightGrid(int layout)
{
    switch (layout) {
    case 0: return {3, 4, kLayout0Right};
    case 1: return {1, 2, kLayout1Right};
    case 2: return {3, 4, kLayout2Right};
    case 3: return {2, 2, kLayout3Right};
    case 4: return {2, 2, kLayout4Right};
    case 5: return {2, 2, kLayout5Right};
    case 6: return {2, 4, kLayout6Right};
    case 7: return {3, 4, kLayout7Right};
    default: return {0, 0, nullptr};
    }
}

// Column and row of a point in a grid laid over an area; the point is not tested against it.
int GridCell(const MInputRect& area, int columns, int rows, float x, float y)
{
    // Truncation toward zero also maps points just left of or above the area into column or row 0,
    // so callers test containment or the index range. E.g. an area 300 wide with 3 columns and x =
    // 150 gives column 1.
    const int column = static_cast<int>(static_cast<float>(columns) * (x - area.left) / (area.right - area.left));
    const int row = static_cast<int>(static_cast<float>(rows) * (y - area.top) / (area.bottom - area.top));
    // Row-major index: column 2 of row 1 in a three-column grid is 5.
    return column + columns * row;
}

MSoftKeyPad* g_keyPad = nullptr;
MMouse* g_mouse = nullptr;

} // namespace

MSoftKeyPad::MSoftKeyPad(const MInputRect& areaA, const MInputRect& areaB, int layout)
    : m_areaA(areaA),
      m_areaB(areaB),
      m_layout(layout)
{}

void MSoftKeyPad::OnPostLoop()
{
    m_touchCopied = false;
    m_keyPadCopied = false;
}

bool MSoftKeyPad::Enable()
{
    MTouchPad::Enable(); // resets the touch pad and, through Reset, the key pad
    return true;
}

void MSoftKeyPad::UpdateIfNeeded()
{
    MTouchPad::UpdateIfNeeded();
    // The key pad keeps the base's copy-once rule with its own flag, which OnPostLoop clears
    // together with the touch flag.
    if (!m_keyPadCopied) {
        UpdateKeyPad();
        m_keyPadCopied = true;
    }
}

void MSoftKeyPad::Update()
{
    MTouchPad::Update();
    UpdateKeyPad();
}

void MSoftKeyPad::Reset()
{
    MTouchPad::Reset();
    ResetKeyPad();
}

void MSoftKeyPad::ResetKeyPad()
{
    std::fill(std::begin(m_touchValue), std::end(m_touchValue), 0u);
    m_buttons = m_pressed = m_released = 0;
    m_leftStickActive = m_rightStickActive = false;
    m_leftStick = m_rightStick = {0.0f, 0.0f};
}

void MSoftKeyPad::TouchDown(int touch, float x, float y)
{
    if (!IsEnabled())
        return;
    MTouchPad::TouchDown(touch, x, y);
    // The base records the touch even when active is false; only the key-pad mapping is skipped
    // then.
    if (touch < 0 || touch >= kTouches || !active)
        return;
    UpdateSticks(touch, x, y);
    // Sticks are updated before the hit test; both read the back positions the base has just set.
    m_touchValue[touch] = HitTest(touch, x, y);
}

void MSoftKeyPad::TouchUp(int touch, float x, float y)
{
    if (!IsEnabled())
        return;
    MTouchPad::TouchUp(touch, x, y);
    if (touch < 0 || touch >= kTouches || !active)
        return;
    UpdateSticks(touch, x, y);
    // Clearing the value releases the touch's button at the next UpdateKeyPad.
    m_touchValue[touch] = 0;
}

void MSoftKeyPad::TouchMove(int touch, float x, float y)
{
    if (!IsEnabled())
        return;
    MTouchPad::TouchMove(touch, x, y);
    if (touch < 0 || touch >= kTouches || !active)
        return;
    UpdateSticks(touch, x, y);
    // A touch that went down on a button keeps that button while it slides.
    if (IsDirection(m_touchValue[touch])) {
        const uint32_t value = HitTest(touch, x, y);
        // A slide that leaves the direction cells keeps the last direction instead of dropping to
        // zero.
        if (IsDirection(value))
            m_touchValue[touch] = value;
    }
}

void MSoftKeyPad::UpdateKeyPad()
{
    // A button counts as held while any touch carries it, so two touches on A release A only once
    // both are up.
    uint32_t now = 0;
    for (uint32_t value : m_touchValue)
        now |= value;
    // E.g. held 0x03 last frame and 0x06 now gives pressed 0x04 and released 0x01.
    m_pressed = now & ~m_buttons;
    m_released = m_buttons & ~now;
    m_buttons = now;
    // Once the front copy shows no touch down, both sticks return to rest.
    if ((Touching() & 0xFu) == 0) {
        m_leftStickActive = m_rightStickActive = false;
        m_leftStick = m_rightStick = {0.0f, 0.0f};
    }
}

MInputPoint MSoftKeyPad::StickOffset(int touch, float scale) const
{
    // Drag from the touch's start point over m_stickRadius, scaled and clamped to -1..1: a 50-unit
    // drag right with radius 100 and scale 1 gives x 0.5, and 300 units gives 1.
    const float dx = (m_backMovePosition[touch].x - m_backTouchPosition[touch].x) / m_stickRadius * scale;
    const float dy = (m_backMovePosition[touch].y - m_backTouchPosition[touch].y) / m_stickRadius * scale;
    return {std::clamp(dx, -1.0f, 1.0f), std::clamp(dy, -1.0f, 1.0f)};
}

void MSoftKeyPad::UpdateSticks(int touch, float x, float y)
{
    // Whether the touch is down comes from the front mask of the last copy, not from the event
    // just recorded.
    const bool down = (Touching() & (1u << touch)) != 0;
    auto apply = [&](bool& stickActive, MInputPoint& stick, float scale) {
        if (down) {
            stick = StickOffset(touch, scale);
            stickActive = true;
        } else {
            stick = {0.0f, 0.0f};
            stickActive = false;
        }
    };
    // Layouts 8 and 9 drive the left stick from any touch, layout 10 at half scale; the others
    // pick the stick by the area containing the point, and a point in neither area leaves both
    // sticks as they were.
    if (m_layout == 8 || m_layout == 9) {
        apply(m_leftStickActive, m_leftStick, 1.0f);
    } else if (m_layout == 10) {
        apply(m_leftStickActive, m_leftStick, 0.5f);
    } else {
        if (m_areaA.Contains(x, y))
            apply(m_leftStickActive, m_leftStick, 1.0f);
        if (m_areaB.Contains(x, y))
            apply(m_rightStickActive, m_rightStick, 1.0f);
    }
}

uint32_t MSoftKeyPad::DragDirection(int touch, bool rings, bool eightWayOnly) const
{
    // Drag is measured in units of m_directionRadius; within one unit the touch points nowhere.
    const float ex = (m_backMovePosition[touch].x - m_backTouchPosition[touch].x) / m_directionRadius;
    const float ey = (m_backMovePosition[touch].y - m_backTouchPosition[touch].y) / m_directionRadius;
    const float lengthSquared = ex * ex + ey * ey;
    if (lengthSquared < 1.0f)
        return DIRECTION_CODE;
    // The angle runs 0..360 with y flipped so up is positive and shifted so left is 0: a drag
    // straight down gives atan2 -90, angle 90 and sector (90 + 22.5) / 45 = 2, DOWN; angles near
    // 360 land in sector 8, which repeats LEFT.
    const float angle = std::atan2(-ey, ex) * 180.0f / 3.14159265f + 180.0f;
    int sector;
    // Inside the inner ring (squared length below m_innerRing, within two radii at the default 4)
    // only straight directions occur: angle 100 gives (100 + 45) / 90 = 1, times 2 is sector 2,
    // DOWN.
    if (rings && !eightWayOnly && lengthSquared < m_innerRing)
        sector = static_cast<int>((angle + 45.0f) / 90.0f) * 2;
    else
        sector = static_cast<int>((angle + 22.5f) / 45.0f);
    return DIRECTION_CODE | kSectorBits[std::clamp(sector, 0, 8)];
}

uint32_t MSoftKeyPad::DragDirectionOwnRings(int touch) const
{
    const float ex = (m_backMovePosition[touch].x - m_backTouchPosition[touch].x) / m_directionRadius;
    const float ey = (m_backMovePosition[touch].y - m_backTouchPosition[touch].y) / m_directionRadius;
    // Half the squared drag in radius units: below 128 (under 16 radii) the touch is centred,
    // below 512 (under 32) only straight directions, beyond that eight.
    const float s = (ex * ex + ey * ey) / 2.0f;
    if (s < 128.0f)
        return DIRECTION_CODE;
    const float angle = std::atan2(-ey, ex) * 180.0f / 3.14159265f + 180.0f;
    const int sector =
        s < 512.0f ? static_cast<int>((angle + 45.0f) / 90.0f) * 2 : static_cast<int>((angle + 22.5f) / 45.0f);
    return DIRECTION_CODE | kSectorBits[std::clamp(sector, 0, 8)];
}

uint32_t MSoftKeyPad::HitLeftArea(int touch, float x, float y) const
{
    if (m_layout == 0) {
        const int cell = GridCell(m_areaA, 3, 4, x, y);
        if (cell < 0 || cell >= 12)
            return 0;
        const uint32_t value = kLayout0Left[cell];
        // Fixed cells start at index 3, so cell 4 (row 1, middle column) maps to kFixedPad[1], UP.
        return value == kFixed ? kFixedPad[cell - 3] : value;
    }
    const int cell = GridCell(m_areaA, 2, 4, x, y);
    if (cell < 0 || cell >= 8)
        return 0;
    const uint32_t value = kDragLeft[cell];
    // Drag cells use the ringed direction, four-way near the start point and eight-way farther
    // out.
    return value == kDrag ? DragDirection(touch, true, false) : value;
}

uint32_t MSoftKeyPad::HitRightArea(float x, float y) const
{
    const Grid grid = RightGrid(m_layout);
    if (!grid.cells)
        return 0;
    const int cell = GridCell(m_areaB, grid.columns, grid.rows, x, y);
    if (cell < 0 || cell >= grid.columns * grid.rows)
        return 0;
    return grid.cells[cell];
}

uint32_t MSoftKeyPad::HitTest(int touch, float x, float y)
{
    if (touch < 0 || touch >= kTouches)
        return 0;
    switch (m_layout) {
    case 8: {
        // Layout 1's grid over area A's extent, without testing that the point lies inside.
        const int cell = GridCell(m_areaA, 2, 4, x, y);
        if (cell < 0 || cell >= 8)
            return 0;
        return kDragLeft[cell] == kDrag ? DragDirection(touch, false, true) : kDragLeft[cell];
    }
    // Layout 9 treats any point as one drag pad with eight directions.
    case 9: return DragDirection(touch, false, true);
    case 10: return DragDirectionOwnRings(touch);
    case kOneButtonLayout: {
        // The region is placed by fractions of the span from area A's left and top to area B's
        // right and bottom, compared with x and y from zero: for a 1024 by 768 span it is x 324 up
        // to 700 and y 592 up to 696.
        const float width = m_areaB.right - m_areaA.left;
        const float height = m_areaB.bottom - m_areaA.top;
        if (x >= width * 324.0f / 1024.0f && x < width * 700.0f / 1024.0f && y >= height * 592.0f / 768.0f &&
            y < height * 696.0f / 768.0f)
            return A;
        return 0;
    }
    default: break;
    }
    // Any other layout outside 0..7 gets no buttons.
    if (m_layout < 0 || m_layout > 7)
        return 0;
    // Area A is tested first, so where the areas overlap the left grid wins.
    if (m_areaA.Contains(x, y))
        return HitLeftArea(touch, x, y);
    if (m_areaB.Contains(x, y))
        return HitRightArea(x, y);
    return 0;
}

// The pointers are stored as given and never deleted here.
MSoftKeyPad* GetAppSoftKeyPad() { return g_keyPad; }

void SetAppSoftKeyPad(MSoftKeyPad* keyPad) { g_keyPad = keyPad; }

MMouse* GetAppMouse() { return g_mouse; }

void SetAppMouse(MMouse* mouse) { g_mouse = mouse; }

bool MapPointBetweenRects(const MInputRect& screen, const MInputRect& dest, float& x, float& y)
{
    const float destWidth = dest.right - dest.left;
    const float destHeight = dest.bottom - dest.top;
    // A window minimised or not laid out yet has an empty rectangle; dividing by it would
    // produce infinities that then travel on as positions.
    if (destWidth == 0.0f || destHeight == 0.0f)
        return false;
    // E.g. a screen 640 wide shown in a destination from 100 to 1380: x 740 maps to trunc(640 *
    // 640 / 1280) = 320.
    x = std::trunc((screen.right - screen.left) * (x - dest.left) / destWidth);
    y = std::trunc((screen.bottom - screen.top) * (y - dest.top) / destHeight);
    return true;
}
