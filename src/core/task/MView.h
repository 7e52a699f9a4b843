#pragma once
// Views: processes with a position and a size on the screen (text views, movie views, message
// frames and cursors derive from them).

#include "src/core/task/MAnime.h"
#include "src/core/task/MProcess.h"

class MViewCoordAnime;

class MView : public MProcess {
public:
    virtual void SetPosition(float x, float y) = 0;
    virtual void GetPosition(float& x, float& y) = 0;
    /// Ignored by default.
    virtual void SetSize(float width, float height);
    /// (0, 0) by default.
    virtual void GetSize(float& width, float& height);
    /// Left, top, right, bottom from GetPosition and GetSize.
    virtual void GetRect(float& left, float& top, float& right, float& bottom);

    static void SetPositionFromFloats(MView& view, float x, float y) { view.SetPosition(x, y); }
    static void SetSizeFromFloats(MView& view, float width, float height) { view.SetSize(width, height); }
    /// A new animation that moves `view` from (fromX, fromY) to (toX, toY) over `duration`
    /// frames (resolution 16 per frame; duration 0 jumps on the first update). Not appended:
    /// the caller puts it in a task set, which then owns it.
    static MViewCoordAnime* CreateCoordAnime(MView* view, float fromX, float fromY, float toX, float toY,
                                             uint32_t duration, int32_t easing);
};

/// A view whose size only its owner changes (SetFixedSize); SetSize does nothing.
class MFixedSizeView : public MView {
public:
    void SetSize(float width, float height) override;
    void GetSize(float& width, float& height) override;
    void GetRect(float& left, float& top, float& right, float& bottom) override;
    virtual void SetFixedSize(float width, float height);

    float width = 0.0f;
    float height = 0.0f;
};

/// Moves a view (not owned) along an eased path.
class MViewCoordAnime : public MPointAnime {
public:
    MViewCoordAnime(MView* view, float fromX, float fromY, float toX, float toY, uint32_t duration, int32_t easing);
    void Apply(int32_t step) override;
    MView* view;
};
