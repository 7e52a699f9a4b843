#pragma once
// The one display of the engine: owns the device and holds what every drawing task needs about
// the screen: logical size and centred extents, safe area, the 2D transform stack and its
// upload, the clip (scissor) rectangle, the viewport, the stereo view modes and the
// frames-per-second count. Main thread only; reached through MDisplay::Instance().
//
// The module (orvek_core_display) also holds: the device seam MDisplayDevice (MDisplayDevice.h;
// the GL device of src/win/d3d implements it) and its recording fake MFakeDisplayDevice; the
// untextured primitives DrawEllipse, FillRectColor and FillPolygon (MPrimitives.h, colours
// 0xRRGGBBAA turned into the device's ARGB); the rule-transition constants of the views that fade
// through an opacity map (MRuleTransition.h); DrawInEachView (MDisplayViews.h), through which
// every drawer of screen content draws once per view in multi-view mode; the device-release hooks
// a display calls with its device before destroying it (MDeviceReleaseHook.h); texture and
// off-screen records (MTextureRecord.h); the font of the engine's own boxes (MUiFont.h).
#include "src/core/display/MDisplayConfig.h"
#include "src/core/display/MDisplayDevice.h"
#include "src/core/display/MMatrix.h"
#include "src/core/task/MClipDisplay.h"
#include "src/core/task/MFrameHost.h"
#include "src/core/task/MLooper.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class MDisplay;

// Something the platform draws over the finished game picture of every main-screen frame (the
// text-entry box stands in for native controls that would sit over the game window). Drawn in
// screen units: (0, 0) is the top-left corner, (screen width, screen height) the bottom-right.
class MDisplayOverlay {
public:
    virtual ~MDisplayOverlay() = default;
    virtual void DrawOverlay(MDisplay& display) = 0;
};

class MDisplay : public MLooperPreLoopHook, public MLooperPostLoopHook, public MPresenter {
public:
    using DeviceFactory = std::function<std::unique_ptr<MDisplayDevice>(MDisplay&)>;

    // The most pixels a screen may have: the largest displays players have (3840 x 2160, the
    // cinema's 4096 x 2160) and a 16:9 screen 4096 wide. A screen is drawn into a target of its
    // size (and a depth buffer of it) every frame and then scaled to the window, so a larger one
    // shows nothing more on any display and costs memory and time in every frame.
    static constexpr int64_t kMostScreenPixels = int64_t(4096) * 2304;
    // Shrinks a size of more than kMostScreenPixels to the largest of its shape within them, each
    // side alike to whole pixels (at least one, the longer side then taking what is left); false
    // for a size within them (or not positive), which stays.
    static bool FitToMostScreenPixels(int* width, int* height);

    // Builds the display and its device (through `factory`) and publishes the instance.
    // `config` must outlive the display. IsCreated() tells whether the device came up. A screen
    // of more than kMostScreenPixels gives one log line and follows the window, or, with a window
    // as large, takes the largest size of its shape within the bound, before any device is made.
    // A screen larger than the device can draw into gives one log line and follows the window
    // instead (`config` then holds the window's size as the screen's, and the device is made
    // again); when the window is too large as well, the display is not created.
    MDisplay(int wideExtents, MDisplayConfig& config, const DeviceFactory& factory);
    ~MDisplay() override;

    static MDisplay* Instance();
    bool IsCreated() const { return m_created; }
    MDisplayDevice* GetDevice() const { return m_device.get(); }
    MDisplayConfig& GetConfig() const { return m_config; }

    // Pre-loop hook: frame start.
    void BeginFrame();
    void OnPreLoop() override { BeginFrame(); }
    void OnPostLoop() override {}

    // Presenter of the frame sync.
    void Present() override;
    bool IsHardwareVSync() override;
    bool IsDeviceLost() override;
    float GetFramesPerSecond() override { return static_cast<float>(m_framesPerSecond); }
    int GetFPS() const { return m_framesPerSecond; }

    void UpdateScreenSize();
    void UpdateExtents(int wide);
    void UploadTransform(const Matrix3x4& m);
    void SetCamera2D(float x, float y, float zoom, float angleDegrees);
    MRectF ProjectRect(float left, float top, float right, float bottom) const;
    MRectF ProjectRect(const MRectF& r) const { return ProjectRect(r.left, r.top, r.right, r.bottom); }
    void SetClipRect(const MRectF& rect);
    const MRectF& GetClipRect() const { return m_clipRect; }
    void SetViewport(float x, float y, float width, float height);
    const MRectF& GetViewport() const { return m_viewport; }
    void SetViewMode(int mode);
    int GetViewMode() const { return m_viewMode; }
    void SelectView(int view);
    int GetSelectedView() const { return m_selectedView; }
    MRectF GetViewRect() const;
    void DrawSafeScreenBounds();
    void DrawTearingTestGauge();

    // Overlays, drawn in the order added after the scene of the main screen and before the
    // frame is shown. Adding one twice or removing one that is not there does nothing; an
    // overlay may remove itself (or another) while it draws.
    void AddOverlay(MDisplayOverlay* overlay);
    void RemoveOverlay(MDisplayOverlay* overlay);
    bool HasOverlay(const MDisplayOverlay* overlay) const;
    // Draws them under a screen-unit transform and the full-screen clip; both are restored after.
    void DrawOverlays();

    // The transform stack; its back is the current transform. Drawing tasks push a copy of the
    // top, change it, upload it, draw, then pop and upload the new top.
    std::vector<Matrix3x4>& TransformStack() { return m_transforms; }
    const Matrix3x4& CurrentTransform() const { return m_transforms.back(); }
    void PushTransform();
    void PopTransform();

    float GetScreenWidth() const { return m_screenWidth; }
    float GetScreenHeight() const { return m_screenHeight; }
    // Moves a point given in screen units from the screen's top-left corner, as the pointer and the
    // touch pad give it, to the plane whose origin is the screen's centre (layers, dialogs).
    void CentreOnScreen(float& x, float& y) const
    {
        x -= m_screenWidth / 2.0f;
        y -= m_screenHeight / 2.0f;
    }
    void SetScreenSize(float width, float height)
    {
        m_screenWidth = width;
        m_screenHeight = height;
    }
    const MRectF& GetExtents() const { return m_extents; }
    void SetExtents(const MRectF& extents) { m_extents = extents; }
    const MRectF& GetSafeExtents() const { return m_safeExtents; }
    void SetSafeExtents(const MRectF& extents) { m_safeExtents = extents; }
    void SetSafeRatio(float x, float y);
    float GetSafeRatioX() const { return m_safeRatioX; }
    float GetSafeRatioY() const { return m_safeRatioY; }
    bool GetDrawSafeBounds() const { return m_drawSafeBounds; }
    void SetDrawSafeBounds(bool on) { m_drawSafeBounds = on; }
    bool GetDrawTearingGauge() const { return m_drawTearingGauge; }
    void SetDrawTearingGauge(bool on) { m_drawTearingGauge = on; }
    bool IsStereoAvailable() const { return m_stereoAvailable; }
    bool IsMultiView() const { return m_multiView; }
    bool IsForcedPerView() const { return m_forcedPerView; }
    void SetForcedPerView(bool on) { m_forcedPerView = on; }

    // Called at every frame start (the application's frame performance counter restarts).
    std::function<void()> onFrameStart;

private:
    void ApplyViewport(float x, float y, float width, float height);
    // Holds the configured screen to kMostScreenPixels, with one line when it was larger.
    void FitScreenToDisplays();
    // Whether the configured screen fits the device's drawing targets; when it does not, says so
    // and makes the device again with a window-sized screen, or gives up without a device.
    void FitScreenToDevice(const DeviceFactory& factory);

    // What the clips of the task tree see of the display.
    class ClipView : public MClipDisplay {
    public:
        explicit ClipView(MDisplay& display) : m_display(display) {}
        MClipRect GetClipRect() override;
        void SetClipRect(const MClipRect& rect) override;
        MClipRect ProjectRect(const MClipRect& rect) override;

    private:
        MDisplay& m_display;
    };
    ClipView m_clipView{*this};

    std::vector<Matrix3x4> m_transforms;
    int m_wideExtents = 0;
    MRectF m_extents;
    MRectF m_safeExtents;
    bool m_drawSafeBounds = false;
    float m_safeRatioX = 1.0f, m_safeRatioY = 1.0f;
    float m_screenWidth = 0, m_screenHeight = 0;
    MRectF m_clipRect;
    std::unique_ptr<MDisplayDevice> m_device;
    MRectF m_viewport;
    bool m_stereoAvailable = false;
    bool m_multiView = false;
    bool m_forcedPerView = false;
    int m_viewMode = 0;
    int m_selectedView = 2;
    bool m_drawTearingGauge = false;

    MDisplayConfig& m_config;
    bool m_created = false;

    std::vector<MDisplayOverlay*> m_overlays;

    int m_framesPerSecond = 0;
    int m_frameCounter = 0;
    double m_secondStart = 0.0;
    bool m_secondStarted = false;

    struct TearingGauge {
        bool initialised = false;
        int slant = 0, period = 0, spacing = 0, step = 0, barWidth = 0, phase = 0;
    } m_gauge;
};
