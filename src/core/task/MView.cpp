/*
 * Gives plain views a zero size, fixed-size views a stored size, and builds animations that move a
 * view. GetRect combines the virtual GetPosition and GetSize, so each subclass's own size flows
 * into the rectangle. MViewCoordAnime lets its point-animation base compute each step's
 * coordinates and then pushes them into the view with SetPosition.
 */
#include "src/core/task/MView.h"

void MView::SetSize(float, float) {}

void MView::GetSize(float& width, float& height)
{
    width = 0.0f;
    height = 0.0f;
}

void MView::GetRect(float& left, float& top, float& right, float& bottom)
{
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    // With the default zero size the rectangle collapses to the position: (10, 20) gives (10, 20,
    // 10, 20).
    GetPosition(x, y);
    GetSize(width, height);
    left = x;
    top = y;
    right = x + width;
    bottom = y + height;
}

MViewCoordAnime* MView::CreateCoordAnime(MView* view, float fromX, float fromY, float toX, float toY, uint32_t duration,
                                         int32_t easing)
{
    return new MViewCoordAnime(view, fromX, fromY, toX, toY, duration, easing);
}

void MFixedSizeView::SetSize(float, float) {}

void MFixedSizeView::GetSize(float& w, float& h)
{
    w = width;
    h = height;
}

void MFixedSizeView::GetRect(float& left, float& top, float& right, float& bottom)
{
    // The virtual GetSize supplies the stored size: position (5, 5) and size (100, 40) give (5, 5,
    // 105, 45).
    MView::GetRect(left, top, right, bottom);
}

void MFixedSizeView::SetFixedSize(float w, float h)
{
    width = w;
    height = h;
}

MViewCoordAnime::MViewCoordAnime(MView* view, float fromX, float fromY, float toX, float toY, uint32_t duration,
                                 int32_t easing)
    : MPointAnime(fromX, fromY, toX, toY, duration, 1, easing, false),
      view(view)
{
    automaticResolution = true;
    ApplyAutomaticResolution();
}

void MViewCoordAnime::Apply(int32_t step)
{
    // The base must compute currentX and currentY for this step first; otherwise the view would
    // lag one step behind.
    MPointAnime::Apply(step);
    view->SetPosition(currentX, currentY);
}
