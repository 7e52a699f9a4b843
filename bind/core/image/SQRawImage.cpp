/*
 * Provides the script class "RawImage", a width × height picture of four bytes a pixel that starts
 * zeroed, and the script methods that read, edit and convert it. Each method first checks its
 * argument count and ranges and raises a message, then passes the pixel address and stride to the
 * pixel helpers, which do the work in place. Script arguments start at stack index 2 and are read
 * by PictureIntArg and PictureFloatArg, which turn missing or non-numeric values into 0. "copy"
 * and "stretchCopy" read their source through ReadableSourceBlock, so a picture can copy from
 * itself.
 */
#include "bind/core/image/SQRawImage.h"

#include <algorithm>
#include <cstring>

#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQStruct.h"
#include "src/core/pixel/PixelOperators.h"
#include "src/core/base/MSaturatingInt.h"

using namespace sqobject;

namespace {
constexpr const char* kInvalidArgument = "invalid argument.";
constexpr const char* kInvalidSize = "invalid size.";
constexpr const char* kInvalidDstSize = "invalid dst size.";
constexpr const char* kInvalidSrcSize = "invalid src size.";

// Sizes whose byte count (and so every row stride and offset) fits in a signed 32-bit int.
bool FitsBuffer(int64_t width, int64_t height)
{
    // A size with a zero side always fits. Otherwise the pixel count must be at most 0x7FFFFFFF /
    // 4 = 536870911: 16384 × 32767 = 536854528 passes, but 16384 × 32768 = 536870912 fails.
    return width >= 0 && height >= 0 && (width == 0 || height == 0 || width * height <= 0x7FFFFFFFll / 4);
}

// The int8 array of a StructValue argument, with its message when there is none.
const char* ByteArrayArgument(HSQUIRRELVM v, SQInteger idx, MStructValue* field)
{
    // A value that is not a StructValue gives "invalid argument."; a StructValue without an int8
    // array gives "require char array.".
    if (!SQStructValue::Get(v, idx))
        return kInvalidArgument;
    if (!SQStructValue::GetInt8Array(v, idx, field))
        return "require char array.";
    return nullptr;
}
// Points at the w x h source block at (sx, sy). A block read from the picture being written is first
// copied into `block`, so overlapping blocks give the same result as between two pictures;
// `stride` is updated to the stride of whatever the returned pointer reads.
const uint8_t* ReadableSourceBlock(RawImageBuffer& from, int& stride, bool sameImage, int64_t sx, int64_t sy, int64_t w,
                                   int64_t h, std::vector<uint8_t>& block)
{
    // The address of the source's first pixel is taken before deciding whether a copy is needed.
    // For two different pictures the caller reads the source in place with its own stride.
    const uint8_t* first = PixelAddress(from, static_cast<uint32_t>(sx), static_cast<uint32_t>(sy));
    if (!sameImage)
        return first;
    // The block holds only the w × h pixels, packed. Its rows are w * 4 bytes, which is why the
    // caller's stride is changed to match.
    block.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    CopyPixelBlock(first, stride, block.data(), static_cast<int>(w * 4), static_cast<int>(w), static_cast<int>(h));
    stride = static_cast<int>(w * 4);
    return block.data();
}

} // namespace

// An index past the top of the stack, a null or a string reads as 0, so an omitted trailing
// argument counts as 0. A float goes through SaturatingInt instead of a plain cast.
int64_t PictureIntArg(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v))
        return 0;
    switch (sq_gettype(v, idx)) {
    case OT_INTEGER: {
        SQInteger value = 0;
        sq_getinteger(v, idx, &value);
        return value;
    }
    case OT_FLOAT: return SaturatingInt(ReadFloat(v, idx));
    default: return 0;
    }
}

float PictureFloatArg(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v))
        return 0.0f;
    const SQObjectType type = sq_gettype(v, idx);
    // Integers are read as numbers too, so passing 2 means the same as passing 2.0.
    return type == OT_INTEGER || type == OT_FLOAT ? static_cast<float>(ReadFloat(v, idx)) : 0.0f;
}

SQRawImage::SQRawImage(uint32_t width, uint32_t height)
{
    m_buffer.width = width;
    m_buffer.height = height;
    // Every byte starts at 0, and a zero width or height leaves the buffer empty.
    m_buffer.bytes.assign(static_cast<size_t>(width) * height * 4, 0);
}

SQRawImage* SQRawImage::Create(HSQUIRRELVM v)
{
    if (ArgumentCount(v) != 2) {
        ThrowError(v, kInvalidArgument);
        return nullptr;
    }
    // Index 1 is the instance, so the two script arguments are at indices 2 and 3.
    const int64_t width = PictureIntArg(v, 2), height = PictureIntArg(v, 3);
    if (!FitsBuffer(width, height)) {
        ThrowError(v, kInvalidSize);
        return nullptr;
    }
    return new SQRawImage(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

SQRawImage* SQRawImage::Get(HSQUIRRELVM v, SQInteger idx)
{
    // A missing argument gives null here. The callers turn a null into "invalid argument.".
    if (idx > sq_gettop(v))
        return nullptr;
    return static_cast<SQRawImage*>(Object::Native(v, idx, ClassTag<SQRawImage>::Tag()));
}

SQInteger SQRawImage::GetWidth(HSQUIRRELVM v)
{
    if (ArgumentCount(v) != 0)
        return sq_throwerror(v, kInvalidArgument);
    sq_pushinteger(v, static_cast<SQInteger>(m_buffer.width));
    return 1;
}

SQInteger SQRawImage::GetHeight(HSQUIRRELVM v)
{
    if (ArgumentCount(v) != 0)
        return sq_throwerror(v, kInvalidArgument);
    sq_pushinteger(v, static_cast<SQInteger>(m_buffer.height));
    return 1;
}

SQInteger SQRawImage::Fill(HSQUIRRELVM v)
{
    if (ArgumentCount(v) != 5)
        return sq_throwerror(v, kInvalidArgument);
    const int64_t x = PictureIntArg(v, 2), y = PictureIntArg(v, 3), w = PictureIntArg(v, 4), h = PictureIntArg(v, 5);
    // Only the low 32 bits of the integer are kept as the colour written to each pixel.
    const uint32_t colour = static_cast<uint32_t>(PictureIntArg(v, 6));
    // Zero or negative sizes are argument errors. A rectangle that runs off the picture is a size
    // error instead: with a width of 100, x 90 and w 20 end at 110 and raise "invalid size.".
    if (x < 0 || y < 0 || w <= 0 || h <= 0)
        return sq_throwerror(v, kInvalidArgument);
    if (x + w > m_buffer.width || y + h > m_buffer.height)
        return sq_throwerror(v, kInvalidSize);
    FillPixels(PixelAddress(m_buffer, static_cast<uint32_t>(x), static_cast<uint32_t>(y)), Stride(), colour,
               static_cast<int>(w), static_cast<int>(h));
    return 0;
}

SQInteger SQRawImage::Trim(HSQUIRRELVM v)
{
    if (ArgumentCount(v) != 4)
        return sq_throwerror(v, kInvalidArgument);
    const int64_t x = PictureIntArg(v, 2), y = PictureIntArg(v, 3), w = PictureIntArg(v, 4), h = PictureIntArg(v, 5);
    if (x < 0 || y < 0 || w <= 0 || h <= 0)
        return sq_throwerror(v, kInvalidArgument);
    // The part is built in a separate buffer and swapped in last. A failed check therefore leaves
    // the picture unchanged, and the old bytes stay readable while the part is being copied.
    if (x + w > m_buffer.width || y + h > m_buffer.height || !FitsBuffer(w, h))
        return sq_throwerror(v, kInvalidSize);
    RawImageBuffer part;
    part.width = static_cast<uint32_t>(w);
    part.height = static_cast<uint32_t>(h);
    part.bytes.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    CopyPixelBlock(PixelAddress(m_buffer, static_cast<uint32_t>(x), static_cast<uint32_t>(y)), Stride(),
                   part.bytes.data(), static_cast<int>(w * 4), static_cast<int>(w), static_cast<int>(h));
    m_buffer = std::move(part);
    return 0;
}

SQInteger SQRawImage::Copy(HSQUIRRELVM v)
{
    if (ArgumentCount(v) != 7)
        return sq_throwerror(v, kInvalidArgument);
    // The script argument order is dx, dy, source, sx, sy, w, h, so the source picture sits at
    // stack index 4.
    SQRawImage* source = Get(v, 4);
    const int64_t dx = PictureIntArg(v, 2), dy = PictureIntArg(v, 3), sx = PictureIntArg(v, 5),
                  sy = PictureIntArg(v, 6), w = PictureIntArg(v, 7), h = PictureIntArg(v, 8);
    if (!source || dx < 0 || dy < 0 || sx < 0 || sy < 0 || w <= 0 || h <= 0)
        return sq_throwerror(v, kInvalidArgument);
    // The destination rectangle is checked before the source one, so an error in both gives
    // "invalid dst size.".
    if (dx + w > m_buffer.width || dy + h > m_buffer.height)
        return sq_throwerror(v, kInvalidDstSize);
    RawImageBuffer& from = source->m_buffer;
    if (sx + w > from.width || sy + h > from.height)
        return sq_throwerror(v, kInvalidSrcSize);
    int sourceStride = source->Stride();
    std::vector<uint8_t> block;
    // When source and destination are the same picture, the source block is copied first.
    // Otherwise overlapping rectangles would read pixels this call has already overwritten.
    const uint8_t* first = ReadableSourceBlock(from, sourceStride, source == this, sx, sy, w, h, block);
    CopyPixelBlock(first, sourceStride, PixelAddress(m_buffer, static_cast<uint32_t>(dx), static_cast<uint32_t>(dy)),
                   Stride(), static_cast<int>(w), static_cast<int>(h));
    return 0;
}

SQInteger SQRawImage::StretchCopy(HSQUIRRELVM v)
{
    if (ArgumentCount(v) != 9)
        return sq_throwerror(v, kInvalidArgument);
    // The arguments are dx, dy, dw, dh, source, sx, sy, sw, sh, so the source picture is at stack
    // index 6.
    SQRawImage* source = Get(v, 6);
    const int64_t dx = PictureIntArg(v, 2), dy = PictureIntArg(v, 3), dw = PictureIntArg(v, 4),
                  dh = PictureIntArg(v, 5), sx = PictureIntArg(v, 7), sy = PictureIntArg(v, 8),
                  sw = PictureIntArg(v, 9), sh = PictureIntArg(v, 10);
    if (!source || dx < 0 || dy < 0 || sx < 0 || sy < 0 || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return sq_throwerror(v, kInvalidArgument);
    if (dx + dw > m_buffer.width || dy + dh > m_buffer.height)
        return sq_throwerror(v, kInvalidDstSize);
    RawImageBuffer& from = source->m_buffer;
    if (sx + sw > from.width || sy + sh > from.height)
        return sq_throwerror(v, kInvalidSrcSize);
    int sourceStride = source->Stride();
    std::vector<uint8_t> block;
    const uint8_t* first = ReadableSourceBlock(from, sourceStride, source == this, sx, sy, sw, sh, block);
    uint8_t* target = PixelAddress(m_buffer, static_cast<uint32_t>(dx), static_cast<uint32_t>(dy));
    // Area averaging is used only when the destination is no larger on either side. A 100 × 50
    // block drawn at 200 × 25 grows in width, so it uses nearest-pixel stretching on both axes.
    if (dw <= sw && dh <= sh)
        ShrinkAreaAverage(first, sourceStride, static_cast<int>(sw), static_cast<int>(sh), target, Stride(),
                          static_cast<int>(dw), static_cast<int>(dh));
    else
        StretchNearest(first, sourceStride, static_cast<int>(sw), static_cast<int>(sh), target, Stride(),
                       static_cast<int>(dw), static_cast<int>(dh));
    return 0;
}

SQInteger SQRawImage::BoxBlur(HSQUIRRELVM v)
{
    if (ArgumentCount(v) != 2)
        return sq_throwerror(v, kInvalidArgument);
    const int64_t rx = PictureIntArg(v, 2), ry = PictureIntArg(v, 3);
    // A radius may be at most half the side. With a width of 10, rx 5 passes because 10 is not
    // above 10, and rx 6 raises "xblur too large.".
    if (rx < 0 || 2 * rx > m_buffer.width)
        return sq_throwerror(v, "xblur too large.");
    if (ry < 0 || 2 * ry > m_buffer.height)
        return sq_throwerror(v, "yblur too large.");
    // An empty picture has no first byte to point at, so the blur is skipped. The blur reads and
    // writes the same buffer.
    if (!m_buffer.bytes.empty())
        BoxBlurPixels(m_buffer.bytes.data(), Stride(), m_buffer.bytes.data(), Stride(),
                      static_cast<int>(m_buffer.width), static_cast<int>(m_buffer.height), static_cast<int>(rx),
                      static_cast<int>(ry));
    return 0;
}

SQInteger SQRawImage::Grayscale(HSQUIRRELVM v)
{
    // Method 0 (the default when no argument is given) is GrayscalePixelAverage, 1 is
    // GrayscalePixelLuma and 2 is GrayscalePixelLinear.
    static constexpr PixelFunction kMethods[3] = {&GrayscalePixelAverage, &GrayscalePixelLuma, &GrayscalePixelLinear};
    if (ArgumentCount(v) > 1)
        return sq_throwerror(v, kInvalidArgument);
    const int64_t method = ArgumentCount(v) == 1 ? PictureIntArg(v, 2) : 0;
    // A method outside 0 to 2 leaves the picture unchanged and raises no error.
    if (method >= 0 && method < 3)
        ApplyPixelOperator(kMethods[method], m_buffer.bytes.data(), Stride(), static_cast<int>(m_buffer.width),
                           static_cast<int>(m_buffer.height));
    return 0;
}

SQInteger SQRawImage::AdjustGamma(HSQUIRRELVM v)
{
    if (ArgumentCount(v) != 3)
        return sq_throwerror(v, kInvalidArgument);
    uint8_t tables[3 * 256];
    // Three 256-entry tables are built, one for each of the three float arguments, and each table
    // is applied to its own channel.
    BuildGammaTables(tables, PictureFloatArg(v, 2), PictureFloatArg(v, 3), PictureFloatArg(v, 4));
    ApplyChannelTables(m_buffer.bytes.data(), Stride(), static_cast<int>(m_buffer.width),
                       static_cast<int>(m_buffer.height), tables);
    return 0;
}

SQInteger SQRawImage::AdjustSShape(HSQUIRRELVM v)
{
    if (ArgumentCount(v) != 1)
        return sq_throwerror(v, kInvalidArgument);
    uint8_t table[256];
    // One 256-entry table is built from the single float argument and applied to the pixels.
    BuildSShapeTable(table, PictureFloatArg(v, 2));
    ApplyTable(m_buffer.bytes.data(), Stride(), static_cast<int>(m_buffer.width), static_cast<int>(m_buffer.height),
               table);
    return 0;
}

SQInteger SQRawImage::AdjustLevel(HSQUIRRELVM v)
{
    if (ArgumentCount(v) != 6)
        return sq_throwerror(v, kInvalidArgument);
    // Levels outside a byte are held to it, as the table's entries are.
    auto level = [&](SQInteger idx) {
        return static_cast<unsigned>(std::clamp<int64_t>(PictureIntArg(v, idx), 0, 255));
    };
    uint8_t tables[3 * 256];
    // Each table takes its two levels from a consecutive pair of arguments: indices 2 and 3, then
    // 4 and 5, then 6 and 7.
    BuildLevelTable(tables, level(2), level(3));
    BuildLevelTable(tables + 256, level(4), level(5));
    BuildLevelTable(tables + 512, level(6), level(7));
    ApplyChannelTables(m_buffer.bytes.data(), Stride(), static_cast<int>(m_buffer.width),
                       static_cast<int>(m_buffer.height), tables);
    return 0;
}

SQInteger SQRawImage::Negate(HSQUIRRELVM v)
{
    if (ArgumentCount(v) != 0)
        return sq_throwerror(v, kInvalidArgument);
    ApplyPixelOperator(&NegatePixel, m_buffer.bytes.data(), Stride(), static_cast<int>(m_buffer.width),
                       static_cast<int>(m_buffer.height));
    return 0;
}

const char* SQRawImage::PictureByteArray(HSQUIRRELVM v, MStructValue* field, bool* fourChannels) const
{
    if (ArgumentCount(v) != 1)
        return kInvalidArgument;
    if (const char* error = ByteArrayArgument(v, 2, field))
        return error;
    // Four bytes a pixel (RGBA) or three (RGB); nothing else fits the picture.
    const uint64_t pixels = static_cast<uint64_t>(m_buffer.width) * m_buffer.height;
    // The array must hold exactly four or three bytes for each pixel. For a 0 × 0 picture an empty
    // array matches both sizes and counts as four channels.
    const uint64_t size = field->Count();
    if (size != pixels * 4 && size != pixels * 3)
        return "char array size mismatch.";
    *fourChannels = size == pixels * 4;
    return nullptr;
}

SQInteger SQRawImage::Store(HSQUIRRELVM v)
{
    MStructValue field;
    bool fourChannels = false;
    if (const char* error = PictureByteArray(v, &field, &fourChannels))
        return sq_throwerror(v, error);
    // An empty array, which occurs only for a picture with no pixels, leaves nothing to write.
    if (field.Count() == 0)
        return 0;
    // The pixels are converted into this temporary buffer and written to the array in one call,
    // because the array is reached through WriteBytes and not through a pointer.
    std::vector<uint8_t> copy(field.Count());
    const int width = static_cast<int>(m_buffer.width), rows = static_cast<int>(m_buffer.height);
    if (fourChannels)
        ConvertBGRAToRGBA(m_buffer.bytes.data(), Stride(), copy.data(), width * 4, width, rows);
    else
        ConvertBGRAToRGB(m_buffer.bytes.data(), Stride(), copy.data(), width * 3, width, rows);
    field.WriteBytes(copy.data(), copy.size());
    return 0;
}

SQInteger SQRawImage::Restore(HSQUIRRELVM v)
{
    MStructValue field;
    bool fourChannels = false;
    if (const char* error = PictureByteArray(v, &field, &fourChannels))
        return sq_throwerror(v, error);
    // As in "store", an empty array means there are no pixels and nothing to read.
    if (field.Count() == 0)
        return 0;
    std::vector<uint8_t> copy(field.Count());
    // The whole array is read out first, then converted row by row into the picture: as four-byte
    // pixels, or expanded from three bytes per pixel.
    field.ReadBytes(copy.data(), copy.size());
    const int width = static_cast<int>(m_buffer.width), rows = static_cast<int>(m_buffer.height);
    if (fourChannels)
        ConvertRGBAToBGRA(copy.data(), width * 4, m_buffer.bytes.data(), Stride(), width, rows);
    else
        ExpandRGBToBGRA(copy.data(), width * 3, m_buffer.bytes.data(), Stride(), width, rows);
    return 0;
}

void SQRawImage::Register(HSQUIRRELVM v)
{
    // ConstructorPolicy::Factory has the script constructor go through Create, which raises its
    // errors and returns null.
    ClassBuilder<SQRawImage>(v, "RawImage", ConstructorPolicy::Factory)
        .RawMethod("getWidth", &SQRawImage::GetWidth)
        .RawMethod("getHeight", &SQRawImage::GetHeight)
        .RawMethod("fill", &SQRawImage::Fill)
        .RawMethod("trim", &SQRawImage::Trim)
        .RawMethod("copy", &SQRawImage::Copy)
        .RawMethod("stretchCopy", &SQRawImage::StretchCopy)
        .RawMethod("boxBlur", &SQRawImage::BoxBlur)
        .RawMethod("grayscale", &SQRawImage::Grayscale)
        .RawMethod("adjustGamma", &SQRawImage::AdjustGamma)
        .RawMethod("adjustSShape", &SQRawImage::AdjustSShape)
        .RawMethod("adjustLevel", &SQRawImage::AdjustLevel)
        .RawMethod("negate", &SQRawImage::Negate)
        .RawMethod("store", &SQRawImage::Store)
        .RawMethod("restore", &SQRawImage::Restore);
}
