/*
 * Keeps a CPU pixel buffer whose sides are the next powers of two of the view's size, sends the
 * whole buffer to a device texture, and draws its top-left part as one textured quad in each view.
 * Upload sends only when `dirty` is set; UploadRGB and UploadBGRA convert or copy the visible
 * rectangle first and always send. Without a device or a texture, every upload and draw returns at
 * once.
 */
#include "src/core/texture/MRawTex.h"

#include "src/core/display/MBlendMode.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MDisplayViews.h"
#include "src/core/pixel/PixelOperators.h"
#include "src/core/texture/MTextureImage.h"
#include "src/core/base/MSaturatingInt.h"

#include <algorithm>
#include <cstring>

namespace {

// Clamps to 1..16384 before rounding up, so a side of 300.7 truncates to 300 and becomes 512.
uint32_t TextureSide(float side)
{
    const float clamped = std::clamp(side, 1.0f, 16384.0f);
    return NextPow2(static_cast<uint32_t>(clamped));
}

} // namespace

bool RawTexFits(int64_t width, int64_t height)
{
    const MDisplayDevice* device = TextureDevice();
    const int64_t limit = device ? device->MaxTextureSide() : MDisplayDevice::kDefaultMaxTextureSide;
    const auto fits = [&](int64_t side) {
        // Both the side and its next power of two must be within the limit: with a limit of 8192,
        // a side of 5000 fails because it rounds up to 8192... only if that exceeds it, and 9000
        // fails outright; negative sides count as 0 for the rounding.
        return side <= limit && NextPow2(static_cast<uint32_t>(std::max<int64_t>(side, 0))) <= limit;
    };
    return fits(width) && fits(height);
}

MRawTex::MRawTex(float w, float h)
{
    width = w;
    height = h;
    hidden = true;
    // Less than one whole pixel across or down (zero, negative, fractional or not a number):
    // nothing to hold, so no buffer and no texture, and every draw, restore and noise is a no-op.
    if (!(w >= 1.0f) || !(h >= 1.0f))
        return;
    // For a 300 x 200 view: 512 x 256 texels, a pitch of 2048 bytes and a bufferSize of 524288.
    textureWidth = TextureSide(w);
    textureHeight = TextureSide(h);
    pitch = textureWidth * 4;
    bufferSize = pitch * textureHeight;
    pixels.assign(static_cast<size_t>(textureWidth) * textureHeight, 0);
    if (MDisplayDevice* device = TextureDevice()) {
        texture = device->CreateTexture(static_cast<int>(textureWidth), static_cast<int>(textureHeight),
                                        D3DFMT_A8R8G8B8, false, 1);
        if (texture)
            texture->minFilter = texture->magFilter = 0;
    }
}

MRawTex::~MRawTex()
{
    if (texture)
        if (MDisplayDevice* device = TextureDevice())
            device->ReleaseTexture(texture);
}

void MRawTex::SetPosition(float newX, float newY)
{
    x = newX;
    y = newY;
}

void MRawTex::GetPosition(float& outX, float& outY)
{
    outX = x;
    outY = y;
}

void MRawTex::Upload()
{
    if (!dirty)
        return;
    // Cleared before sending, so a send that finds no device or texture still consumes the flag.
    dirty = false;
    UploadAll();
}

uint32_t MRawTex::PixelWidth() const
{
    // Truncates and holds to the buffer: 300.7 gives 300, and a width of zero or less gives 0.
    return width > 0.0f ? std::min(static_cast<uint32_t>(std::min(width, 16384.0f)), textureWidth) : 0u;
}

uint32_t MRawTex::PixelHeight() const
{
    return height > 0.0f ? std::min(static_cast<uint32_t>(std::min(height, 16384.0f)), textureHeight) : 0u;
}

void MRawTex::UploadRGB(const uint8_t* data, size_t stride)
{
    ExpandRGBToBGRA(data, static_cast<int>(stride), reinterpret_cast<uint8_t*>(pixels.data()), static_cast<int>(pitch),
                    static_cast<int>(PixelWidth()), static_cast<int>(PixelHeight()));
    UploadAll();
}

void MRawTex::UploadBGRA(const uint8_t* data, size_t stride)
{
    uint8_t* buffer = reinterpret_cast<uint8_t*>(pixels.data());
    const size_t rowBytes = static_cast<size_t>(PixelWidth()) * 4;
    // Only the visible width of each row is copied; the padding out to `pitch` keeps what it held.
    for (uint32_t row = 0; row < PixelHeight(); ++row)
        std::memcpy(buffer + static_cast<size_t>(row) * pitch, data + row * stride, rowBytes);
    UploadAll();
}

void MRawTex::UploadAll()
{
    MDisplayDevice* device = TextureDevice();
    if (!device || !texture)
        return;
    // One 32-bit level of the full buffer, padding included.
    MTextureImage image(32, textureWidth, textureHeight, 1, 1);
    image.SetLevel0(pixels.data(), static_cast<size_t>(bufferSize), pitch);
    UploadImageToTexture(*device, texture, image);
}

void MRawTex::DrawQuad()
{
    MDisplayDevice* device = TextureDevice();
    if (!device || !texture)
        return;
    float left, top, right, bottom, w, h;
    GetRect(left, top, right, bottom);
    GetSize(w, h);
    // Texture coordinates stop at the view's share of the texture, e.g. 300 / 512 ≈ 0.586, so the
    // padding is never sampled.
    const float uMax = w / static_cast<float>(texture->width), vMax = h / static_cast<float>(texture->height);
    // Opacity goes into the top byte and the RGB multiplier into the low 24 bits.
    const uint32_t colour = (opacity << 24) | (color & 0xFFFFFF);
    MDrawVertex v[4];
    const float corners[4][4] = {
        {left, top, 0, 0}, {right, top, uMax, 0}, {right, bottom, uMax, vMax}, {left, bottom, 0, vMax}};
    for (int i = 0; i < 4; ++i) {
        v[i] = MDrawVertex{};
        v[i].x = corners[i][0];
        v[i].y = corners[i][1];
        v[i].z = 0;
        v[i].color = colour;
        v[i].u = corners[i][2];
        v[i].v = corners[i][3];
    }
    device->DrawTexturedQuad(v, texture, blendMode, 0.0f, 0, 0);
}

void MRawTex::Draw(int /*arg*/)
{
    DrawInEachView([this] { DrawQuad(); });
}

MRawTexOpacityAnime::MRawTexOpacityAnime(MRawTex* target, uint32_t duration, int32_t easing, float from, float to)
    : MValueAnime(from, to, duration, 1, easing),
      target(target)
{}

void MRawTexOpacityAnime::Apply(int32_t step)
{
    MValueAnime::Apply(step);
    if (target)
        target->opacity = static_cast<uint32_t>(SaturatingInt(current));
}
