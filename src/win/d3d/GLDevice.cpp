/*
 * Runs a Direct3D-9-style device on an OpenGL 3.3 core context, turning the engine's D3D formats,
 * render states, sampler states and shader indices into GL objects and calls. Most setters only
 * record a value and set a bit in m_dirty or m_targetDirty. Each draw, clear or read first binds
 * the current target (BindTarget) and sends the dirty state (ApplyState), so GL sees each change
 * once. Textures created or updated off the main thread, which owns the context, are queued under
 * m_pendingMutex and realized on the main thread when next bound, read or flushed. Device loss is
 * simulated through m_coop, and Reset is refused while default-pool resources live.
 */
#include "src/win/d3d/GLDevice.h"
#include "src/win/d3d/MWindowPixelSize.h"

#include "src/core/base/DebugLog.h"
#include "src/win/d3d/GLShaderSource.h"

// Makes glcorearb.h declare the GL entry points as prototypes, so the code calls them by name.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr GLenum kCompressedDXT1 = 0x83F1; // S3TC RGBA DXT1
constexpr GLenum kCompressedDXT3 = 0x83F2;
constexpr GLenum kCompressedDXT5 = 0x83F3;
// Programs sample only s0 to s2 (units 0 to 2, bound in ProgramFor). Binding and unbinding
// textures on this unit while creating or filling them therefore leaves what a draw samples
// untouched.
constexpr int kUploadUnit = 3; // texture unit used only for creating and filling textures
// The vertex ring of DrawPrimitiveUP starts small (the driver may keep a full copy of it in memory)
// and doubles, up to the largest draw taken, when one draw does not fit.
constexpr size_t kStreamBufferBytes = 512u << 10;
// DrawPrimitiveUP drops any draw larger than this, so the doubling ring grows at most through 512
// KiB, 1, 2 and 4 MiB.
constexpr size_t kStreamBufferLimit = 4u << 20;

// internal is the GL storage format, and format/type describe the bytes handed to uploads. swizzle
// is set as the texture's swizzle, identity unless a format overrides it.
struct FormatInfo {
    GLint internal = 0;
    GLenum format = 0, type = 0;
    int bytes = 0; // per pixel, or per 4x4 block when compressed
    bool compressed = false;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

// How each format is stored so that sampling gives what the original API gives: A8 reads
// (0, 0, 0, a), L8 (l, l, l, 1), A8L8 (l, l, l, a), X8R8G8B8 alpha 1.
bool LookupFormat(uint32_t format, FormatInfo& f)
{
    switch (format) {
    case D3DFMT_A8R8G8B8: f = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4}; return true;
    // Stored without alpha, so sampling gives alpha 1, while uploads still carry four BGRA bytes a
    // pixel.
    case D3DFMT_X8R8G8B8: f = {GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4}; return true;
    case D3DFMT_A8: f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}}; return true;
    case D3DFMT_L8: f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, {GL_RED, GL_RED, GL_RED, GL_ONE}}; return true;
    case D3DFMT_A8L8: f = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false, {GL_RED, GL_RED, GL_RED, GL_GREEN}}; return true;
    case D3DFMT_R5G6B5: f = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2}; return true;
    case D3DFMT_A1R5G5B5: f = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2}; return true;
    case D3DFMT_A4R4G4B4: f = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2}; return true;
    // Compressed formats need no upload format or type; bytes is the size of one 4x4 block.
    case D3DFMT_DXT1: f = {static_cast<GLint>(kCompressedDXT1), 0, 0, 8, true}; return true;
    case D3DFMT_DXT3: f = {static_cast<GLint>(kCompressedDXT3), 0, 0, 16, true}; return true;
    case D3DFMT_DXT5: f = {static_cast<GLint>(kCompressedDXT5), 0, 0, 16, true}; return true;
    default: return false;
    }
}

// Each mip level halves the side, never below 1: a side of 100 is 12 at level 3 and 1 at level 7.
int LevelSize(int size, int level) { return std::max(1, size >> level); }

// What new textures are cleared from, a strip of rows at a time; at least one row of the widest
// texture (16384 pixels of 4 bytes, or 4096 blocks of 16). Never written: its pages stay the
// system's shared zero page and cost no memory.
uint8_t g_zeroStrip[256u << 10];

// Bytes of one row (of pixels, or of 4x4 blocks) and the number of rows of a w x h area.
void RowLayout(const FormatInfo& f, int w, int h, size_t& rowBytes, int& rows)
{
    // Compressed data is laid out in rows of 4x4 blocks: DXT1 with w 10 and h 6 gives 3 blocks of
    // 8 bytes (24 bytes a row) and 2 rows.
    if (f.compressed) {
        rowBytes = static_cast<size_t>((w + 3) / 4) * static_cast<size_t>(f.bytes);
        rows = (h + 3) / 4;
    } else {
        rowBytes = static_cast<size_t>(w) * static_cast<size_t>(f.bytes);
        rows = h;
    }
}

// Any factor not listed becomes GL_ONE.
GLenum BlendFactor(uint32_t b)
{
    switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
    }
}

GLenum BlendEquation(uint32_t op)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// GL's eight comparison enums are consecutive and in D3D's order, so the offset from NEVER carries
// over: D3DCMP_LESSEQUAL, three after NEVER, gives GL_LEQUAL. Values outside the range give
// GL_ALWAYS.
GLenum CompareFunc(uint32_t f)
{
    if (f < D3DCMP_NEVER || f > D3DCMP_ALWAYS)
        return GL_ALWAYS;
    return GL_NEVER + (f - D3DCMP_NEVER);
}

// D3D's saturating increment and decrement become GL_INCR and GL_DECR, which clamp; the wrapping
// ones become the _WRAP forms. Unknown ops keep the value.
GLenum StencilOp(uint32_t op)
{
    switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// Only mirror and clamp are recognized; every other mode, wrap included, gives GL_REPEAT.
GLint AddressMode(uint32_t a)
{
    switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

// GL has one minifying filter where D3D has a min filter and a mip filter, so the two are
// combined. A min filter of LINEAR or above counts as linear; mip NONE disables mipmapping, POINT
// picks the nearest level, and anything else blends levels. For example, LINEAR with LINEAR gives
// GL_LINEAR_MIPMAP_LINEAR.
GLint MinFilter(uint32_t min, uint32_t mip)
{
    const bool linear = min >= D3DTEXF_LINEAR;
    if (mip == D3DTEXF_NONE)
        return linear ? GL_LINEAR : GL_NEAREST;
    if (mip == D3DTEXF_POINT)
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

// Returns the shader name, or 0 after logging the driver's message and deleting the shader;
// callers take 0 as failure.
unsigned CompileShader(GLenum kind, const std::string& source)
{
    const GLuint s = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        // The driver's account, on the line as every library's text is; the source is the engine's own.
        DebugLog(1, __FILE__, __LINE__, __func__, "shader compile failed: %s\n%s\n", ShownInLog(log).c_str(), text);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

} // namespace

// A failed Init returns null, and the destructor frees whatever Init had made; it does nothing
// when no context was created.
std::unique_ptr<MGLDevice> MGLDevice::Create(SDL_Window* window, int backBufferWidth, int backBufferHeight)
{
    std::unique_ptr<MGLDevice> device(new MGLDevice());
    if (!device->Init(window, backBufferWidth, backBufferHeight))
        return nullptr;
    return device;
}

bool MGLDevice::IsFormatSupported(uint32_t format)
{
    FormatInfo f;
    // D24S8 is accepted as a depth format only; LookupFormat covers the texture formats.
    return LookupFormat(format, f) || format == D3DFMT_D24S8;
}

bool MGLDevice::Init(SDL_Window* window, int width, int height)
{
    // Recorded so that IsMainThread can decide whether a texture's GL work runs at once or is
    // queued.
    m_mainThread = std::this_thread::get_id();
    m_window = window;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    m_context = SDL_GL_CreateContext(window);
    if (!m_context) {
        DebugLog(1, __FILE__, __LINE__, __func__, "GL context creation failed: %s\n",
                 ShownInLog(SDL_GetError()).c_str());
        return false;
    }
    SDL_GL_MakeCurrent(window, m_context);
    // Swap interval 0 turns off waiting for vertical sync, so Present returns without pacing.
    SDL_GL_SetSwapInterval(0);
    GLint maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    // Keeps the larger of the member's prior value and the driver's limit.
    if (maxTextureSize > m_maxTextureSize)
        m_maxTextureSize = maxTextureSize;
    GLint maxRenderbufferSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbufferSize);
    GLint maxViewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    // A render target is a texture drawn into through a framebuffer, with a renderbuffer for depth
    // and a viewport over it. Its side is therefore the smallest of all these limits and
    // kMaxSurfaceSide.
    m_maxRenderTargetSize =
        std::max(m_maxRenderTargetSize,
                 std::min({kMaxSurfaceSide, maxTextureSize, maxRenderbufferSize, maxViewport[0], maxViewport[1]}));

    // One vertex array per vertex format (m_fvf 0 to 2), all reading the single stream buffer
    // m_vbo.
    glGenVertexArrays(3, m_vao);
    glGenBuffers(1, &m_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kStreamBufferBytes), nullptr, GL_STREAM_DRAW);
    m_vboSize = kStreamBufferBytes;
    struct Layout {
        int stride, posComponents, colour, uv0, uv1;
    };
    // Format 0 has a four-float position and a stride of 28, format 1 has xyz and a stride of 24,
    // and format 2 adds a second uv at 24 with a stride of 32. A size of GL_BGRA for attribute 1
    // reads the packed colour's bytes in B, G, R, A order, so it arrives in the shader as
    // normalized (r, g, b, a).
    const Layout layouts[3] = {{28, 4, 16, 20, -1}, {24, 3, 12, 16, -1}, {32, 3, 12, 16, 24}};
    for (int i = 0; i < 3; ++i) {
        const Layout& l = layouts[i];
        glBindVertexArray(m_vao[i]);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, l.posComponents, GL_FLOAT, GL_FALSE, l.stride, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, l.stride,
                              reinterpret_cast<void*>(static_cast<uintptr_t>(l.colour)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, l.stride,
                              reinterpret_cast<void*>(static_cast<uintptr_t>(l.uv0)));
        if (l.uv1 >= 0) {
            glEnableVertexAttribArray(3);
            glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, l.stride,
                                  reinterpret_cast<void*>(static_cast<uintptr_t>(l.uv1)));
        } else {
            glDisableVertexAttribArray(3);
        }
    }
    // Starts on format 1, matching the m_fvf of 1 that SetDefaultRenderStates sets, so the first
    // ApplyState need not rebind. m_vbo is still bound to GL_ARRAY_BUFFER from above, since the
    // uniform buffers use another target.
    glBindVertexArray(m_vao[1]);
    m_boundVao = 1;
    m_streamBound = true;

    // Binding points 0, 1 and 2 hold the vertex constants, the pixel constants and the device
    // state. ProgramFor ties each program's blocks to these same indices.
    glGenBuffers(3, m_ubo);
    const GLsizeiptr uboSizes[3] = {sizeof m_vsConst, sizeof m_psConst, sizeof m_deviceState};
    for (int i = 0; i < 3; ++i) {
        glBindBuffer(GL_UNIFORM_BUFFER, m_ubo[i]);
        glBufferData(GL_UNIFORM_BUFFER, uboSizes[i], nullptr, GL_DYNAMIC_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(i), m_ubo[i]);
    }

    // One sampler object per stage, bound to units 0 to 3. SetSamplerState edits these objects, so
    // sampling state does not depend on which texture is bound.
    glGenSamplers(4, m_samplers);
    for (int i = 0; i < 4; ++i)
        glBindSampler(static_cast<GLuint>(i), m_samplers[i]);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DITHER);
    // With alignment 1, rows of any byte width (a 3-pixel A8 row is 3 bytes) are read and written
    // tightly, matching RowLayout's rowBytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    // ProgramFor falls back to these shaders when none is set. If any fails to compile, Init
    // fails.
    m_fixedVertex = CreateVertexShader(0);
    m_pretransformed = CreateVertexShader(6);
    m_fixedPixel = CreatePixelShader(kPixelShaderFixed);
    if (!m_fixedVertex || !m_pretransformed || !m_fixedPixel)
        return false;

    // The back buffer must exist first because SetDefaultRenderStates sizes the scissor from it.
    // Any GL error raised during Init fails it.
    CreateBackBuffer(width, height);
    SetDefaultRenderStates();
    return glGetError() == GL_NO_ERROR;
}

MGLDevice::~MGLDevice()
{
    if (!m_context)
        return;
    // Every GL object is deleted while the context still exists, and the context itself is deleted
    // last.
    for (auto& [key, program] : m_programs)
        glDeleteProgram(program);
    ReleaseShader(m_fixedVertex);
    ReleaseShader(m_pretransformed);
    ReleaseShader(m_fixedPixel);
    DestroyBackBuffer();
    glDeleteBuffers(3, m_ubo);
    glDeleteBuffers(1, &m_vbo);
    glDeleteVertexArrays(3, m_vao);
    glDeleteSamplers(4, m_samplers);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
}

void MGLDevice::CreateBackBuffer(int width, int height)
{
    // The back buffer is a single-level texture drawn into through its own framebuffer; only
    // Present touches the window's framebuffer.
    m_backBuffer = std::make_unique<GLSurface>();
    GLSurface& b = *m_backBuffer;
    b.kind = GLSurface::kBackBuffer;
    b.width = std::max(1, width);
    b.height = std::max(1, height);
    b.format = D3DFMT_X8R8G8B8;
    b.defaultPool = false;
    glGenTextures(1, &b.colourName);
    glActiveTexture(GL_TEXTURE0 + kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, b.colourName);
    // A maximum level of 0 makes the texture complete without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, b.width, b.height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    m_renderTarget = &b;
    // The viewport is reset to the whole new buffer and marked for ApplyState.
    m_viewport = {0, 0, b.width, b.height, 0.0f, 1.0f};
    m_targetDirty = true;
    m_dirty |= kDirtyViewport;
}

void MGLDevice::DestroyBackBuffer()
{
    if (!m_backBuffer)
        return;
    if (m_backBuffer->framebuffer)
        glDeleteFramebuffers(1, &m_backBuffer->framebuffer);
    glDeleteTextures(1, &m_backBuffer->colourName);
    // BindTarget falls back to the back buffer when m_renderTarget is null.
    if (m_renderTarget == m_backBuffer.get())
        m_renderTarget = nullptr;
    m_backBuffer.reset();
}

void MGLDevice::SetDefaultRenderStates()
{
    // Every state is zeroed, then the listed ones are set to their D3D defaults.
    std::fill(std::begin(m_rs), std::end(m_rs), 0u);
    m_rs[D3DRS_ZENABLE] = 0;
    m_rs[D3DRS_ZWRITEENABLE] = 1;
    m_rs[D3DRS_ALPHATESTENABLE] = 0;
    m_rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    m_rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    m_rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    m_rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    m_rs[D3DRS_ALPHAREF] = 0;
    m_rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    m_rs[D3DRS_ALPHABLENDENABLE] = 0;
    m_rs[D3DRS_STENCILENABLE] = 0;
    m_rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    m_rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    m_rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    m_rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    m_rs[D3DRS_STENCILREF] = 0;
    m_rs[D3DRS_STENCILMASK] = 0xFFFFFFFFu;
    m_rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    m_rs[D3DRS_LIGHTING] = 1;
    m_rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    m_rs[D3DRS_SCISSORTESTENABLE] = 0;
    m_rs[D3DRS_SEPARATEALPHABLENDENABLE] = 0;
    m_rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    m_rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    m_rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    for (int stage = 0; stage < 4; ++stage) {
        m_ss[stage][D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        m_ss[stage][D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        m_ss[stage][D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        m_ss[stage][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        m_ss[stage][D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        // The sampler objects are set directly, because SetSamplerState sends only changed values
        // and m_ss has just been overwritten here.
        glSamplerParameteri(m_samplers[stage], GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(m_samplers[stage], GL_TEXTURE_WRAP_T, GL_REPEAT);
        glSamplerParameteri(m_samplers[stage], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(m_samplers[stage], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
    for (int stage = 0; stage < 4; ++stage)
        SetTexture(stage, nullptr);
    m_vertexShader = nullptr;
    m_pixelShader = nullptr;
    // The scissor covers the whole back buffer, or is empty when no back buffer exists.
    m_scissor = {0, 0, m_backBuffer ? m_backBuffer->width : 0, m_backBuffer ? m_backBuffer->height : 0};
    m_fvf = 1;
    // Marking everything dirty makes the next ApplyState send all state to GL.
    m_dirty = kDirtyAll;
}

// ---------------------------------------------------------------------------- resources

GLTexture* MGLDevice::CreateTexture(int width, int height, int levels, bool renderTarget, bool defaultPool,
                                    uint32_t format)
{
    FormatInfo f;
    // Sizes must be positive and at most kMaxSurfaceSide, and the format must be a texture format.
    // A compressed format cannot be a render target and is refused.
    if (width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide || !LookupFormat(format, f))
        return nullptr;
    if (renderTarget && f.compressed)
        return nullptr;
    // Length of the full mip chain: for 256x64, levels of 256 down to 1 give 9. A levels value of
    // 0 or less asks for the full chain, and a larger value is capped at it.
    int maxLevels = 1;
    while ((std::max(width, height) >> maxLevels) > 0)
        ++maxLevels;
    auto* t = new GLTexture();
    t->format = format;
    t->width = width;
    t->height = height;
    t->levels = levels <= 0 ? maxLevels : std::min(levels, maxLevels);
    t->renderTarget = renderTarget;
    // Render targets always count as default pool. m_liveDefaultPool counts these objects, and
    // Reset refuses while it is above 0.
    t->defaultPool = defaultPool || renderTarget;
    if (renderTarget) {
        t->surface = new GLSurface();
        t->surface->kind = GLSurface::kColour;
        t->surface->width = width;
        t->surface->height = height;
        t->surface->format = format;
        t->surface->texture = t;
    }
    if (t->defaultPool)
        ++m_liveDefaultPool;
    // Off the main thread only the CPU-side object is made; its GL texture is created later by
    // FlushPendingUploads on the main thread.
    if (IsMainThread()) {
        RealizeTexture(t);
    } else {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_pendingTextures.push_back(t);
    }
    return t;
}

// Must run on the main thread. It creates the GL texture if there is none, allocates and zeroes
// every level, and then applies the uploads staged from other threads in the order they were made.
// Callers hold m_pendingMutex when the texture may be queued, because other threads append to
// t->staged under that lock.
void MGLDevice::RealizeTexture(GLTexture* t)
{
    FormatInfo f;
    LookupFormat(t->format, f);
    if (t->name == 0) {
        glGenTextures(1, &t->name);
        glActiveTexture(GL_TEXTURE0 + kUploadUnit);
        glBindTexture(GL_TEXTURE_2D, t->name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        // Capping the maximum level at the allocated levels keeps a partial mip chain complete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, t->levels - 1);
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
        for (int level = 0; level < t->levels; ++level) {
            const int w = LevelSize(t->width, level), h = LevelSize(t->height, level);
            size_t rowBytes;
            int rows;
            RowLayout(f, w, h, rowBytes, rows);
            if (f.compressed)
                glCompressedTexImage2D(GL_TEXTURE_2D, level, static_cast<GLenum>(f.internal), w, h, 0,
                                       static_cast<GLsizei>(rowBytes * static_cast<size_t>(rows)), nullptr);
            else
                glTexImage2D(GL_TEXTURE_2D, level, f.internal, w, h, 0, f.format, f.type, nullptr);
            // New textures start cleared, so a render target reads as 0 until drawn into: a strip
            // of rows at a time from the zero strip, rather than from a zero copy of the level.
            const int stripRows = static_cast<int>(std::max<size_t>(1, sizeof g_zeroStrip / rowBytes));
            for (int row = 0; row < rows; row += stripRows) {
                const int n = std::min(stripRows, rows - row);
                if (f.compressed)
                    glCompressedTexSubImage2D(GL_TEXTURE_2D, level, 0, row * 4, w, std::min(n * 4, h - row * 4),
                                              static_cast<GLenum>(f.internal),
                                              static_cast<GLsizei>(rowBytes * static_cast<size_t>(n)), g_zeroStrip);
                else
                    glTexSubImage2D(GL_TEXTURE_2D, level, 0, row, w, n, f.format, f.type, g_zeroStrip);
            }
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
    }
    std::vector<GLTexture::Staged> staged;
    // The staged list is taken as a whole and pending is cleared, so later uploads on the main
    // thread go straight to GL.
    staged.swap(t->staged);
    t->pending = false;
    for (const auto& s : staged)
        UploadLevel(t, s.level, s.rect, s.bytes.data());
}

// The rect has already been checked by the caller, and the bytes are read with whatever
// GL_UNPACK_ROW_LENGTH the caller has set.
void MGLDevice::UploadLevel(GLTexture* t, int level, const MRect& rect, const void* bytes)
{
    FormatInfo f;
    LookupFormat(t->format, f);
    glActiveTexture(GL_TEXTURE0 + kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, t->name);
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (f.compressed) {
        size_t rowBytes;
        int rows;
        RowLayout(f, w, h, rowBytes, rows);
        glCompressedTexSubImage2D(GL_TEXTURE_2D, level, rect.left, rect.top, w, h, static_cast<GLenum>(f.internal),
                                  static_cast<GLsizei>(rowBytes * static_cast<size_t>(rows)), bytes);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, level, rect.left, rect.top, w, h, f.format, f.type, bytes);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
}

bool MGLDevice::UpdateTexture(GLTexture* t, int level, const MRect& rect, const void* data, int pitch)
{
    FormatInfo f;
    if (!t || !data || !LookupFormat(t->format, f) || level < 0 || level >= t->levels)
        return false;
    const int lw = LevelSize(t->width, level), lh = LevelSize(t->height, level);
    if (rect.left < 0 || rect.top < 0 || rect.right > lw || rect.bottom > lh || rect.right <= rect.left ||
        rect.bottom <= rect.top)
        return false;
    // Compressed updates must start on a 4x4 block boundary: a left of 6 has 6 & 3 = 2 and is
    // refused.
    if (f.compressed && ((rect.left | rect.top) & 3) != 0)
        return false;
    size_t rowBytes;
    int rows;
    RowLayout(f, rect.right - rect.left, rect.bottom - rect.top, rowBytes, rows);
    // The pitch must cover at least one packed row of the rect.
    if (pitch < 0 || static_cast<size_t>(pitch) < rowBytes)
        return false;
    // Packs the rows rowBytes apart. Staged uploads and compressed uploads are read with no row
    // length, so they need this layout.
    const auto tightCopy = [&] {
        std::vector<uint8_t> tight(rowBytes * static_cast<size_t>(rows));
        for (int r = 0; r < rows; ++r)
            std::memcpy(tight.data() + rowBytes * static_cast<size_t>(r),
                        static_cast<const uint8_t*>(data) + static_cast<size_t>(pitch) * static_cast<size_t>(r),
                        rowBytes);
        return tight;
    };
    if (IsMainThread()) {
        {
            std::lock_guard<std::mutex> lock(m_pendingMutex);
            // A texture still queued is realized first, so it has a GL name and its staged uploads
            // land before this one.
            if (t->pending) {
                m_pendingTextures.erase(std::remove(m_pendingTextures.begin(), m_pendingTextures.end(), t),
                                        m_pendingTextures.end());
                RealizeTexture(t);
            }
        }
        // Read where it lies: rows of whole pixels `pitch` apart are the driver's to step through
        // (a movie's picture of every frame uploads without a copy of its own). Only a compressed
        // level, or rows apart by no whole number of pixels, goes through a tight copy.
        if (static_cast<size_t>(pitch) == rowBytes) {
            UploadLevel(t, level, rect, data);
        } else if (!f.compressed && pitch % f.bytes == 0) {
            // The row length is given in pixels: a pitch of 4096 in a 4-byte format gives 1024. It
            // is reset to 0 afterwards so later uploads read tightly.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / f.bytes);
            UploadLevel(t, level, rect, data);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        } else {
            UploadLevel(t, level, rect, tightCopy().data());
        }
        return true;
    }
    // Other threads copy the data now, since the caller's buffer need not outlive the call. The
    // copy is staged under the lock, and the texture is queued only once however many uploads it
    // gets.
    std::vector<uint8_t> tight = tightCopy();
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    t->staged.push_back({level, rect, std::move(tight)});
    if (!t->pending) {
        t->pending = true;
        m_pendingTextures.push_back(t);
    }
    return true;
}

void MGLDevice::FlushPendingUploads()
{
    // Main thread only. The lock is held while each texture is realized, so no thread can stage
    // into a texture while its staged list is being taken.
    std::vector<GLTexture*> pending;
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    pending.swap(m_pendingTextures);
    for (GLTexture* t : pending)
        RealizeTexture(t);
}

void MGLDevice::ReleaseTexture(GLTexture* t)
{
    if (!t)
        return;
    {
        // Dequeued first so that a later flush never reaches the deleted object.
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_pendingTextures.erase(std::remove(m_pendingTextures.begin(), m_pendingTextures.end(), t),
                                m_pendingTextures.end());
    }
    for (int stage = 0; stage < 4; ++stage)
        if (m_textures[stage] == t)
            SetTexture(stage, nullptr);
    if (t->surface) {
        // A texture that is still the render target is replaced by the back buffer, so BindTarget
        // never uses its freed surface.
        if (m_renderTarget == t->surface)
            SetRenderTarget(m_backBuffer.get());
        if (t->surface->framebuffer)
            glDeleteFramebuffers(1, &t->surface->framebuffer);
        delete t->surface;
    }
    if (t->name)
        glDeleteTextures(1, &t->name);
    // Keeps the default-pool count that Reset checks in step with creation.
    if (t->defaultPool)
        --m_liveDefaultPool;
    delete t;
}

GLSurface* MGLDevice::CreateDepthStencilSurface(int width, int height, uint32_t format)
{
    if (width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide)
        return nullptr;
    // Four depth formats are accepted, and all are stored the same way by StoreDepth.
    if (format != D3DFMT_D24S8 && format != D3DFMT_D16 && format != D3DFMT_D15S1 && format != D3DFMT_D16_LOCKABLE)
        return nullptr;
    auto* s = new GLSurface();
    s->kind = GLSurface::kDepthStencil;
    s->width = width;
    s->height = height;
    s->format = format;
    glGenRenderbuffers(1, &s->depthName); // its storage comes with its first use (StoreDepth)
    ++m_liveDefaultPool;
    return s;
}

void MGLDevice::StoreDepth(GLSurface* depth)
{
    // Allocates the storage, then clears it to the values that earlier whole-surface clears only
    // recorded (pendingDepth, pendingStencil), so those deferred clears take effect.
    glBindRenderbuffer(GL_RENDERBUFFER, depth->depthName);
    // Every depth format is stored with a stencil part; only D24S8 is asked for in practice.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, depth->width, depth->height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    depth->stored = true;
    // All of it cleared through a framebuffer of its own, whatever the size of the target.
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth->depthName);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    // The clear changes the framebuffer binding, the scissor test and the write masks. The dirty
    // marks below make the next draw restore the target and those states.
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearDepth(depth->pendingDepth);
    glClearStencil(depth->pendingStencil);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    m_targetDirty = true;
    m_dirty |= kDirtyScissor | kDirtyDepth | kDirtyStencil;
}

void MGLDevice::ReleaseSurface(GLSurface* s)
{
    // Only depth-stencil surfaces are freed here: colour surfaces belong to their textures, and
    // the back buffer belongs to the device.
    if (!s || s->kind != GLSurface::kDepthStencil)
        return;
    if (m_depthStencil == s)
        SetDepthStencilSurface(nullptr);
    glDeleteRenderbuffers(1, &s->depthName);
    --m_liveDefaultPool;
    delete s;
}

// ---------------------------------------------------------------------------- targets

unsigned MGLDevice::FramebufferOf(GLSurface* s)
{
    // The framebuffer is made on first use with only the colour attachment, so attachedDepth
    // starts empty. Either way it is left bound to GL_FRAMEBUFFER; callers other than BindTarget
    // set m_targetDirty so that the next draw rebinds the current target.
    if (s->framebuffer == 0) {
        glGenFramebuffers(1, &s->framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, s->framebuffer);
        const GLuint colour = s->kind == GLSurface::kBackBuffer ? s->colourName : s->texture->name;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        s->attachedDepth = nullptr;
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, s->framebuffer);
    }
    return s->framebuffer;
}

void MGLDevice::BindTarget()
{
    // Nothing happens until a target, depth surface or foreign framebuffer binding has marked the
    // target dirty.
    if (!m_targetDirty)
        return;
    GLSurface* s = m_renderTarget ? m_renderTarget : m_backBuffer.get();
    // A target texture still queued has no GL name yet, so the queue is flushed before attaching
    // it.
    if (s->texture && s->texture->pending)
        FlushPendingUploads();
    FramebufferOf(s);
    // The depth surface to attach (AttachedDepth) is compared with what this framebuffer last
    // received, so attaching happens only when that changes.
    if (s->attachedDepth != AttachedDepth()) {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  AttachedDepth() ? AttachedDepth()->depthName : 0);
        s->attachedDepth = AttachedDepth();
    }
    m_targetDirty = false;
}

bool MGLDevice::SetRenderTarget(GLSurface* s)
{
    if (!s || s->kind == GLSurface::kDepthStencil)
        return false;
    m_renderTarget = s;
    m_targetDirty = true;
    // Changing the target resets the viewport to the whole new target.
    m_viewport = {0, 0, s->width, s->height, 0.0f, 1.0f};
    m_dirty |= kDirtyViewport;
    ++m_stats.stateChanges;
    return true;
}

void MGLDevice::SetDepthStencilSurface(GLSurface* s)
{
    if (m_depthStencil == s)
        return;
    m_depthStencil = s;
    m_targetDirty = true;
    ++m_stats.stateChanges;
}

void MGLDevice::Clear(uint32_t flags, D3DCOLOR colour, float z, uint32_t stencil)
{
    // The area is the viewport, narrowed to the scissor rectangle when the scissor test is on. An
    // empty area still counts as a clear but touches nothing.
    MRect r{m_viewport.x, m_viewport.y, m_viewport.x + m_viewport.width, m_viewport.y + m_viewport.height};
    if (m_rs[D3DRS_SCISSORTESTENABLE]) {
        r.left = std::max(r.left, m_scissor.left);
        r.top = std::max(r.top, m_scissor.top);
        r.right = std::min(r.right, m_scissor.right);
        r.bottom = std::min(r.bottom, m_scissor.bottom);
    }
    ++m_stats.clears;
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    // A depth-stencil surface without storage yet: a clear of all of it is remembered, a clear
    // of part of it needs the storage.
    if (GLSurface* depth = m_depthStencil; depth && !depth->stored && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
        // Whole means the area covers the depth surface: a viewport of 0,0,800,600 over an 800x600
        // surface is only recorded, while 0,0,400,300 allocates storage and clears for real.
        if (r.left <= 0 && r.top <= 0 && r.right >= depth->width && r.bottom >= depth->height) {
            if (flags & D3DCLEAR_ZBUFFER)
                depth->pendingDepth = z;
            if (flags & D3DCLEAR_STENCIL)
                depth->pendingStencil = static_cast<uint8_t>(stencil & 0xFF);
            flags &= ~static_cast<uint32_t>(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        } else {
            StoreDepth(depth);
        }
    }
    BindTarget();
    GLbitfield bits = 0;
    if (flags & D3DCLEAR_TARGET) {
        bits |= GL_COLOR_BUFFER_BIT;
        // The D3DCOLOR packs A, R, G, B from the high byte down: 0x80FF0000 clears to r 1, g 0, b
        // 0 and a 128/255.
        glClearColor(static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                     static_cast<float>((colour >> 8) & 0xFF) / 255.0f, static_cast<float>(colour & 0xFF) / 255.0f,
                     static_cast<float>(colour >> 24) / 255.0f);
    }
    // Depth and stencil bits are sent only when a depth surface is set. Their write masks are
    // forced on because GL's clear obeys them, and the dirty marks below restore them.
    const bool hasDepth = m_depthStencil != nullptr;
    if ((flags & D3DCLEAR_ZBUFFER) && hasDepth) {
        bits |= GL_DEPTH_BUFFER_BIT;
        glDepthMask(GL_TRUE);
        glClearDepth(z);
    }
    if ((flags & D3DCLEAR_STENCIL) && hasDepth) {
        bits |= GL_STENCIL_BUFFER_BIT;
        glStencilMask(0xFF);
        glClearStencil(static_cast<GLint>(stencil & 0xFF));
    }
    // The scissor test limits the clear to the area; the dirty scissor bit makes the next draw
    // restore the state the game set.
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (bits)
        glClear(bits);
    m_dirty |= kDirtyScissor | kDirtyDepth | kDirtyStencil;
}

void MGLDevice::ColorFill(GLSurface* s, D3DCOLOR colour)
{
    // Fills the whole surface whatever the viewport and scissor. The surface's own framebuffer is
    // bound, so the current target is marked for rebinding.
    if (!s || s->kind == GLSurface::kDepthStencil)
        return;
    FramebufferOf(s);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(static_cast<float>((colour >> 16) & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>(colour >> 24) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    m_targetDirty = true;
    m_dirty |= kDirtyScissor;
}

// ---------------------------------------------------------------------------- states

void MGLDevice::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value)
{
    // Out-of-range states and unchanged values return at once. A change sets the dirty bit of its
    // group, and ApplyState later sends the whole group.
    if (state >= D3DRS_COUNT || m_rs[state] == value)
        return;
    m_rs[state] = value;
    ++m_stats.stateChanges;
    switch (state) {
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_BLENDOP:
    case D3DRS_SEPARATEALPHABLENDENABLE:
    case D3DRS_SRCBLENDALPHA:
    case D3DRS_DESTBLENDALPHA:
    case D3DRS_BLENDOPALPHA: m_dirty |= kDirtyBlend; break;
    case D3DRS_STENCILENABLE:
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK: m_dirty |= kDirtyStencil; break;
    case D3DRS_ZENABLE:
    case D3DRS_ZFUNC:
    case D3DRS_ZWRITEENABLE: m_dirty |= kDirtyDepth; break;
    case D3DRS_SCISSORTESTENABLE: m_dirty |= kDirtyScissor; break;
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAREF:
    case D3DRS_ALPHAFUNC: m_dirty |= kDirtyDeviceState; break;
    default: break; // culling stays off (every draw of the engine uses none); lighting and wrap unused
    }
}

void MGLDevice::SetSamplerState(int stage, D3DSAMPLERSTATETYPE type, uint32_t value)
{
    // Sampler state goes straight into the stage's sampler object.
    if (stage < 0 || stage > 3 || type >= D3DSAMP_COUNT || m_ss[stage][type] == value)
        return;
    m_ss[stage][type] = value;
    ++m_stats.stateChanges;
    const GLuint s = m_samplers[stage];
    switch (type) {
    case D3DSAMP_ADDRESSU: glSamplerParameteri(s, GL_TEXTURE_WRAP_S, AddressMode(value)); break;
    case D3DSAMP_ADDRESSV: glSamplerParameteri(s, GL_TEXTURE_WRAP_T, AddressMode(value)); break;
    case D3DSAMP_MAGFILTER:
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, value >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        break;
    case D3DSAMP_MINFILTER:
    case D3DSAMP_MIPFILTER:
        // The min and mip filters make up one GL parameter, so a change to either recomputes it
        // from both.
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER,
                            MinFilter(m_ss[stage][D3DSAMP_MINFILTER], m_ss[stage][D3DSAMP_MIPFILTER]));
        break;
    default: break;
    }
}

void MGLDevice::SetTexture(int stage, GLTexture* t)
{
    if (stage < 0 || stage > 3)
        return;
    // The flush comes before the equality check, so even a texture already bound is realized
    // before it is drawn with.
    if (t && t->pending)
        FlushPendingUploads();
    if (m_textures[stage] == t)
        return;
    // Shaders learn only whether stage 0 has a texture (m_deviceState[3][0]), so only a change
    // between none and some dirties the device state.
    if (stage == 0 && ((m_textures[0] == nullptr) != (t == nullptr)))
        m_dirty |= kDirtyDeviceState;
    m_textures[stage] = t;
    ++m_stats.stateChanges;
    // Unit 0 is the active unit between calls; other units switch and come back.
    if (stage != 0)
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
    glBindTexture(GL_TEXTURE_2D, t ? t->name : 0);
    if (stage != 0)
        glActiveTexture(GL_TEXTURE0);
}

void MGLDevice::SetScissorRect(const MRect& rect)
{
    if (m_scissor == rect)
        return;
    m_scissor = rect;
    m_dirty |= kDirtyScissor;
    ++m_stats.stateChanges;
}

void MGLDevice::SetViewport(const D3DVIEWPORT& viewport)
{
    if (m_viewport == viewport)
        return;
    m_viewport = viewport;
    m_dirty |= kDirtyViewport;
    ++m_stats.stateChanges;
}

void MGLDevice::SetFVF(int vertexFormat)
{
    // Only formats 0 to 2 exist. The format picks both the vertex array and, for format 0, the
    // vertex shader, so the program is marked dirty.
    if (vertexFormat < 0 || vertexFormat > 2 || vertexFormat == m_fvf)
        return;
    m_fvf = vertexFormat;
    m_dirty |= kDirtyProgram;
    ++m_stats.stateChanges;
}

GLShader* MGLDevice::CreateVertexShader(int index)
{
    const GLuint name = CompileShader(GL_VERTEX_SHADER, VertexShaderGLSL(index));
    if (!name) {
        ++m_stats.shaderFailures;
        return nullptr;
    }
    ++m_stats.shadersCompiled;
    // The caller owns the returned shader and gives it back through ReleaseShader.
    return new GLShader{name, true, index};
}

GLShader* MGLDevice::CreatePixelShader(int index)
{
    const GLuint name = CompileShader(GL_FRAGMENT_SHADER, PixelShaderGLSL(index));
    if (!name) {
        ++m_stats.shaderFailures;
        return nullptr;
    }
    ++m_stats.shadersCompiled;
    return new GLShader{name, false, index};
}

void MGLDevice::ReleaseShader(GLShader* shader)
{
    if (!shader)
        return;
    if (m_vertexShader == shader)
        SetVertexShader(nullptr);
    if (m_pixelShader == shader)
        SetPixelShader(nullptr);
    for (auto it = m_programs.begin(); it != m_programs.end();) {
        // Program keys hold the vertex shader's name in the high 32 bits and the pixel shader's in
        // the low 32, so every cached program using this shader is deleted. A deleted current
        // program is unbound and the program marked dirty.
        if ((it->first >> 32) == shader->name || (it->first & 0xFFFFFFFFu) == shader->name) {
            if (m_currentProgram == it->second) {
                glUseProgram(0);
                m_currentProgram = 0;
                m_dirty |= kDirtyProgram;
            }
            glDeleteProgram(it->second);
            it = m_programs.erase(it);
        } else {
            ++it;
        }
    }
    glDeleteShader(shader->name);
    delete shader;
}

void MGLDevice::SetVertexShader(GLShader* shader)
{
    if (m_vertexShader == shader)
        return;
    m_vertexShader = shader;
    m_dirty |= kDirtyProgram;
    ++m_stats.stateChanges;
}

void MGLDevice::SetPixelShader(GLShader* shader)
{
    if (m_pixelShader == shader)
        return;
    m_pixelShader = shader;
    m_dirty |= kDirtyProgram;
    ++m_stats.stateChanges;
}

// Copies `count` four-float registers from `start` into a register file of `registers`; an
// unchanged range or one outside the file changes nothing. Returns whether anything changed.
static bool StoreConstants(float (*file)[4], int registers, int start, const float* data, int count)
{
    // A range outside the register file is refused. The memcmp skips unchanged data, which would
    // otherwise mark the uniform buffer dirty for nothing.
    if (start < 0 || count <= 0 || start + count > registers)
        return false;
    const size_t bytes = sizeof(float) * 4 * static_cast<size_t>(count);
    if (std::memcmp(file[start], data, bytes) == 0)
        return false;
    std::memcpy(file[start], data, bytes);
    return true;
}

void MGLDevice::SetVertexShaderConstantF(int start, const float* data, int count)
{
    if (!StoreConstants(m_vsConst, kVertexConstantRegisters, start, data, count))
        return;
    m_dirty |= kDirtyVSConst;
    ++m_stats.stateChanges;
}

void MGLDevice::SetPixelShaderConstantF(int start, const float* data, int count)
{
    if (!StoreConstants(m_psConst, kPixelConstantRegisters, start, data, count))
        return;
    m_dirty |= kDirtyPSConst;
    ++m_stats.stateChanges;
}

unsigned MGLDevice::ProgramFor()
{
    // Format 0 always uses the shader made in Init for it, whatever vertex shader is set;
    // otherwise a missing shader falls back to the fixed one.
    GLShader* vs = m_fvf == 0 ? m_pretransformed : (m_vertexShader ? m_vertexShader : m_fixedVertex);
    GLShader* ps = m_pixelShader ? m_pixelShader : m_fixedPixel;
    const uint64_t key = (static_cast<uint64_t>(vs->name) << 32) | ps->name;
    auto it = m_programs.find(key);
    if (it != m_programs.end())
        return it->second;
    const GLuint p = glCreateProgram();
    glAttachShader(p, vs->name);
    glAttachShader(p, ps->name);
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    // A program that failed to link is logged and counted, and is still cached under its key
    // below, so the failure is reported once.
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        DebugLog(1, __FILE__, __LINE__, __func__, "shader link failed (vs %d, ps %d): %s\n", vs->index, ps->index,
                 ShownInLog(log).c_str());
        ++m_stats.shaderFailures;
    }
    // glUniform1i acts on the program in use, so the new program is made current here and
    // m_currentProgram updated to match. Samplers s0 to s2 read units 0 to 2.
    glUseProgram(p);
    const char* samplers[3] = {"s0", "s1", "s2"};
    for (int i = 0; i < 3; ++i) {
        const GLint loc = glGetUniformLocation(p, samplers[i]);
        if (loc >= 0)
            glUniform1i(loc, i);
    }
    const char* blocks[3] = {kVertexConstantsBlock, kPixelConstantsBlock, kDeviceStateBlock};
    for (int i = 0; i < 3; ++i) {
        const GLuint index = glGetUniformBlockIndex(p, blocks[i]);
        if (index != GL_INVALID_INDEX)
            glUniformBlockBinding(p, index, static_cast<GLuint>(i));
    }
    m_currentProgram = p;
    ++m_stats.programsLinked;
    m_programs.emplace(key, p);
    return p;
}

void MGLDevice::ApplyState()
{
    if (m_dirty == 0)
        return;
    // The colour factors always come from SRCBLEND and DESTBLEND. The alpha factors and op come
    // from the separate states only when SEPARATEALPHABLENDENABLE is set.
    if (m_dirty & kDirtyBlend) {
        if (m_rs[D3DRS_ALPHABLENDENABLE]) {
            glEnable(GL_BLEND);
            const bool separate = m_rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
            const uint32_t srcA = separate ? m_rs[D3DRS_SRCBLENDALPHA] : m_rs[D3DRS_SRCBLEND];
            const uint32_t dstA = separate ? m_rs[D3DRS_DESTBLENDALPHA] : m_rs[D3DRS_DESTBLEND];
            const uint32_t opA = separate ? m_rs[D3DRS_BLENDOPALPHA] : m_rs[D3DRS_BLENDOP];
            glBlendFuncSeparate(BlendFactor(m_rs[D3DRS_SRCBLEND]), BlendFactor(m_rs[D3DRS_DESTBLEND]),
                                BlendFactor(srcA), BlendFactor(dstA));
            glBlendEquationSeparate(BlendEquation(m_rs[D3DRS_BLENDOP]), BlendEquation(opA));
        } else {
            glDisable(GL_BLEND);
        }
    }
    if (m_dirty & kDirtyStencil) {
        if (m_rs[D3DRS_STENCILENABLE]) {
            glEnable(GL_STENCIL_TEST);
            // The reference is cut to the 8 bits of the stencil buffer.
            glStencilFunc(CompareFunc(m_rs[D3DRS_STENCILFUNC]), static_cast<GLint>(m_rs[D3DRS_STENCILREF] & 0xFF),
                          m_rs[D3DRS_STENCILMASK]);
            glStencilOp(StencilOp(m_rs[D3DRS_STENCILFAIL]), StencilOp(m_rs[D3DRS_STENCILZFAIL]),
                        StencilOp(m_rs[D3DRS_STENCILPASS]));
            glStencilMask(m_rs[D3DRS_STENCILWRITEMASK]);
        } else {
            glDisable(GL_STENCIL_TEST);
        }
    }
    if (m_dirty & kDirtyDepth) {
        if (m_rs[D3DRS_ZENABLE]) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(CompareFunc(m_rs[D3DRS_ZFUNC]));
            glDepthMask(m_rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
    }
    if (m_dirty & kDirtyScissor) {
        if (m_rs[D3DRS_SCISSORTESTENABLE]) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(m_scissor.left, m_scissor.top, std::max(0, m_scissor.right - m_scissor.left),
                      std::max(0, m_scissor.bottom - m_scissor.top));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
    }
    // The viewport comes before the device-state block because it adds kDirtyDeviceState. Row 0
    // holds the reciprocal size and row 1 the origin and size: 800x600 gives 1/800 and 1/600. The
    // max with 1 keeps a zero-size viewport from dividing by zero.
    if (m_dirty & kDirtyViewport) {
        glViewport(m_viewport.x, m_viewport.y, m_viewport.width, m_viewport.height);
        const float w = static_cast<float>(std::max(1, m_viewport.width));
        const float h = static_cast<float>(std::max(1, m_viewport.height));
        m_deviceState[0][0] = 1.0f / w;
        m_deviceState[0][1] = 1.0f / h;
        m_deviceState[1][0] = static_cast<float>(m_viewport.x);
        m_deviceState[1][1] = static_cast<float>(m_viewport.y);
        m_deviceState[1][2] = w;
        m_deviceState[1][3] = h;
        m_dirty |= kDirtyDeviceState;
    }
    if (m_dirty & kDirtyDeviceState) {
        // The alpha reference is its low byte as a float from 0 to 255, and the compare function
        // is passed as its raw number.
        m_deviceState[2][0] = static_cast<float>(m_rs[D3DRS_ALPHAREF] & 0xFF);
        m_deviceState[2][1] = m_rs[D3DRS_ALPHATESTENABLE] ? 1.0f : 0.0f;
        m_deviceState[2][2] = static_cast<float>(m_rs[D3DRS_ALPHAFUNC]);
        m_deviceState[3][0] = m_textures[0] ? 1.0f : 0.0f;
        glBindBuffer(GL_UNIFORM_BUFFER, m_ubo[2]);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof m_deviceState, m_deviceState);
    }
    if (m_dirty & kDirtyVSConst) {
        glBindBuffer(GL_UNIFORM_BUFFER, m_ubo[0]);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof m_vsConst, m_vsConst);
    }
    if (m_dirty & kDirtyPSConst) {
        glBindBuffer(GL_UNIFORM_BUFFER, m_ubo[1]);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof m_psConst, m_psConst);
    }
    if (m_dirty & kDirtyProgram) {
        const unsigned p = ProgramFor();
        if (p != m_currentProgram) {
            glUseProgram(p);
            m_currentProgram = p;
        }
        // The vertex array is switched under the program bit because SetFVF marks only
        // kDirtyProgram.
        if (m_boundVao != m_fvf) {
            glBindVertexArray(m_vao[m_fvf]);
            m_boundVao = m_fvf;
        }
    }
    m_dirty = 0;
}

void MGLDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, int primitiveCount, const void* vertices, int stride)
{
    if (primitiveCount <= 0 || !vertices || stride <= 0)
        return;
    // A strip or fan of n triangles has n + 2 vertices; every type other than a strip is drawn as
    // a fan.
    const size_t count = static_cast<size_t>(primitiveCount) + 2;
    const size_t bytes = count * static_cast<size_t>(stride);
    if (bytes > kStreamBufferLimit)
        return;
    // Depth or stencil testing against a surface with no storage yet needs the storage, which also
    // applies any recorded clear.
    if (m_depthStencil && !m_depthStencil->stored && (m_rs[D3DRS_ZENABLE] || m_rs[D3DRS_STENCILENABLE]))
        StoreDepth(m_depthStencil);
    BindTarget();
    ApplyState();
    if (!m_streamBound) {
        glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
        m_streamBound = true;
    }
    // The offset is rounded up to a whole vertex so the first vertex index is exact: an offset of
    // 100 with a stride of 28 becomes 112, vertex 4.
    size_t offset =
        (m_vboOffset + static_cast<size_t>(stride) - 1) / static_cast<size_t>(stride) * static_cast<size_t>(stride);
    // When the draw does not fit, the size doubles until the draw alone fits, and glBufferData
    // with null data gives fresh storage, leaving draws that read the old contents alone. Writing
    // restarts at 0.
    if (offset + bytes > m_vboSize) {
        while (m_vboSize < bytes)
            m_vboSize *= 2;
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_vboSize), nullptr, GL_STREAM_DRAW);
        offset = 0;
    }
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), vertices);
    glDrawArrays(type == D3DPT_TRIANGLESTRIP ? GL_TRIANGLE_STRIP : GL_TRIANGLE_FAN,
                 static_cast<GLint>(offset / static_cast<size_t>(stride)), static_cast<GLsizei>(count));
    m_vboOffset = offset + bytes;
    ++m_stats.draws;
}

// ---------------------------------------------------------------------------- present and loss

GLResult MGLDevice::Present(const MRect* source, const MRect* target)
{
    // Refused while the device is lost or not yet reset.
    if (m_coop != GLResult::kOK)
        return GLResult::kDeviceLost;
    int ww = 0, wh = 0;
    WindowPixelSize(m_window, ww, wh);
    const MRect src = source ? *source : MRect{0, 0, m_backBuffer->width, m_backBuffer->height};
    const MRect dst = target ? *target : MRect{0, 0, ww, wh};
    FramebufferOf(m_backBuffer.get());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_backBuffer->framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    // The window's rows run bottom-up; ours top-down.
    glBlitFramebuffer(src.left, src.top, src.right, src.bottom, dst.left, wh - dst.top, dst.right, wh - dst.bottom,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    SDL_GL_SwapWindow(m_window);
    // The read and draw framebuffer bindings and the scissor test were changed, so the next draw
    // restores them.
    m_targetDirty = true;
    m_dirty |= kDirtyScissor;
    return GLResult::kOK;
}

GLResult MGLDevice::Reset(int backBufferWidth, int backBufferHeight)
{
    // A loss that cannot be reset stays: only kDeviceNotReset or kOK continue.
    if (m_coop == GLResult::kDeviceLost)
        return GLResult::kDeviceLost;
    // Reset is refused while any default-pool texture or depth surface lives.
    if (m_liveDefaultPool.load() > 0)
        return GLResult::kFail;
    FlushPendingUploads();
    DestroyBackBuffer();
    CreateBackBuffer(backBufferWidth, backBufferHeight);
    // The depth surface binding is dropped, and the game sets a depth surface again after the
    // reset.
    m_depthStencil = nullptr;
    SetDefaultRenderStates();
    m_coop = GLResult::kOK;
    return GLResult::kOK;
}

void MGLDevice::SimulateDeviceLoss(bool resettable)
{
    // A resettable loss lets Reset bring the device back; any other loss makes Reset and Present
    // fail from then on.
    m_coop = resettable ? GLResult::kDeviceNotReset : GLResult::kDeviceLost;
}

void MGLDevice::Finish() { glFinish(); }

// Rebinds what the device keeps bound outside ApplyState and forgets what it tracks, so the next
// draw resends everything after other code has used the context.
void MGLDevice::InvalidateCachedState()
{
    for (int stage = 0; stage < 4; ++stage) {
        glBindSampler(static_cast<GLuint>(stage), m_samplers[stage]);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
        glBindTexture(GL_TEXTURE_2D, m_textures[stage] ? m_textures[stage]->name : 0);
    }
    glActiveTexture(GL_TEXTURE0);
    for (int i = 0; i < 3; ++i)
        glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(i), m_ubo[i]);
    m_currentProgram = 0;
    glUseProgram(0);
    // -1 matches no format, so the next ApplyState binds the vertex array again.
    m_boundVao = -1;
    m_streamBound = false;
    m_targetDirty = true;
    m_dirty = kDirtyAll;
}

// ---------------------------------------------------------------------------- readback

std::vector<uint32_t> MGLDevice::ReadPixels(GLSurface* s, const MRect& rect)
{
    std::vector<uint32_t> out;
    if (!s || s->kind == GLSurface::kDepthStencil)
        return out;
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0)
        return out;
    out.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    FramebufferOf(s);
    // BGRA with the reversed 8-8-8-8 type packs each pixel as 0xAARRGGBB in the uint32_t, whatever
    // the byte order of the machine.
    glReadPixels(rect.left, rect.top, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out.data());
    m_targetDirty = true;
    return out;
}

std::vector<uint32_t> MGLDevice::ReadTexture(GLTexture* t, const MRect& rect)
{
    if (!t)
        return {};
    if (t->pending)
        FlushPendingUploads();
    if (t->surface)
        return ReadPixels(t->surface, rect);
    // A texture with no surface is read through a temporary one, whose framebuffer is deleted once
    // the read is done.
    GLSurface temp;
    temp.kind = GLSurface::kColour;
    temp.texture = t;
    temp.width = t->width;
    temp.height = t->height;
    std::vector<uint32_t> out = ReadPixels(&temp, rect);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &temp.framebuffer);
    return out;
}

bool MGLDevice::ReadTextureLevel(GLTexture* t, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    FormatInfo f;
    if (!t || !LookupFormat(t->format, f))
        return false;
    if (t->pending)
        FlushPendingUploads();
    size_t rowBytes;
    int rows;
    RowLayout(f, t->width, t->height, rowBytes, rows);
    // Reads level 0 whole, in the texture's own layout: DXT1 at 64x64 gives 16 block rows of 128
    // bytes, 2048 bytes. The pack alignment of 1 set in Init keeps the size exact.
    bytes.assign(rowBytes * static_cast<size_t>(rows), 0);
    glActiveTexture(GL_TEXTURE0 + kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, t->name);
    if (f.compressed)
        glGetCompressedTexImage(GL_TEXTURE_2D, 0, bytes.data());
    else
        glGetTexImage(GL_TEXTURE_2D, 0, f.format, f.type, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    return true;
}

uint8_t MGLDevice::ReadStencil(GLSurface* s, int x, int y)
{
    uint8_t value = 0;
    if (!s || s->kind == GLSurface::kDepthStencil)
        return 0;
    // While the current depth surface has no storage, the value its last whole clear recorded is
    // returned without touching GL.
    if (m_depthStencil && !m_depthStencil->stored)
        return m_depthStencil->pendingStencil; // as its last whole clear left it
    FramebufferOf(s);
    // The current depth surface is attached the same way BindTarget does it, so the stencil read
    // comes from it.
    if (s->attachedDepth != AttachedDepth()) {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  AttachedDepth() ? AttachedDepth()->depthName : 0);
        s->attachedDepth = AttachedDepth();
    }
    glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &value);
    m_targetDirty = true;
    return value;
}
