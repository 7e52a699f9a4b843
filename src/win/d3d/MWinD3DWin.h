#pragma once
// The window device: creates the GL device for the main window, draws every frame into the
// screen texture of the logical screen size and copies it, letterboxed, into the back buffer,
// presents, recovers from (simulated) device loss, and follows window resizes and full-screen
// switches through the same reset path.
#include "src/core/display/MDeviceSetup.h"
#include "src/win/d3d/MWinD3D.h"

#include <functional>

struct SDL_Window;

class MWinD3DWin : public MWinD3D {
public:
    // `fullScreen` is honoured only when the exclusive full-screen setting is on; otherwise
    // full screen is the application window's borderless mode and the device stays windowed.
    MWinD3DWin(SDL_Window* window, bool fullScreen, int backBufferWidth, int backBufferHeight, MDisplayConfig& config);
    ~MWinD3DWin() override;

    void SaveRenderTarget() override;
    void RestoreRenderTarget() override;
    bool SetRenderTargetTexture(MTextureRecord* record) override;
    void EnterFullscreen(int width, int height, int refreshRate) override;
    void LeaveFullscreen() override;
    void SetVertexFormat(int format) override;
    bool Present() override;
    void SetTexture(MTextureRecord* record) override;
    bool DrawScene(MTask* task, MTextureRecord* target, bool clear, D3DCOLOR colour) override;
    bool IsDrawingScene() const override { return m_drawing; }
    bool ClearTexture(MTextureRecord* record) override;
    void BlitTexture(MTextureRecord* target, MTextureRecord* source, const MRectF* targetRect,
                     const MRectF* sourceRect) override;
    void BlitTexture(MTextureRecord* target, MTextureRecord* source, const MRectF* sourceRect) override;
    MTextureRecord* CreateTexture(int width, int height, uint32_t format, bool renderTarget, int levels) override;
    MTextureRecord* CreateDynamicTexture(int width, int height, uint32_t format, bool fallBack) override;
    MDepthStencilRecord* CreateDepthStencil(int width, int height, uint32_t format, int multisampleType,
                                            int multisampleQuality, bool discard) override;
    bool IsTextureBound(MTextureRecord* record) override;
    void GetWindowSize(float& width, float& height) override;
    void ResizeWindow(int width, int height) override;
    MTextureRecord* GetScreenCopyTexture() override;
    void GetLetterboxRects(MRectF& target, MRectF& source) override;
    bool IsStereoAvailable() override { return false; }
    bool SetPerViewMode(bool) override { return false; }
    bool CreateDevice(const MFitSettings& fit) override;

    void UpdateVsyncFlag();
    bool TryResetDevice();
    void ComputeLetterbox();
    // The screen's texture and, when used, its depth-stencil buffer; false when one is missing.
    bool AcquireScreenResources();
    void ReleaseScreenResources();
    void UpdateDepthSurface(bool on, int width, int height);

    bool IsExclusiveFullScreen() const { return m_fullScreen; }
    struct Mode {
        int width, height, refresh;
    };
    // The adapter's display modes, listed at device creation.
    const std::vector<Mode>& GetModes() const { return m_modes; }
    const MDeviceRow& GetDeviceRow() const { return m_deviceRow; }
    bool IsDeviceLostFlag() const { return m_deviceLost; }
    // Set while Present has seen a loss that no reset has repaired yet.
    bool IsDeviceLost() const override { return m_deviceLost; }
    GLSurface* GetDefaultDepthStencil() const { return m_defaultDepthStencil; }
    // Copies the screen texture into a back-buffer-sized surface (BlitTexture to a surface).
    void BlitToSurface(GLSurface* target, MTextureRecord* source, const MRectF* targetRect, const MRectF* sourceRect);

    // Start-up wires these to the application window: the back-buffer size is published under
    // the application mutex, and leaving full screen restores the window's windowed frame.
    std::function<void(float width, float height)> publishBackBufferSize;
    std::function<void()> restoreWindowedFrame;

private:
    enum PresentInterval { kIntervalImmediate, kIntervalDefault, kIntervalOne };
    void SetPresentParameters(bool exclusive, int refreshRate);
    void PublishSize();
    void ShowCursorIfChanged(bool show);
    bool IsModeListed(int width, int height, int refresh) const;
    static uint32_t AddressMode(int mode);

    SDL_Window* m_window;
    bool m_presentRectsOn = false;
    MRect m_presentSource, m_presentTarget;
    MLetterbox m_letterbox;
    GLSurface* m_savedRenderTarget = nullptr;
    GLSurface* m_defaultDepthStencil = nullptr;
    PresentInterval m_interval = kIntervalImmediate;
    int m_refreshRate = 0;
    bool m_deviceLost = false;
    bool m_cursorShown = true;
    MDeviceRow m_deviceRow{D3DDEVTYPE_HAL, 0};
    std::vector<Mode> m_modes;
};
