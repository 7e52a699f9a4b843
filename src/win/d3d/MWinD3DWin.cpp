/*
 * Drives a GL device for an SDL window through a Direct3D-style interface. CreateDevice fits the
 * back buffer to the window, lists the adapter's display modes, creates the device, then makes the
 * screen texture and depth-stencil buffer of the logical screen size. Each DrawScene renders a
 * task into the screen texture or a given texture, and for the screen copies it letterboxed into
 * the back buffer through BlitToSurface before Present shows it. Device loss, window resizes and
 * full-screen switches all go through TryResetDevice, which releases the screen resources and
 * default-pool textures before Reset and recreates them after, under the same mutex texture
 * creation takes. After each size change the back-buffer size is pushed out through
 * publishBackBufferSize.
 */
#include "src/win/d3d/MWinD3DWin.h"

#include "src/core/base/DebugLog.h"
#include "src/core/display/D3DSceneRegion.h"
#include "src/core/display/MDisplay.h"
#include "src/core/task/MTask.h"

#include <SDL2/SDL.h>

#include <cmath>

MWinD3DWin::MWinD3DWin(SDL_Window* window, bool fullScreen, int backBufferWidth, int backBufferHeight,
                       MDisplayConfig& config)
    : MWinD3D(config),
      m_window(window)
{
    // m_fullScreen decides the swap interval chosen in CreateDevice and whether the destructor and
    // LeaveFullscreen have anything to undo.
    m_fullScreen = fullScreen && config.fullScreenTypePure;
    // Clamped to at least 1, so a zero or negative size never reaches device creation or the
    // letterbox.
    m_backBufferWidth = std::max(1, backBufferWidth);
    m_backBufferHeight = std::max(1, backBufferHeight);
}

MWinD3DWin::~MWinD3DWin()
{
    // Without a device, CreateDevice failed before making one and nothing here needs undoing.
    if (!m_device)
        return;
    if (m_config.fullScreenMode && m_config.fullScreenTypePure)
        LeaveFullscreen();
    if (m_config.useDepthStencil)
        UpdateDepthSurface(false, 0, 0);
    m_savedRenderTarget = nullptr;
}

// ---------------------------------------------------------------------------- creation

void MWinD3DWin::SetPresentParameters(bool exclusive, int refreshRate)
{
    // Exclusive mode syncs to every refresh and keeps the requested rate. Windowed mode syncs only
    // when windowVSync is on and leaves the rate at 0, the desktop's.
    if (exclusive) {
        m_interval = kIntervalOne;
        m_refreshRate = refreshRate;
    } else {
        m_interval = m_config.windowVSync ? kIntervalDefault : kIntervalImmediate;
        m_refreshRate = 0;
    }
}

bool MWinD3DWin::CreateDevice(const MFitSettings& fit)
{
    // The present rects map the back buffer into the window by the fit mode. When they are
    // disabled, Present passes null and shows the whole buffer.
    const MPresentRects rects = ComputeFitPresentRects(
        fit.fitMode, static_cast<float>(m_config.windowWidth), static_cast<float>(m_config.windowHeight),
        static_cast<float>(m_backBufferWidth), static_cast<float>(m_backBufferHeight));
    m_presentRectsOn = rects.enabled;
    m_presentSource = rects.source;
    m_presentTarget = rects.target;
    ComputeLetterbox();
    SetPresentParameters(m_fullScreen, m_config.fullScreenRefreshRate);

    // Cleared first, so a later call never lists a mode twice. EnterFullscreen accepts only modes
    // found here.
    m_modes.clear();
    // SDL returns a negative count on error, and the loop then runs zero times.
    const int modeCount = SDL_GetNumDisplayModes(m_config.displayAdapterId);
    for (int i = 0; i < modeCount; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(m_config.displayAdapterId, i, &mode) == 0)
            m_modes.push_back({mode.w, mode.h, mode.refresh_rate});
    }

    // Every OpenGL 3.3 context runs vertex shaders, so the first table applies; the rows only
    // differ in how the original API would have processed vertices.
    for (const MDeviceRow& row : DeviceRowsToTry(true, m_config.pureDevice)) {
        // The creation call is the same for every row. The row only records which one succeeded,
        // and the loop stops at the first device made.
        m_device = MGLDevice::Create(m_window, m_backBufferWidth, m_backBufferHeight);
        if (m_device) {
            m_deviceRow = row;
            break;
        }
    }
    if (!m_device) {
        DebugLog(0, __FILE__, __LINE__, __func__, "display: no OpenGL 3.3 device could be created\n");
        return false;
    }
    if (m_fullScreen)
        SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN);
    UpdateVsyncFlag();
    // Without its screen the device would run the game drawing nowhere. A screen beyond the
    // device's limit is the display's to report (it then tries a smaller one).
    if (!AcquireScreenResources()) {
        // Widened to 64 bits before it is compared with the int screen sizes.
        const auto limit = static_cast<int64_t>(MaxRenderTargetSide());
        if (m_config.screenWidth <= limit && m_config.screenHeight <= limit)
            DebugLog(0, __FILE__, __LINE__, __func__,
                     "display: the screen's drawing target of %dx%d pixels could not be made\n", m_config.screenWidth,
                     m_config.screenHeight);
        return false;
    }
    // Published only after the device and its screen resources exist.
    PublishSize();
    return true;
}

void MWinD3DWin::UpdateVsyncFlag()
{
    // Any interval but immediate asks SDL for swap interval 1.
    SDL_GL_SetSwapInterval(m_interval == kIntervalImmediate ? 0 : 1);
    SDL_DisplayMode mode;
    int refresh = 0;
    if (SDL_GetCurrentDisplayMode(m_config.displayAdapterId, &mode) == 0)
        refresh = mode.refresh_rate;
    // Hardware vsync is counted on only near 60 Hz. With vsync on, 59 or 60 Hz sets the flag,
    // while 75 Hz or an unreadable mode (refresh left at 0) does not.
    m_hardwareVSync = m_interval != kIntervalImmediate && refresh >= 58 && refresh <= 62;
}

void MWinD3DWin::ComputeLetterbox()
{
    // Recomputed whenever the back-buffer size changes, before the reset, so the next screen copy
    // uses the new fit.
    m_letterbox =
        ::ComputeLetterbox(static_cast<float>(m_config.screenWidth), static_cast<float>(m_config.screenHeight),
                           static_cast<float>(m_backBufferWidth), static_cast<float>(m_backBufferHeight));
}

bool MWinD3DWin::AcquireScreenResources()
{
    // The back buffer is filled with 0 before any copy, so the bars around the letterbox start
    // black.
    m_device->ColorFill(m_device->GetBackBuffer(), 0);
    SetRenderState(D3DRS_LIGHTING, 0);
    // The screen texture is a one-level render target of the logical screen size. DrawScene
    // renders into it and BlitToSurface copies it.
    m_screenTexture = CreateTexture(m_config.screenWidth, m_config.screenHeight, D3DFMT_X8R8G8B8, true, 1);
    if (m_screenTexture)
        m_screenTexture->minFilter = m_screenTexture->magFilter = 1;
    UpdateDepthSurface(true, m_config.screenWidth, m_config.screenHeight);
    // Success needs the texture, and needs the depth-stencil buffer only when the config uses one.
    return m_screenTexture && (!m_config.useDepthStencil || m_defaultDepthStencil);
}

void MWinD3DWin::UpdateDepthSurface(bool on, int width, int height)
{
    if (!m_config.useDepthStencil)
        return;
    // The old surface is unbound before it is released when it is still current, so the device
    // never keeps a released surface bound.
    if (m_defaultDepthStencil) {
        if (m_device->GetDepthStencilSurface() == m_defaultDepthStencil)
            m_device->SetDepthStencilSurface(nullptr);
        m_device->ReleaseSurface(m_defaultDepthStencil);
        m_defaultDepthStencil = nullptr;
    }
    // With on false this only releases, which is how the destructor and ReleaseScreenResources use
    // it.
    if (!on)
        return;
    // The new D24S8 surface is bound at once. AcquireScreenResources reads m_defaultDepthStencil
    // to tell whether this worked.
    m_defaultDepthStencil = m_device->CreateDepthStencilSurface(width, height, D3DFMT_D24S8);
    m_device->SetDepthStencilSurface(m_defaultDepthStencil);
}

void MWinD3DWin::ReleaseScreenResources()
{
    if (m_config.useDepthStencil)
        UpdateDepthSurface(false, 0, 0);
    if (m_screenTexture)
        ReleaseTexture(m_screenTexture);
    m_screenTexture = nullptr;
    for (MTextureRecord*& t : m_maskTargets) {
        if (t)
            ReleaseTexture(t);
        t = nullptr;
    }
    m_maskWidth = m_maskHeight = 0;
    // The saved target may be a surface released above, so it is dropped.
    m_savedRenderTarget = nullptr;
}

bool MWinD3DWin::TryResetDevice()
{
    // A loader must not create a texture while the device is reset.
    std::lock_guard<std::recursive_mutex> lock(m_resourceMutex);
    // kDeviceLost means the device cannot be reset yet. Any result other than OK or not-reset also
    // gives up, without touching resources.
    const GLResult level = m_device->TestCooperativeLevel();
    if (level == GLResult::kDeviceLost)
        return false;
    if (level != GLResult::kOK && level != GLResult::kDeviceNotReset)
        return false;
    // Every device-dependent resource is released before Reset and recreated in the same order
    // after. The default states come last, once every resource exists.
    ReleaseScreenResources();
    ReleaseDefaultPoolTextures();
    ReleaseDepthStencils();
    // A failed Reset returns false with the resources still released. GetScreenCopyTexture then
    // recreates the screen texture on demand.
    if (m_device->Reset(m_backBufferWidth, m_backBufferHeight) != GLResult::kOK)
        return false;
    AcquireScreenResources();
    RecreateDefaultPoolTextures();
    RecreateDepthStencils();
    SetDefaultStates();
    return true;
}

void MWinD3DWin::PublishSize()
{
    // The callback is optional; without it the size is not published.
    if (publishBackBufferSize)
        publishBackBufferSize(static_cast<float>(m_backBufferWidth), static_cast<float>(m_backBufferHeight));
}

// ---------------------------------------------------------------------------- window

bool MWinD3DWin::IsModeListed(int width, int height, int refresh) const
{
    // The match must be exact, refresh included: 1920x1080 at 59 Hz does not match a listed
    // 1920x1080 at 60 Hz.
    for (const Mode& m : m_modes)
        if (m.width == width && m.height == height && m.refresh == refresh)
            return true;
    return false;
}

void MWinD3DWin::ShowCursorIfChanged(bool show)
{
    // Skips the SDL call when nothing changes. m_cursorShown starts true.
    if (show == m_cursorShown)
        return;
    m_cursorShown = show;
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void MWinD3DWin::EnterFullscreen(int width, int height, int refreshRate)
{
    // When already exclusive, or the mode was not listed at CreateDevice, nothing changes.
    if (m_fullScreen || !IsModeListed(width, height, refreshRate))
        return;
    // The back buffer takes the mode's size before the reset, so the device is reset to it.
    m_backBufferWidth = width;
    m_backBufferHeight = height;
    SetPresentParameters(true, refreshRate);
    SDL_DisplayMode mode{};
    mode.w = width;
    mode.h = height;
    mode.refresh_rate = refreshRate;
    SDL_SetWindowDisplayMode(m_window, &mode);
    SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN);
    ComputeLetterbox();
    // The vsync flag is updated only after a successful reset. The full-screen flags below are set
    // whether or not it succeeded.
    if (TryResetDevice())
        UpdateVsyncFlag();
    m_fullScreen = true;
    m_config.fullScreenMode = true;
    m_config.fullScreenTypePure = true;
    // In exclusive full screen the cursor shows only when both the mouse-cursor and the
    // full-screen-cursor settings are on.
    ShowCursorIfChanged(m_config.mouseCursor && m_config.fullScreenCursor);
    PublishSize();
}

void MWinD3DWin::LeaveFullscreen()
{
    if (!m_fullScreen)
        return;
    // Windowed, the back buffer returns to the logical screen size, not to the window's client
    // size.
    m_backBufferWidth = m_config.screenWidth;
    m_backBufferHeight = m_config.screenHeight;
    SetPresentParameters(false, 0);
    SDL_SetWindowFullscreen(m_window, 0);
    ComputeLetterbox();
    if (TryResetDevice())
        UpdateVsyncFlag();
    m_fullScreen = false;
    m_config.fullScreenMode = false;
    m_config.fullScreenTypePure = false;
    ShowCursorIfChanged(m_config.mouseCursor);
    PublishSize();
    // The optional callback restores the window's frame. The window is then unpinned from
    // always-on-top and shown.
    if (restoreWindowedFrame)
        restoreWindowedFrame();
    SDL_SetWindowAlwaysOnTop(m_window, SDL_FALSE);
    SDL_ShowWindow(m_window);
}

void MWinD3DWin::ResizeWindow(int width, int height)
{
    if (m_fullScreen)
        return;
    // A zero or negative side sets both sides to 1, so 800x0 becomes 1x1.
    if (width <= 0 || height <= 0)
        width = height = 1;
    m_config.clientWidth = width;
    m_config.clientHeight = height;
    m_backBufferWidth = width;
    m_backBufferHeight = height;
    ComputeLetterbox();
    // The reset's result is not checked; the new size is published either way.
    TryResetDevice();
    PublishSize();
}

void MWinD3DWin::GetWindowSize(float& width, float& height)
{
    // Reports the configured window size, not the back buffer's.
    width = static_cast<float>(m_config.windowWidth);
    height = static_cast<float>(m_config.windowHeight);
}

MTextureRecord* MWinD3DWin::GetScreenCopyTexture()
{
    // Recreated on demand when a failed reset left the screen texture missing.
    if (!m_screenTexture) {
        m_screenTexture = CreateTexture(m_config.screenWidth, m_config.screenHeight, D3DFMT_X8R8G8B8, true, 1);
        if (m_screenTexture)
            m_screenTexture->minFilter = m_screenTexture->magFilter = 1;
    }
    return m_screenTexture;
}

void MWinD3DWin::GetLetterboxRects(MRectF& target, MRectF& source)
{
    target = m_letterbox.target;
    source = m_letterbox.source;
}

// ---------------------------------------------------------------------------- targets and textures

void MWinD3DWin::SaveRenderTarget() { m_savedRenderTarget = m_device->GetRenderTarget(); }

void MWinD3DWin::RestoreRenderTarget()
{
    // The saved pointer is cleared after use, so a second Restore without a Save does nothing.
    if (m_savedRenderTarget)
        m_device->SetRenderTarget(m_savedRenderTarget);
    m_savedRenderTarget = nullptr;
}

bool MWinD3DWin::SetRenderTargetTexture(MTextureRecord* record)
{
    // False for a null record, a record without a surface (not a render target), or a target the
    // device refuses.
    return record && record->surface && m_device->SetRenderTarget(record->surface);
}

void MWinD3DWin::SetVertexFormat(int format)
{
    // Only formats 0 to 2 reach the device; any other value is ignored.
    if (format >= 0 && format <= 2)
        m_device->SetFVF(format);
}

bool MWinD3DWin::Present()
{
    // The source and target rects are passed only when CreateDevice enabled them.
    const GLResult result =
        m_device->Present(m_presentRectsOn ? &m_presentSource : nullptr, m_presentRectsOn ? &m_presentTarget : nullptr);
    // On loss the flag is set and one reset is tried. The frame still counts as not shown, and the
    // flag stays set until a reset works.
    if (result == GLResult::kDeviceLost) {
        m_deviceLost = true;
        if (TryResetDevice()) {
            m_deviceLost = false;
            UpdateVsyncFlag();
        }
        return false;
    }
    return true;
}

void MWinD3DWin::SetTexture(MTextureRecord* record)
{
    // Null unbinds stage 0, skipping the device call when nothing is bound.
    if (!record) {
        if (m_boundGLTexture || m_device->GetTexture(0))
            m_device->SetTexture(0, nullptr);
        m_boundTexture = nullptr;
        m_boundGLTexture = nullptr;
        return;
    }
    // The format is recorded even when the texture is already bound.
    m_boundFormat = record->format;
    // A record whose GL texture is already bound keeps the current sampler states. Filter and
    // address modes are set only when the bound texture changes.
    if (record->texture == m_boundGLTexture && m_boundTexture)
        return;
    m_boundTexture = record;
    m_boundGLTexture = record->texture;
    SetFilter(record->minFilter, record->magFilter, 0);
    m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, AddressMode(record->addressU));
    m_device->SetSamplerState(0, D3DSAMP_ADDRESSV, AddressMode(record->addressV));
    m_device->SetTexture(0, record->texture);
}

uint32_t MWinD3DWin::AddressMode(int mode)
{
    // 1 gives wrap, 2 gives mirror, and any other value gives clamp.
    switch (mode) {
    case 1: return D3DTADDRESS_WRAP;
    case 2: return D3DTADDRESS_MIRROR;
    default: return D3DTADDRESS_CLAMP;
    }
}

bool MWinD3DWin::IsTextureBound(MTextureRecord* record)
{
    // Asks the device what is bound at stage 0 rather than reading this class's own cache.
    return record && record->texture && m_device->GetTexture(0) == record->texture;
}

MTextureRecord* MWinD3DWin::CreateTexture(int width, int height, uint32_t format, bool renderTarget, int levels)
{
    auto* r = new MTextureRecord();
    r->format = format;
    r->width = width;
    r->height = height;
    r->levels = levels;
    r->renderTarget = renderTarget;
    // The lock keeps creation from interleaving with TryResetDevice, which holds the same mutex.
    std::lock_guard<std::recursive_mutex> lock(m_resourceMutex);
    r->texture =
        m_device ? m_device->CreateTexture(width, height, levels, renderTarget, renderTarget, format) : nullptr;
    // On failure the record is freed and null returned, so no record is appended.
    if (!r->texture) {
        delete r;
        return nullptr;
    }
    // Only render targets get a surface, and SetRenderTargetTexture, ClearTexture and the blits
    // need one.
    if (renderTarget)
        r->surface = r->texture->surface;
    AppendRecord(r);
    return r;
}

MTextureRecord* MWinD3DWin::CreateDynamicTexture(int width, int height, uint32_t format, bool fallBack)
{
    auto* r = new MTextureRecord();
    r->format = format;
    r->width = width;
    r->height = height;
    r->levels = 1;
    r->dynamic = true;
    std::lock_guard<std::recursive_mutex> lock(m_resourceMutex);
    // A dynamic texture always has one level and is never a render target.
    r->texture = m_device ? m_device->CreateTexture(width, height, 1, false, true, format) : nullptr;
    if (r->texture) {
        AppendRecord(r);
        return r;
    }
    delete r;
    // The fallback is an ordinary one-level texture made by CreateTexture, so its record is not
    // marked dynamic.
    return fallBack ? CreateTexture(width, height, format, false, 1) : nullptr;
}

MDepthStencilRecord* MWinD3DWin::CreateDepthStencil(int width, int height, uint32_t format, int multisampleType,
                                                    int multisampleQuality, bool discard)
{
    auto* r = new MDepthStencilRecord();
    r->format = format;
    r->width = width;
    r->height = height;
    r->multisampleType = multisampleType;
    r->multisampleQuality = multisampleQuality;
    r->discard = discard;
    r->bytesPerPixel = DepthStencilBytesPerPixel(format);
    std::lock_guard<std::recursive_mutex> lock(m_resourceMutex);
    r->surface = m_device ? m_device->CreateDepthStencilSurface(width, height, format) : nullptr;
    if (!r->surface) {
        delete r;
        return nullptr;
    }
    AppendDepthStencil(r);
    return r;
}

// ---------------------------------------------------------------------------- scenes and copies

bool MWinD3DWin::DrawScene(MTask* task, MTextureRecord* target, bool clear, D3DCOLOR colour)
{
    // These three fields are saved so that a scene drawn into a texture inside another scene hands
    // them back.
    const bool savedMultiView = m_multiViewDrawing;
    MTextureRecord* savedDrawing = m_drawingTexture;
    const bool savedDrawingFlag = m_drawing;
    m_drawing = true;
    MTextureRecord* drawingTarget;
    // A given target draws a single view into that texture. No target draws the screen into the
    // screen texture.
    if (target) {
        m_multiViewDrawing = false;
        drawingTarget = target;
    } else {
        m_multiViewDrawing = true;
        drawingTarget = m_screenTexture;
    }
    m_drawingTexture = drawingTarget;
    // The previous render target is saved only when a scene is already open, as in a nested call.
    // The viewport is always saved.
    const bool sceneOpen = D3DSceneRegion::Depth() > 0;
    GLSurface* previousTarget = sceneOpen ? m_device->GetRenderTarget() : nullptr;
    const D3DVIEWPORT previousViewport = m_device->GetViewport();
    // A target without a surface is drawn on the current render target. A refused target restores
    // the saved fields and returns false.
    if (drawingTarget && drawingTarget->surface && !m_device->SetRenderTarget(drawingTarget->surface)) {
        m_multiViewDrawing = savedMultiView;
        m_drawingTexture = savedDrawing;
        m_drawing = savedDrawingFlag;
        return false;
    }
    {
        // The region's scope closes the scene before the previous target is set back below.
        D3DSceneRegion region(this, target != nullptr, clear, colour);
        if (task && !task->hidden && !task->IsFinished())
            task->Draw(0);
        // Restored before the overlays and the screen copy, so they do not see this scene's
        // texture as the drawing texture.
        m_drawingTexture = savedDrawing;
        if (!target) {
            if (MDisplay* display = MDisplay::Instance()) {
                display->DrawSafeScreenBounds();
                display->DrawTearingTestGauge();
                display->DrawOverlays();
            }
            // The screen texture goes to the back buffer through the letterbox rects while the
            // scene is still open.
            BlitToSurface(m_device->GetBackBuffer(), m_screenTexture, &m_letterbox.target, &m_letterbox.source);
        }
    }
    // Only a nested scene needs its previous target and viewport set back.
    if (sceneOpen && previousTarget) {
        m_device->SetRenderTarget(previousTarget);
        m_device->SetViewport(previousViewport);
    }
    // A scene drawn into a texture inside the main scene hands the main scene's flags back.
    m_multiViewDrawing = savedMultiView;
    m_drawing = savedDrawingFlag;
    return true;
}

bool MWinD3DWin::ClearTexture(MTextureRecord* record)
{
    if (!record || !record->surface)
        return false;
    GLSurface* previous = m_device->GetRenderTarget();
    const D3DVIEWPORT viewport = m_device->GetViewport();
    if (!m_device->SetRenderTarget(record->surface))
        return false;
    // Clears colour to 0, depth to 1.0 and stencil to 0, then sets the previous target and
    // viewport back.
    uint32_t flags = D3DCLEAR_TARGET;
    if (m_config.useDepthStencil)
        flags |= D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    m_device->Clear(flags, 0, 1.0f, 0);
    m_device->SetRenderTarget(previous);
    m_device->SetViewport(viewport);
    return true;
}

void MWinD3DWin::BlitTexture(MTextureRecord* target, MTextureRecord* source, const MRectF* targetRect,
                             const MRectF* sourceRect)
{
    if (!target || !target->surface)
        return;
    BlitToSurface(target->surface, source, targetRect, sourceRect);
}

void MWinD3DWin::BlitTexture(MTextureRecord* target, MTextureRecord* source, const MRectF* sourceRect)
{
    if (!target || !target->surface)
        return;
    BlitToSurface(target->surface, source, nullptr, sourceRect);
}

void MWinD3DWin::BlitToSurface(GLSurface* target, MTextureRecord* source, const MRectF* targetRect,
                               const MRectF* sourceRect)
{
    // A null source copies the screen texture.
    if (!source)
        source = m_screenTexture;
    if (!source || !target)
        return;
    GLSurface* previous = m_device->GetRenderTarget();
    const D3DVIEWPORT viewport = m_device->GetViewport();
    if (!m_device->SetRenderTarget(target))
        return;
    // The screen's clip belongs to the screen, not to the copy.
    const uint32_t scissor = m_device->GetRenderState(D3DRS_SCISSORTESTENABLE);
    m_device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
    // A depth-stencil buffer smaller than the target would cut the copy to its own size (the
    // screen-sized one in a larger back buffer): the copy goes without it.
    GLSurface* depth = m_device->GetDepthStencilSurface();
    // For example, a 640x480 depth buffer bound while copying into a 1280x720 back buffer is
    // detached for the copy and bound again after.
    const bool detachDepth = depth && (depth->width < target->width || depth->height < target->height);
    if (detachDepth)
        m_device->SetDepthStencilSurface(nullptr);
    uint32_t flags = D3DCLEAR_TARGET;
    if (m_config.useDepthStencil)
        flags |= D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    // The whole target is cleared first, so any area outside the target rect stays black.
    m_device->Clear(flags, 0, 1.0f, 0);
    // The target rect defaults to the whole target. The source rect turns from pixels into 0..1
    // texture coordinates: left 320 of a 640-wide source becomes 0.5.
    const MRectF t =
        targetRect ? *targetRect : MRectF{0, 0, static_cast<float>(target->width), static_cast<float>(target->height)};
    const float sw = static_cast<float>(source->width), sh = static_cast<float>(source->height);
    const MRectF s = sourceRect ? MRectF{sourceRect->left / sw, sourceRect->top / sh, sourceRect->right / sw,
                                         sourceRect->bottom / sh}
                                : MRectF{0, 0, 1, 1};
    // The -0.5 shift puts texel centres on pixel centres, as Direct3D 9 pretransformed vertices
    // need.
    MDrawVertexRHW quad[4] = {
        {t.left - 0.5f, t.top - 0.5f, 0, 1, 0xFFFFFFFFu, s.left, s.top},
        {t.right - 0.5f, t.top - 0.5f, 0, 1, 0xFFFFFFFFu, s.right, s.top},
        {t.right - 0.5f, t.bottom - 0.5f, 0, 1, 0xFFFFFFFFu, s.right, s.bottom},
        {t.left - 0.5f, t.bottom - 0.5f, 0, 1, 0xFFFFFFFFu, s.left, s.bottom},
    };
    SetVertexFormat(0);
    SetTexture(source);
    SetBlendMode(0, 0, 0, 0.0f);
    SetCopyBlendFactors();
    // The four corners make two triangles as a fan.
    m_device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(MDrawVertexRHW));
    // Afterwards the alpha-blend row and vertex format 1 are applied again, and the scissor state
    // is restored to its saved value.
    ApplyBlendRow(AlphaBlendRow());
    m_lastBlendWord = 0;
    SetVertexFormat(1);
    m_device->SetRenderState(D3DRS_SCISSORTESTENABLE, scissor);
    if (detachDepth)
        m_device->SetDepthStencilSurface(depth);
    // The previous target is set back only when there was one; the viewport always is.
    if (previous)
        m_device->SetRenderTarget(previous);
    m_device->SetViewport(viewport);
}
