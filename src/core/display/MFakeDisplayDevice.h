#pragma once
// A display device without a screen, for tests of the display logic: it records the state the
// display sets (scissor, viewport, world matrix, untextured draws) and projects as the real
// device does.
#include "src/core/display/MDeviceSetup.h"
#include "src/core/display/MDisplayDevice.h"

#include <vector>

class MFakeDisplayDevice : public MDisplayDevice {
public:
    explicit MFakeDisplayDevice(float screenW, float screenH) : m_screenW(screenW), m_screenH(screenH) {}

    bool CreateDirect3D() override { return createSucceeds; }
    void UploadWorldMatrix(const Matrix4x4& world) override
    {
        view = world;
        projection = ComputeProjection(m_screenW, m_screenH, 0.0f, 1.0f);
        ++worldUploads;
    }
    void GetTransformMatrices(Matrix4x4& p, Matrix4x4& v, Matrix4x4& w) const override
    {
        p = projection;
        v = view;
        w = Matrix4x4::Identity();
    }
    void SetScissorTestEnabled(bool enabled) override { scissorEnabled = enabled; }
    void SetScissorRect(const MRect& rect) override { scissor = rect; }
    void SetViewport(const D3DVIEWPORT& v) override { viewport = v; }
    bool IsStereoAvailable() override { return stereo; }
    bool SetPerViewMode(bool perView) override
    {
        perViewCalls.push_back(perView);
        return false;
    }
    void GetPerViewSize(float& w, float& h) const override
    {
        w = perViewWidth;
        h = perViewHeight;
    }
    MRectF GetViewRect(int index) const override { return (index >= 0 && index < 4) ? viewRects[index] : MRectF{}; }
    bool IsMultiViewDrawing() const override { return multiViewDrawing; }
    void DrawUntexturedQuad(MDrawVertex v[4]) override { quads.push_back({v[0], v[1], v[2], v[3]}); }
    void DrawUntexturedFan(MDrawVertex* v, int count) override { fans.push_back(std::vector<MDrawVertex>(v, v + count)); }
    void ClearScene(bool, D3DCOLOR) override { ++clears; }
    void BeginScene() override { ++beginScenes; }
    void EndScene() override { ++endScenes; }
    void PresentFrame() override { ++presents; }
    bool IsHardwareVSync() const override { return false; }
    bool IsDeviceLost() const override { return false; }

    bool createSucceeds = true;
    bool stereo = false;
    bool multiViewDrawing = true;
    float perViewWidth = 0, perViewHeight = 0;
    MRectF viewRects[4] = {};
    bool scissorEnabled = false;
    MRect scissor;
    D3DVIEWPORT viewport;
    Matrix4x4 projection, view;
    int worldUploads = 0, clears = 0, beginScenes = 0, endScenes = 0, presents = 0;
    std::vector<bool> perViewCalls;
    std::vector<std::vector<MDrawVertex>> quads, fans;

private:
    float m_screenW, m_screenH;
};
