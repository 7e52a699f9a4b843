#pragma once
// The part of the display that clips use: the current clip rectangle in screen coordinates and
// the projection of a rectangle through the current 2D transform. The display implements it
// and installs itself with SetClipDisplay; without one, clips draw their children unclipped.

/// An axis-aligned rectangle. Right below left or bottom below top means "no restriction".
struct MClipRect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    bool IsValid() const { return right >= left && bottom >= top; }
    /// Left and top the larger, right and bottom the smaller.
    MClipRect Intersect(const MClipRect& other) const
    {
        return {left > other.left ? left : other.left, top > other.top ? top : other.top,
                right < other.right ? right : other.right, bottom < other.bottom ? bottom : other.bottom};
    }
    bool operator==(const MClipRect&) const = default;
};

class MClipDisplay {
public:
    virtual ~MClipDisplay() = default;
    /// The active clip rectangle in screen coordinates.
    virtual MClipRect GetClipRect() = 0;
    /// Makes `rect` (screen coordinates) the active clip and scissors drawing to it.
    virtual void SetClipRect(const MClipRect& rect) = 0;
    /// The axis-aligned screen rectangle of `rect` under the current 2D transform.
    virtual MClipRect ProjectRect(const MClipRect& rect) = 0;
};

/// The display used by clips (main thread). Null: clips do not restrict.
void SetClipDisplay(MClipDisplay* display);
MClipDisplay* GetClipDisplay();

/// A display stand-in for tests and headless runs: the 2D transform is a translation by
/// (offsetX, offsetY), and every clip change is recorded.
class MFakeClipDisplay : public MClipDisplay {
public:
    explicit MFakeClipDisplay(const MClipRect& screen = {0.0f, 0.0f, 1280.0f, 720.0f}) : clip(screen) {}
    MClipRect GetClipRect() override { return clip; }
    void SetClipRect(const MClipRect& rect) override
    {
        clip = rect;
        ++setCount;
    }
    MClipRect ProjectRect(const MClipRect& rect) override
    {
        return {rect.left + offsetX, rect.top + offsetY, rect.right + offsetX, rect.bottom + offsetY};
    }

    MClipRect clip;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    int setCount = 0;
};
