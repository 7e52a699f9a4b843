#pragma once
// What the display asks of its device. The device (src/win/d3d) implements it; the display
// creates it through a factory so that the engine logic never names the platform layer, and
// tests can give the display a fake device.
#include "src/core/display/D3DTypes.h"
#include "src/core/display/MBlendMode.h"
#include "src/core/display/MDrawVertex.h"
#include "src/core/display/MMatrix.h"
#include "src/core/display/MTextureRecord.h"

#include <cstdint>
#include <vector>

class MTask;

class MDisplayDevice {
public:
    virtual ~MDisplayDevice() = default;

    // Creates the device and its resources; false when no device can be made.
    virtual bool CreateDirect3D() = 0;
    // The 2D transform's device world matrix (row-vector convention).
    virtual void UploadWorldMatrix(const Matrix4x4& world) = 0;
    // Projection, view and world matrices of the last upload (rectangle projection).
    virtual void GetTransformMatrices(Matrix4x4& projection, Matrix4x4& view, Matrix4x4& world) const = 0;
    virtual void SetScissorTestEnabled(bool enabled) = 0;
    virtual void SetScissorRect(const MRect& rect) = 0;
    virtual void SetViewport(const D3DVIEWPORT& viewport) = 0;

    // Stereo views: the Linux device has none.
    virtual bool IsStereoAvailable() = 0;
    virtual bool SetPerViewMode(bool perView) = 0;
    virtual void GetPerViewSize(float& width, float& height) const = 0;
    virtual MRectF GetViewRect(int index) const = 0;
    // True while the main scene is drawn (false while a task is drawn into a texture).
    virtual bool IsMultiViewDrawing() const = 0;

    // Overlays.
    virtual void DrawUntexturedQuad(MDrawVertex vertices[4]) = 0;
    virtual void DrawUntexturedFan(MDrawVertex* vertices, int count) = 0;

    // Scene region: clear the current target (the device clear colour unless `useColour`),
    // and open / close the scene.
    virtual void ClearScene(bool useColour, D3DCOLOR colour) = 0;
    virtual void BeginScene() = 0;
    virtual void EndScene() = 0;

    // Off-screen targets: textures, depth-stencil buffers and whole scenes drawn into a
    // render-target texture (virtual screens, captures). Records are owned by the device and
    // given back through it. The defaults are those of a device without off-screen targets:
    // nothing can be created and nothing is drawn.
    virtual MTextureRecord* CreateTexture(int /*width*/, int /*height*/, uint32_t /*format*/, bool /*renderTarget*/,
                                          int /*levels*/)
    {
        return nullptr;
    }
    virtual bool ReleaseTexture(MTextureRecord* /*record*/) { return false; }
    virtual MDepthStencilRecord* CreateDepthStencil(int /*width*/, int /*height*/, uint32_t /*format*/,
                                                    int /*multisampleType*/, int /*multisampleQuality*/,
                                                    bool /*discard*/)
    {
        return nullptr;
    }
    virtual bool ReleaseDepthStencil(MDepthStencilRecord* /*record*/) { return false; }
    // Draws `task` (when neither hidden nor finished) into `target`, cleared first to `colour`
    // when `clear`; a null target is the main scene. False when the target cannot be selected.
    virtual bool DrawScene(MTask* /*task*/, MTextureRecord* /*target*/, bool /*clear*/, D3DCOLOR /*colour*/)
    {
        return false;
    }
    // Makes `record`'s buffer the current depth-stencil buffer and keeps the one it replaces;
    // PopDepthStencil makes the kept one current again. Pairs nest.
    virtual void PushDepthStencil(MDepthStencilRecord* /*record*/) {}
    virtual void PopDepthStencil() {}

    // Textured draws of views that show a texture (a virtual screen's target): a quad in fan
    // order under the current transform with a blend word, and a quad faded through a rule
    // texture (second coordinates) by the rule-transition shader, whose constants 0 (phase) and
    // 1 (inverse vague) the caller sets first. The defaults draw nothing.
    virtual void DrawTexturedQuad(MDrawVertex /*vertices*/[4], MTextureRecord* /*texture*/, MBlendMode /*word*/,
                                  float /*param*/, int /*filterKind*/, D3DCOLOR /*filterColour*/)
    {}
    // A glyph's quad from a font's atlas or glyph sheet, sampled without smoothing, with the basic
    // alpha blend: DrawTexturedQuad, unless the device must keep its samples off the boundaries
    // between texels (MWinD3D), where a glyph at a half pixel would have a column taken twice and
    // its neighbour never.
    virtual void DrawGlyphQuad(MDrawVertex vertices[4], MTextureRecord* texture)
    {
        DrawTexturedQuad(vertices, texture, kBlendAlpha, 0.0f, 0, 0);
    }
    virtual void DrawRuleTransitionQuad(MDrawVertex2 /*vertices*/[4], MTextureRecord* /*texture*/,
                                        MTextureRecord* /*rule*/)
    {}
    // Pixel-shader constant register `index` = the four floats.
    virtual void SetPixelShaderConstant(int /*index*/, const float /*value*/[4]) {}
    // A textured triangle strip of `triangles` + 2 vertices (the bands of a picture's vertex
    // grid), with the arguments of DrawTexturedQuad.
    virtual void DrawTexturedStrip(MDrawVertex* /*vertices*/, int /*triangles*/, MTextureRecord* /*texture*/,
                                   MBlendMode /*word*/, float /*param*/, int /*filterKind*/, D3DCOLOR /*filterColour*/)
    {}
    // Selects the shader and blend states of a blend word for the draws that follow.
    virtual void SetBlendMode(MBlendMode /*word*/, int /*filterKind*/, D3DCOLOR /*filterColour*/, float /*param*/) {}

    // Screen copies (captures). The texture holding the picture of the screen as drawn so far
    // (made on first use; null when it cannot be made).
    virtual MTextureRecord* GetScreenCopyTexture() { return nullptr; }
    // Clears a render-target record to 0; false when it is not one.
    virtual bool ClearTexture(MTextureRecord* /*record*/) { return false; }
    // Copies `sourceRect` (pixels; all of it when null) of `source` (the screen copy when null)
    // into `targetRect` (all of it when null) of the render-target record `target`, whose other
    // pixels are cleared.
    virtual void BlitTexture(MTextureRecord* /*target*/, MTextureRecord* /*source*/, const MRectF* /*targetRect*/,
                             const MRectF* /*sourceRect*/)
    {}
    virtual void BlitTexture(MTextureRecord* /*target*/, MTextureRecord* /*source*/, const MRectF* /*sourceRect*/) {}

    // How masks are drawn: 0 with the stencil buffer, 1 through an alpha target.
    virtual int GetMaskMode() const { return 0; }
    virtual void SetMaskMode(int /*mode*/) {}
    // A mask group: BeginDepthStencilMask starts an empty mask; shapes drawn after DrawMaskWrite
    // add to it, those after DrawMaskTest take from it (only when the group has subtract shapes);
    // after EndDepthStencilMask the draws appear only where the mask holds, until the stencil
    // test is switched off (stencil masks) or the mask state is cleared (texture masks).
    virtual void BeginDepthStencilMask(bool /*hasSubtract*/) {}
    virtual void DrawMaskWrite(bool /*hasSubtract*/) {}
    virtual void DrawMaskTest(bool /*hasSubtract*/) {}
    virtual void EndDepthStencilMask(bool /*hasSubtract*/) {}
    virtual void SetStencilEnabled(bool /*enabled*/) {}
    // Alpha test of the next mask shape: enabled, scale and offset of the mask's alpha.
    virtual void SetMaskParameter(bool /*enabled*/, float /*scale*/, float /*offset*/) {}
    // Texture masks: whether the content is tested against the mask target, the unbinding of a
    // texture stage, and the vertex shader back to the plain one.
    virtual void SetMaskActive(bool /*active*/) {}
    virtual void UnbindSampler(int /*stage*/) {}
    virtual void ResetVertexShader() {}
    // Bounds (world units) of the item that the next destination-reading draw covers.
    virtual void SetDestinationBounds(float /*minX*/, float /*minY*/, float /*maxX*/, float /*maxY*/) {}

    // Texture contents and binding. Records may be filled from loader threads; a platform that
    // draws on one thread keeps what they send until that thread uses the texture.
    // Fills `rect` of level `level` from rows `pitch` bytes apart (a row of 4x4 blocks for the
    // block formats). False when the record, level, rectangle or pitch cannot take it.
    virtual bool UploadTexture(MTextureRecord* /*record*/, int /*level*/, const MRect& /*rect*/, const void* /*data*/,
                               int /*pitch*/)
    {
        return false;
    }
    // Opens `rect` of level 0 for writing all of it (its old contents are discarded): `bits`
    // points at its first byte and rows lie `pitch` bytes apart. UnlockTexture sends what was
    // written. False, with nothing written, when the record cannot be locked.
    virtual bool LockTextureDiscard(MTextureRecord* /*record*/, const MRect& /*rect*/, int& /*pitch*/, void*& /*bits*/)
    {
        return false;
    }
    virtual void UnlockTexture(MTextureRecord* /*record*/) {}
    // Reads level 0 of a 32-bit colour record (its whole size) into A8R8G8B8 rows `pitch` bytes
    // apart. False when it cannot be read back (other formats, or off the drawing thread).
    virtual bool ReadTexture(MTextureRecord* /*record*/, void* /*pixels*/, int /*pitch*/) { return false; }
    // Reads level 0 of a record of any colour format as the record holds it: its rows (of 4x4
    // blocks for the block formats) of TextureRowLayout one after another. False, with `bytes`
    // empty, when it cannot be read back (off the drawing thread).
    virtual bool ReadTextureLevel(MTextureRecord* /*record*/, std::vector<uint8_t>& bytes)
    {
        bytes.clear();
        return false;
    }
    // Binds the record for the next textured draws with its filters and address modes.
    virtual void SetTexture(MTextureRecord* /*record*/) {}
    // True when textures must have power-of-two sizes: documents then use their stored sizes
    // rather than their meaningful ones.
    virtual bool RequiresPowerOfTwo() const { return false; }
    // The largest width or height a texture may have.
    static constexpr uint32_t kDefaultMaxTextureSide = 16384;
    virtual uint32_t MaxTextureSide() const { return kDefaultMaxTextureSide; }
    // The largest width or height of a texture drawn into and of a depth-stencil buffer: the
    // screen's (made by CreateDirect3D) and the virtual screens'. 0 while the device cannot tell
    // (it has not come up far enough to ask the hardware).
    virtual uint32_t MaxRenderTargetSide() const { return MaxTextureSide(); }

    // Frame sync.
    virtual void PresentFrame() = 0;
    virtual bool IsHardwareVSync() const = 0;
    virtual bool IsDeviceLost() const = 0;
};
