#include "src/core/font/MGlyphQuad.h"

#include "src/core/display/MDisplay.h"
#include "src/core/display/MDisplayViews.h"

namespace {

void DrawOnce(MDisplayDevice& device, const MGlyphQuad& q, MTextureRecord* texture)
{
    // Top-left, top-right, bottom-right, bottom-left (fan order).
    MDrawVertex v[4] = {
        {q.left, q.top, 0.0f, q.argb, q.u0, q.v0},
        {q.right, q.top, 0.0f, q.argb, q.u1, q.v0},
        {q.right, q.bottom, 0.0f, q.argb, q.u1, q.v1},
        {q.left, q.bottom, 0.0f, q.argb, q.u0, q.v1},
    };
    device.DrawGlyphQuad(v, texture);
}

} // namespace

void DrawGlyphQuad(const MGlyphQuad& quad, MTextureRecord* texture)
{
    MDisplay* display = MDisplay::Instance();
    MDisplayDevice* device = display ? display->GetDevice() : nullptr;
    if (!device || !texture)
        return;
    DrawInEachView([&] { DrawOnce(*device, quad, texture); });
}

bool IsOffScreen(float left, float top, float right, float bottom)
{
    MDisplay* display = MDisplay::Instance();
    MDisplayDevice* device = display ? display->GetDevice() : nullptr;
    if (!device || !device->IsMultiViewDrawing())
        return false;
    // A device starts with the identity projection, until the display gives it its first
    // transform (every frame begins with one): till then nothing tells where the screen lies.
    Matrix4x4 projection, view, world;
    device->GetTransformMatrices(projection, view, world);
    if (projection == Matrix4x4::Identity())
        return false;
    const MRectF& clip = display->GetClipRect();
    if (clip.right < clip.left || clip.bottom < clip.top)
        return false;
    const MRectF shown = display->ProjectRect(left, top, right, bottom);
    // A NaN anywhere compares false: not known to be off the screen.
    return shown.right <= clip.left || shown.left >= clip.right || shown.bottom <= clip.top || shown.top >= clip.bottom;
}
