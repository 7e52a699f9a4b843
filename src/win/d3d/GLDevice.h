#pragma once
// Our Direct3D-9-shaped device over OpenGL 3.3 core. It keeps D3D9's render, sampler and
// shader-constant model (numbered render states, per-stage samplers, shared constant
// registers), its pixel-centre convention and top-row-first render targets, so the engine's
// device logic above it reads as it would on the original API. All GL calls stay in here.
//
// Threading: textures may be created and filled from any thread; until the main thread has
// realized them they exist as records with staged pixels. Everything else is main-thread only.
#include "src/core/display/D3DTypes.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct SDL_Window;
struct GLSurface;

enum class GLResult { kOK, kDeviceLost, kDeviceNotReset, kFail };

// A texture: our stand-in for a D3D texture object.
struct GLTexture {
    uint32_t format = D3DFMT_UNKNOWN;
    int width = 0, height = 0, levels = 1;
    bool renderTarget = false;
    bool defaultPool = false;     // lost on a device reset (render targets, dynamic textures)
    unsigned name = 0;            // GL texture, 0 until realized on the main thread
    GLSurface* surface = nullptr; // level 0 colour surface of a render target

    struct Staged {
        int level;
        MRect rect;
        std::vector<uint8_t> bytes; // tightly packed rows (or blocks)
    };
    std::vector<Staged> staged; // uploads made before the main thread realized the texture
    std::atomic<bool> pending{true};
};

// A surface: a colour level of a render-target texture, the back buffer, or a depth-stencil
// buffer.
struct GLSurface {
    enum Kind { kColour, kBackBuffer, kDepthStencil };
    Kind kind = kColour;
    int width = 0, height = 0;
    uint32_t format = D3DFMT_UNKNOWN;
    GLTexture* texture = nullptr; // colour surfaces
    unsigned colourName = 0;      // back buffer texture
    unsigned depthName = 0;       // depth-stencil renderbuffer
    unsigned framebuffer = 0;     // colour surfaces: framebuffer object, made on first use
    GLSurface* attachedDepth = nullptr;
    bool defaultPool = true;
    // Depth-stencil: the renderbuffer gets its storage on first real use (a draw with the depth
    // or stencil test on, a clear of part of it); until then a clear of all of it is only
    // remembered, and the storage starts with what the last one set. A game that never tests
    // depth or stencil keeps no buffer for them.
    bool stored = false;
    float pendingDepth = 1.0f;
    uint8_t pendingStencil = 0;
};

struct GLDeviceStats {
    uint64_t stateChanges = 0; // render/sampler states, textures, shaders, constants that changed
    uint64_t draws = 0;
    uint64_t clears = 0;
    uint64_t beginScenes = 0;
    uint64_t endScenes = 0;
    uint64_t programsLinked = 0;
    uint64_t shadersCompiled = 0;
    uint64_t shaderFailures = 0; // compile or link errors
};

struct GLShader {
    unsigned name = 0;
    bool vertex = true;
    int index = 0;
};

class MGLDevice {
public:
    // Creates the GL context on `window` (3.3 core) and the back buffer.
    static std::unique_ptr<MGLDevice> Create(SDL_Window* window, int backBufferWidth, int backBufferHeight);
    ~MGLDevice();
    MGLDevice(const MGLDevice&) = delete;
    MGLDevice& operator=(const MGLDevice&) = delete;

    bool IsMainThread() const { return std::this_thread::get_id() == m_mainThread; }

    // --- Resources (any thread for textures; main thread for the rest) ---
    GLTexture* CreateTexture(int width, int height, int levels, bool renderTarget, bool defaultPool, uint32_t format);
    // Writes pixels of one level; `pitch` bytes per row of pixels (per row of 4x4 blocks for DXT).
    bool UpdateTexture(GLTexture* texture, int level, const MRect& rect, const void* data, int pitch);
    void ReleaseTexture(GLTexture* texture);
    GLSurface* CreateDepthStencilSurface(int width, int height, uint32_t format);
    void ReleaseSurface(GLSurface* surface);
    // Realizes every texture created or filled off the main thread.
    void FlushPendingUploads();
    static bool IsFormatSupported(uint32_t format);

    // --- Targets ---
    GLSurface* GetBackBuffer() { return m_backBuffer.get(); }
    GLSurface* GetRenderTarget() const { return m_renderTarget; }
    // Also resets the viewport to the whole target, as D3D9 does.
    bool SetRenderTarget(GLSurface* surface);
    GLSurface* GetDepthStencilSurface() const { return m_depthStencil; }
    void SetDepthStencilSurface(GLSurface* surface);
    // Clears the viewport, narrowed by the scissor rectangle when the scissor test is on.
    void Clear(uint32_t flags, D3DCOLOR colour, float z, uint32_t stencil);
    void ColorFill(GLSurface* surface, D3DCOLOR colour);
    void BeginScene() { ++m_stats.beginScenes; }
    void EndScene() { ++m_stats.endScenes; }

    // --- States ---
    void SetRenderState(D3DRENDERSTATETYPE state, uint32_t value);
    uint32_t GetRenderState(D3DRENDERSTATETYPE state) const { return m_rs[state]; }
    void SetSamplerState(int stage, D3DSAMPLERSTATETYPE type, uint32_t value);
    uint32_t GetSamplerState(int stage, D3DSAMPLERSTATETYPE type) const { return m_ss[stage][type]; }
    void SetTexture(int stage, GLTexture* texture);
    GLTexture* GetTexture(int stage) const { return m_textures[stage]; }
    void SetScissorRect(const MRect& rect);
    MRect GetScissorRect() const { return m_scissor; }
    void SetViewport(const D3DVIEWPORT& viewport);
    D3DVIEWPORT GetViewport() const { return m_viewport; }
    void SetFVF(int vertexFormat); // 0 pre-transformed, 1 one texture coordinate, 2 two
    int GetFVF() const { return m_fvf; }

    GLShader* CreateVertexShader(int index);
    GLShader* CreatePixelShader(int index);
    void ReleaseShader(GLShader* shader);
    void SetVertexShader(GLShader* shader); // null: none
    void SetPixelShader(GLShader* shader);  // null: none (fixed pipeline)
    GLShader* GetVertexShader() const { return m_vertexShader; }
    GLShader* GetPixelShader() const { return m_pixelShader; }
    void SetVertexShaderConstantF(int start, const float* data, int count);
    void SetPixelShaderConstantF(int start, const float* data, int count);
    const float* GetVertexShaderConstant(int reg) const { return m_vsConst[reg]; }
    const float* GetPixelShaderConstant(int reg) const { return m_psConst[reg]; }

    // --- Drawing ---
    void DrawPrimitiveUP(D3DPRIMITIVETYPE type, int primitiveCount, const void* vertices, int stride);

    // --- Presentation and loss ---
    // Copies the back buffer (or the source rectangle of it) into the window, flipping it the
    // right way up, and swaps. Reports a loss simulated by SimulateDeviceLoss.
    GLResult Present(const MRect* source, const MRect* target);
    GLResult TestCooperativeLevel() const { return m_coop; }
    // Rebuilds the back buffer at the new size and the default states; fails while any
    // default-pool resource is still alive (as the original API insists).
    GLResult Reset(int backBufferWidth, int backBufferHeight);
    // Test hook: GL never loses its device. `resettable` false keeps it lost until
    // SetDeviceResettable.
    void SimulateDeviceLoss(bool resettable);
    void SetDeviceResettable()
    {
        if (m_coop == GLResult::kDeviceLost)
            m_coop = GLResult::kDeviceNotReset;
    }
    int LiveDefaultPoolObjects() const { return m_liveDefaultPool.load(); }

    // --- Readback (tests, captures): ARGB pixels, top row first ---
    std::vector<uint32_t> ReadPixels(GLSurface* surface, const MRect& rect);
    std::vector<uint32_t> ReadTexture(GLTexture* texture, const MRect& rect);
    // Level 0 of a texture as it holds it, in its own format: rows of pixels (or of 4x4 blocks)
    // one after another; false for a format it does not know.
    bool ReadTextureLevel(GLTexture* texture, std::vector<uint8_t>& bytes);
    uint8_t ReadStencil(GLSurface* colourSurface, int x, int y);

    const GLDeviceStats& Stats() const { return m_stats; }
    SDL_Window* Window() const { return m_window; }
    // GL_MAX_TEXTURE_SIZE of the context.
    int MaxTextureSize() const { return m_maxTextureSize; }
    // The largest side of a texture drawn into or a depth-stencil surface: the least of the
    // context's texture, renderbuffer and viewport limits and the sides CreateTexture and
    // CreateDepthStencilSurface take.
    int MaxRenderTargetSize() const { return m_maxRenderTargetSize; }
    // Textures and surfaces have at most this many pixels a side, whatever the context allows.
    static constexpr int kMaxSurfaceSide = 16384;
    // After GL calls made behind the device's back: every state is sent again before the next draw.
    void InvalidateCachedState();
    // Finishes the GL work queued so far (benchmarks).
    void Finish();

private:
    MGLDevice() = default;
    bool Init(SDL_Window* window, int width, int height);
    void SetDefaultRenderStates();
    void RealizeTexture(GLTexture* texture);
    void UploadLevel(GLTexture* texture, int level, const MRect& rect, const void* tightBytes);
    unsigned FramebufferOf(GLSurface* surface);
    void BindTarget();
    // The current depth-stencil surface when it has storage: what the target's framebuffer holds.
    GLSurface* AttachedDepth() const { return m_depthStencil && m_depthStencil->stored ? m_depthStencil : nullptr; }
    // Gives `depth` its storage, set to the values of its last whole clear.
    void StoreDepth(GLSurface* depth);
    void ApplyState();
    unsigned ProgramFor();
    void CreateBackBuffer(int width, int height);
    void DestroyBackBuffer();

    std::thread::id m_mainThread;
    SDL_Window* m_window = nullptr;
    void* m_context = nullptr;
    int m_maxTextureSize = 1024; // the least a 3.3 context offers
    int m_maxRenderTargetSize = 1024;
    GLResult m_coop = GLResult::kOK;

    std::unique_ptr<GLSurface> m_backBuffer;
    GLSurface* m_renderTarget = nullptr;
    GLSurface* m_depthStencil = nullptr;
    bool m_targetDirty = true;

    uint32_t m_rs[D3DRS_COUNT] = {};
    uint32_t m_ss[4][D3DSAMP_COUNT] = {};
    unsigned m_samplers[4] = {};
    GLTexture* m_textures[4] = {};
    MRect m_scissor;
    D3DVIEWPORT m_viewport;
    int m_fvf = 1;

    enum : uint32_t {
        kDirtyBlend = 1,
        kDirtyStencil = 2,
        kDirtyDepth = 4,
        kDirtyScissor = 8,
        kDirtyViewport = 16,
        kDirtyDeviceState = 32,
        kDirtyVSConst = 64,
        kDirtyPSConst = 128,
        kDirtyProgram = 256,
        kDirtyAll = 511,
    };
    uint32_t m_dirty = kDirtyAll;

    GLShader* m_vertexShader = nullptr;
    GLShader* m_pixelShader = nullptr;
    GLShader* m_fixedVertex = nullptr;    // table shader 0, used when no vertex shader is bound
    GLShader* m_pretransformed = nullptr; // table shader 6, always used for format 0
    GLShader* m_fixedPixel = nullptr;
    std::map<uint64_t, unsigned> m_programs;
    unsigned m_currentProgram = 0;
    float m_vsConst[8][4] = {};
    float m_psConst[4][4] = {};
    float m_deviceState[4][4] = {};

    unsigned m_vao[3] = {};
    int m_boundVao = -1;
    bool m_streamBound = false; // the stream buffer is the bound array buffer
    unsigned m_vbo = 0;
    size_t m_vboSize = 0;
    size_t m_vboOffset = 0;
    unsigned m_ubo[3] = {};

    std::mutex m_pendingMutex;
    std::vector<GLTexture*> m_pendingTextures;
    std::atomic<int> m_liveDefaultPool{0};

    GLDeviceStats m_stats;
};
