#pragma once
// A virtual screen: an off-screen render target of its own size into which a whole task tree
// (a root layer manager) is drawn every frame as if it were the main screen. The driver owns the
// tree and the target; it updates the tree and, when drawn, switches the display to the virtual
// screen's size (extents, safe extents, screen size, viewport, neutral camera, clip), draws the
// tree into the target through the device and restores the display.
//
// The target is created with the driver (A8R8G8B8, one level). A depth-stencil buffer of the
// same size comes with it only when the configuration uses one and the virtual screen is wider
// or taller than the configured screen (whose own buffer would be too small). A device that
// cannot make the target leaves the driver without one: it then draws nothing.
//
// MVirtualScreenView (MVirtualScreenView.h) shows parts of the target in the scene, plainly or
// through an opacity map. Both reach the device through the off-screen operations of
// MDisplayDevice, which MFakeDisplayDevice records for tests.
#include <cstdint>
#include <vector>

#include "src/core/display/MTextureRecord.h"
#include "src/core/task/MTask.h"

class MDisplayDevice;
class MVirtualScreenView;

class MVirtualScreenDriver : public MTask {
public:
    // Takes ownership of `task`.
    MVirtualScreenDriver(MTask* task, int width, int height);
    // Tells its views it is gone, releases the target and the depth buffer through the device
    // that made them, then deletes the tree.
    ~MVirtualScreenDriver() override;

    // The tree's update when it is active: queued on the worker pool when it asks to run there,
    // else at once.
    void Update() override;
    // Save the display, set it up for the virtual screen, draw the tree into the target,
    // restore the display.
    void Draw(int arg) override;

    MTask* GetTask() const { return m_task; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    MTextureRecord* GetTarget() const { return m_target; }
    MDepthStencilRecord* GetDepthStencil() const { return m_depthStencil; }
    // The views showing this screen (not owned), in the order they were made.
    const std::vector<MVirtualScreenView*>& GetViews() const { return m_views; }

    // The colour the target is cleared with, as channels 0..255.
    void SetClearColor(int red, int green, int blue, int alpha);
    // The clear colour as a device colour word 0xAARRGGBB (alpha in bits 24 to 31).
    uint32_t GetClearColorWord() const;

    // Clear before every draw (on at start); with it off the target keeps its content between
    // frames, except that the next draw clears while clearOnce is set (set at start, cleared
    // by every draw).
    bool alwaysClear = true;
    bool clearOnce = true;

    int clearRed = 0, clearGreen = 0, clearBlue = 0, clearAlpha = 0;

private:
    friend class MVirtualScreenView;
    MTask* m_task;
    int m_width;
    int m_height;
    MTextureRecord* m_target = nullptr;
    MDepthStencilRecord* m_depthStencil = nullptr;
    // The device that made the records: they are given back to it only while it is still the
    // display's device (a device deletes its own records when it goes).
    MDisplayDevice* m_device = nullptr;
    std::vector<MVirtualScreenView*> m_views;
};
