#pragma once
// A motion plane: the task that draws the motion players placed on it and, at the same time,
// their host (the MMotionManager implementation). A script layer owns two (BACK behind its
// objects, FORE in front); the save and load screens make their own.
//
// The plane keeps the textures of the motion files registered with it in a slot table (the slot
// is what players name a texture by), the smoothing pair given to every texture, a random
// source, the frame step, the screen-capture handshake of screen-feedback layers, and a lock.
//
// Ownership: the slot table owns its texture objects and deletes them through
// DeleteTextureObject, except the slots of registered icon pictures, whose textures belong to
// the pictures. Threads: players stepped on the worker pool reach the plane only through
// Random01 (which locks) and between Lock and Unlock (the layer-id pool); texture creation and
// release, registration and drawing run on the main thread. The capture flags are set by the
// draw on the main thread after the frame's worker jobs have been joined.
//
// The library orvek_motion_plane holds this plane (its drawing in MMotionLayerDraw.cpp: stable
// sort by MotionDrawItemLess, mask groups, a clip per item, destination blurs, grids drawn as
// strips), the motion task MMotion (MMotion.h) and the motion animations (MMotionAnime.h), each
// driving its player through an MMotionPlayerRef.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/core/display/D3DTypes.h"
#include "src/core/display/MDrawVertex.h"
#include "src/core/motion/MMotionDrawItem.h"
#include "src/core/motion/MMotionManager.h"
#include "src/core/task/MTask.h"

class MCapture;
class MCaptured;
class MDisplay;
class MDisplayDevice;
class MPSBTexture;
class MT19937;

// The plane's sort order: z ascending, then player priority; a stable sort keeps the order in
// which the items were added among equal keys.
bool MotionDrawItemLess(const MMotionDrawItem* a, const MMotionDrawItem* b);

// The clip of an item inside its mask group. A rectangle is valid when right >= left and
// bottom >= top. Both valid: their intersection, drawable when valid; one valid: that one; none:
// not drawable. When drawable the result is written to `out`.
bool MotionIntersectClip(const MRectF& item, const MRectF& group, MRectF* out);

// The submissions of a destination-blur item: R = trunc(max(width, height) * parameter + 0.5)
// (a parameter that is not finite counts as 0, R is at most max(width, height)), taken apart
// greedily into steps 9, 6, 3, 2, 1 whose indices 4 .. 0 are returned in order.
std::vector<int> MotionBlurSteps(float parameter, float screenWidth, float screenHeight);

class MMotionLayer : public MTask, public MMotionManager {
public:
    // Eight empty slots, smoothing (0, 0), every flag false.
    MMotionLayer();
    // Icon pictures give up their slots first (their textures are theirs), then every texture
    // left in the table is deleted.
    ~MMotionLayer() override;

    // The plane's update does nothing: its players are stepped by their own tasks.
    void Update() override {}
    // Draws the draw list its players filled this frame and empties it, then answers a capture
    // request.
    void Draw(int arg) override;

    // A texture object made from a texture description of a motion document, in a new slot.
    int32_t CreateTexture(const PSBValueRef& texture) override;
    std::vector<int32_t> CreateTextures(const std::vector<PSBValueRef>& textures) override;
    // Deletes the slot's texture (if any) and empties the slot; a slot outside the table does
    // nothing.
    void ReleaseTexture(int32_t slot) override;
    // Draws the sorted draw list: mask groups, clips, texture, blend and filter state set only
    // when they change, then the device's mask parameters, clip and stencil test reset.
    void DrawList() override;
    // Closes a mask group: stencil test off, or the texture mask unbound and cleared.
    void EndMaskGroup();
    // The loop's frame step: measured (at least 1.0) in variable-frame mode, else frames per tick.
    float GetFrameDelta() override;
    // 23 random bits as a float in [0, 1), under the plane's lock.
    float Random01() override;
    void RequestScreenCapture() override;
    bool IsScreenCaptureReady() override;
    void GetScreenSource(MMotionSourceIcon* out) override;
    // Registered icon pictures first, then the motion files.
    bool ResolveSourceIcon(const char* source, const char* icon, MMotionSourceIcon* out,
                           const PSBValueRef& file) override;
    void Lock() override;
    void Unlock() override;

    // Gives the texture object the plane's smoothing pair and puts it in the first empty slot,
    // doubling the table when none is empty. The table owns it from then on.
    int32_t AddTexture(MPSBTexture* texture);
    // Stores the smoothing pair and gives it to every texture of the table.
    void SetSmoothing(uint32_t minify, uint32_t magnify);

    // Lets a picture stand in for icon `icon` of source `source`: its texture object takes a slot
    // (the picture keeps owning it) and the icon resolves to the whole picture with the given
    // origin. A key already registered keeps its first record; the new texture still takes a
    // slot. Returns the slot.
    int32_t RegisterSourceIconImage(MPSBTexture* texture, int32_t width, int32_t height, const std::string& source,
                                    const std::string& icon, float originX, float originY);
    // Empties the slot of a registration without deleting its texture and forgets the
    // registration; false when no registration has that slot.
    bool UnregisterSourceIconImage(int32_t slot);

    // The size of the screen capture: the screen's when the first request makes the capture
    // view, unless set before; the screen source reports it truncated to integers.
    void SetScreenCaptureSize(float width, float height);
    // The capture view and the view over it (slot -2), made on the first capture request.
    MCapture* GetCapture() const { return m_capture.get(); }
    MCaptured* GetCaptured() const { return m_captured.get(); }

    // The texture object of a slot, or null for an empty slot or one outside the table.
    MPSBTexture* GetTexture(int32_t slot) const;
    size_t GetTextureSlotCount() const { return m_textures.size(); }
    uint32_t GetSmoothingMinify() const { return m_smoothing[0]; }
    uint32_t GetSmoothingMagnify() const { return m_smoothing[1]; }

    // Set by the script layer on its FORE plane; the drawing does not depend on it.
    float splitThreshold[2] = {0.0f, 0.0f};
    // Limit the scissor of a mask group to the region that masks and content share.
    bool maskRegionClipping = false;

    // The texture slot that stands for the screen capture.
    static constexpr int32_t kScreenCaptureSlot = -2;

private:
    struct IconPicture {
        int32_t slot = -1;
        MPSBTexture* texture = nullptr;
        int32_t width = 0;
        int32_t height = 0;
        float originX = 0.0f;
        float originY = 0.0f;
    };

    struct DrawContext;
    // Step 5: the item rectangle of a new clip and its intersection with the group rectangle.
    void UpdateScissor(DrawContext& c, const MMotionDrawItem& item);
    // Step 4: the group rectangle of the group starting at item `first`; sets the display clip.
    MRectF GroupRect(DrawContext& c, size_t first, const std::vector<const MMotionDrawItem*>& chain);
    void DrawMaskItem(DrawContext& c, const MMotionDrawItem& item);
    void DrawItem(DrawContext& c, const MMotionDrawItem& item);
    // Binds the texture of a slot (slot -2: the screen capture) with the plane's smoothing;
    // false for an empty slot.
    bool BindSlot(DrawContext& c, int32_t slot);
    // Answers this frame's capture request: makes the views on the first one and copies the
    // screen as drawn so far.
    void CaptureScreen();
    // One submission of a grid with the bound texture and the given blend.
    void DrawItemMesh(DrawContext& c, const MMotionVertexGrid& grid, const uint32_t corners[4],
                      const MMotionDrawItem& item, uint32_t blend, float parameter);

    bool IsSlot(int32_t slot) const { return slot >= 0 && static_cast<size_t>(slot) < m_textures.size(); }
    // Empties a slot, deleting its texture unless a picture owns it.
    void ClearSlot(size_t slot);

    // Slot table; entries owned unless m_borrowed marks them as a picture's.
    std::vector<MPSBTexture*> m_textures;
    std::vector<bool> m_borrowed;
    std::map<std::string, IconPicture> m_icons;
    uint32_t m_smoothing[2] = {0, 0};
    bool m_captureRequested = false;
    bool m_captureReady = false;
    float m_captureWidth = 0.0f;
    float m_captureHeight = 0.0f;
    std::unique_ptr<MT19937> m_random;
    // The capture view first: the captured view leaves it when destroyed.
    std::unique_ptr<MCapture> m_capture;
    std::unique_ptr<MCaptured> m_captured;
    // Per-vertex colours and the strip of the grid being drawn.
    std::vector<uint32_t> m_colorScratch;
    std::vector<MDrawVertex> m_stripScratch;
    // Re-entrant like the mutex players expect: a thread holding the lock may take it again.
    std::recursive_mutex m_mutex;
};
