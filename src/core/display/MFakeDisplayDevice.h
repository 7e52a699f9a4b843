/*
 * Tests set the public switches (creation, lock, read and per-level upload failures, stereo,
 * multi-view, size limits) before driving the display, then inspect the public logs, which only
 * grow. Texture and depth-stencil records are owned by the device through `textures` and
 * `depthStencils`, so the raw pointers it hands out stay valid until the matching release call. A
 * discard lock hands out a zeroed scratch buffer that UnlockTexture turns into an ordinary level-0
 * upload, so ReadTexture and ReadTextureLevel see locked writes and direct uploads alike, replayed
 * oldest first so later writes win. The texture paths share one recursive mutex, because
 * UnlockTexture calls UploadTexture while holding it.
 */
#pragma once
// A display device without a screen, for tests of the display logic: it records the state the
// display sets (scissor, viewport, world matrix, untextured draws) and projects as the real
// device does. Off-screen targets are plain records; a scene drawn into one is recorded with
// the target and the transform uploads made while it was drawn. Texture records, uploads
// (byte for byte, per record and level), locks and binds are recorded too; records may be
// created and filled from loader threads.
#include "src/core/display/MDeviceSetup.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MDisplayDevice.h"
#include "src/core/task/MTask.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MFakeDisplayDevice : public MDisplayDevice {
public:
    // The given size is the projection size when no display instance exists, and the size of the
    // screen copy texture.
    explicit MFakeDisplayDevice(float screenW, float screenH) : m_screenW(screenW), m_screenH(screenH) {}

    bool CreateDirect3D() override { return createSucceeds; }
    // The matrix is kept as `view` because GetTransformMatrices always reports an identity world,
    // so the projected result matches a device that folds the world transform into the view.
    void UploadWorldMatrix(const Matrix4x4& world) override
    {
        view = world;
        // As the real device: the projection follows the display's current screen size (a
        // virtual screen switches it while it draws).
        const MDisplay* display = MDisplay::Instance();
        projection = ComputeProjection(display ? display->GetScreenWidth() : m_screenW,
                                       display ? display->GetScreenHeight() : m_screenH, 0.0f, 1.0f);
        // Counted so DrawScene can tell how many uploads a scene made while it was drawn.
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
    // Every request is logged and refused, so per-view mode is never reported as switched on.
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
    // Indices outside 0..3 give an empty rectangle instead of reading past `viewRects`.
    MRectF GetViewRect(int index) const override { return (index >= 0 && index < 4) ? viewRects[index] : MRectF{}; }
    bool IsMultiViewDrawing() const override { return multiViewDrawing; }
    // The four vertices are copied into a vector of their own, so the record outlives the caller's
    // array.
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

    // Creation fails for every kind of texture, not only render targets, while
    // `createTargetsSucceed` is cleared; the record lives on the heap behind a unique_ptr, so its
    // address stays fixed as `textures` grows.
    MTextureRecord* CreateTexture(int width, int height, uint32_t format, bool renderTarget, int levels) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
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
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // The open lock is dropped first, so an UnlockTexture after release finds nothing and
        // uploads nothing.
        locks.erase(record);
        // A later record may reuse the address: uploads of a released one belong to no record.
        for (Upload& u : uploads)
            if (u.record == record)
                u.record = nullptr;
        auto it = std::find_if(textures.begin(), textures.end(), [&](const auto& r) { return r.get() == record; });
        // An unknown or already released record returns false without touching the counter, though
        // any lock and uploads at that address were already detached above.
        if (it == textures.end())
            return false;
        // Forgetting the screen copy makes the next GetScreenCopyTexture create a fresh record.
        if (record == screenCopy)
            screenCopy = nullptr;
        textures.erase(it);
        ++texturesReleased;
        return true;
    }
    // The sample and quality arguments are ignored; unlike textures, depth-stencil records are
    // created without the mutex.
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
        // Saved entries are nulled rather than removed, so each later PopDepthStencil still pairs
        // with its push.
        std::replace(depthStack.begin(), depthStack.end(), record, static_cast<MDepthStencilRecord*>(nullptr));
        if (currentDepthStencil == record)
            currentDepthStencil = nullptr;
        depthStencils.erase(it);
        ++depthStencilsReleased;
        return true;
    }
    // The scene is recorded before the task draws, so its depth-stencil and viewport are those in
    // force when it began.
    bool DrawScene(MTask* task, MTextureRecord* target, bool clear, D3DCOLOR colour) override
    {
        scenes.push_back({task, target, clear, colour, currentDepthStencil, viewport});
        const bool savedMultiView = multiViewDrawing;
        // Drawing into a target, the task sees IsMultiViewDrawing false; the flag is restored
        // after the draw.
        if (target)
            multiViewDrawing = false;
        const int uploadsBefore = worldUploads;
        // A hidden or finished task is not drawn, but its scene is still recorded, with zero
        // uploads.
        if (task && !task->hidden && !task->IsFinished())
            task->Draw(0);
        multiViewDrawing = savedMultiView;
        // With 5 uploads before the draw and 7 after, the scene records 2.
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
        // The x components of pixel constants 0 and 1 are captured at draw time, so a later
        // SetPixelShaderConstant does not alter the record.
        ruleQuads.push_back({{v[0], v[1], v[2], v[3]}, texture, rule, pixelConstants[0][0], pixelConstants[1][0]});
    }
    // Mask steps, in order, as text: "begin 1", "write 1", "test 1", "end 1" (the subtract flag),
    // "stencil 0", "param 1 0.5 0.25", "active 0", "unbind 1", "vs 0", "bounds x0 y0 x1 y1".
    void BeginDepthStencilMask(bool s) override { maskLog.push_back(std::string("begin ") + (s ? "1" : "0")); }
    void DrawMaskWrite(bool s) override { maskLog.push_back(std::string("write ") + (s ? "1" : "0")); }
    void DrawMaskTest(bool s) override { maskLog.push_back(std::string("test ") + (s ? "1" : "0")); }
    void EndDepthStencilMask(bool s) override { maskLog.push_back(std::string("end ") + (s ? "1" : "0")); }
    void SetStencilEnabled(bool on) override { maskLog.push_back(std::string("stencil ") + (on ? "1" : "0")); }
    void SetMaskParameter(bool on, float scale, float offset) override
    {
        maskLog.push_back("param " + std::string(on ? "1 " : "0 ") + FormatFloat(scale) + " " + FormatFloat(offset));
    }
    void SetMaskActive(bool on) override { maskLog.push_back(std::string("active ") + (on ? "1" : "0")); }
    void UnbindSampler(int stage) override { maskLog.push_back("unbind " + std::to_string(stage)); }
    void ResetVertexShader() override { maskLog.push_back("vs 0"); }
    void SetDestinationBounds(float x0, float y0, float x1, float y1) override
    {
        maskLog.push_back("bounds " + FormatFloat(x0) + " " + FormatFloat(y0) + " " + FormatFloat(x1) + " " +
                          FormatFloat(y1));
    }
    // "%g" drops trailing zeros, so 0.5 prints as "0.5" and 1 as "1", matching the mask log's
    // form.
    static std::string FormatFloat(float v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
        return text;
    }
    // Indices outside 0..7 are ignored.
    void SetPixelShaderConstant(int index, const float value[4]) override
    {
        if (index >= 0 && index < 8)
            std::copy(value, value + 4, pixelConstants[index]);
    }
    void DrawTexturedStrip(MDrawVertex* v, int triangles, MTextureRecord* texture, MBlendMode word, float param,
                           int filterKind, D3DCOLOR filterColour) override
    {
        // A strip of N triangles has N + 2 vertices, so 2 triangles copy 4 vertices; a count of -2
        // or less copies none.
        strips.push_back({std::vector<MDrawVertex>(v, v + std::max(0, triangles + 2)), triangles, texture, word, param,
                          filterKind, filterColour});
    }
    void SetBlendMode(MBlendMode word, int filterKind, D3DCOLOR filterColour, float param) override
    {
        blendModes.push_back({word, filterKind, filterColour, param});
    }
    // The screen copy is a render-target record of the screen size, made on the first call.
    MTextureRecord* GetScreenCopyTexture() override
    {
        ++screenCopyCalls;
        if (!screenCopy) {
            // Created through CreateTexture, so it appears in `textures`; if creation fails, each
            // later call tries again and counts in `screenCopyCalls`.
            screenCopy =
                CreateTexture(static_cast<int>(m_screenW), static_cast<int>(m_screenH), D3DFMT_X8R8G8B8, true, 1);
        }
        return screenCopy;
    }
    bool ClearTexture(MTextureRecord* record) override
    {
        clearedTextures.push_back(record);
        // Every call is logged, null included; only a render-target record reports success.
        return record && record->renderTarget;
    }
    void BlitTexture(MTextureRecord* target, MTextureRecord* source, const MRectF* targetRect,
                     const MRectF* sourceRect) override
    {
        // The rectangles are copied, so the record does not depend on the caller's storage.
        blits.push_back({target, source, targetRect != nullptr, targetRect ? *targetRect : MRectF{},
                         sourceRect != nullptr, sourceRect ? *sourceRect : MRectF{}});
    }
    void BlitTexture(MTextureRecord* target, MTextureRecord* source, const MRectF* sourceRect) override
    {
        // The three-argument form is logged as a blit with no target rectangle.
        BlitTexture(target, source, nullptr, sourceRect);
    }
    // Checks what the GL device checks, then keeps the rectangle's rows tightly packed.
    bool UploadTexture(MTextureRecord* record, int level, const MRect& rect, const void* data, int pitch) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        size_t rowBytes = 0;
        int rows = 0;
        const bool known =
            std::any_of(textures.begin(), textures.end(), [&](const auto& r) { return r.get() == record; });
        // Membership is checked before `record->levels` is read, so a released or foreign pointer
        // is rejected without being dereferenced.
        if (!known || !data || level < 0 || level >= record->levels ||
            std::find(failingUploadLevels.begin(), failingUploadLevels.end(), level) != failingUploadLevels.end())
            return false;
        // Each level halves the size, never below 1: width 100 at level 3 gives 12, width 4 at
        // level 5 gives 1.
        const int levelW = std::max(1, record->width >> level), levelH = std::max(1, record->height >> level);
        // The rectangle must be non-empty and inside the level; the layout gives the packed bytes
        // per row and the row count, and the pitch must cover one packed row.
        if (rect.left < 0 || rect.top < 0 || rect.right > levelW || rect.bottom > levelH || rect.right <= rect.left ||
            rect.bottom <= rect.top ||
            !TextureRowLayout(record->format, rect.right - rect.left, rect.bottom - rect.top, rowBytes, rows) ||
            pitch < 0 || static_cast<size_t>(pitch) < rowBytes)
            return false;
        // The pitch is kept as given, but the stored bytes are packed at rowBytes per row.
        Upload upload{record, level, rect, pitch, {}};
        if (!keepUploadedBytes) {
            uploads.push_back(std::move(upload));
            return true;
        }
        upload.bytes.reserve(rowBytes * static_cast<size_t>(rows));
        // Rows sit `pitch` apart in the source and rowBytes apart in the record: with pitch 512
        // and rowBytes 400, row 2 is read from byte 1024 and stored at byte 800.
        for (int r = 0; r < rows; ++r) {
            const uint8_t* row =
                static_cast<const uint8_t*>(data) + static_cast<size_t>(pitch) * static_cast<size_t>(r);
            upload.bytes.insert(upload.bytes.end(), row, row + rowBytes);
        }
        uploads.push_back(std::move(upload));
        return true;
    }
    bool LockTextureDiscard(MTextureRecord* record, const MRect& rect, int& pitch, void*& bits) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        size_t rowBytes = 0;
        int rows = 0;
        // The rectangle is checked against level 0, and unlike UploadTexture the record need not
        // be one this device created.
        if (!lockSucceeds || !record || rect.left < 0 || rect.top < 0 || rect.right > record->width ||
            rect.bottom > record->height || rect.right <= rect.left || rect.bottom <= rect.top ||
            !TextureRowLayout(record->format, rect.right - rect.left, rect.bottom - rect.top, rowBytes, rows))
            return false;
        // Locking a record that is already locked replaces its open lock and zeroes its buffer.
        Lock& open = locks[record];
        open.rect = rect;
        // The pitch handed out is the packed row size, so the buffer maps one to one onto an
        // upload's packed bytes.
        open.pitch = static_cast<int>(rowBytes);
        open.bytes.assign(rowBytes * static_cast<size_t>(rows), 0);
        pitch = open.pitch;
        bits = open.bytes.data();
        return true;
    }
    void UnlockTexture(MTextureRecord* record) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        auto it = locks.find(record);
        if (it == locks.end())
            return;
        // The lock is moved out and erased before the upload; the upload's result is dropped, so
        // with level 0 in `failingUploadLevels` the locked writes are lost.
        const Lock open = std::move(it->second);
        locks.erase(it);
        UploadTexture(record, 0, open.rect, open.bytes.data(), open.pitch);
    }
    void SetTexture(MTextureRecord* record) override
    {
        // A null bind is logged as a default Bind, with a null record and zero filters and address
        // modes.
        binds.push_back(record ? Bind{record, record->minFilter, record->magFilter, record->addressU, record->addressV}
                               : Bind{});
    }
    bool RequiresPowerOfTwo() const override { return powerOfTwo; }
    uint32_t MaxTextureSide() const override { return maxTextureSide; }
    uint32_t MaxRenderTargetSide() const override { return maxRenderTargetSide; }
    // Level 0 of a 32-bit record as its level-0 uploads left it (zero where none wrote).
    bool ReadTexture(MTextureRecord* record, void* pixels, int pitch) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Only 32-bit formats are read, and the pitch must hold 4 bytes for each pixel of a row.
        if (!record || (record->format != D3DFMT_A8R8G8B8 && record->format != D3DFMT_X8R8G8B8) ||
            pitch < record->width * 4)
            return false;
        // The whole destination is zeroed first, then the level-0 uploads are replayed in order,
        // so later ones overwrite earlier ones.
        for (int y = 0; y < record->height; ++y)
            std::fill_n(static_cast<uint8_t*>(pixels) + static_cast<size_t>(pitch) * static_cast<size_t>(y),
                        static_cast<size_t>(record->width) * 4, uint8_t{0});
        for (const Upload& u : uploads) {
            if (u.record != record || u.level != 0)
                continue;
            // Upload bytes are packed at 4 bytes per pixel, so each row starts at rowBytes times
            // its offset from the rectangle's top.
            const size_t rowBytes = static_cast<size_t>(u.rect.right - u.rect.left) * 4;
            for (int y = u.rect.top; y < u.rect.bottom; ++y)
                std::copy_n(u.bytes.data() + rowBytes * static_cast<size_t>(y - u.rect.top), rowBytes,
                            static_cast<uint8_t*>(pixels) + static_cast<size_t>(pitch) * static_cast<size_t>(y) +
                                static_cast<size_t>(u.rect.left) * 4);
        }
        return true;
    }

    // Level 0 of a record of any colour format as its level-0 uploads left it (zero where none
    // wrote), unless `readLevelSucceeds` is cleared.
    bool ReadTextureLevel(MTextureRecord* record, std::vector<uint8_t>& bytes) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        bytes.clear();
        size_t rowBytes = 0, blockRowBytes = 0;
        int rows = 0, blockRows = 0;
        const bool known =
            std::any_of(textures.begin(), textures.end(), [&](const auto& r) { return r.get() == record; });
        // The whole level's layout decides the size of `bytes`; if it fails, `bytes` stays empty.
        if (!readLevelSucceeds || !known ||
            !TextureRowLayout(record->format, record->width, record->height, rowBytes, rows))
            return false;
        // A row of the block formats is a row of 4x4 blocks: one for four rows of pixels.
        TextureRowLayout(record->format, 4, 4, blockRowBytes, blockRows);
        // If a 4x4 area lays out as one row, the format stores one row per four pixel rows, so an
        // upload whose top is 8 lands at row 2.
        const int pixelRows = blockRows == 1 ? 4 : 1;
        bytes.assign(rowBytes * static_cast<size_t>(rows), 0);
        for (const Upload& u : uploads) {
            size_t uploadRowBytes = 0, leftBytes = 0;
            int uploadRows = 0, ignored = 0;
            if (u.record != record || u.level != 0 ||
                !TextureRowLayout(record->format, u.rect.right - u.rect.left, u.rect.bottom - u.rect.top,
                                  uploadRowBytes, uploadRows))
                continue;
            // The byte offset of the upload's left edge within a row, taken as the layout of a
            // span `rect.left` pixels wide.
            TextureRowLayout(record->format, u.rect.left, 1, leftBytes, ignored);
            for (int r = 0; r < uploadRows; ++r)
                std::copy_n(u.bytes.data() + uploadRowBytes * static_cast<size_t>(r), uploadRowBytes,
                            bytes.data() + rowBytes * static_cast<size_t>(u.rect.top / pixelRows + r) + leftBytes);
        }
        return true;
    }

    void PushDepthStencil(MDepthStencilRecord* record) override
    {
        // The previous depth-stencil is saved, so PopDepthStencil can restore it.
        depthStack.push_back(currentDepthStencil);
        currentDepthStencil = record;
    }
    void PopDepthStencil() override
    {
        // A pop with nothing pushed is ignored.
        if (depthStack.empty())
            return;
        currentDepthStencil = depthStack.back();
        depthStack.pop_back();
    }

    bool createSucceeds = true;
    bool readLevelSucceeds = true;
    bool stereo = false;
    // Starts true, so the device reports multi-view drawing until a test clears it; DrawScene
    // switches it off only while it draws into a target.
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
    std::vector<std::string> maskLog;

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
    // Texture contents: each upload with its rectangle's rows packed (rowBytes each), the open
    // locks, and the binds with the record's filters and address modes at bind time.
    struct Upload {
        MTextureRecord* record;
        int level;
        MRect rect;
        int pitch; // as given
        std::vector<uint8_t> bytes;
    };
    struct Lock {
        MRect rect;
        int pitch = 0;
        std::vector<uint8_t> bytes;
    };
    struct Bind {
        MTextureRecord* record = nullptr;
        int minFilter = 0, magFilter = 0, addressU = 0, addressV = 0;
    };
    std::vector<Upload> uploads;
    std::map<MTextureRecord*, Lock> locks;
    std::vector<Bind> binds;
    std::vector<int> failingUploadLevels; // uploads to these levels fail
    bool lockSucceeds = true;
    // Off, an upload is checked and recorded without its bytes (for tests that make hundreds of
    // megabytes of textures and read none back).
    bool keepUploadedBytes = true;
    bool powerOfTwo = false; // RequiresPowerOfTwo
    uint32_t maxTextureSide = 16384;
    uint32_t maxRenderTargetSide = 16384;
    // Uploads made to `record` (at `level`, or at any level when -1), oldest first.
    std::vector<const Upload*> UploadsOf(const MTextureRecord* record, int level = -1) const
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        std::vector<const Upload*> found;
        for (const Upload& u : uploads)
            if (u.record == record && (level < 0 || u.level == level))
                found.push_back(&u);
        return found;
    }
    std::vector<TexturedQuad> texturedQuads;
    std::vector<RuleQuad> ruleQuads;
    struct Strip {
        std::vector<MDrawVertex> vertices; // triangles + 2
        int triangles;
        MTextureRecord* texture;
        MBlendMode word;
        float param;
        int filterKind;
        D3DCOLOR filterColour;
    };
    struct BlendModeCall {
        MBlendMode word;
        int filterKind;
        D3DCOLOR filterColour;
        float param;
    };
    // A copy into `target`; the rectangles as given (hasX false for a null one).
    struct Blit {
        MTextureRecord* target;
        MTextureRecord* source;
        bool hasTargetRect;
        MRectF targetRect;
        bool hasSourceRect;
        MRectF sourceRect;
    };
    std::vector<Strip> strips;
    std::vector<BlendModeCall> blendModes;
    std::vector<Blit> blits;
    std::vector<MTextureRecord*> clearedTextures;
    MTextureRecord* screenCopy = nullptr;
    int screenCopyCalls = 0;
    float pixelConstants[8][4] = {};

    int GetMaskMode() const override { return maskMode; }
    void SetMaskMode(int mode) override { maskMode = mode; }
    // Stored and returned as set; the device attaches no meaning to the value.
    int maskMode = 0;

private:
    // Mutable so the const UploadsOf can lock it.
    mutable std::recursive_mutex m_mutex;
    float m_screenW, m_screenH;
};
