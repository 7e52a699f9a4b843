/*
 * Runs the single display. It picks a screen size that both the displays and the device can hold,
 * and brings the device up through the caller's factory. It then keeps the state that drawing
 * shares with the device: a stack of 2D transforms, the clip rectangle turned into a scissor, the
 * viewport and the view selection of multi-view drawing, and the screen extents and safe area.
 * Each frame, BeginFrame counts frames per second and resets the transform stack. Debug gauges and
 * registered overlays then draw over the screen. Instance returns the constructed display until it
 * is destroyed.
 */
#include "src/core/display/MDisplay.h"

#include "src/core/base/DebugLog.h"
#include "src/core/base/MPlatform.h"
#include "src/core/display/MDeviceReleaseHook.h"
#include "src/core/display/MPrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {
// Set during construction; the destructor clears it only while it still points at the display
// being destroyed.
MDisplay* g_display = nullptr;

// Halves away from zero, as the scissor rectangle is rounded.
int RoundHalfAway(float v) { return static_cast<int>(v >= 0 ? std::floor(v + 0.5f) : std::ceil(v - 0.5f)); }

} // namespace

MDisplay* MDisplay::Instance() { return g_display; }

MDisplay::MDisplay(int wideExtents, MDisplayConfig& config, const DeviceFactory& factory)
    : m_wideExtents(wideExtents),
      m_config(config)
{
    // Step 1: the hooks registered themselves in their base constructors.
    FitScreenToDisplays();
    UpdateScreenSize();
    // An empty factory leaves the display without a device; every device call below is then
    // skipped.
    m_device = factory ? factory(*this) : nullptr;
    // The device's creation already needs the display (screen size, extents).
    g_display = this;
    // Created only when a device exists and its CreateDirect3D succeeded.
    m_created = m_device && m_device->CreateDirect3D();
    // Runs even after a failed creation, since a screen target too large for the device may be the
    // cause. It may rebuild the device at the window's size.
    if (m_device)
        FitScreenToDevice(factory);
    // A device that failed to come up is dropped: the display stays inert instead of calling it.
    if (!m_created)
        m_device.reset();
    // Stereo is asked only of a device that survived creation.
    m_stereoAvailable = m_device && m_device->IsStereoAvailable();
    // Device state is set only with a device; the cached rectangles below are set either way, so
    // getters always report the screen.
    if (m_device) {
        SetClipRect({0, 0, m_screenWidth, m_screenHeight});
        SetViewport(0, 0, m_screenWidth, m_screenHeight);
    }
    m_clipRect = {0, 0, m_screenWidth, m_screenHeight};
    m_viewport = {0, 0, m_screenWidth, m_screenHeight};
    // The stack starts with one identity, which PopTransform never removes.
    m_transforms.push_back(Matrix3x4::Identity());
    // Makes this display's clip view the current clip display; the destructor unsets it only if it
    // is still current.
    SetClipDisplay(&m_clipView);
}

bool MDisplay::FitToMostScreenPixels(int* width, int* height)
{
    // Scales both sides by sqrt(limit / area), keeping the aspect. A screen of twice the limit's
    // area shrinks by 1/sqrt(2) on each side.
    const int w = *width, h = *height;
    if (w <= 0 || h <= 0 || int64_t(w) * int64_t(h) <= kMostScreenPixels)
        return false;
    const double scale = std::sqrt(static_cast<double>(kMostScreenPixels) / (static_cast<double>(w) * h));
    // The references choose the outputs before they are overwritten; w and h keep the original
    // values for the arithmetic.
    int& longer = w >= h ? *width : *height;
    int& shorter = w >= h ? *height : *width;
    shorter = std::max(1, static_cast<int>(std::floor(std::min(w, h) * scale)));
    longer = static_cast<int>(
        std::min<int64_t>(static_cast<int64_t>(std::floor(std::max(w, h) * scale)), kMostScreenPixels / shorter));
    return true;
}

void MDisplay::FitScreenToDisplays()
{
    const auto pixels = [](int width, int height) { return int64_t(width) * int64_t(height); };
    const int width = m_config.screenWidth, height = m_config.screenHeight;
    // Non-positive or already small enough sizes leave the configuration untouched.
    if (width <= 0 || height <= 0 || pixels(width, height) <= kMostScreenPixels)
        return;
    const bool windowFits = m_config.windowWidth > 0 && m_config.windowHeight > 0 &&
                            pixels(m_config.windowWidth, m_config.windowHeight) <= kMostScreenPixels;
    // The window size is preferred when it fits; otherwise the configured screen shrinks with its
    // aspect kept. Either way the result is written back into the caller's configuration.
    if (windowFits) {
        m_config.screenWidth = m_config.windowWidth;
        m_config.screenHeight = m_config.windowHeight;
    } else {
        FitToMostScreenPixels(&m_config.screenWidth, &m_config.screenHeight);
    }
    DebugLog(0, __FILE__, __LINE__, __func__,
             "display: the screen of %dx%d pixels is larger than any display shows (at most %lld pixels, such as "
             "4096x2304); the screen %s %dx%d\n",
             width, height, static_cast<long long>(kMostScreenPixels), windowFits ? "follows the window," : "is",
             m_config.screenWidth, m_config.screenHeight);
}

void MDisplay::FitScreenToDevice(const DeviceFactory& factory)
{
    // The device can only tell its limit once it has come up (far enough to ask the hardware); its
    // screen target could then not be made, so the device may have failed because of it.
    const uint32_t limit = m_device->MaxRenderTargetSide();
    const auto fits = [limit](int width, int height) {
        return static_cast<int64_t>(width) <= limit && static_cast<int64_t>(height) <= limit;
    };
    // A limit of 0 is taken as no limit.
    if (limit == 0 || fits(m_config.screenWidth, m_config.screenHeight))
        return;
    const bool windowFits = fits(m_config.windowWidth, m_config.windowHeight);
    DebugLog(0, __FILE__, __LINE__, __func__,
             "display: the screen of %dx%d pixels is larger than the device can draw (at most %u pixels a side)%s "
             "%dx%d%s\n",
             m_config.screenWidth, m_config.screenHeight, limit,
             windowFits ? "; the screen follows the window," : ", and so is the window of", m_config.windowWidth,
             m_config.windowHeight, windowFits ? "" : "; nothing can be shown");
    // Hooks run before the reset so that what others made on this device is released while it
    // exists.
    RunDeviceReleaseHooks(*m_device);
    m_device.reset();
    m_created = false;
    // Without a window that fits, the display stays without a device.
    if (!windowFits)
        return;
    m_config.screenWidth = m_config.windowWidth;
    m_config.screenHeight = m_config.windowHeight;
    UpdateScreenSize();
    // One more attempt, with no further size check. The factory is non-empty here because the
    // first device came from it.
    m_device = factory(*this);
    m_created = m_device && m_device->CreateDirect3D();
}

MDisplay::~MDisplay()
{
    // Unsets the clip view only if no other clip display replaced it.
    if (GetClipDisplay() == &m_clipView)
        SetClipDisplay(nullptr);
    // What others made on the device goes back while the device still exists.
    if (m_device)
        RunDeviceReleaseHooks(*m_device);
    m_device.reset();
    if (g_display == this)
        g_display = nullptr;
}

void MDisplay::BeginFrame()
{
    if (onFrameStart)
        onFrameStart();
    MClock& clock = GetClock();
    const double frequency = static_cast<double>(clock.GetCounterFrequency());
    const double now = static_cast<double>(clock.GetCounter());
    // The first frame starts the one-second window.
    if (!m_secondStarted) {
        m_secondStarted = true;
        m_secondStart = now;
    }
    ++m_frameCounter;
    // Frequency is counts per second. Once a second has passed, the frame count becomes the rate,
    // and the window start moves by whole seconds. With frequency 1000, start 0 and now 2500, the
    // start becomes 2000, so a long stall does not count every later frame as a new second.
    if (frequency > 0 && now - m_secondStart >= frequency) {
        m_framesPerSecond = m_frameCounter;
        while (now - m_secondStart >= frequency)
            m_secondStart += frequency;
        m_frameCounter = 0;
    }
    // Reseeds the stack with one uploaded identity, so pushes left unbalanced in the previous
    // frame do not carry over.
    m_transforms.clear();
    UploadTransform(Matrix3x4::Identity());
    m_transforms.push_back(Matrix3x4::Identity());
    // In multi-view drawing both views are selected, the viewport is reset to the view rectangle
    // (mode 1) or the whole screen, and the stored clip is reapplied for it.
    if (m_multiView && m_device && m_device->IsMultiViewDrawing()) {
        m_selectedView = 2;
        if (m_viewMode == 1) {
            const MRectF r = GetViewRect();
            ApplyViewport(r.left, r.top, r.right - r.left, r.bottom - r.top);
        } else {
            ApplyViewport(0, 0, m_screenWidth, m_screenHeight);
        }
        SetClipRect(m_clipRect);
    }
}

void MDisplay::Present()
{
    if (m_device)
        m_device->PresentFrame();
}

bool MDisplay::IsHardwareVSync() { return m_device && m_device->IsHardwareVSync(); }

bool MDisplay::IsDeviceLost() { return m_device && m_device->IsDeviceLost(); }

void MDisplay::UpdateScreenSize()
{
    // Per-view drawing, forced or in mode 1, takes the device's per-view size; otherwise the
    // configured size. The extents follow in either case.
    if (m_device && (m_forcedPerView || (m_multiView && m_viewMode == 1))) {
        m_device->GetPerViewSize(m_screenWidth, m_screenHeight);
    } else {
        m_screenWidth = static_cast<float>(m_config.screenWidth);
        m_screenHeight = static_cast<float>(m_config.screenHeight);
    }
    UpdateExtents(m_wideExtents);
}

void MDisplay::UpdateExtents(int wide)
{
    m_wideExtents = wide;
    const float w = m_screenWidth, h = m_screenHeight;
    // The extents are the screen centred on the origin.
    m_extents = {-w / 2, -h / 2, w / 2, h / 2};
    // Wide mode stretches x by 16/12: a 640-wide screen spans -426.67 to 426.67.
    if (wide) {
        m_extents.left = m_extents.left * 16 / 12;
        m_extents.right = m_extents.right * 16 / 12;
    }
    // Each safe side is the extent side times its ratio, so ratios of 0.9 leave a band of a tenth
    // on each side.
    m_safeExtents = {m_extents.left * m_safeRatioX, m_extents.top * m_safeRatioY, m_extents.right * m_safeRatioX,
                     m_extents.bottom * m_safeRatioY};
}

void MDisplay::SetSafeRatio(float x, float y)
{
    m_safeRatioX = x;
    m_safeRatioY = y;
    UpdateExtents(m_wideExtents);
}

void MDisplay::UploadTransform(const Matrix3x4& m)
{
    Matrix4x4 w;
    // Transposes the 3x3 part into row-vector form and moves the translation into the fourth row.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            w.m[r][c] = m.m[c][r];
        w.m[r][3] = 0.0f;
    }
    w.m[3][0] = m.m[0][3];
    w.m[3][1] = m.m[1][3];
    // Pushes the plane back by half the extents' height, where the device projection maps one unit
    // to one pixel.
    w.m[3][2] = (m_extents.bottom - m_extents.top) / 2;
    w.m[3][3] = 1.0f;
    if (m_device)
        m_device->UploadWorldMatrix(w);
}

void MDisplay::SetCamera2D(float x, float y, float zoom, float angleDegrees)
{
    Matrix3x4 look;
    Matrix3x4LookAt(look, {x, y, -300.0f}, {0.0f, -1.0f, 0.0f}, {x, y, 0.0f});
    // Zoom scales the x and y rows, translation included, so the point that maps to the origin
    // stays there.
    for (int c = 0; c < 4; ++c) {
        look.m[0][c] *= zoom;
        look.m[1][c] *= zoom;
    }
    const float a = angleDegrees * 3.14159265358979f / 180.0f;
    Matrix3x4 rotation;
    rotation.m[0][0] = std::cos(a);
    rotation.m[0][1] = -std::sin(a);
    rotation.m[1][0] = std::sin(a);
    rotation.m[1][1] = std::cos(a);
    // The camera replaces the top of the stack instead of pushing a new entry.
    if (m_transforms.empty())
        m_transforms.push_back(Matrix3x4::Identity());
    Matrix3x4Multiply(rotation, look, m_transforms.back());
    UploadTransform(m_transforms.back());
}

MRectF MDisplay::ProjectRect(float left, float top, float right, float bottom) const
{
    Matrix4x4 projection, view, world;
    if (m_device)
        m_device->GetTransformMatrices(projection, view, world);
    // Projects against the whole screen, whatever viewport the device currently has.
    const D3DVIEWPORT viewport{0, 0, static_cast<int>(m_screenWidth), static_cast<int>(m_screenHeight), 0.0f, 1.0f};
    // As Vec3Project does it corner by corner, with the three matrices made one once, and kept
    // while they stay: a rectangle is projected for each line of text drawn (to leave what is off
    // the screen alone), mostly many under one transform.
    static struct {
        Matrix4x4 projection, view, world, combined;
        bool made = false;
    } last;
    // The cache is function-static, so it is shared by all displays and has no lock. It is rebuilt
    // only when one of the three matrices differs.
    if (!last.made || !(last.projection == projection && last.view == view && last.world == world)) {
        last = {projection, view, world, Matrix4x4Multiply(Matrix4x4Multiply(world, view), projection), true};
    }
    const Matrix4x4& m = last.combined;
    const float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    MRectF r{0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        Vec4 p = Vec4Transform({corners[i][0], corners[i][1], 0.0f, 1.0f}, m);
        // A w of 0 skips the divide, leaving that corner unprojected.
        if (p.w != 0.0f) {
            p.x /= p.w;
            p.y /= p.w;
        }
        // Maps device coordinates -1..1 to 0..width, with y flipped so +1 is the top row.
        p.x = static_cast<float>(viewport.x) + (1.0f + p.x) * static_cast<float>(viewport.width) / 2.0f;
        p.y = static_cast<float>(viewport.y) + (1.0f - p.y) * static_cast<float>(viewport.height) / 2.0f;
        // Takes the bounding box of the four corners, so a rotated rectangle yields its
        // axis-aligned hull.
        if (i == 0) {
            r = {p.x, p.y, p.x, p.y};
        } else {
            r.left = std::min(r.left, p.x);
            r.top = std::min(r.top, p.y);
            r.right = std::max(r.right, p.x);
            r.bottom = std::max(r.bottom, p.y);
        }
    }
    return r;
}

void MDisplay::SetClipRect(const MRectF& rect)
{
    // Stored before any view offset, so SelectView can reapply it to another view.
    m_clipRect = rect;
    if (!m_device)
        return;
    MRectF d = rect;
    // Mode 1 shifts the rectangle by the view's origin. Mode 2 squeezes x into the left or right
    // half for views 0 and 1. On a 1280-wide screen, left 100 and right 500 in view 1 become 690
    // and 890.
    if (m_multiView && m_device->IsMultiViewDrawing()) {
        if (m_viewMode == 1) {
            const MRectF view = GetViewRect();
            d.left += view.left;
            d.right += view.left;
            d.top += view.top;
            d.bottom += view.top;
        } else if (m_viewMode == 2) {
            if (m_selectedView == 0) {
                d.left /= 2;
                d.right /= 2;
            } else if (m_selectedView == 1) {
                d.left = (m_screenWidth + d.left) / 2;
                d.right = (m_screenWidth + d.right) / 2;
            }
        }
    }
    // The full-screen test uses the unshifted rectangle with exact float compares; any other
    // rectangle turns the scissor on.
    if (rect.left == 0 && rect.top == 0 && rect.right == m_screenWidth && rect.bottom == m_screenHeight) {
        m_device->SetScissorTestEnabled(false);
        return;
    }
    m_device->SetScissorTestEnabled(true);
    m_device->SetScissorRect(
        {RoundHalfAway(d.left), RoundHalfAway(d.top), RoundHalfAway(d.right), RoundHalfAway(d.bottom)});
}

void MDisplay::ApplyViewport(float x, float y, float width, float height)
{
    // Fractions are truncated toward zero.
    if (m_device)
        m_device->SetViewport(
            {static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height), 0.0f, 1.0f});
}

void MDisplay::SetViewport(float x, float y, float width, float height)
{
    ApplyViewport(x, y, width, height);
    // Cached as left, top, right and bottom, not as a width and height.
    m_viewport = {x, y, x + width, y + height};
}

void MDisplay::SetViewMode(int mode)
{
    // Only modes 0-2 exist.
    if (mode < 0 || mode > 2)
        return;
    // Without stereo, a display already in mode 1 ignores every later call.
    if (!m_stereoAvailable && m_viewMode == 1)
        return;
    // Per-view rectangles exist only with stereo; without it the per-view size is 0 x 0 and
    // the projection of every draw would divide by zero.
    if (!m_stereoAvailable && mode == 1)
        return;
    // Forced per-view counts as mode 1 here, so the device is told only when per-view drawing
    // actually flips.
    const bool wasPerView = (m_forcedPerView ? 1 : m_viewMode) == 1;
    const bool nowPerView = mode == 1;
    if (mode != m_viewMode) {
        m_multiView = mode == 1 || mode == 2;
        m_forcedPerView = false;
        m_viewMode = mode;
        if (wasPerView != nowPerView && m_device)
            m_device->SetPerViewMode(nowPerView);
    }
    // Runs even when the mode is unchanged: the size is recomputed, the clip reset to the full
    // screen and both views selected.
    UpdateScreenSize();
    SetClipRect({0, 0, m_screenWidth, m_screenHeight});
    SelectView(2);
}

void MDisplay::SelectView(int view)
{
    // In single view, or without a drawing multi-view device, the selection is left as it was.
    if (!m_multiView || !m_device || !m_device->IsMultiViewDrawing())
        return;
    m_selectedView = view;
    if (m_viewMode == 1) {
        const MRectF r = GetViewRect();
        ApplyViewport(r.left, r.top, r.right - r.left, r.bottom - r.top);
    } else if (m_viewMode == 2) {
        // Mode 2 puts view 0 on the left half, view 1 on the right half and anything else on the
        // whole screen.
        if (view == 0)
            ApplyViewport(0, 0, m_screenWidth / 2, m_screenHeight);
        else if (view == 1)
            ApplyViewport(m_screenWidth / 2, 0, m_screenWidth / 2, m_screenHeight);
        else
            ApplyViewport(0, 0, m_screenWidth, m_screenHeight);
    }
    // Reapplies the stored clip so the scissor moves with the view.
    SetClipRect(m_clipRect);
}

MRectF MDisplay::GetViewRect() const
{
    // In single view there is one view: the screen.
    if (!m_device || !m_multiView)
        return {0, 0, m_screenWidth, m_screenHeight};
    switch (m_selectedView) {
    case 0: return m_device->GetViewRect(0);
    case 1: return m_device->GetViewRect(1);
    case 2: {
        // View 2 spans from view 0's top-left corner to view 1's bottom-right corner.
        const MRectF a = m_device->GetViewRect(0), b = m_device->GetViewRect(1);
        return {a.left, a.top, b.right, b.bottom};
    }
    case 3: return m_device->GetViewRect(3);
    default: return {0, 0, m_screenWidth, m_screenHeight};
    }
}

void MDisplay::PushTransform()
{
    // Duplicates the top, so a child transform starts from its parent's.
    m_transforms.push_back(m_transforms.empty() ? Matrix3x4::Identity() : m_transforms.back());
}

void MDisplay::PopTransform()
{
    // The last entry is never popped, and the top is uploaded even when nothing was removed.
    if (m_transforms.size() > 1)
        m_transforms.pop_back();
    UploadTransform(m_transforms.back());
}

void MDisplay::DrawSafeScreenBounds()
{
    if (!m_drawSafeBounds || !m_device)
        return;
    const uint32_t colour = 0xFF000080u; // red at half opacity
    const MRectF& e = m_extents;
    const MRectF& s = m_safeExtents;
    // Top and bottom bands span the full width, and left and right bands the full height, so the
    // corners are filled twice.
    const MRectF bands[4] = {
        {e.left, e.top, e.right, s.top},
        {e.left, s.bottom, e.right, e.bottom},
        {s.right, e.top, e.right, e.bottom},
        {e.left, e.top, s.left, e.bottom},
    };
    for (const MRectF& b : bands)
        FillRectColor(colour, 0.0f, b.left, b.top, b.right, b.bottom);
}

void MDisplay::DrawTearingTestGauge()
{
    if (!m_drawTearingGauge || !m_device)
        return;
    const float top = m_extents.top, bottom = m_extents.bottom;
    const float height = bottom - top, width = m_extents.right - m_extents.left;
    TearingGauge& g = m_gauge;
    // Measured once, on the first draw; later screen sizes do not update it. A 1280x720 screen
    // gives slant 360, period 2000, spacing 400, step and bar width 4, and phase -1000. Widths
    // below 640 give a step of 0.
    if (!g.initialised) {
        g.initialised = true;
        g.slant = static_cast<int>(std::cos(1.0471976f) * height + 0.5f);
        g.period = static_cast<int>(std::fabs(2.0f * static_cast<float>(g.slant)) + width);
        g.spacing = g.period / 5;
        g.step = static_cast<int>(width / 640) * 2;
        g.barWidth = g.step;
        g.phase = -(g.period / 2);
    }
    // Darken the whole screen (black at half opacity), then five slanted yellow bars that move
    // every frame.
    FillRectColor(0x00000080u, 0.0f, m_extents.left, top, m_extents.right, bottom);
    for (int i = 0; i < 5; ++i) {
        // Offsets wrap into (-period/2, period/2], so the bars reappear on the left.
        int offset = g.phase + i * g.spacing;
        if (offset > g.period / 2)
            offset -= g.period;
        const float o = static_cast<float>(offset);
        FillPolygon({{o, top},
                     {o + static_cast<float>(g.barWidth), top},
                     {o + static_cast<float>(g.barWidth + g.slant), bottom},
                     {o + static_cast<float>(g.slant), bottom}},
                    0.0f);
    }
    // Moves the bars left by one step each frame, wrapping by a whole period.
    g.phase -= g.step;
    if (g.phase < -(g.period / 2))
        g.phase += g.period;
}

void MDisplay::AddOverlay(MDisplayOverlay* overlay)
{
    // Null overlays and duplicates are ignored.
    if (overlay && !HasOverlay(overlay))
        m_overlays.push_back(overlay);
}

// Removes every occurrence, and does nothing when the overlay is absent.
void MDisplay::RemoveOverlay(MDisplayOverlay* overlay) { std::erase(m_overlays, overlay); }

bool MDisplay::HasOverlay(const MDisplayOverlay* overlay) const
{
    return std::find(m_overlays.begin(), m_overlays.end(), overlay) != m_overlays.end();
}

void MDisplay::DrawOverlays()
{
    if (m_overlays.empty() || !m_device)
        return;
    // Saves the clip and pushes the transform; both are restored after the overlays draw.
    const MRectF savedClip = m_clipRect;
    PushTransform();
    // The neutral camera centred on the middle of the screen puts (0, 0) at its top-left corner.
    SetCamera2D(m_screenWidth / 2, m_screenHeight / 2, 1.0f, 0.0f);
    SetClipRect({0, 0, m_screenWidth, m_screenHeight});
    // A copy: an overlay may take itself off the list while it draws.
    const std::vector<MDisplayOverlay*> overlays = m_overlays;
    for (MDisplayOverlay* overlay : overlays) {
        // Rechecks membership, so an overlay removed by an earlier one this frame is skipped.
        if (HasOverlay(overlay))
            overlay->DrawOverlay(*this);
    }
    SetClipRect(savedClip);
    PopTransform();
}

MClipRect MDisplay::ClipView::GetClipRect()
{
    // Converts the display's float clip rectangle to MClipRect field by field; the setter and
    // projector below convert the same way.
    const MRectF& r = m_display.GetClipRect();
    return {r.left, r.top, r.right, r.bottom};
}

void MDisplay::ClipView::SetClipRect(const MClipRect& rect)
{
    m_display.SetClipRect({rect.left, rect.top, rect.right, rect.bottom});
}

MClipRect MDisplay::ClipView::ProjectRect(const MClipRect& rect)
{
    const MRectF r = m_display.ProjectRect(rect.left, rect.top, rect.right, rect.bottom);
    return {r.left, r.top, r.right, r.bottom};
}
