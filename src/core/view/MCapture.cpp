/*
 * A capture freezes part of the screen, and captured views show it elsewhere. Each MCapture::Draw
 * projects the view rectangle onto the screen and turns it into whole pixels. It makes a new
 * render-target texture only when that pixel rectangle changes, then blits the rectangle from the
 * device's screen copy into it. MCaptured registers itself in its capture's m_views, and each side
 * clears the link when it is destroyed. Its Draw shows the texture plainly or through the
 * rule-transition shader. ReadBack32 and CaptureSceneRGB24 copy the texture back to memory, and
 * the opacity anime drives a captured view's opacity.
 */
#include "src/core/view/MCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "src/core/base/DebugLog.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MRuleTransition.h"
#include "src/core/pixel/PixelOperators.h"
#include "src/core/texture/MPSBTexture.h"

namespace {

// Null when there is no display or the display has no device. Callers compare the result with
// m_device to tell whether a texture's device is still the current one.
MDisplayDevice* CurrentDevice()
{
    MDisplay* display = MDisplay::Instance();
    return display ? display->GetDevice() : nullptr;
}

// To the nearest integer, halves away from zero.
float RoundHalfAway(float v) { return v >= 0.0f ? std::floor(v + 0.5f) : std::ceil(v - 0.5f); }

// Truncates first and then clamps, so 254.9 gives 254, -3 gives 0 and 300 gives 255.
float ClampOpacity(float v)
{
    // This is false only for NaN, which becomes 0 instead of passing through the clamp.
    if (!(v == v))
        return 0.0f;
    return std::clamp(std::trunc(v), 0.0f, 255.0f);
}

} // namespace

// ---------------------------------------------------------------------------- capture

MCapture::MCapture(float left, float top, float right, float bottom)
    : m_x(left),
      m_y(top),
      m_screenRect{left, top, right, bottom}
{
    SetFixedSize(right - left, bottom - top);
    // The returned texture is not used; the call only makes the device create its screen copy
    // before the first Draw needs it.
    if (MDisplayDevice* device = CurrentDevice())
        device->GetScreenCopyTexture();
}

MCapture::~MCapture()
{
    // Clearing the back-pointers makes those views draw nothing from now on and skip unregistering
    // when they are destroyed.
    for (MCaptured* view : m_views)
        view->m_capture = nullptr;
    ReleaseTexture();
}

void MCapture::ReleaseTexture()
{
    // A texture whose device is no longer current is only forgotten, not released. The fields are
    // reset either way, so the next Draw makes a new texture.
    if (m_texture && m_device && m_device == CurrentDevice())
        m_device->ReleaseTexture(m_texture);
    m_texture = nullptr;
    m_device = nullptr;
    m_textureWidth = m_textureHeight = 0;
}

void MCapture::SetPosition(float x, float y)
{
    m_x = x;
    m_y = y;
}

void MCapture::GetPosition(float& x, float& y)
{
    x = m_x;
    y = m_y;
}

MRectF MCapture::ScreenRectOf(const MRectF& projected, float screenW, float screenH)
{
    // NaN comes out of min and max as 0. Examples: -3.2 clamps to 0, 10.5 rounds to 11, and 700 on
    // a 640-wide screen gives 640.
    auto edge = [](float v, float high) { return RoundHalfAway(std::max(0.0f, std::min(v, high))); };
    return {edge(projected.left, screenW), edge(projected.top, screenH), edge(projected.right, screenW),
            edge(projected.bottom, screenH)};
}

void MCapture::Draw(int)
{
    MDisplay* display = MDisplay::Instance();
    MDisplayDevice* device = display ? display->GetDevice() : nullptr;
    if (!device)
        return;
    float left, top, right, bottom;
    GetRect(left, top, right, bottom);
    const MRectF projected = display->ProjectRect(left, top, right, bottom);
    const MRectF& extents = display->GetExtents();
    // The screen size comes from the display's extents, so the clamp uses the same space as the
    // projection.
    const MRectF r = ScreenRectOf(projected, extents.right - extents.left, extents.bottom - extents.top);
    // Nothing of the view on the screen (or a rectangle that is not a number): no texture of
    // no pixels, no copy; the views keep showing the last one.
    if (!(r.right > r.left) || !(r.bottom > r.top))
        return;
    // After rounding, every edge is a whole number, so the exact float comparison is reliable. The
    // first Draw always gets here because m_texture starts null.
    if (!m_texture || r.left != m_screenRect.left || r.top != m_screenRect.top || r.right != m_screenRect.right ||
        r.bottom != m_screenRect.bottom) {
        m_screenRect = r;
        // m_screenRect is already updated at this point. If creation fails below, m_texture stays
        // null and the next Draw tries again.
        ReleaseTexture();
        // Both sizes are positive, because the early return above rules out empty rectangles.
        const int w = static_cast<int>(r.right - r.left), h = static_cast<int>(r.bottom - r.top);
        m_texture = device->CreateTexture(w, h, D3DFMT_A8R8G8B8, true, 1);
        if (!m_texture) {
            DebugLog(0, "src/core/view/MCapture.cpp", __LINE__, "MCapture::Draw",
                     "cannot create a capture texture of %d x %d\n", w, h);
            return;
        }
        m_device = device;
        m_textureWidth = w;
        m_textureHeight = h;
        device->ClearTexture(m_texture);
        // Each captured view is resized to the texture's pixel size, so it shows the capture at
        // one texel per unit.
        for (MCaptured* view : m_views)
            view->SetFixedSize(static_cast<float>(w), static_cast<float>(h));
    }
    // The screen copy is looked up again on every draw. Without one, the texture keeps whatever it
    // held before.
    MTextureRecord* screen = device->GetScreenCopyTexture();
    if (!screen)
        return;
    // Only the m_screenRect area of the screen copy is copied, and it fills the whole texture
    // because the two have the same size.
    device->BlitTexture(m_texture, screen, &m_screenRect);
}

bool MCapture::ReadBack32(uint8_t* destination, int width, int height)
{
    MDisplayDevice* device = CurrentDevice();
    // A texture made by a device that is no longer current is never touched.
    if (!device || !destination || !m_texture || m_device != device || width <= 0 || height <= 0)
        return false;
    // Byte counts must fit the device's int pitches.
    if (width > std::numeric_limits<int>::max() / 4)
        return false;
    // These filters stay set on the texture afterwards. MCaptured::Draw sets its own filters
    // before each draw anyway.
    m_texture->minFilter = 1;
    m_texture->magFilter = 1;
    MTextureRecord* target = device->CreateTexture(width, height, D3DFMT_A8R8G8B8, true, 1);
    if (!target) {
        DebugLog(0, "src/core/view/MCapture.cpp", __LINE__, "MCapture::ReadBack32",
                 "cannot create a read-back target of %d x %d\n", width, height);
        return false;
    }
    // The target is just the read-back size, so the blit covers all of it.
    device->BlitTexture(target, m_texture, nullptr, nullptr);
    // After the check above, width * 4 cannot overflow. The target is released whether or not the
    // read succeeds.
    const bool read = device->ReadTexture(target, destination, width * 4);
    device->ReleaseTexture(target);
    return read;
}

bool CaptureSceneRGB24(MCapture* capture, uint8_t* buffer, int width, int height)
{
    if (!capture || !buffer || width <= 0 || height <= 0)
        return false;
    // The size is computed in size_t so it cannot overflow int. For example, 640 x 480 gives
    // 1,228,800 bytes.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    if (!capture->ReadBack32(pixels.data(), width, height))
        return false;
    // width * 3 is safe here, because ReadBack32 has already refused any width whose width * 4
    // does not fit an int.
    ConvertBGRAToRGB(pixels.data(), width * 4, buffer, width * 3, width, height);
    return true;
}

// ---------------------------------------------------------------------------- captured view

MCaptured::MCaptured(MCapture* capture) : m_capture(capture)
{
    // Without a capture, the view joins nothing and keeps its default size.
    if (!m_capture)
        return;
    m_capture->m_views.push_back(this);
    const MRectF& r = m_capture->m_screenRect;
    // The size is whatever rectangle the capture last took: its constructor's view rectangle
    // before its first Draw, otherwise the last screen rectangle it copied.
    SetFixedSize(r.right - r.left, r.bottom - r.top);
}

MCaptured::~MCaptured()
{
    if (m_capture)
        std::erase(m_capture->m_views, this);
}

void MCaptured::SetPosition(float x, float y)
{
    m_x = x;
    m_y = y;
}

void MCaptured::GetPosition(float& x, float& y)
{
    x = m_x;
    y = m_y;
}

void MCaptured::SetOpacityMap(MPSBTexture* map, int32_t mapVague)
{
    opacityMap = map;
    // The map's size and rectangle come from the map texture. With the default scale of 1, the
    // whole map is spread over the view exactly once.
    vague = ClampRuleVague(mapVague);
    mapWidth = map ? static_cast<float>(map->width) : 0.0f;
    mapHeight = map ? static_cast<float>(map->height) : 0.0f;
    mapRect = {0.0f, 0.0f, mapWidth, mapHeight};
}

void MCaptured::Draw(int)
{
    MDisplayDevice* device = CurrentDevice();
    MTextureRecord* texture = m_capture ? m_capture->GetTexture() : nullptr;
    if (!device || !texture)
        return;
    // A map that has no texture record is ignored, and the view draws plainly.
    MTextureRecord* rule = opacityMap ? opacityMap->texture : nullptr;
    // With a map, the vertices stay fully opaque and the opacity becomes the shader's phase
    // instead. Without one, opacity 128 gives the colour 0x80FFFFFF.
    const uint32_t alpha = rule ? 255u : static_cast<uint32_t>(ClampOpacity(opacity));
    const uint32_t colour = (alpha << 24) | 0xFFFFFFu;
    // The capture's filters are set again on every draw, which overrides what ReadBack32 left on
    // the texture.
    texture->minFilter = static_cast<int>(minFilter);
    texture->magFilter = static_cast<int>(magFilter);
    const float x0 = m_x, y0 = m_y, x1 = m_x + width, y1 = m_y + height;
    if (!rule) {
        MDrawVertex v[4] = {{x0, y0, 0.0f, colour, 0.0f, 0.0f},
                            {x1, y0, 0.0f, colour, 1.0f, 0.0f},
                            {x1, y1, 0.0f, colour, 1.0f, 1.0f},
                            {x0, y1, 0.0f, colour, 0.0f, 1.0f}};
        device->DrawTexturedQuad(v, texture, 0, 0.0f, 0, 0);
        return;
    }
    // The map repeats across the view: wrap addressing.
    opacityMap->addressU = opacityMap->addressV = 1;
    opacityMap->minFilter = static_cast<int>(mapMinFilter);
    opacityMap->magFilter = static_cast<int>(mapMagFilter);
    opacityMap->Bind();
    // With mapRect covering the whole map and mapScaleX set to 2, su is 2, so the second
    // coordinate set runs from 0 to 2 and the map repeats twice. A map of zero size gives 0.
    const float su = mapWidth != 0.0f ? (mapRect.right - mapRect.left) / mapWidth * mapScaleX : 0.0f;
    const float sv = mapHeight != 0.0f ? (mapRect.bottom - mapRect.top) / mapHeight * mapScaleY : 0.0f;
    const float shown = opacity == opacity ? std::clamp(opacity, 0.0f, 255.0f) : 0.0f;
    // Pixel shader constants 0 and 1 carry the phase and the inverse soft-edge width in their
    // first components.
    const float phase[4] = {RuleTransitionPhase(shown, vague), 0.0f, 0.0f, 0.0f};
    const float invVague[4] = {RuleTransitionInverseVague(vague), 0.0f, 0.0f, 0.0f};
    device->SetPixelShaderConstant(0, phase);
    device->SetPixelShaderConstant(1, invVague);
    // Each vertex carries two coordinate sets: the capture from 0 to 1, and the map from 0 to su
    // and sv.
    MDrawVertex2 v[4] = {{x0, y0, 0.0f, colour, 0.0f, 0.0f, 0.0f, 0.0f},
                         {x1, y0, 0.0f, colour, 1.0f, 0.0f, su, 0.0f},
                         {x1, y1, 0.0f, colour, 1.0f, 1.0f, su, sv},
                         {x0, y1, 0.0f, colour, 0.0f, 1.0f, 0.0f, sv}};
    device->DrawRuleTransitionQuad(v, texture, rule);
}

// ---------------------------------------------------------------------------- opacity animation

MCapturedOpacityAnime::MCapturedOpacityAnime(MCaptured* captured, uint32_t duration, int32_t easing, float from,
                                             float to)
    : MValueAnime(from, to, duration, 1, easing, false),
      captured(captured)
{
    automaticResolution = true;
    ApplyAutomaticResolution();
}

void MCapturedOpacityAnime::Apply(int32_t step)
{
    // The base class works out current first. For example, current 127.8 sets opacity 127.
    MValueAnime::Apply(step);
    // With no captured view, the animation still runs but changes nothing.
    if (captured)
        captured->opacity = ClampOpacity(current);
}
