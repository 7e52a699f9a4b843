// Fuzz target: a picture document (or any document with texture nodes) from outside. Its first
// image becomes a picture drawn by a picture layer, whose pieces then go through every picture
// operation and are drawn again, as a game shows and recolours it; the
// document is then read again as a textured document, which turns the texture nodes of its kind
// into textures (the platform conversions and block decoders of other specs included) and gives
// its pixels back, and its first image is recoloured again from what the textures hold. Missing
// required keys are fatal by design and caught.

#include <cstdint>
#include <cstring>
#include <memory>

#include "src/core/psb/PSBObject.h"
#include "src/core/texture/MTexPSBObject.h"
#include "src/core/texture/MTextureCache.h"
#include "src/core/view/MPictureLayer.h"
#include "tests/fuzz/FuzzDisplay.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// The first image of `document` as a picture, drawn, through every picture operation, drawn.
void Recolour(const PSBObject& document)
{
    PictureData picture;
    if (!LoadPictureFromPSB(picture, document.Root(), ""))
        return;
    MPictureLayer layer(&picture);
    layer.Draw(0);
    PictureGrayscale(picture, 0);
    PictureGrayscale(picture, 2);
    PictureNegate(picture);
    PictureAdjustLevel(picture, 10, 200, 200, 10, 0, 255);
    PictureAdjustGamma(picture, 0.5f, 2.2f, 1.0f);
    PictureNegate(picture);
    layer.Draw(0);
    PictureResetPixels(picture);
    layer.Draw(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzDisplay display;
    const FuzzThrowingPSBFatal fatal;
    {
        const std::unique_ptr<PSBObject> document = PSBObject::Load(data, size, kPSBCopied);
        if (!document)
            return 0;
        try {
            Recolour(*document);
        } catch (const FuzzPSBFatal&) {}
    }
    uint8_t* copy = PSBObject::AllocateBuffer(size);
    if (size > 0)
        std::memcpy(copy, data, size);
    try {
        // Recoloured once its pixels are given back: read back from the textures.
        const std::unique_ptr<PSBObject> textured(CreateTexPSBObject(copy, static_cast<uint32_t>(size)));
        Recolour(*textured);
    } catch (const FuzzPSBFatal&) {}
    // Every texture has gone with its picture or document: an entry left in the cache would be
    // found by a later document at the same address, with a record of a device that has gone.
    FuzzRequire(CachedTextureCount() == 0, "a texture cache entry outlives its textures");
    return 0;
}
