#pragma once
// Captures: MCapture freezes a region of the screen. Each time it is drawn it copies, from the
// device's copy of the screen, the screen rectangle that its own view rectangle covers into a
// render-target texture of its own (made again only when that rectangle changes). MCaptured
// shows that texture anywhere in the scene with an opacity, optionally faded through an opacity
// map by the rule-transition shader. Captured views do not own their capture; one whose capture
// has gone (or has no texture yet) draws nothing.
#include <cstdint>
#include <vector>

#include "src/core/display/D3DTypes.h"
#include "src/core/display/MTextureRecord.h"
#include "src/core/task/MAnime.h"
#include "src/core/task/MView.h"

class MCaptured;
class MDisplayDevice;
class MPSBTexture;

class MCapture : public MFixedSizeView {
public:
    // The view rectangle (left, top, right, bottom); makes sure the device's screen copy exists.
    MCapture(float left, float top, float right, float bottom);
    // Tells its views it is gone and gives its texture back to the device.
    ~MCapture() override;

    void SetPosition(float x, float y) override;
    void GetPosition(float& x, float& y) override;
    // Copies the screen under the view rectangle into the texture. The rectangle is projected to
    // the screen, clamped to it and rounded (halves away from zero); a rectangle with nothing on
    // the screen copies nothing.
    void Draw(int arg) override;

    // The screen rectangle taken for a projected view rectangle on a screen of screenW x
    // screenH: clamped to the screen, every edge to the nearest integer, halves away from zero.
    static MRectF ScreenRectOf(const MRectF& projected, float screenW, float screenH);

    // Draws the texture at width x height into an off-screen target of that size (smoothing
    // on) and reads the target back into `destination`: 4 bytes per pixel, blue, green, red and
    // a fourth byte that carries no colour, rows top to bottom, width x 4 bytes each. False,
    // with nothing written, when there is no texture yet, no device, no target or no read-back,
    // or when a size is not positive.
    bool ReadBack32(uint8_t* destination, int width, int height);

    MTextureRecord* GetTexture() const { return m_texture; }
    int GetTextureWidth() const { return m_textureWidth; }
    int GetTextureHeight() const { return m_textureHeight; }
    // The screen rectangle captured last, in pixels.
    const MRectF& GetScreenRect() const { return m_screenRect; }
    // The views showing this capture (not owned), in the order they were made.
    const std::vector<MCaptured*>& GetViews() const { return m_views; }

private:
    friend class MCaptured;
    void ReleaseTexture();

    float m_x, m_y;
    std::vector<MCaptured*> m_views;
    MTextureRecord* m_texture = nullptr;
    int m_textureWidth = 0, m_textureHeight = 0;
    MRectF m_screenRect;
    // The device that made the texture: it is given back only while that device is still the
    // display's (a device deletes its own records when it goes).
    MDisplayDevice* m_device = nullptr;
};

// The capture read back at width x height (as ReadBack32) as 3 bytes per pixel, red, green,
// blue, rows top to bottom, width x 3 bytes each. False, with nothing written, as ReadBack32.
bool CaptureSceneRGB24(MCapture* capture, uint8_t* buffer, int width, int height);

class MCaptured : public MFixedSizeView {
public:
    // Joins the capture's views; the size is that of the capture's screen rectangle.
    explicit MCaptured(MCapture* capture);
    // Leaves the capture's views.
    ~MCaptured() override;

    void SetPosition(float x, float y) override;
    void GetPosition(float& x, float& y) override;
    // The capture's texture over (x, y)-(x + width, y + height): plainly with the opacity, or,
    // with a map, through the rule transition at the opacity's phase.
    void Draw(int arg) override;

    // Sets the opacity map (not owned; null for none) with the soft-edge width clamped to
    // 1..765; the map size and rectangle become the map texture's size.
    void SetOpacityMap(MPSBTexture* map, int32_t mapVague);
    void ResetOpacityMap() { opacityMap = nullptr; }

    // The shown capture, or null once it has gone.
    MCapture* GetCapture() const { return m_capture; }

    float opacity = 255.0f;                // 0..255
    uint32_t minFilter = 0, magFilter = 0; // given to the capture's texture before drawing
    MPSBTexture* opacityMap = nullptr;
    float mapWidth = 0, mapHeight = 0; // the map texture's size
    MRectF mapRect{0, 0, 0, 0};        // the part of the map spread over the view
    int32_t vague = 1;                 // soft-edge width, 1..765
    uint32_t mapMinFilter = 0, mapMagFilter = 0;
    float mapScaleX = 1.0f, mapScaleY = 1.0f; // repeats of the map across the view

private:
    friend class MCapture;
    MCapture* m_capture;
    float m_x = 0, m_y = 0;
};

// Fades a captured view (not owned): each step sets its opacity to the integer part of the
// value, clamped to 0..255. 16 steps per frame of duration (one for duration 0).
class MCapturedOpacityAnime : public MValueAnime {
public:
    MCapturedOpacityAnime(MCaptured* captured, uint32_t duration, int32_t easing, float from, float to);
    void Apply(int32_t step) override;
    MCaptured* captured;
};
