/*
 * Renders a task tree into an off-screen texture. The constructor makes the target (and, when
 * needed, a depth buffer) on the current device, and Update runs the tree. Draw reconfigures the
 * display to the target's size, has the device draw the tree into the target, and puts the display
 * back through a scope guard. The device kept at construction is compared with the display's
 * current device before drawing or releasing, so records of a replaced device are never touched.
 */
#include "src/core/vscreen/MVirtualScreenDriver.h"

#include "src/core/display/MDisplay.h"
#include "src/core/vscreen/MVirtualScreenView.h"

namespace {
MDisplayDevice* CurrentDevice()
{
    MDisplay* display = MDisplay::Instance();
    return display ? display->GetDevice() : nullptr;
}

// The display state that a virtual screen's draw changes and puts back.
struct SavedDisplayState {
    explicit SavedDisplayState(MDisplay& display)
        : extents(display.GetExtents()),
          safeExtents(display.GetSafeExtents()),
          forcedPerView(display.IsForcedPerView()),
          screenWidth(display.GetScreenWidth()),
          screenHeight(display.GetScreenHeight()),
          clip(display.GetClipRect()),
          viewMode(display.GetViewMode())
    {}
    void Restore(MDisplay& display) const
    {
        // The view mode goes back first because changing it resets the clip; the clip and the
        // other values are then set over it. The viewport is reset to the whole saved screen size.
        display.SetViewMode(viewMode);
        display.SetExtents(extents);
        display.SetSafeExtents(safeExtents);
        display.SetForcedPerView(forcedPerView);
        display.SetScreenSize(screenWidth, screenHeight);
        display.SetClipRect(clip);
        display.SetViewport(0.0f, 0.0f, screenWidth, screenHeight);
    }

    MRectF extents;
    MRectF safeExtents;
    bool forcedPerView;
    float screenWidth, screenHeight;
    MRectF clip;
    int viewMode;
};
} // namespace

MVirtualScreenDriver::MVirtualScreenDriver(MTask* task, int width, int height)
    : m_task(task),
      m_width(width),
      m_height(height)
{
    MDisplay* display = MDisplay::Instance();
    m_device = CurrentDevice();
    // A device implies a display, so `display` is not null past this return. No target is made for
    // an empty size.
    if (!m_device || width <= 0 || height <= 0)
        return;
    m_target = m_device->CreateTexture(width, height, D3DFMT_A8R8G8B8, true, 1);
    const MDisplayConfig& config = display->GetConfig();
    if (config.useDepthStencil && (width > config.screenWidth || height > config.screenHeight))
        m_depthStencil = m_device->CreateDepthStencil(width, height, D3DFMT_D24S8, 0, 0, false);
}

MVirtualScreenDriver::~MVirtualScreenDriver()
{
    // Each view's link is cut so that its destructor does not erase itself from this freed list,
    // and so that its draw finds no target.
    for (MVirtualScreenView* view : m_views)
        view->m_screen = nullptr;
    if (m_device && m_device == CurrentDevice()) {
        if (m_target)
            m_device->ReleaseTexture(m_target);
        if (m_depthStencil)
            m_device->ReleaseDepthStencil(m_depthStencil);
    }
    delete m_task;
}

void MVirtualScreenDriver::SetClearColor(int red, int green, int blue, int alpha)
{
    clearRed = red;
    clearGreen = green;
    clearBlue = blue;
    clearAlpha = alpha;
}

uint32_t MVirtualScreenDriver::GetClearColorWord() const
{
    // Each channel keeps to its own byte: a value outside 0..255 must not spill into the others.
    auto channel = [](int v) { return static_cast<uint32_t>(v) & 0xFFu; };
    return (channel(clearAlpha) << 24) | (channel(clearRed) << 16) | (channel(clearGreen) << 8) | channel(clearBlue);
}

void MVirtualScreenDriver::Update()
{
    if (m_task && m_task->IsActive())
        MTask::Run(*m_task);
}

void MVirtualScreenDriver::Draw(int)
{
    MDisplay* display = MDisplay::Instance();
    MDisplayDevice* device = CurrentDevice();
    if (!display || !device || device != m_device || !m_target)
        return;

    // 1. Save; step 4 (restore) runs on every way out, a child that throws included.
    display->PushTransform();
    // The guard's saved state is taken when it is built, after the transform push and before any
    // change. Its destructor restores the display, pops the transform, and pops the depth buffer
    // only if one was pushed.
    struct Restore {
        MDisplay& display;
        MDisplayDevice& device;
        bool depthPushed;
        SavedDisplayState saved{display};
        ~Restore()
        {
            saved.Restore(display);
            display.PopTransform();
            if (depthPushed)
                device.PopDepthStencil();
        }
    } restore{*display, *device, m_depthStencil != nullptr};
    if (m_depthStencil)
        device->PushDepthStencil(m_depthStencil);

    // 2. Set up the display as the virtual screen.
    if (display->GetViewMode() != 0)
        display->SetViewMode(0); // also resets the clip and selects view 2
    // Integer halves centre the extents on the origin: width 800 gives −400..400, and so does 801.
    const float halfWidth = static_cast<float>(m_width / 2), halfHeight = static_cast<float>(m_height / 2);
    const MRectF extents{-halfWidth, -halfHeight, halfWidth, halfHeight};
    display->SetExtents(extents);
    display->SetSafeExtents({extents.left * display->GetSafeRatioX(), extents.top * display->GetSafeRatioY(),
                             extents.right * display->GetSafeRatioX(), extents.bottom * display->GetSafeRatioY()});
    display->SetScreenSize(static_cast<float>(m_width), static_cast<float>(m_height));
    display->SetForcedPerView(false);
    display->SetViewport(0.0f, 0.0f, static_cast<float>(m_width), static_cast<float>(m_height));
    display->SetCamera2D(0.0f, 0.0f, 1.0f, 0.0f);
    // The clip is the projected extents of the virtual screen.
    display->SetClipRect(display->ProjectRect(extents));

    // 3. Draw the tree into the target.
    if (m_task && !m_task->IsFinished()) {
        device->DrawScene(m_task, m_target, alwaysClear || clearOnce, GetClearColorWord());
        // clearOnce is reset only by a draw that actually runs the tree.
        clearOnce = false;
    }
}
