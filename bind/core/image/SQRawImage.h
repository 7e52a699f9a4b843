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

class SQRawImage : public sqobject::Object {
public:
    SQRawImage(uint32_t width, uint32_t height);

    // "RawImage"(width, height): negative sizes and byte counts beyond 32 bits are "invalid size.".
    static SQRawImage* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);
    // Reader for arguments: the RawImage behind the value at `idx`, or null.
    static SQRawImage* Get(HSQUIRRELVM v, SQInteger idx);

    RawImageBuffer& Buffer() { return m_buffer; }
    int32_t Stride() const { return static_cast<int32_t>(m_buffer.width * 4); }

    SQInteger GetWidth(HSQUIRRELVM v);
    SQInteger GetHeight(HSQUIRRELVM v);
    SQInteger Fill(HSQUIRRELVM v);
    SQInteger Trim(HSQUIRRELVM v);
    SQInteger Copy(HSQUIRRELVM v);
    SQInteger StretchCopy(HSQUIRRELVM v);
    SQInteger BoxBlur(HSQUIRRELVM v);
    SQInteger Grayscale(HSQUIRRELVM v);
    SQInteger AdjustGamma(HSQUIRRELVM v);
    SQInteger AdjustSShape(HSQUIRRELVM v);
    SQInteger AdjustLevel(HSQUIRRELVM v);
    SQInteger Negate(HSQUIRRELVM v);
    SQInteger Store(HSQUIRRELVM v);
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
