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
