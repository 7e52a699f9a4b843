/*
 * Drives a GL-backed device object (m_device) through Direct3D-style states to draw the engine's
 * quads, strips, glyphs, transitions and masks. CreateDirect3D makes the device and its default
 * states, and the destructor and ReleaseDeviceObjects take them down. Textures and depth-stencil
 * buffers live in heap records listed under a recursive mutex, together with a running
 * video-memory count; render-target and dynamic records, and every depth-stencil record, are
 * marked lost and remade around a device reset. A blend word picks a pixel shader and a row of six
 * blend factors, and a destination word first copies the drawn-into region into a texture bound at
 * stage 2. Masks use either the stencil buffer (m_maskMode 0) or two render targets drawn in turn
 * and then sampled at stage 1.
 */
#include "src/win/d3d/MWinD3D.h"

#include "src/core/base/DebugLog.h"
#include "src/core/display/MDeviceSetup.h"
#include "src/core/display/MDisplay.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Sentinel for "no blend word applied": forces the six blend states to be set again.
constexpr uint32_t kNoBlendWord = 0xFFFFFFFFu;

// Reads a packed ARGB colour into RGBA floats: red from bits 16-23, green from 8-15, blue from 0-7
// and alpha from the top byte, each divided by 255; e.g. 0x80FF0000 gives {1, 0, 0, 0.502}.
void ColourToFloats(D3DCOLOR c, float out[4])
{
    out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(c & 0xFF) / 255.0f;
    out[3] = static_cast<float>(c >> 24) / 255.0f;
}

} // namespace

// Only a reference to the configuration is kept, and CreateDirect3D writes the clamped adapter id
// back into it, so the configuration must outlive this object.
MWinD3D::MWinD3D(MDisplayConfig& config) : m_config(config) {}

MWinD3D::~MWinD3D()
{
    if (m_device) {
        // Textures and shaders are unbound from the device before the shader objects are released,
        // so the device never holds a released shader.
        for (int stage = 0; stage < 3; ++stage)
            m_device->SetTexture(stage, nullptr);
        m_device->SetVertexShader(nullptr);
        m_device->SetPixelShader(nullptr);
        // Each slot is nulled after release, so nothing later in teardown can reach a released
        // shader through the table.
        for (GLShader*& s : m_vertexShaders) {
            m_device->ReleaseShader(s);
            s = nullptr;
        }
        for (GLShader*& s : m_pixelShaders) {
            m_device->ReleaseShader(s);
            s = nullptr;
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_resourceMutex);
        // Every record is deleted here, with or without a device; a device texture or surface is
        // released only while the device still exists.
        for (MTextureRecord* r : m_textures) {
            if (m_device && r->texture)
                m_device->ReleaseTexture(r->texture);
            r->released = true;
            delete r;
        }
        m_textures.clear();
        for (MDepthStencilRecord* r : m_depthStencils) {
            if (m_device && r->surface)
                m_device->ReleaseSurface(r->surface);
            r->released = true;
            delete r;
        }
        m_depthStencils.clear();
    }
    // These pointers name records the loop above has just deleted; without nulling them
    // ReleaseDeviceObjects would hand freed records to ReleaseTexture.
    m_screenTexture = m_whiteTexture = m_destTexture = nullptr;
    m_maskTargets[0] = m_maskTargets[1] = nullptr;
    // With the cached textures nulled, this only drops the device.
    ReleaseDeviceObjects();
}

// Returns the smallest power of two not below n, doubling from 1; n of 1 or less gives 1, 300
// gives 512 and 1024 gives 1024. The 1 << 30 cap stops the doubling before the int overflows, so
// any larger n yields 2^30.
int MWinD3D::NextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

// ---------------------------------------------------------------------------- set-up

void MWinD3D::ForgetShaders()
{
    // Clears the cached binding so the next SetVertexShader or SetPixelShader binds again instead
    // of returning early on a matching pointer; an index of -1 means none. The shader objects
    // themselves stay in their tables.
    m_currentVertexShader = nullptr;
    m_currentPixelShader = nullptr;
    m_vertexShaderIndex = -1;
    m_currentPixelShaderIndex = -1;
    m_vertexShaderBase = 0;
    if (m_device) {
        m_device->SetVertexShader(nullptr);
        m_device->SetPixelShader(nullptr);
    }
}

bool MWinD3D::CreateDirect3D()
{
    ForgetShaders();
    // The tables are emptied without release, so SetVertexShader and SetPixelShader create each
    // shader lazily again on the device made below.
    std::fill(std::begin(m_vertexShaders), std::end(m_vertexShaders), nullptr);
    std::fill(std::begin(m_pixelShaders), std::end(m_pixelShaders), nullptr);
    // SDL's video subsystem is started here only if nothing has started it yet; failure ends
    // set-up with no device.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    const int adapters = SDL_GetNumVideoDisplays();
    // Keeps the adapter id within the displays SDL reports: with 2 displays an id of 5 becomes 1,
    // and with 0 displays (or a negative error count) max(0, ...) makes it 0.
    m_config.displayAdapterId = std::clamp(m_config.displayAdapterId, 0, std::max(0, adapters - 1));
    MFitSettings fit;
    fit.fitMode = m_config.fitMode;
    fit.resourceHeight = m_config.resourceHeight;
    fit.resourceAspect = m_config.resourceAspect;
    // Scale of back buffer to resource height, e.g. 1080 / 720 = 1.5; a zero resource height
    // leaves m_fitScale as it was rather than dividing by zero.
    if (fit.resourceHeight != 0.0f)
        m_fitScale = static_cast<float>(m_backBufferHeight) / fit.resourceHeight;
    // The aspect override is set only in fit mode 3 with a nonzero resource aspect;
    // UploadWorldMatrix passes it to the projection.
    if (fit.fitMode == 3 && fit.resourceAspect != 0.0f)
        m_aspectOverride = fit.resourceAspect;
    if (!CreateDevice(fit))
        return false;
    // Opaque black in ARGB; ClearScene uses it whenever the caller gives no colour.
    m_clearColour = 0xFF000000u;
    SetDefaultStates();
    // A single opaque white pixel, uploaded with a 4-byte pitch; a failure to make it fails the
    // whole set-up.
    m_whiteTexture = CreateTexture(1, 1, D3DFMT_A8R8G8B8, false, 1);
    if (!m_whiteTexture)
        return false;
    const uint32_t white = 0xFFFFFFFFu;
    UploadTexture(m_whiteTexture, 0, {0, 0, 1, 1}, &white, 4);
    return true;
}

uint32_t MWinD3D::MaxTextureSide() const
{
    // Before a device exists the base class's value answers; the render-target limit below answers
    // 0 instead.
    return m_device ? static_cast<uint32_t>(m_device->MaxTextureSize()) : MDisplayDevice::MaxTextureSide();
}

uint32_t MWinD3D::MaxRenderTargetSide() const
{
    return m_device ? static_cast<uint32_t>(m_device->MaxRenderTargetSize()) : 0;
}

void MWinD3D::SetDefaultStates()
{
    // Dereferences m_device without a check, so it must run only after CreateDevice has succeeded.
    SetVertexFormat(1);
    SetRenderState(D3DRS_ALPHAREF, 0);
    // With ALPHAREF 0 and the GREATER test, only fully transparent pixels are discarded.
    SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    // Shaders are forgotten before SetVertexShader(0) below, so that call really binds rather than
    // matching a stale cached pointer.
    ForgetShaders();
    SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
    // Stages 0 and 2 (drawn texture and destination copy) get point sampling, no mips and wrap
    // addressing; stage 1, used by masks and rule textures, is set where it is used.
    for (int stage : {0, 2}) {
        SetFilter(0, 0, stage);
        m_device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        m_device->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        m_device->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    }
    SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_device->SetTexture(0, nullptr);
    // The device has no texture at stage 0 now, so the cached binding is cleared to match it.
    m_boundTexture = nullptr;
    m_boundGLTexture = nullptr;
    // m_boundFormat feeds the A8 shader variant choice in SetBlendMode; a 32-bit format selects
    // the non-A8 variant.
    m_boundFormat = D3DFMT_A8R8G8B8;
    m_vertexShaderBase = 0;
    SetVertexShader(0);
    // Blend mode 0 also picks the pixel shader, so the device starts with a complete shader pair.
    SetBlendMode(0, 0, 0, 0.0f);
}

// Unlike SetDefaultStates this goes through the cached setters, leaves sampler addressing and
// separate alpha blending as they are, and unbinds the pixel shader instead of choosing blend mode
// 0.
void MWinD3D::ResetRenderState()
{
    SetTexture(nullptr);
    m_vertexShaderBase = 0;
    SetVertexShader(0);
    UnbindPixelShader();
    SetFilter(0, 0, 0);
    SetRenderState(D3DRS_ALPHAREF, 0);
    SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
}

// Creates the shader on first use and reports true only when the device binding actually changed;
// an index outside 0..kVertexShaderCount-1 returns false and changes nothing.
bool MWinD3D::SetVertexShader(int index)
{
    if (index < 0 || index >= kVertexShaderCount)
        return false;
    if (!m_vertexShaders[index]) {
        m_vertexShaders[index] = m_device->CreateVertexShader(index);
        // Runs once for each creation; a null result leaves the slot empty, so the next call tries
        // to create it again.
        OnVertexShaderCreated(index);
    }
    // The index is recorded even when the shader was already bound, so DrawRuleTransitionQuad can
    // read back which one was chosen.
    m_vertexShaderIndex = index;
    if (m_vertexShaders[index] == m_currentVertexShader)
        return false;
    m_currentVertexShader = m_vertexShaders[index];
    m_device->SetVertexShader(m_currentVertexShader);
    return true;
}

// Same lazy creation and change report as SetVertexShader; SetBlendMode uses the true result to
// resend the filter colour and the blend row.
bool MWinD3D::SetPixelShader(int index)
{
    if (index < 0 || index >= kPixelShaderCount)
        return false;
    if (!m_pixelShaders[index])
        m_pixelShaders[index] = m_device->CreatePixelShader(index);
    m_currentPixelShaderIndex = index;
    if (m_pixelShaders[index] == m_currentPixelShader)
        return false;
    m_currentPixelShader = m_pixelShaders[index];
    m_device->SetPixelShader(m_currentPixelShader);
    return true;
}

void MWinD3D::UnbindPixelShader()
{
    // Nothing bound means nothing to do, which avoids a redundant device call.
    if (!m_currentPixelShader)
        return;
    m_currentPixelShader = nullptr;
    m_currentPixelShaderIndex = -1;
    m_device->SetPixelShader(nullptr);
}

float MWinD3D::ScreenWidth() const
{
    // The display singleton's size wins when it exists; otherwise the configured screen size is
    // used.
    const MDisplay* d = MDisplay::Instance();
    return d ? d->GetScreenWidth() : static_cast<float>(m_config.screenWidth);
}

float MWinD3D::ScreenHeight() const
{
    const MDisplay* d = MDisplay::Instance();
    return d ? d->GetScreenHeight() : static_cast<float>(m_config.screenHeight);
}

void MWinD3D::UploadWorldMatrix(const Matrix4x4& world)
{
    // Format 1 is the format MDrawVertex draws use, so a world upload also resets any format left
    // by a special draw.
    SetVertexFormat(1);
    const Matrix4x4 p = ComputeProjection(ScreenWidth(), ScreenHeight(), m_aspectOverride, m_fitScale);
    // World times projection, transposed, goes into vertex constant registers 0-3 (four
    // registers).
    const Matrix4x4 sent = Matrix4x4Transpose(Matrix4x4Multiply(world, p));
    m_device->SetVertexShaderConstantF(0, &sent.m[0][0], 4);
    m_projection = p;
    // The given world matrix is reported as the view and the world as identity, so
    // GetTransformMatrices returns it in the view slot.
    m_view = world;
    m_world = Matrix4x4::Identity();
    Matrix4x4 inverse;
    // The half-pixel step (-0.5, 0.5) is carried back through the inverse of the world matrix, so
    // the offset added to vertices lands as half a pixel on screen; with a world scale of 2 it
    // becomes (-0.25, 0.25). A w of 0 treats it as a direction. A singular matrix keeps the
    // previous offset.
    if (Matrix4x4Inverse(world, inverse)) {
        const Vec4 o = Vec4Transform({-0.5f, 0.5f, 0.0f, 0.0f}, inverse);
        m_halfPixelOffset = o;
    }
}

void MWinD3D::GetTransformMatrices(Matrix4x4& projection, Matrix4x4& view, Matrix4x4& world) const
{
    projection = m_projection;
    view = m_view;
    world = m_world;
}

void MWinD3D::SetFilter(int minFilter, int magFilter, int stage)
{
    // Filter kind 0 is point and 1..5 are linear; any other value leaves that sampler state as it
    // was, e.g. 7 changes nothing.
    if (minFilter == 0)
        m_device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    else if (minFilter >= 1 && minFilter <= 5)
        m_device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    if (magFilter == 0)
        m_device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    else if (magFilter >= 1 && magFilter <= 5)
        m_device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
}

// Passes straight through with no caching, so every call reaches the device.
void MWinD3D::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) { m_device->SetRenderState(state, value); }

void MWinD3D::SetScissorTestEnabled(bool enabled)
{
    m_device->SetRenderState(D3DRS_SCISSORTESTENABLE, enabled ? 1 : 0);
}

void MWinD3D::SetScissorRect(const MRect& rect) { m_device->SetScissorRect(rect); }

void MWinD3D::SetViewport(const D3DVIEWPORT& viewport) { m_device->SetViewport(viewport); }

void MWinD3D::GetPerViewSize(float& width, float& height) const
{
    width = m_perViewWidth;
    height = m_perViewHeight;
}

MRectF MWinD3D::GetViewRect(int index) const
{
    // Only view indices 0..3 exist; anything else yields an empty rect.
    if (index < 0 || index > 3)
        return {};
    return m_viewRects[index];
}

void MWinD3D::ClearScene(bool useColour, D3DCOLOR colour)
{
    uint32_t flags = D3DCLEAR_TARGET;
    // Depth and stencil are cleared (to 1.0 and 0) only when the configuration asks for a
    // depth-stencil buffer.
    if (m_config.useDepthStencil)
        flags |= D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    m_device->Clear(flags, useColour ? colour : m_clearColour, 1.0f, 0);
}

void MWinD3D::BeginScene() { m_device->BeginScene(); }

void MWinD3D::EndScene() { m_device->EndScene(); }

// Without a device this reports false, not lost.
bool MWinD3D::IsDeviceLost() const { return m_device && m_device->TestCooperativeLevel() != GLResult::kOK; }

void MWinD3D::SimulateDeviceLoss(bool resettable) { m_device->SimulateDeviceLoss(resettable); }

// ---------------------------------------------------------------------------- resources

void MWinD3D::AddVideoMemory(int64_t bytes)
{
    // The counter is also changed by the record functions below under the same mutex, so reads and
    // adds from other threads see whole updates.
    std::lock_guard<std::recursive_mutex> lock(m_resourceMutex);
    m_videoMemory += bytes;
}

int64_t MWinD3D::GetVideoMemory() const
{
    std::lock_guard<std::recursive_mutex> lock(m_resourceMutex);
    return m_videoMemory;
}

size_t MWinD3D::GetTextureCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_resourceMutex);
    return m_textures.size();
}

void MWinD3D::AppendRecord(MTextureRecord* record)
{
    std::lock_guard<std::recursive_mutex> lock(m_resourceMutex);
    // Counted as 4 bytes a pixel whatever the format, level 0 only; 256x128 adds 131072. The int64
    // cast comes before the multiply so large sizes do not overflow int, and the same formula is
    // subtracted on release and loss so the count balances.
    m_videoMemory += static_cast<int64_t>(record->width) * record->height * 4;
    m_textures.push_back(record);
}

void MWinD3D::AppendDepthStencil(MDepthStencilRecord* record)
{
    std::lock_guard<std::recursive_mutex> lock(m_resourceMutex);
    // Depth-stencil buffers count their own bytes per pixel instead of a fixed 4.
    m_videoMemory += static_cast<int64_t>(record->width) * record->height * record->bytesPerPixel;
    m_depthStencils.push_back(record);
}

bool MWinD3D::UploadTexture(MTextureRecord* record, int level, const MRect& rect, const void* data, int pitch)
{
    // False for a null record or one whose texture is lost, before the device is reached.
    return record && record->texture && m_device->UpdateTexture(record->texture, level, rect, data, pitch);
}

bool MWinD3D::LockTextureDiscard(MTextureRecord* record, const MRect& rect, int& pitch, void*& bits)
{
    size_t rowBytes = 0;
    int rows = 0;
    // The rect must lie inside the texture and be non-empty, and the format must have a known row
    // layout; otherwise nothing is staged.
    if (!record || !record->texture || rect.left < 0 || rect.top < 0 || rect.right > record->width ||
        rect.bottom > record->height || rect.right <= rect.left || rect.bottom <= rect.top ||
        !TextureRowLayout(record->format, rect.right - rect.left, rect.bottom - rect.top, rowBytes, rows))
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_resourceMutex);
    // One staging buffer per record: locking again replaces the rect and reallocates the bytes, so
    // a pointer from an earlier lock must not be used.
    TextureLock& staging = m_textureLocks[record];
    staging.rect = rect;
    staging.pitch = static_cast<int>(rowBytes);
    // Zero-filled and never read back from the texture; the pitch is the rect's row size, not the
    // texture's.
    staging.bytes.assign(rowBytes * static_cast<size_t>(rows), 0);
    pitch = staging.pitch;
    bits = staging.bytes.data();
    return true;
}

void MWinD3D::UnlockTexture(MTextureRecord* record)
{
    // The staging data is moved out under the lock and uploaded after it is released, so the
    // device upload does not hold the resource mutex; a record never locked does nothing.
    TextureLock staging;
    {
        std::lock_guard<std::recursive_mutex> lock(m_resourceMutex);
        auto it = m_textureLocks.find(record);
        if (it == m_textureLocks.end())
            return;
        staging = std::move(it->second);
        m_textureLocks.erase(it);
    }
    // Always level 0, matching LockTextureDiscard.
    UploadTexture(record, 0, staging.rect, staging.bytes.data(), staging.pitch);
}

bool MWinD3D::ReadTexture(MTextureRecord* record, void* pixels, int pitch)
{
    // Only 32-bit formats on the device's main thread, and the caller's pitch must hold a full row
    // of width * 4 bytes.
    if (!record || !record->texture || !pixels || !m_device->IsMainThread() || pitch < record->width * 4 ||
        (record->format != D3DFMT_A8R8G8B8 && record->format != D3DFMT_X8R8G8B8))
        return false;
    const std::vector<uint32_t> read = m_device->ReadTexture(record->texture, {0, 0, record->width, record->height});
    // A read of the wrong size fails before anything is written to pixels.
    if (read.size() != static_cast<size_t>(record->width) * static_cast<size_t>(record->height))
        return false;
    // Rows are copied one at a time because the caller's pitch may exceed the row size: width 100
    // with pitch 512 writes 400 bytes at each 512-byte step.
    for (int y = 0; y < record->height; ++y)
        std::memcpy(static_cast<uint8_t*>(pixels) + static_cast<size_t>(pitch) * static_cast<size_t>(y),
                    read.data() + static_cast<size_t>(record->width) * static_cast<size_t>(y),
                    static_cast<size_t>(record->width) * 4);
    return true;
}

bool MWinD3D::ReadTextureLevel(MTextureRecord* record, std::vector<uint8_t>& bytes)
{
    // Cleared first, so a failure always leaves bytes empty.
    bytes.clear();
    if (!record || !record->texture || !m_device->IsMainThread())
        return false;
    return m_device->ReadTextureLevel(record->texture, bytes);
}

bool MWinD3D::ReleaseTexture(MTextureRecord* record)
{
    std::lock_guard<std::recursive_mutex> lock(m_resourceMutex);
    // Any pending lock is dropped, so UnlockTexture can no longer upload into this record.
    m_textureLocks.erase(record);
    auto it = std::find(m_textures.begin(), m_textures.end(), record);
    // A record not in the list (released already, or never appended) returns false untouched, so
    // this call never deletes a record twice.
    if (it == m_textures.end())
        return false;
    m_textures.erase(it);
    record->released = true;
    // Stage 0 is unbound, cache included, whether the cache or the device says it is bound.
    if (m_boundTexture == record || (record->texture && IsTextureBound(record))) {
        m_boundTexture = nullptr;
        m_boundGLTexture = nullptr;
        m_device->SetTexture(0, nullptr);
    }
    // If the record's surface is the current target, drawing falls back to the back buffer before
    // the surface goes.
    if (record->surface && m_device->GetRenderTarget() == record->surface)
        m_device->SetRenderTarget(m_device->GetBackBuffer());
    if (m_destTexture == record) {
        m_destTexture = nullptr;
        m_destWidth = m_destHeight = 0;
    }
    if (m_drawingTexture == record)
        m_drawingTexture = nullptr;
    // Stages 1-3 (mask, rule and destination samplers) are cleared only where they hold this
    // texture.
    for (int stage = 1; stage < 4; ++stage)
        if (record->texture && m_device->GetTexture(stage) == record->texture)
            m_device->SetTexture(stage, nullptr);
    // A lost record was already taken off the counter when it lost its texture.
    if (!record->lost)
        m_videoMemory -= static_cast<int64_t>(record->width) * record->height * 4;
    if (record->texture)
        m_device->ReleaseTexture(record->texture);
    // The record is freed here, so callers must drop their copies of the pointer, as
    // EnsureDestinationTexture and EnsureMaskTargets overwrite theirs at once.
    delete record;
    return true;
}

void MWinD3D::PushDepthStencil(MDepthStencilRecord* record)
{
    // The current buffer is saved even when null (or with no device), so every Push needs one Pop
    // to restore it.
    m_savedDepthStencils.push_back(m_device ? m_device->GetDepthStencilSurface() : nullptr);
    if (m_device)
        m_device->SetDepthStencilSurface(record ? record->surface : nullptr);
}

void MWinD3D::PopDepthStencil()
{
    // An unbalanced Pop does nothing.
    if (m_savedDepthStencils.empty())
        return;
    GLSurface* saved = m_savedDepthStencils.back();
    m_savedDepthStencils.pop_back();
    if (m_device)
        m_device->SetDepthStencilSurface(saved);
}

bool MWinD3D::ReleaseDepthStencil(MDepthStencilRecord* record)
{
    // Same list check as ReleaseTexture: an unknown record returns false and is not deleted.
    std::lock_guard<std::recursive_mutex> lock(m_resourceMutex);
    auto it = std::find(m_depthStencils.begin(), m_depthStencils.end(), record);
    if (it == m_depthStencils.end())
        return false;
    m_depthStencils.erase(it);
    record->released = true;
    // A lost buffer was already subtracted by ReleaseDepthStencils.
    if (!record->lost)
        m_videoMemory -= static_cast<int64_t>(record->width) * record->height * record->bytesPerPixel;
    if (record->surface) {
        // A buffer kept by PushDepthStencil is not made current again once it is gone.
        std::replace(m_savedDepthStencils.begin(), m_savedDepthStencils.end(), record->surface,
                     static_cast<GLSurface*>(nullptr));
        m_device->ReleaseSurface(record->surface);
    }
    delete record;
    return true;
}

void MWinD3D::ReleaseDefaultPoolTextures()
{
    // Only render targets and dynamic textures are released; other records keep their textures.
    // Records stay listed and are marked lost, so callers' pointers stay valid until
    // RecreateDefaultPoolTextures.
    std::lock_guard<std::recursive_mutex> lock(m_resourceMutex);
    for (MTextureRecord* r : m_textures) {
        // Already lost (a reset that failed earlier): nothing left to release or count.
        if (!(r->renderTarget || r->dynamic) || r->lost)
            continue;
        // A released texture must not stay cached as bound, or a later bind of the same record
        // could be skipped.
        if (m_boundTexture == r) {
            m_boundTexture = nullptr;
            m_boundGLTexture = nullptr;
        }
        if (r->texture)
            m_device->ReleaseTexture(r->texture);
        r->texture = nullptr;
        r->surface = nullptr;
        // Subtracted once per loss; the lost flag keeps a second call from subtracting again.
        m_videoMemory -= static_cast<int64_t>(r->width) * r->height * 4;
        r->lost = true;
    }
}

void MWinD3D::RecreateDefaultPoolTextures()
{
    std::lock_guard<std::recursive_mutex> lock(m_resourceMutex);
    for (MTextureRecord* r : m_textures) {
        if (!r->lost)
            continue;
        // Remade with the record's own size, levels, render-target flag and format.
        r->texture = m_device->CreateTexture(r->width, r->height, r->levels, r->renderTarget, true, r->format);
        // A texture that cannot be made again stays lost (and uncounted): the next reset tries
        // again, and until then it is neither drawn into nor released twice.
        if (!r->texture)
            continue;
        r->lost = false;
        // Only render targets get a surface again; others keep the null set on release.
        if (r->renderTarget)
            r->surface = r->texture->surface;
        // Counted again only on success, matching the subtraction on loss.
        m_videoMemory += static_cast<int64_t>(r->width) * r->height * 4;
    }
}

void MWinD3D::ReleaseDepthStencils()
{
    std::lock_guard<std::recursive_mutex> lock(m_resourceMutex);
    // Every unlost buffer loses its surface and is taken off the counter; lost ones are skipped so
    // nothing is released twice.
    for (MDepthStencilRecord* r : m_depthStencils) {
        if (r->lost)
            continue;
        if (r->surface)
            m_device->ReleaseSurface(r->surface);
        r->surface = nullptr;
        m_videoMemory -= static_cast<int64_t>(r->width) * r->height * r->bytesPerPixel;
        r->lost = true;
    }
}

void MWinD3D::RecreateDepthStencils()
{
    std::lock_guard<std::recursive_mutex> lock(m_resourceMutex);
    for (MDepthStencilRecord* r : m_depthStencils) {
        if (!r->lost)
            continue;
        // The buffer is remade at its recorded size and format and counted again.
        r->lost = false;
        r->surface = m_device->CreateDepthStencilSurface(r->width, r->height, r->format);
        m_videoMemory += static_cast<int64_t>(r->width) * r->height * r->bytesPerPixel;
    }
}

void MWinD3D::ReleaseDeviceObjects()
{
    // Each goes through ReleaseTexture so it leaves the list and the counter before the device
    // itself is dropped.
    if (m_destTexture)
        ReleaseTexture(m_destTexture);
    if (m_whiteTexture)
        ReleaseTexture(m_whiteTexture);
    if (m_screenTexture)
        ReleaseTexture(m_screenTexture);
    m_destTexture = m_whiteTexture = m_screenTexture = nullptr;
    m_device.reset();
}

// ---------------------------------------------------------------------------- blend modes

void MWinD3D::SetCopyBlendFactors()
{
    // Source times one plus destination times zero, for colour and alpha alike, so the draw
    // replaces the target pixels including alpha. These states bypass m_lastBlendWord, so the
    // caller must invalidate it.
    m_device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    m_device->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
    m_device->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO);
    m_device->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
}

void MWinD3D::ApplyBlendRow(const MBlendRow& row)
{
    // Writes all six blend states of the row unconditionally; SetBlendMode decides when a row is
    // needed.
    m_device->SetRenderState(D3DRS_BLENDOP, row.blendOp);
    m_device->SetRenderState(D3DRS_DESTBLEND, row.destBlend);
    m_device->SetRenderState(D3DRS_SRCBLEND, row.srcBlend);
    m_device->SetRenderState(D3DRS_BLENDOPALPHA, row.blendOpAlpha);
    m_device->SetRenderState(D3DRS_DESTBLENDALPHA, row.destBlendAlpha);
    m_device->SetRenderState(D3DRS_SRCBLENDALPHA, row.srcBlendAlpha);
    // Counts every row application.
    ++m_blendRowsApplied;
}

void MWinD3D::SetBlendMode(MBlendMode word, int filterKind, D3DCOLOR filterColour, float param)
{
    // While a mask is being built the mask blend states must hold, so content calls are ignored
    // until BeginMaskedContent.
    if (m_blendLock)
        return;
    // Runs first because it may draw the destination copy, which changes states this function then
    // sets again.
    const bool destination = PrepareDestination(word, param);
    const int isA8 = m_boundFormat == D3DFMT_A8 ? 1 : 0;
    // Variants other than 0 and 1 and unknown filter kinds would index past the shader table.
    const int variant = BlendVariant(word) != 0 ? 1 : 0;
    // Filter kinds outside 0..4 fall back to 0, which also skips the filter colour below; e.g.
    // kind 7 draws unfiltered.
    const int filter = (filterKind >= 0 && filterKind <= 4) ? filterKind : 0;
    const int mask = m_maskActive ? 1 : 0;
    uint32_t m = SanitizeSelectionWord(BlendSelectionWord(word));
    // A destination word whose copy could not be made draws as plain alpha.
    if (IsDestinationBlend(m) && !destination)
        m = kBlendAlpha;
    bool shaderChanged;
    if (destination) {
        // Destination draws use the destination variant of the current vertex shader base, which
        // reads the offset PrepareDestination put in vertex constant 5.
        SetVertexShader(VertexShaderFor(m_vertexShaderBase, true));
        const int kind = DestinationKind(m, param);
        // Mosaic and blur words send their parameters as pixel constant 2, sized from the screen
        // and the destination texture.
        if (m == kBlendDestMosaic) {
            const MFloat4 c2 = MosaicParam(static_cast<int>(ScreenWidth()), static_cast<int>(ScreenHeight()), param,
                                           m_destWidth, m_destHeight);
            m_device->SetPixelShaderConstantF(2, &c2.x, 1);
        } else if (m == kBlendDestBlur) {
            const MFloat4 c2 = BlurParam(param, m_destWidth, m_destHeight);
            m_device->SetPixelShaderConstantF(2, &c2.x, 1);
        }
        shaderChanged = SetPixelShader(DestinationPixelShaderIndex(mask, variant, isA8, kind));
    } else {
        shaderChanged = SetPixelShader(NormalPixelShaderIndex(ShaderGroupOf(m), filter, mask, variant, isA8));
    }
    // The filter colour goes to pixel constant 0 only when a filter is active and either the
    // shader changed or the colour differs from the last one sent.
    if (filter > 0 && (shaderChanged || filterColour != m_lastFilterColour)) {
        float c0[4];
        ColourToFloats(filterColour, c0);
        m_device->SetPixelShaderConstantF(0, c0, 1);
        m_lastFilterColour = filterColour;
    }
    // The blend row is applied only on a new word or a new shader; kNoBlendWord forces it after
    // anything else has touched the blend states.
    if (shaderChanged || m != m_lastBlendWord) {
        m_lastBlendWord = m;
        ApplyBlendRow(BlendRowFor(m));
    }
}

void MWinD3D::SetDestinationBounds(float minX, float minY, float maxX, float maxY)
{
    m_destMinX = minX;
    m_destMinY = minY;
    m_destMaxX = maxX;
    m_destMaxY = maxY;
}

// Minimums above maximums mark the bounds as unset, which the check in PrepareDestination rejects.
void MWinD3D::ClearDestinationBounds() { SetDestinationBounds(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX); }

void MWinD3D::EnsureDestinationTexture(const MRect& region)
{
    // Without a texture the current size counts as 0x0, so any wanted size creates one.
    const MSize current{m_destTexture ? m_destWidth : 0, m_destTexture ? m_destHeight : 0};
    const MSize wanted = DestinationTextureSize(region, current);
    // The same size reuses the texture; otherwise it is released and made again.
    if (m_destTexture && wanted == current)
        return;
    if (m_destTexture)
        ReleaseTexture(m_destTexture);
    m_destTexture = CreateTexture(wanted.width, wanted.height, D3DFMT_A8R8G8B8, true, 1);
    // A failed creation leaves the size at 0x0 with no texture.
    m_destWidth = m_destTexture ? wanted.width : 0;
    m_destHeight = m_destTexture ? wanted.height : 0;
}

bool MWinD3D::PrepareDestination(MBlendMode word, float param)
{
    // Only words with 0x100 in bits 8-11 copy the destination; e.g. 0x1A3 does and 0x2A3 does not.
    // Others unbind stage 2 once and report no copy.
    if ((word & 0xF00u) != 0x100u) {
        if (m_destinationBound) {
            m_device->SetTexture(2, nullptr);
            m_destinationBound = false;
        }
        return false;
    }
    const uint32_t m = BlendSelectionWord(word);
    const MDisplay* display = MDisplay::Instance();
    const MRectF extents = display ? display->GetExtents() : MRectF{0, 0, ScreenWidth(), ScreenHeight()};
    const int w = static_cast<int>(extents.right - extents.left), h = static_cast<int>(extents.bottom - extents.top);
    std::optional<MRectF> projected;
    // The draw's bounds are projected only when they were set and a display exists; otherwise the
    // region is chosen from the extents alone.
    if (m_destMinX <= m_destMaxX && m_destMinY <= m_destMaxY && display)
        projected = display->ProjectRect(m_destMinX, m_destMinY, m_destMaxX, m_destMaxY);
    // The bounds belong to this one draw, whether its copy succeeds or not.
    ClearDestinationBounds();
    const std::optional<MRect> region = DestinationRegion(m, param, w, h, projected);
    // No region means no copy, and SetBlendMode then draws the word as plain alpha.
    if (!region)
        return false;
    EnsureDestinationTexture(*region);
    if (!m_destTexture)
        return false;
    const int rw = region->right - region->left, rh = region->bottom - region->top;

    // Copy the region of the target being drawn into.
    MTextureRecord* source = m_drawingTexture ? m_drawingTexture : m_screenTexture;
    GLSurface* savedTarget = m_device->GetRenderTarget();
    const D3DVIEWPORT savedViewport = m_device->GetViewport();
    const uint32_t savedScissor = m_device->GetRenderState(D3DRS_SCISSORTESTENABLE);
    const uint32_t savedAlphaTest = m_device->GetRenderState(D3DRS_ALPHATESTENABLE);
    GLShader* savedVS = m_currentVertexShader;
    GLShader* savedPS = m_currentPixelShader;
    GLTexture* savedTexture = m_device->GetTexture(0);
    // The copy overwrites stage 0's sampler states, so all five are saved for restoring after it.
    const uint32_t savedSampler[5] = {
        m_device->GetSamplerState(0, D3DSAMP_MINFILTER), m_device->GetSamplerState(0, D3DSAMP_MAGFILTER),
        m_device->GetSamplerState(0, D3DSAMP_MIPFILTER), m_device->GetSamplerState(0, D3DSAMP_ADDRESSU),
        m_device->GetSamplerState(0, D3DSAMP_ADDRESSV)};
    // The device is unbound directly, leaving the cached m_current pointers as they were; the
    // saved shaders are bound again below.
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    // Without a source texture, or if the target cannot be set, the copy is skipped but states are
    // still restored and stage 2 still gets the destination texture.
    if (source && source->texture && m_device->SetRenderTarget(m_destTexture->surface)) {
        // The clip of the screen must not cut the copy, and transparent pixels are copied too.
        m_device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
        m_device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        const float sw = static_cast<float>(source->width), sh = static_cast<float>(source->height);
        const float l = static_cast<float>(region->left), t = static_cast<float>(region->top);
        const float r = static_cast<float>(region->right), b = static_cast<float>(region->bottom);
        // A pre-transformed quad filling rw x rh pixels of the destination texture from its
        // corner, shifted by half a pixel; its coordinates select the region of the source, e.g.
        // left 100 and right 300 of an 800-wide source give u 0.125 to 0.375.
        MDrawVertexRHW quad[4] = {
            {-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, l / sw, t / sh},
            {static_cast<float>(rw) - 0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, r / sw, t / sh},
            {static_cast<float>(rw) - 0.5f, static_cast<float>(rh) - 0.5f, 0, 1, 0xFFFFFFFFu, r / sw, b / sh},
            {-0.5f, static_cast<float>(rh) - 0.5f, 0, 1, 0xFFFFFFFFu, l / sw, b / sh},
        };
        SetVertexFormat(0);
        // Pixel shader 0 is created into its table slot if it does not exist yet.
        m_device->SetPixelShader(m_pixelShaders[0] ? m_pixelShaders[0]
                                                   : (m_pixelShaders[0] = m_device->CreatePixelShader(0)));
        m_device->SetTexture(0, source->texture);
        m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        m_device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        // With blending off and copy factors, the source pixels, alpha included, land unchanged.
        m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        SetCopyBlendFactors();
        m_device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(MDrawVertexRHW));
        m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        m_device->SetRenderState(D3DRS_SCISSORTESTENABLE, savedScissor);
        m_device->SetRenderState(D3DRS_ALPHATESTENABLE, savedAlphaTest);
        SetVertexFormat(1);
        // The saved viewport is set again after the target is restored.
        m_device->SetRenderTarget(savedTarget);
        m_device->SetViewport(savedViewport);
    }
    m_device->SetVertexShader(savedVS);
    m_device->SetPixelShader(savedPS);
    m_device->SetTexture(0, savedTexture);
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, savedSampler[0]);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, savedSampler[1]);
    m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, savedSampler[2]);
    m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, savedSampler[3]);
    m_device->SetSamplerState(0, D3DSAMP_ADDRESSV, savedSampler[4]);
    // The copy left the replace states behind: the next blend word must set its row again, or
    // a second identical destination draw would replace the target's alpha.
    m_lastBlendWord = kNoBlendWord;

    // Stage 2 holds the copy, point-sampled with wrap addressing.
    m_device->SetTexture(2, m_destTexture->texture);
    m_destinationBound = true;
    m_device->SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_device->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_device->SetSamplerState(2, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    m_device->SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    m_device->SetSamplerState(2, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    // Vertex constant 5 carries the region, screen size and texture size that DestinationOffset
    // packs for the destination vertex shaders.
    const MFloat4 c5 = DestinationOffset(*region, static_cast<int>(ScreenWidth()), static_cast<int>(ScreenHeight()),
                                         m_destWidth, m_destHeight);
    m_device->SetVertexShaderConstantF(5, &c5.x, 1);
    return true;
}

// ---------------------------------------------------------------------------- draw calls

void MWinD3D::OffsetVertices(MDrawVertex* vertices, int count, bool zeroZ, bool zeroUV, MDrawVertex* out) const
{
    // Copies count vertices into out, adding the half-pixel offset from UploadWorldMatrix; out
    // must have room for count vertices and may be the scratch buffer.
    for (int i = 0; i < count; ++i) {
        out[i] = vertices[i];
        out[i].x += m_halfPixelOffset.x;
        out[i].y += m_halfPixelOffset.y;
        if (zeroZ)
            out[i].z = 0.0f;
        if (zeroUV)
            out[i].u = out[i].v = 0.0f;
    }
}

// The half-pixel offset goes onto a copy: the caller's vertices stay as given, so a quad drawn
// again (the second view of multi-view mode) is not shifted twice.
void MWinD3D::DrawTexturedQuad(MDrawVertex vertices[4], MTextureRecord* texture, MBlendMode word, float param,
                               int filterKind, D3DCOLOR filterColour)
{
    MDrawVertex quad[4];
    OffsetVertices(vertices, 4, true, false, quad);
    SetTexture(texture);
    // May draw the destination copy first, before this quad is drawn.
    SetBlendMode(word, filterKind, filterColour, param);
    m_device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(MDrawVertex));
}

// Glyphs are sampled without smoothing: a quad whose edge lies on a pixel's centre (text at a half
// pixel) puts every sample exactly on a boundary between two texels, where the rounding of the
// interpolated coordinate goes either way from one pixel to the next, so that a column or row of
// ink is taken twice and its neighbour never, or the whole ink moves off its outer column. The
// rasteriser puts vertices on a grid of 1/256 of a pixel, so with a texel to a pixel a sample lies
// a multiple of 1/256 of a texel from a boundary: a move of half that step keeps every sample clear
// of one, and each pixel takes the texel the exact arithmetic gives it. At whole-pixel places a
// sample moves from a texel's centre by a 512th of it, which changes nothing.
void MWinD3D::DrawGlyphQuad(MDrawVertex vertices[4], MTextureRecord* texture)
{
    // For a 256-texel-wide texture du is 1/(512 * 256), about 7.6e-6 in coordinate units.
    constexpr float kSampleBias = 1.0f / 512.0f; // of a texel
    MDrawVertex quad[4];
    std::copy(vertices, vertices + 4, quad);
    // A null or empty texture gets no bias, which also avoids dividing by zero.
    if (texture && texture->width > 0 && texture->height > 0) {
        const float du = kSampleBias / static_cast<float>(texture->width);
        const float dv = kSampleBias / static_cast<float>(texture->height);
        for (MDrawVertex& v : quad) {
            v.u += du;
            v.v += dv;
        }
    }
    // Glyphs always draw with alpha blending and no filter.
    DrawTexturedQuad(quad, texture, kBlendAlpha, 0.0f, 0, 0);
}

void MWinD3D::DrawTexturedStrip(MDrawVertex* vertices, int triangles, MTextureRecord* texture, MBlendMode word,
                                float param, int filterKind, D3DCOLOR filterColour)
{
    if (triangles <= 0)
        return;
    // A strip of n triangles takes n + 2 vertices, e.g. 4 triangles read 6; the scratch buffer is
    // reused from call to call.
    m_scratch.resize(static_cast<size_t>(triangles) + 2);
    OffsetVertices(vertices, triangles + 2, true, false, m_scratch.data());
    SetTexture(texture);
    SetBlendMode(word, filterKind, filterColour, param);
    m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, triangles, m_scratch.data(), sizeof(MDrawVertex));
}

void MWinD3D::DrawUntextured(MDrawVertex* vertices, int count, int primitives, bool offset)
{
    // The offset path also zeroes the texture coordinates; the plain path copies the vertices as
    // given.
    m_scratch.resize(static_cast<size_t>(count));
    if (offset) {
        OffsetVertices(vertices, count, false, true, m_scratch.data());
    } else {
        std::copy(vertices, vertices + count, m_scratch.begin());
    }
    SetTexture(nullptr);
    // Blend mode 0 sets the blend row and its own shader first; the flat-colour shader then
    // replaces that shader, so the order matters.
    SetBlendMode(0, 0, 0, 0.0f);
    SetPixelShader(kPixelShaderFlatColor);
    m_device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, primitives, m_scratch.data(), sizeof(MDrawVertex));
}

void MWinD3D::DrawUntexturedQuad(MDrawVertex vertices[4]) { DrawUntextured(vertices, 4, 2, true); }

void MWinD3D::DrawUntexturedTriangle(MDrawVertex vertices[3]) { DrawUntextured(vertices, 3, 1, true); }

void MWinD3D::DrawUntexturedFan(MDrawVertex* vertices, int count)
{
    // A fan of n vertices makes n - 2 triangles; fewer than 3 vertices draw nothing, and fans get
    // no half-pixel offset.
    if (count < 3)
        return;
    DrawUntextured(vertices, count, count - 2, false);
}

void MWinD3D::BindTextureRecord(int stage, MTextureRecord* record)
{
    // A null record unbinds the stage and leaves its filters as they were.
    if (record)
        SetFilter(record->minFilter, record->magFilter, stage);
    m_device->SetTexture(stage, record ? record->texture : nullptr);
}

void MWinD3D::DrawRuleTransitionQuad(MDrawVertex2 vertices[4], MTextureRecord* texture, MTextureRecord* rule)
{
    MDrawVertex2 quad[4];
    for (int i = 0; i < 4; ++i) {
        quad[i] = vertices[i];
        quad[i].x += m_halfPixelOffset.x;
        quad[i].y += m_halfPixelOffset.y;
        quad[i].z = 0.0f;
    }
    SetTexture(texture);
    // The alpha row is applied directly without updating m_lastBlendWord; the pixel shader unbound
    // at the end makes the next SetBlendMode see a shader change and apply its own row again.
    ApplyBlendRow(AlphaBlendRow());
    // The vertex shader index and base are saved so the draw can switch to base 1 and shader 2 for
    // the two-coordinate vertices and then put them back.
    const int entryVertexShader = m_vertexShaderIndex;
    const int entryBase = m_vertexShaderBase;
    m_vertexShaderBase = 1;
    SetVertexShader(2);
    SetPixelShader(kPixelShaderRuleTransition);
    SetVertexFormat(2);
    // The rule texture goes to stage 1 with its own filters, and is unbound after the draw.
    BindTextureRecord(1, rule);
    m_device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(MDrawVertex2));
    m_device->SetTexture(1, nullptr);
    SetVertexFormat(1);
    // The base goes back too, so masked content drawn after a transition keeps its mask coordinates.
    m_vertexShaderBase = entryBase;
    // An index of -1 means no vertex shader had been chosen, so none is restored.
    if (entryVertexShader >= 0)
        SetVertexShader(entryVertexShader);
    UnbindPixelShader();
}

void MWinD3D::SetPixelShaderConstant(int index, const float value[4])
{
    // Ignored without a device.
    if (m_device)
        m_device->SetPixelShaderConstantF(index, value, 1);
}

// ---------------------------------------------------------------------------- masks

void MWinD3D::SetMaskParameter(bool enabled, float scale, float offset)
{
    // Read by AddMaskShape and SubtractMaskShape: scale and offset go to pixel constant 1 and
    // select the Param shader variants.
    m_maskParamEnabled = enabled;
    m_maskScale = scale;
    m_maskOffset = offset;
}

void MWinD3D::UnbindSampler(int stage) { m_device->SetTexture(stage, nullptr); }

// Stencil references: the buffer starts at 0; an add shape raises a pixel still at 0 to 1 (once,
// however many add shapes cover it); a subtract shape lowers a raised pixel back to 0 and leaves
// the others; the content shows where the pixel is 1. The same references serve groups with and
// without subtract shapes.
void MWinD3D::BeginDepthStencilMask(bool /*hasSubtract*/) { BeginMask(0); }

// With the stencil references below, the stencil mode uses these fixed values; the texture mode
// ignores them.
void MWinD3D::DrawMaskWrite(bool /*hasSubtract*/) { AddMaskShape(0); }

// Reference 1 matches only raised pixels, which the decrement takes back to 0.
void MWinD3D::DrawMaskTest(bool /*hasSubtract*/) { SubtractMaskShape(1); }

// Content passes where the stencil equals 1.
void MWinD3D::EndDepthStencilMask(bool /*hasSubtract*/) { BeginMaskedContent(1); }

void MWinD3D::SetStencilEnabled(bool enabled) { SetRenderState(D3DRS_STENCILENABLE, enabled ? 1 : 0); }

void MWinD3D::ResetVertexShader()
{
    // Base 0 and shader 0 are the unmasked vertex shader pair.
    m_vertexShaderBase = 0;
    SetVertexShader(0);
}

void MWinD3D::EnsureMaskTargets()
{
    const MDisplay* display = MDisplay::Instance();
    // Mask targets match the display extents, e.g. 0..1280 by 0..720 gives 1280x720.
    const MRectF e = display ? display->GetExtents() : MRectF{0, 0, ScreenWidth(), ScreenHeight()};
    const int w = static_cast<int>(e.right - e.left), h = static_cast<int>(e.bottom - e.top);
    // Both targets are reused only if both exist and the size is unchanged; otherwise both are
    // released and made again.
    if (m_maskTargets[0] && m_maskTargets[1] && w == m_maskWidth && h == m_maskHeight)
        return;
    for (MTextureRecord*& t : m_maskTargets) {
        if (t)
            ReleaseTexture(t);
        // A 16-bit colour format with no alpha; a failed creation leaves a null slot.
        t = CreateTexture(w, h, D3DFMT_R5G6B5, true, 1);
    }
    m_maskWidth = w;
    m_maskHeight = h;
}

void MWinD3D::BeginMask(uint32_t stencilRef)
{
    if (m_maskMode == 0) {
        // The stencil starts at the reference (0 from BeginDepthStencilMask).
        m_device->Clear(D3DCLEAR_STENCIL, 0, 1.0f, stencilRef);
        SetRenderState(D3DRS_STENCILENABLE, 1);
        SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
        SetRenderState(D3DRS_STENCILMASK, 0xFF);
        // Depth testing on with NEVER fails every fragment, so shapes write no colour and the
        // STENCILZFAIL operation updates the stencil.
        SetRenderState(D3DRS_ZENABLE, 1);
        SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER);
        // With the default GREATER alpha test, only shape pixels with alpha above 0x40 change the
        // stencil.
        SetRenderState(D3DRS_ALPHAREF, 0x40);
        return;
    }
    EnsureMaskTargets();
    // Half a texel plus 0.5 in each axis, e.g. 0.5 / 1280 + 0.5 = 0.500390625 for a 1280-wide
    // mask, sent as vertex constant 4.
    const float c4[4] = {0.5f / static_cast<float>(m_maskWidth) + 0.5f, 0.5f / static_cast<float>(m_maskHeight) + 0.5f,
                         0, 0};
    m_device->SetVertexShaderConstantF(4, c4, 1);
    m_device->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    m_device->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    m_device->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    SetRenderState(D3DRS_WRAP1, 0);
    m_firstShape = true;
    // Locks blend words out until BeginMaskedContent, and saves the render target and clip the
    // shapes draw around.
    m_blendLock = true;
    SaveRenderTarget();
    if (const MDisplay* display = MDisplay::Instance())
        m_savedClip = display->GetClipRect();
}

void MWinD3D::AddMaskShape(uint32_t stencilRef)
{
    if (m_maskMode == 0) {
        // EQUAL with reference 0 and INCR raises a pixel still at 0 to 1; a pixel already at 1
        // fails the test and is kept, so overlaps add nothing.
        SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        SetRenderState(D3DRS_STENCILREF, stencilRef);
        SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
        SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
        return;
    }
    MDisplay* display = MDisplay::Instance();
    m_device->SetTexture(1, nullptr);
    if (m_maskParamEnabled) {
        const float c1[4] = {m_maskScale, m_maskOffset, 0, 0};
        m_device->SetPixelShaderConstantF(1, c1, 1);
    }
    // The first shape draws into target 0, cleared to black, with ONE and INVSRCCOLOR: result =
    // src + dst * (1 - src), so shapes join.
    if (m_firstShape) {
        m_firstShape = false;
        SetRenderTargetTexture(m_maskTargets[0]);
        // The saved clip is set again after each change of target.
        if (display)
            display->SetClipRect(m_savedClip);
        m_vertexShaderBase = 0;
        SetVertexShader(0);
        SetPixelShader(m_maskParamEnabled ? kPixelShaderMaskFirstParam : kPixelShaderMaskFirst);
        SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
        m_device->Clear(D3DCLEAR_TARGET, 0, 1.0f, 0);
    } else {
        // Later shapes swap the targets: the new target 0 is cleared and drawn with the combined
        // shader, which reads the previous result at stage 1; the blend states set for the first
        // shape remain.
        std::swap(m_maskTargets[0], m_maskTargets[1]);
        SetRenderTargetTexture(m_maskTargets[0]);
        if (display)
            display->SetClipRect(m_savedClip);
        m_vertexShaderBase = 2;
        SetVertexShader(4);
        SetPixelShader(m_maskParamEnabled ? kPixelShaderMaskCombinedParam : kPixelShaderMaskCombined);
        m_device->Clear(D3DCLEAR_TARGET, 0, 1.0f, 0);
        m_device->SetTexture(1, m_maskTargets[1]->texture);
    }
    // The mask states were set directly, so the next blend word must apply its row again.
    m_lastBlendWord = kNoBlendWord;
}

void MWinD3D::SubtractMaskShape(uint32_t stencilRef)
{
    if (m_maskMode == 0) {
        SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        SetRenderState(D3DRS_STENCILREF, stencilRef);
        // EQUAL 1 with DECR lowers raised pixels to 0 and leaves pixels at 0 alone.
        SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_DECR);
        SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_DECR);
        return;
    }
    MDisplay* display = MDisplay::Instance();
    m_device->SetTexture(1, nullptr);
    // A group that starts with a subtract shape fills target 0 with white first, so everything is
    // visible before the shape is removed.
    if (m_firstShape) {
        m_firstShape = false;
        SetRenderTargetTexture(m_maskTargets[0]);
        if (display)
            display->SetClipRect(m_savedClip);
        m_device->Clear(D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    }
    if (m_maskParamEnabled) {
        const float c1[4] = {m_maskScale, m_maskOffset, 0, 0};
        m_device->SetPixelShaderConstantF(1, c1, 1);
    }
    m_vertexShaderBase = 0;
    SetVertexShader(0);
    SetPixelShader(m_maskParamEnabled ? kPixelShaderMaskFirstParam : kPixelShaderMaskFirst);
    SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    // ZERO and INVSRCCOLOR keep dst * (1 - src): a covered pixel at 1 under src 0.75 keeps 0.25.
    // Subtract shapes draw into the current target without swapping.
    SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
    m_lastBlendWord = kNoBlendWord;
}

void MWinD3D::BeginMaskedContent(uint32_t stencilRef)
{
    if (m_maskMode == 0) {
        // The stencil now stays fixed, content passes where it equals the reference, and depth
        // testing and the 0x40 alpha cut-off from BeginMask are undone.
        SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
        SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        SetRenderState(D3DRS_STENCILREF, stencilRef);
        SetRenderState(D3DRS_ZENABLE, 0);
        SetRenderState(D3DRS_ALPHAREF, 0);
        return;
    }
    // Drawing returns to the saved target and clip, with the masked vertex shader pair (base 2,
    // shader 4).
    RestoreRenderTarget();
    if (MDisplay* display = MDisplay::Instance())
        display->SetClipRect(m_savedClip);
    m_vertexShaderBase = 2;
    SetVertexShader(4);
    // The finished mask is sampled at stage 1; a mask target that could not be created leaves the
    // stage empty.
    m_device->SetTexture(1, m_maskTargets[0] ? m_maskTargets[0]->texture : nullptr);
    m_blendLock = false;
    // m_maskActive makes SetBlendMode choose the masked pixel shader variants, and the blend lock
    // is lifted so content draws set their own words.
    m_maskActive = true;
}
