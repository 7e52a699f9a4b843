#pragma once
// The script class "LayerRawTex": a raw texture (MRawTex) placed on a "Layer" as a picture
// object, hidden until "setVisible"(true), whose pixels come from a "RawImage" of its size, from
// red-green-blue bytes of a StructValue's int8 array, or from grey noise drawn from the script
// "rand" generator.
#include <cstdint>

#include "bind/core/layer/SQLayerObject.h"
#include "src/core/texture/MRawTex.h"

// Grey noise of the script "rand" generator (grey = rand() >> 7), alpha 255.
void SetNoisePixel(uint8_t* pixel);

class SQRawImage;

// Uploads the picture's pixels when its size equals the raw texture's size; nothing otherwise.
void CopyFromRawImage(MRawTex& texture, SQRawImage& picture);
// The "restore" of a char array at argument `idx`: width x height RGB bytes, uploaded to the
// texture; 0, or the script error for a value that is not a char array or not of that size.
SQInteger RestoreFromCharArray(HSQUIRRELVM v, SQInteger idx, MRawTex& texture, uint64_t width, uint64_t height);

class SQLayerRawTex : public SQLayerScaleObject {
public:
    SQLayerRawTex(SQMotionLayerBase* owner, MRawTex* texture);

    // "LayerRawTex"(layer, width, height).
    static SQLayerRawTex* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    void OnSmoothing(bool smoothing) override;

    void SetCoord(float x, float y);
    void SetLeft(float x);
    float GetLeft();
    void SetTop(float y);
    float GetTop();
    int32_t GetWidth();
    int32_t GetHeight();
    void SetOpacity(int32_t opacity);
    int32_t GetOpacity();
    SQInteger Restore(HSQUIRRELVM v);
    void GenerateNoise();

    MRawTex* Texture() { return IsOwnerGone() ? nullptr : m_texture; }

private:
    MRawTex* m_texture; // owned by the owner's object set
};
