#pragma once
// A display device without a screen, for tests of the display logic: it records the state the
// display sets (scissor, viewport, world matrix, untextured draws) and projects as the real
// device does. Off-screen targets are plain records; a scene drawn into one is recorded with
// the target and the transform uploads made while it was drawn.
#include "src/core/display/MDeviceSetup.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MDisplayDevice.h"
#include "src/core/task/MTask.h"

#include <algorithm>
#include <memory>
#include <vector>

class MFakeDisplayDevice : public MDisplayDevice {
public:
    explicit MFakeDisplayDevice(float screenW, float screenH) : m_screenW(screenW), m_screenH(screenH) {}

    bool CreateDirect3D() override { return createSucceeds; }
    void UploadWorldMatrix(const Matrix4x4& world) override
    {
        view = world;
        // As the real device: the projection follows the display's current screen size (a
        // virtual screen switches it while it draws).
        const MDisplay* display = MDisplay::Instance();
        projection = ComputeProjection(display ? display->GetScreenWidth() : m_screenW,
                                       display ? display->GetScreenHeight() : m_screenH, 0.0f, 1.0f);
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
    void DrawUntexturedFan(MDrawVertex* v, int count) override
    {
        fans.push_back(std::vector<MDrawVertex>(v, v + count));
    }
    void ClearScene(bool, D3DCOLOR) override { ++clears; }
    void BeginScene() override { ++beginScenes; }
    void EndScene() override { ++endScenes; }
    void PresentFrame() override { ++presents; }
    bool IsHardwareVSync() const override { return false; }
    bool IsDeviceLost() const override { return false; }

    MTextureRecord* CreateTexture(int width, int height, uint32_t format, bool renderTarget, int levels) override
    {
        if (!createTargetsSucceed)
            return nullptr;
        auto record = std::make_unique<MTextureRecord>();
        record->width = width;
        record->height = height;
        record->format = format;
        record->renderTarget = renderTarget;
        record->levels = levels;
        textures.push_back(std::move(record));
        return textures.back().get();
    }
    bool ReleaseTexture(MTextureRecord* record) override
    {
        auto it = std::find_if(textures.begin(), textures.end(), [&](const auto& r) { return r.get() == record; });
        if (it == textures.end())
            return false;
        textures.erase(it);
        ++texturesReleased;
        return true;
    }
    MDepthStencilRecord* CreateDepthStencil(int width, int height, uint32_t format, int, int, bool) override
    {
        if (!createTargetsSucceed)
            return nullptr;
        auto record = std::make_unique<MDepthStencilRecord>();
        record->width = width;
        record->height = height;
        record->format = format;
        depthStencils.push_back(std::move(record));
        return depthStencils.back().get();
    }
    bool ReleaseDepthStencil(MDepthStencilRecord* record) override
    {
        auto it =
            std::find_if(depthStencils.begin(), depthStencils.end(), [&](const auto& r) { return r.get() == record; });
        if (it == depthStencils.end())
            return false;
        std::replace(depthStack.begin(), depthStack.end(), record, static_cast<MDepthStencilRecord*>(nullptr));
        if (currentDepthStencil == record)
            currentDepthStencil = nullptr;
        depthStencils.erase(it);
        ++depthStencilsReleased;
        return true;
    }
    bool DrawScene(MTask* task, MTextureRecord* target, bool clear, D3DCOLOR colour) override
    {
        scenes.push_back({task, target, clear, colour, currentDepthStencil, viewport});
        const bool savedMultiView = multiViewDrawing;
        if (target)
            multiViewDrawing = false;
        const int uploadsBefore = worldUploads;
        if (task && !task->hidden && !task->IsFinished())
            task->Draw(0);
        multiViewDrawing = savedMultiView;
        scenes.back().worldUploads = worldUploads - uploadsBefore;
        return true;
    }
    void DrawTexturedQuad(MDrawVertex v[4], MTextureRecord* texture, MBlendMode word, float param, int filterKind,
                          D3DCOLOR filterColour) override
    {
        texturedQuads.push_back({{v[0], v[1], v[2], v[3]}, texture, word, param, filterKind, filterColour});
    }
    void DrawRuleTransitionQuad(MDrawVertex2 v[4], MTextureRecord* texture, MTextureRecord* rule) override
    {
        ruleQuads.push_back({{v[0], v[1], v[2], v[3]}, texture, rule, pixelConstants[0][0], pixelConstants[1][0]});
    }
    void SetPixelShaderConstant(int index, const float value[4]) override
    {
        if (index >= 0 && index < 8)
            std::copy(value, value + 4, pixelConstants[index]);
    }
    void PushDepthStencil(MDepthStencilRecord* record) override
    {
        depthStack.push_back(currentDepthStencil);
        currentDepthStencil = record;
    }
    void PopDepthStencil() override
    {
        if (depthStack.empty())
            return;
        currentDepthStencil = depthStack.back();
        depthStack.pop_back();
    }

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

    // Off-screen targets.
    struct Scene {
        MTask* task;
        MTextureRecord* target;
        bool clear;
        D3DCOLOR colour;
        MDepthStencilRecord* depthStencil; // current while the scene was drawn
        D3DVIEWPORT viewport;              // set when the scene began
        int worldUploads = 0;              // transform uploads made while it was drawn
    };
    bool createTargetsSucceed = true;
    std::vector<std::unique_ptr<MTextureRecord>> textures;
    std::vector<std::unique_ptr<MDepthStencilRecord>> depthStencils;
    int texturesReleased = 0, depthStencilsReleased = 0;
    std::vector<Scene> scenes;
    MDepthStencilRecord* currentDepthStencil = nullptr;
    std::vector<MDepthStencilRecord*> depthStack;

    // Textured draws.
    struct TexturedQuad {
        std::vector<MDrawVertex> vertices;
        MTextureRecord* texture;
        MBlendMode word;
        float param;
        int filterKind;
        D3DCOLOR filterColour;
    };
    struct RuleQuad {
        std::vector<MDrawVertex2> vertices;
        MTextureRecord* texture;
        MTextureRecord* rule;
        float phase, invVague; // constants 0 and 1 (x) when drawn
    };
    std::vector<TexturedQuad> texturedQuads;
    std::vector<RuleQuad> ruleQuads;
    float pixelConstants[8][4] = {};

    int GetMaskMode() const override { return maskMode; }
    void SetMaskMode(int mode) override { maskMode = mode; }
    int maskMode = 0;

private:
    float m_screenW, m_screenH;
};
