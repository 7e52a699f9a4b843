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

class SQRawTex : public SQLayerBase {
public:
    SQRawTex(const sqobject::ObjectInfo& owner, float width, float height, int32_t mipCount);
    ~SQRawTex() override;

    static SQRawTex* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    void SetSmoothing(uint8_t smoothing) override;

    int32_t GetWidth();
    int32_t GetHeight();
    void SetOpacity(int32_t opacity) { m_texture->opacity = static_cast<uint32_t>(opacity); }
    int32_t GetOpacity() { return static_cast<int32_t>(m_texture->opacity); }
    SQInteger Restore(HSQUIRRELVM v);
    SQInteger RestoreBackground(HSQUIRRELVM v);
    bool GetRunning();
    void AnimateOpacity(int32_t opacity, int32_t frames, int32_t easing);
    void AnimateColor(float red, float green, float blue, int32_t frames, int32_t easing);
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

    MRawTex* m_texture;             // owned by the layer's locator
    MParallelTaskSet* m_restoreSet; // owned by the driver's game task set
    std::shared_ptr<PendingCopy> m_pending;
    int32_t m_mipCount;
    bool m_restoreSetOwned = false;
};
