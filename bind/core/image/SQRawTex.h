#pragma once
// The script class "RawTex": a layer whose content is a raw texture (MRawTex), shown from the
// start, sized from a "RawImage" or from a width and height, with opacity and colour animations
// and a restore that copies a picture on background worker 2. The copy works on pixels taken
// from the RawImage when the restore is asked for, so the script may change or drop the RawImage
// at once; the raw texture is hidden from the call until the main thread has uploaded the copy
// and shown it again. Releasing the layer cancels a copy still queued and waits for one running.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bind/core/layer/SQLayerBase.h"
#include "src/core/task/MAnime.h"
#include "src/core/texture/MRawTex.h"

class MParallelTaskSet;
class SQRawImage;

// Sets the raw texture's colour from channels 0..1 as "setColor" does.
void SetRawTexColor(MRawTex& texture, float red, float green, float blue);

// Animates a raw texture's colour (not owned) from channels to channels.
class MRawTexColor3fAnime : public MColor3fAnime {
public:
    MRawTexColor3fAnime(MRawTex* target, float fromR, float fromG, float fromB, float toR, float toG, float toB,
                        uint32_t duration, int32_t easing);
    void Apply(int32_t step) override;
    MRawTex* target;
};

/// A layer showing pixels the script gives from a "RawImage" or bytes, at once or copied in the
/// background, with an opacity and a colour multiplier.
class SQRawTex : public SQLayerBase {
public:
    SQRawTex(const sqobject::ObjectInfo& owner, float width, float height, int32_t mipCount);
    ~SQRawTex() override;

    /// RawTex(image: RawImage)
    /// RawTex(image: RawImage, options: table)
    /// RawTex(width: integer, height: integer)
    /// RawTex(width: integer, height: integer, options: table)
    /// A layer showing a picture of the size of `image` (with its pixels) or `width` × `height`
    /// (transparent black), top-left at the layer's origin; "mipCount" in `options` (a number, or
    /// "auto" for 1 + log2 of the longer side; 1 at first) above 1 draws it shrunk with mip-map
    /// filtering, and a third argument that is no table is ignored. A first argument that is a
    /// Screen, a LayerFolder or null is the owner, as for every layer; other arguments or a size
    /// beyond the display's largest texture raise "invalid argument".
    static SQRawTex* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    void SetSmoothing(uint8_t smoothing) override;

    /// The picture's width in whole pixels.
    int32_t GetWidth();
    /// The picture's height in whole pixels.
    int32_t GetHeight();
    /// Sets the opacity, 0 (invisible) to 255 (at first); only the low eight bits count.
    void SetOpacity(int32_t opacity) { m_texture->opacity = static_cast<uint32_t>(opacity); }
    /// The opacity as set.
    int32_t GetOpacity() { return static_cast<int32_t>(m_texture->opacity); }
    /// restore(source: RawImage or StructValue)
    /// Shows new pixels now: those of a RawImage of the same size ("image size mismatch." for
    /// another), or red, green and blue bytes, rows top to bottom, of an int8 array of width ×
    /// height × 3 ("invalid argument.", "require char array.", "char array size mismatch.").
    SQInteger Restore(HSQUIRRELVM v);
    /// restoreBackground(image: RawImage)
    /// Hides the picture, copies the pixels of `image` (same size, else "image size mismatch.") on
    /// a background worker and shows it again once uploaded; `image` may change at once. Another
    /// value does nothing, and another argument count raises "invalid argument.".
    SQInteger RestoreBackground(HSQUIRRELVM v);
    /// True while a "restoreBackground" has not finished.
    bool GetRunning();
    /// Moves the opacity from its current value to `opacity` over `frames` frames (0 jumps
    /// there), replacing a running opacity animation. `easing` 0 is linear, 1 to 10 ease in and
    /// −1 to −10 ease out (more strongly as the number grows), above 10 ease in then out and
    /// below −10 out then in.
    void AnimateOpacity(int32_t opacity, int32_t frames, int32_t easing);
    /// Moves the colour multiplier from its current value to `red`, `green`, `blue` (0.0 to 1.0)
    /// over `frames` frames, replacing a running colour animation; `easing` as for
    /// "animateOpacity".
    void AnimateColor(float red, float green, float blue, int32_t frames, int32_t easing);
    /// Multiplies the picture's red, green and blue by `red`, `green` and `blue`, each 0.0 to 1.0
    /// (1.0 at first; above 1.0, and below −1/255, count as 1.0).
    void SetColor(float red, float green, float blue) { SetRawTexColor(*m_texture, red, green, blue); }

    MRawTex* Texture() { return m_texture; }
    int32_t GetMipCount() const { return m_mipCount; }

    // What a background copy shares with its layer: the pixels to copy and the raw texture,
    // which the layer clears (under the mutex) when it goes.
    struct PendingCopy {
        std::mutex mutex;
        MRawTex* target = nullptr;
        std::vector<uint8_t> pixels;
        uint32_t stride = 0;
    };

private:
    // Whether the picture's size equals the truncated size.
    bool SameSize(SQRawImage* picture);
    // The main-thread end of a background copy: uploads and shows the raw texture.
    void FinishCopy();

    MRawTex* m_texture = nullptr;             // owned by the layer's locator
    MParallelTaskSet* m_restoreSet = nullptr; // owned by the driver's game task set
    std::shared_ptr<PendingCopy> m_pending;
    int32_t m_mipCount;
    bool m_restoreSetOwned = false;
};
