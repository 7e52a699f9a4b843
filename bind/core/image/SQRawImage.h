#pragma once
// The script class "RawImage": a picture of 32-bit pixels (bytes blue, green, red, alpha) in CPU
// memory that scripts fill, cut, copy, scale, blur, recolour, and store into or restore from the
// int8 array of a StructValue (pixels red, green, blue[, alpha], rows top to bottom). Raw
// textures show it. Sizes and sums are checked in 64 bits, so no check passes by wrap-round; a picture holds at
// most 2^31 - 1 bytes.
#include <cstdint>
#include <vector>

#include "bind/core/sqbind/Object.h"
#include "squirrel/include/squirrel.h"

class MStructValue;

// width x height pixels; pixel (x, y) at (y * width + x) * 4.
struct RawImageBuffer {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

inline uint8_t* PixelAddress(RawImageBuffer& buffer, uint32_t x, uint32_t y)
{
    return buffer.bytes.data() + (static_cast<size_t>(y) * buffer.width + x) * 4;
}

/// A picture in memory that scripts fill, cut, copy, scale, blur and recolour, and store into or
/// restore from the byte array of a "StructValue"; "RawTex" and "LayerRawTex" show it.
class SQRawImage : public sqobject::Object {
public:
    SQRawImage(uint32_t width, uint32_t height);

    /// RawImage(width: integer, height: integer)
    /// A picture of `width` × `height` pixels in memory, all transparent black; a negative size or
    /// one of more than 2^31 − 1 bytes raises "invalid size.", another argument count "invalid
    /// argument.".
    // "RawImage"(width, height): negative sizes and byte counts beyond 32 bits are "invalid size.".
    static SQRawImage* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);
    // Reader for arguments: the RawImage behind the value at `idx`, or null.
    static SQRawImage* Get(HSQUIRRELVM v, SQInteger idx);

    RawImageBuffer& Buffer() { return m_buffer; }
    int32_t Stride() const { return static_cast<int32_t>(m_buffer.width * 4); }

    /// getWidth() -> integer
    /// The picture's width in pixels; an argument raises "invalid argument.".
    SQInteger GetWidth(HSQUIRRELVM v);
    /// getHeight() -> integer
    /// The picture's height in pixels; an argument raises "invalid argument.".
    SQInteger GetHeight(HSQUIRRELVM v);
    /// fill(x: integer, y: integer, w: integer, h: integer, color: integer)
    /// Sets every pixel of the rectangle `w` × `h` at x, y (top-left, in pixels) to `color`,
    /// 0xRRGGBBAA; a negative corner or an empty size raises "invalid argument.", a rectangle
    /// reaching outside the picture "invalid size.".
    SQInteger Fill(HSQUIRRELVM v);
    /// trim(x: integer, y: integer, w: integer, h: integer)
    /// Cuts the picture down to its rectangle `w` × `h` at x, y; a negative corner or an empty
    /// size raises "invalid argument.", a rectangle reaching outside the picture "invalid size.".
    SQInteger Trim(HSQUIRRELVM v);
    /// copy(dx: integer, dy: integer, source: RawImage, sx: integer, sy: integer, w: integer, h: integer)
    /// Copies the rectangle `w` × `h` at sx, sy of `source` (this picture too) to dx, dy, replacing
    /// the pixels with alpha; a negative corner, an empty size or no RawImage raises "invalid
    /// argument.", a rectangle outside this picture "invalid dst size.", outside `source`
    /// "invalid src size.".
    SQInteger Copy(HSQUIRRELVM v);
    /// stretchCopy(dx: integer, dy: integer, dw: integer, dh: integer, source: RawImage, sx: integer, sy: integer, sw: integer, sh: integer)
    /// Copies the rectangle `sw` × `sh` at sx, sy of `source` scaled into `dw` × `dh` at dx, dy:
    /// averaged when it shrinks both ways, else from the nearest pixels; errors as for "copy".
    SQInteger StretchCopy(HSQUIRRELVM v);
    /// boxBlur(rx: integer, ry: integer)
    /// Blurs every channel, alpha too, by averaging each pixel with the pixels up to `rx` across and
    /// `ry` up and down (inside the picture); `rx` below 0 or above half the width raises "xblur
    /// too large.", `ry` likewise "yblur too large.".
    SQInteger BoxBlur(HSQUIRRELVM v);
    /// grayscale(method: integer = 0)
    /// Turns the picture grey, weighing red, green and blue as the IMAGE constant `method` says;
    /// another value changes nothing, and two or more arguments raise "invalid argument.".
    SQInteger Grayscale(HSQUIRRELVM v);
    /// adjustGamma(red: number, green: number, blue: number)
    /// Applies a gamma to each colour channel: a value v of 0 to 255 becomes 255 × (v / 255) ^
    /// (1 / gamma), so 1.0 keeps a channel and larger values brighten it; alpha stays.
    SQInteger AdjustGamma(HSQUIRRELVM v);
    /// adjustSShape(strength: number)
    /// Passes red, green and blue through an S-shaped curve that keeps 0 and 255: a positive
    /// `strength` steepens the middle tones for more contrast, a negative one
    /// flattens them, 0 changes nothing.
    SQInteger AdjustSShape(HSQUIRRELVM v);
    /// adjustLevel(redLow: integer, redHigh: integer, greenLow: integer, greenHigh: integer, blueLow: integer, blueHigh: integer)
    /// Stretches each colour channel between two levels (each held to 0 to 255): a value v
    /// becomes low + v × (high − low) / 255, rounded down (high below low inverts the channel).
    SQInteger AdjustLevel(HSQUIRRELVM v);
    /// negate()
    /// Replaces red, green and blue of every pixel by 255 minus their value; alpha stays.
    SQInteger Negate(HSQUIRRELVM v);
    /// store(bytes: StructValue)
    /// Writes the picture into the int8 array `bytes` as red, green, blue and alpha bytes (or
    /// red, green and blue when the array holds width × height × 3), rows top to bottom; errors:
    /// "invalid argument." (no StructValue), "require char array.", "char array size mismatch.".
    SQInteger Store(HSQUIRRELVM v);
    /// restore(bytes: StructValue)
    /// Reads the picture back from an int8 array written as "store" writes it (alpha 255 for three
    /// bytes a pixel), with the same errors.
    SQInteger Restore(HSQUIRRELVM v);

private:
    // Checks the one argument of "store"/"restore": an int8 array of this picture's size in RGBA
    // or RGB bytes. Null when it fits, else the error message.
    const char* PictureByteArray(HSQUIRRELVM v, MStructValue* field, bool* fourChannels) const;
    RawImageBuffer m_buffer;
};

// Script argument readers shared by the picture classes: a number as an integer (a float
// truncated, anything else 0) or as a float (anything else 0).
int64_t PictureIntArg(HSQUIRRELVM v, SQInteger idx);
float PictureFloatArg(HSQUIRRELVM v, SQInteger idx);
// The number of arguments after the instance.
inline SQInteger ArgumentCount(HSQUIRRELVM v) { return sq_gettop(v) - 1; }
