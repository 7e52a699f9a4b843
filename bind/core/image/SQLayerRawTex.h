#pragma once
// The script class "LayerRawTex": a raw texture (MRawTex) placed on a "Layer" as a picture
// object, hidden until "setVisible"(true), whose pixels come from a "RawImage" of its size, from
// red-green-blue bytes of a StructValue's int8 array, or from grey noise drawn from the script
// "rand" generator.
#include <cstdint>
#include <memory>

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

/// A picture object on a "Layer" whose pixels the script gives from a "RawImage" or bytes, or
/// fills with noise; once the layer has gone every member does nothing.
class SQLayerRawTex : public SQLayerScaleObject {
public:
    SQLayerRawTex(SQMotionLayerBase* owner, std::unique_ptr<MRawTex> texture);

    /// LayerRawTex(layer: Layer, width: integer, height: integer)
    /// A picture object on `layer` of `width` × `height` pixels, transparent black and hidden until
    /// "setVisible(true)"; no Layer, fewer arguments or a size beyond the display's largest texture
    /// raise "invalid argument.".
    // "LayerRawTex"(layer, width, height).
    static SQLayerRawTex* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    void OnSmoothing(bool smoothing) override;

    /// Places the picture's top-left corner at x, y in the layer's coordinates (pixels).
    void SetCoord(float x, float y);
    /// Sets the x of the picture's top-left corner, y unchanged.
    void SetLeft(float x);
    /// The x of the picture's top-left corner; 0 once the layer has gone.
    float GetLeft();
    /// Sets the y of the picture's top-left corner, x unchanged.
    void SetTop(float y);
    /// The y of the picture's top-left corner; 0 once the layer has gone.
    float GetTop();
    /// The picture's width in whole pixels; 0 once the layer has gone.
    int32_t GetWidth();
    /// The picture's height in whole pixels; 0 once the layer has gone.
    int32_t GetHeight();
    /// Sets the opacity, 0 (invisible) to 255 (at first); only the low eight bits count.
    void SetOpacity(int32_t opacity);
    /// The opacity as set; 0 once the layer has gone.
    int32_t GetOpacity();
    /// restore(source: RawImage or StructValue)
    /// Shows new pixels now: those of a RawImage of the same size (another size changes nothing),
    /// or red, green and blue bytes, rows top to bottom, of an int8 array of width × height × 3
    /// ("invalid argument.", "require char array.", "char array size mismatch.").
    SQInteger Restore(HSQUIRRELVM v);
    /// Fills the picture with random grey pixels (opaque) and shows them; pixels written but not
    /// yet shown are shown instead.
    void GenerateNoise();

    MRawTex* Texture() { return IsOwnerGone() ? nullptr : m_texture; }

private:
    MRawTex* m_texture; // owned by the owner's object set
};
