#pragma once
// MRawTex: a view that owns a CPU pixel buffer and its texture and draws it as one quad, the
// native side of the raw texture layers and of the save and load list items. Its owner writes
// `pixels` (A8R8G8B8, `pitch` bytes a row) directly, sets `dirty` and calls Upload. Main thread
// only, apart from background restores that write the buffer and leave the upload to the main
// thread.
#include "src/core/display/MTextureRecord.h"
#include "src/core/task/MAnime.h"
#include "src/core/task/MView.h"

#include <cstdint>
#include <vector>

// Whether a raw texture of width x height whole pixels fits the device's texture limit (its
// buffer and texture have the next powers of two of the sizes); without a device, the limit is
// that of the largest textures an engine device takes.
bool RawTexFits(int64_t width, int64_t height);

class MRawTex : public MFixedSizeView {
public:
    // A view of width x height; the buffer and texture have the next powers of two of the
    // truncated sizes. A size below one pixel holds no buffer and no texture. The view starts
    // hidden; its owner shows it.
    MRawTex(float width, float height);
    ~MRawTex() override;

    void Draw(int arg) override;
    void SetPosition(float x, float y) override;
    void GetPosition(float& x, float& y) override;
    // Sends the buffer to the texture when dirty, and clears dirty.
    void Upload();
    // Sends the whole buffer to the texture; dirty is left as it is.
    void UploadAll();
    // Writes the top-left pixels of the view's truncated size from `data` (rows `stride` bytes
    // apart; three bytes red, green, blue, or four bytes blue, green, red, alpha), then sends the
    // whole buffer. The caller gives at least that many rows of that many pixels.
    void UploadRGB(const uint8_t* data, size_t stride);
    void UploadBGRA(const uint8_t* data, size_t stride);
    // The view's size truncated to whole pixels and held to the buffer.
    uint32_t PixelWidth() const;
    uint32_t PixelHeight() const;

    std::vector<uint32_t> pixels; // textureWidth x textureHeight, zeroed at creation
    uint32_t pitch = 0;           // textureWidth x 4
    uint32_t bufferSize = 0;      // pitch x textureHeight
    uint32_t textureWidth = 0, textureHeight = 0;
    bool dirty = false;
    MTextureRecord* texture = nullptr; // null when the device refused it: nothing is drawn
    float x = 0.0f, y = 0.0f;
    uint32_t color = 0xFFFFFF; // RGB multiplier 0xRRGGBB
    uint32_t opacity = 255;
    uint32_t blendMode = 0;

private:
    void DrawQuad();
};

// Eases an MRawTex's opacity (not owned) from `from` to `to`.
class MRawTexOpacityAnime : public MValueAnime {
public:
    MRawTexOpacityAnime(MRawTex* target, uint32_t duration, int32_t easing, float from, float to);
    void Apply(int32_t step) override;

    MRawTex* target;
};
