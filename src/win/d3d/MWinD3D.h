#pragma once
// The engine's rendering device: state caches, texture records, shader selection, blend
// modes, destination copies, draw calls and masks, over our Direct3D-9-shaped OpenGL layer
// (MGLDevice). MWinD3DWin supplies the window-bound operations. Main thread only, except
// texture creation, which loaders may call from their threads.
//
// The module (orvek_win_d3d) also holds: the GL layer MGLDevice with its state caches, texture
// records, shaders, blend modes, destination copies and masks (GLDevice.h, GLShaderSource.h); the
// window implementation MWinD3DWin (MWinD3DWin.h); the hidden window of tests, benchmarks and
// tools (MHeadlessWindow.h). With benchmarks on, orvek_win_d3d_reference builds the bare GL loop
// the rendering benchmark compares with (GLReferenceQuads.h). This is the only place the engine
// touches the GPU.
#include "src/core/display/D3DTypes.h"
#include "src/core/display/MBlendMode.h"
#include "src/core/display/MDisplayConfig.h"
#include "src/core/display/MDisplayDevice.h"
#include "src/core/display/MDrawVertex.h"
#include "src/core/display/MMatrix.h"
#include "src/core/display/MTextureRecord.h"
#include "src/win/d3d/GLDevice.h"

#include <cfloat>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class MTask;

// Fit settings read from the configuration at device creation.
struct MFitSettings {
    int fitMode = 0;
    float resourceHeight = 0.0f;
    float resourceAspect = 0.0f;
    int reserved = 0;
};

class MWinD3D : public MDisplayDevice {
public:
    explicit MWinD3D(MDisplayConfig& config);

    // --- The device operations, in their order ---
    virtual void SaveRenderTarget() = 0;
    virtual void RestoreRenderTarget() = 0;
    virtual bool SetRenderTargetTexture(MTextureRecord* record) = 0;
    virtual void UnusedHook() {}
    virtual void EnterFullscreen(int width, int height, int refreshRate) = 0;
    virtual void LeaveFullscreen() = 0;
    virtual void OnVertexShaderCreated(int /*index*/) {}
    ~MWinD3D() override;
    virtual void SetVertexFormat(int format) = 0;
    virtual int NextPowerOfTwo(int n);
    virtual bool Present() = 0;
    void SetTexture(MTextureRecord* record) override = 0;
    virtual bool DrawScene(MTask* task, MTextureRecord* target, bool clear, D3DCOLOR colour) override = 0;
    virtual bool IsDrawingScene() const = 0;
    bool ClearTexture(MTextureRecord* record) override = 0;
    void BlitTexture(MTextureRecord* target, MTextureRecord* source, const MRectF* targetRect,
                     const MRectF* sourceRect) override = 0;
    void BlitTexture(MTextureRecord* target, MTextureRecord* source, const MRectF* sourceRect) override = 0;
    virtual MTextureRecord* CreateTexture(int width, int height, uint32_t format, bool renderTarget,
                                          int levels) override = 0;
    virtual MTextureRecord* CreateDynamicTexture(int width, int height, uint32_t format, bool fallBack) = 0;
    virtual MDepthStencilRecord* CreateDepthStencil(int width, int height, uint32_t format, int multisampleType,
                                                    int multisampleQuality, bool discard) override = 0;
    virtual bool IsTextureBound(MTextureRecord* record) = 0;
    virtual bool UnusedQueryTrue() { return true; }
    virtual void UnusedHookWithArgument(int /*value*/) {}
    virtual bool UnusedQueryFalse0() { return false; }
    virtual bool UnusedQueryFalse1() { return false; }
    virtual void GetWindowSize(float& width, float& height) = 0;
    virtual void ResizeWindow(int width, int height) = 0;
    MTextureRecord* GetScreenCopyTexture() override = 0;
    virtual void GetLetterboxRects(MRectF& target, MRectF& source) = 0;
    bool IsStereoAvailable() override = 0;
    bool SetPerViewMode(bool perView) override = 0;
    // Makes the context and the screen's drawing targets; false, with a log line, when either
    // cannot be made.
    virtual bool CreateDevice(const MFitSettings& fit) = 0;

    // --- Set-up and caches ---
    bool CreateDirect3D() override;
    void SetDefaultStates();
    void ResetRenderState();
    bool SetVertexShader(int index);
    bool SetPixelShader(int index);
    void UnbindPixelShader();
    void UploadWorldMatrix(const Matrix4x4& world) override;
    void GetTransformMatrices(Matrix4x4& projection, Matrix4x4& view, Matrix4x4& world) const override;
    void SetFilter(int minFilter, int magFilter, int stage);

    // --- Resources ---
    bool ReleaseTexture(MTextureRecord* record) override;
    bool ReleaseDepthStencil(MDepthStencilRecord* record) override;
    void PushDepthStencil(MDepthStencilRecord* record) override;
    void PopDepthStencil() override;
    void ReleaseDefaultPoolTextures();
    void RecreateDefaultPoolTextures();
    void ReleaseDepthStencils();
    void RecreateDepthStencils();
    void ReleaseDeviceObjects();
    // Fills a rectangle of one level of a record (any thread); pitch in bytes per row.
    bool UploadTexture(MTextureRecord* record, int level, const MRect& rect, const void* data, int pitch) override;
    // A lock is a staging buffer with the rectangle's row pitch; the unlock uploads it.
    bool LockTextureDiscard(MTextureRecord* record, const MRect& rect, int& pitch, void*& bits) override;
    void UnlockTexture(MTextureRecord* record) override;
    // Main thread only (the texture is drawn into a framebuffer and read).
    bool ReadTexture(MTextureRecord* record, void* pixels, int pitch) override;
    bool ReadTextureLevel(MTextureRecord* record, std::vector<uint8_t>& bytes) override;
    // OpenGL 3.3 takes textures of any size.
    bool RequiresPowerOfTwo() const override { return false; }
    uint32_t MaxTextureSide() const override;
    // The context's limit for textures drawn into; 0 before the context exists.
    uint32_t MaxRenderTargetSide() const override;
    int64_t GetVideoMemory() const;
    size_t GetTextureCount() const;
    MTextureRecord* GetWhiteTexture() const { return m_whiteTexture; }
    MTextureRecord* GetScreenTexture() const { return m_screenTexture; }

    // --- Blend modes and destination copies ---
    void SetBlendMode(MBlendMode word, int filterKind, D3DCOLOR filterColour, float param) override;
    bool PrepareDestination(MBlendMode word, float param);
    void EnsureDestinationTexture(const MRect& region);
    // Destination bounds in world units, written before a destination draw (empty resets).
    void SetDestinationBounds(float minX, float minY, float maxX, float maxY) override;
    void ClearDestinationBounds();
    MTextureRecord* GetDestinationTexture() const { return m_destTexture; }

    // --- Draw calls ---
    // Moves the texture coordinates right and down by a 512th of a texel, so that no sample lies
    // on a boundary between two texels (see the definition).
    void DrawGlyphQuad(MDrawVertex vertices[4], MTextureRecord* texture) override;
    void DrawTexturedQuad(MDrawVertex vertices[4], MTextureRecord* texture, MBlendMode word, float param,
                          int filterKind, D3DCOLOR filterColour) override;
    void DrawTexturedStrip(MDrawVertex* vertices, int triangles, MTextureRecord* texture, MBlendMode word, float param,
                           int filterKind, D3DCOLOR filterColour) override;
    void DrawUntexturedQuad(MDrawVertex vertices[4]) override;
    void DrawUntexturedTriangle(MDrawVertex vertices[3]);
    void DrawUntexturedFan(MDrawVertex* vertices, int count) override;
    void DrawRuleTransitionQuad(MDrawVertex2 vertices[4], MTextureRecord* texture, MTextureRecord* rule) override;
    void SetPixelShaderConstant(int index, const float value[4]) override;

    // --- Masks ---
    void BeginMask(uint32_t stencilRef);
    void AddMaskShape(uint32_t stencilRef);
    void SubtractMaskShape(uint32_t stencilRef);
    void BeginMaskedContent(uint32_t stencilRef);
    void EnsureMaskTargets();
    // The motion plane's mask steps over the ones above (stencil references in MWinD3D.cpp).
    void BeginDepthStencilMask(bool hasSubtract) override;
    void DrawMaskWrite(bool hasSubtract) override;
    void DrawMaskTest(bool hasSubtract) override;
    void EndDepthStencilMask(bool hasSubtract) override;
    void SetStencilEnabled(bool enabled) override;
    void ResetVertexShader() override;
    int GetMaskMode() const override { return m_maskMode; }
    void SetMaskMode(int mode) override { m_maskMode = mode; }
    // What the motion layer writes around its mask steps.
    void SetMaskParameter(bool enabled, float scale, float offset) override;
    void SetMaskActive(bool active) override { m_maskActive = active; }
    bool IsMaskActive() const { return m_maskActive; }
    bool IsBlendLocked() const { return m_blendLock; }
    void SetVertexShaderBase(int base) { m_vertexShaderBase = base; }
    int GetVertexShaderBase() const { return m_vertexShaderBase; }
    // Unbinds a texture stage (the motion layer unbinds the mask sampler when it ends a mask).
    void UnbindSampler(int stage) override;
    MTextureRecord* GetMaskTarget(int index) const { return m_maskTargets[index]; }

    // --- State the display and the callers read ---
    MGLDevice* GetDevice() const { return m_device.get(); }
    void SetRenderState(D3DRENDERSTATETYPE state, uint32_t value);
    void SetScissorTestEnabled(bool enabled) override;
    void SetScissorRect(const MRect& rect) override;
    void SetViewport(const D3DVIEWPORT& viewport) override;
    void GetPerViewSize(float& width, float& height) const override;
    MRectF GetViewRect(int index) const override;
    bool IsMultiViewDrawing() const override { return m_multiViewDrawing; }
    void ClearScene(bool useColour, D3DCOLOR colour) override;
    void BeginScene() override;
    void EndScene() override;
    void PresentFrame() override { Present(); }
    bool IsHardwareVSync() const override { return m_hardwareVSync; }
    bool IsDeviceLost() const override;
    const Vec4& GetHalfPixelOffset() const { return m_halfPixelOffset; }
    float GetFitScale() const { return m_fitScale; }
    D3DCOLOR GetClearColour() const { return m_clearColour; }
    int GetBackBufferWidth() const { return m_backBufferWidth; }
    int GetBackBufferHeight() const { return m_backBufferHeight; }
    MTextureRecord* GetBoundTexture() const { return m_boundTexture; }
    int GetCurrentPixelShader() const { return m_currentPixelShaderIndex; }
    int GetCurrentVertexShader() const { return m_vertexShaderIndex; }
    // Times the six blend states were applied (a draw with an unchanged word applies none).
    uint64_t GetBlendRowsApplied() const { return m_blendRowsApplied; }
    // Test hook: makes the next Present see a lost device, as the original API could.
    void SimulateDeviceLoss(bool resettable = true);

protected:
    void ForgetShaders();
    void AddVideoMemory(int64_t bytes);
    void AppendRecord(MTextureRecord* record);
    void AppendDepthStencil(MDepthStencilRecord* record);
    void ApplyBlendRow(const MBlendRow& row);
    // Source replaces destination in colour and alpha (copies of whole textures).
    void SetCopyBlendFactors();
    void BindTextureRecord(int stage, MTextureRecord* record);
    float ScreenWidth() const;
    float ScreenHeight() const;
    // Size of the texture being drawn into (the destination copy reads from it).
    MTextureRecord* m_drawingTexture = nullptr;

    MDisplayConfig& m_config;
    std::unique_ptr<MGLDevice> m_device;

    // Shader caches.
    GLShader* m_vertexShaders[kVertexShaderCount] = {};
    GLShader* m_pixelShaders[kPixelShaderCount] = {};
    GLShader* m_currentVertexShader = nullptr;
    GLShader* m_currentPixelShader = nullptr;
    int m_vertexShaderIndex = -1;
    int m_currentPixelShaderIndex = -1;
    int m_vertexShaderBase = 0;

    // Sampler-0 cache.
    MTextureRecord* m_boundTexture = nullptr;
    GLTexture* m_boundGLTexture = nullptr;
    uint32_t m_boundFormat = D3DFMT_A8R8G8B8;
    bool m_destinationBound = false;

    // Window side.
    int m_backBufferWidth = 0, m_backBufferHeight = 0;
    bool m_fullScreen = false;
    bool m_hardwareVSync = false;
    D3DCOLOR m_clearColour = 0xFF000000u;

    // Projection.
    float m_fitScale = 1.0f;
    float m_aspectOverride = 0.0f;
    Vec4 m_halfPixelOffset{-0.5f, 0.5f, 0.0f, 1.0f};
    Matrix4x4 m_projection, m_view, m_world;

    // Resources; the lists and the counter are shared with loader threads.
    mutable std::recursive_mutex m_resourceMutex;
    std::vector<MTextureRecord*> m_textures;
    std::vector<MDepthStencilRecord*> m_depthStencils;
    int64_t m_videoMemory = 0;

    // Scene flags.
    bool m_multiViewDrawing = true;
    bool m_drawing = false;

    // Stereo views (never filled on this platform; a fourth slot keeps index 3 in range).
    float m_perViewWidth = 0, m_perViewHeight = 0;
    MRectF m_viewRects[4] = {};

    // Screen resources.
    MTextureRecord* m_screenTexture = nullptr;
    MTextureRecord* m_whiteTexture = nullptr;
    MTextureRecord* m_destTexture = nullptr;
    int m_destWidth = 0, m_destHeight = 0;
    MTextureRecord* m_maskTargets[2] = {};
    int m_maskWidth = 0, m_maskHeight = 0;
    float m_destMinX = FLT_MAX, m_destMinY = FLT_MAX, m_destMaxX = -FLT_MAX, m_destMaxY = -FLT_MAX;

    // Mask settings.
    int m_maskMode = 0;
    bool m_maskParamEnabled = false;
    float m_maskScale = 1.0f, m_maskOffset = 0.0f;
    bool m_maskActive = false;
    bool m_blendLock = false;
    bool m_firstShape = false;
    MRectF m_savedClip;

    // Blend caches.
    uint32_t m_lastBlendWord = 0;
    D3DCOLOR m_lastFilterColour = 0;
    uint64_t m_blendRowsApplied = 0;

private:
    // Open LockTextureDiscard buffers by record (guarded by m_resourceMutex).
    struct TextureLock {
        MRect rect;
        int pitch = 0;
        std::vector<uint8_t> bytes;
    };
    std::map<MTextureRecord*, TextureLock> m_textureLocks;
    std::vector<GLSurface*> m_savedDepthStencils; // kept by PushDepthStencil, newest last
    std::vector<MDrawVertex> m_scratch;           // offset copies of strips and fans, reused between draws
    void OffsetVertices(MDrawVertex* vertices, int count, bool zeroZ, bool zeroUV, MDrawVertex* out) const;
    void DrawUntextured(MDrawVertex* vertices, int count, int primitives, bool offset);
};
