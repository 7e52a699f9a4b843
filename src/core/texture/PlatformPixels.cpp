/*
 * Maps document pixel type names to device formats, converts a texture's stored pixels into the
 * device layout according to the document's spec name, gives the source bytes a spec and type
 * take, and decodes device-format levels back into blue, green, red, alpha bytes.
 * ConvertSpecPixels reads spec and type, takes the node or a mipmap item as source, wraps pixels,
 * palette and destination in a Conversion and hands it to the spec's function, which picks a
 * kernel by type. A spec or type that no branch names leaves the destination as it was.
 */
#include "src/core/texture/PlatformPixels.h"

#include "src/core/display/D3DTypes.h"
#include "src/core/pixel/PixelOperators.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/texture/BlockDecoders.h"
#include "src/core/texture/MPSBTexture.h"
#include "src/core/texture/PixelKernels.h"

#include <algorithm>
#include <cstring>
#include <vector>

PSBPixelType LookupPSBPixelType(const char* type)
{
    struct Row {
        const char* name;
        PSBPixelType info;
    };
    // Each row gives a device format, bits per pixel, 4 for the block formats and 1 otherwise, and
    // false; RGBX8 shares RGBA8's format.
    static constexpr Row kTypes[] = {
        {"L8", {D3DFMT_L8, 8, 1, false}},
        {"A8", {D3DFMT_A8, 8, 1, false}},
        {"A8L8", {D3DFMT_A8L8, 16, 1, false}},
        {"RGBA8", {D3DFMT_A8R8G8B8, 32, 1, false}},
        {"RGBX8", {D3DFMT_A8R8G8B8, 32, 1, false}},
        {"RGBA5650", {D3DFMT_R5G6B5, 16, 1, false}},
        {"RGBA5551", {D3DFMT_A1R5G5B5, 16, 1, false}},
        {"RGBA4444", {D3DFMT_A4R4G4B4, 16, 1, false}},
        {"DXT1", {D3DFMT_DXT1, 4, 4, false}},
        {"DXT3", {D3DFMT_DXT3, 8, 4, false}},
        {"DXT5", {D3DFMT_DXT5, 8, 4, false}},
    };
    // An exact, case-sensitive match; type must be a non-null string.
    for (const Row& row : kTypes)
        if (std::strcmp(row.name, type) == 0)
            return row.info;
    // PVRTC, ETC1 and every other type are converted into 32-bit pixels.
    return {D3DFMT_A8R8G8B8, 32, 1, true};
}

namespace {

bool Is(const char* text, const char* expected) { return std::strcmp(text, expected) == 0; }

template <size_t N>
bool IsAny(const char* text, const char* const (&options)[N])
{
    return std::any_of(std::begin(options), std::end(options), [&](const char* o) { return Is(text, o); });
}

PixelSource ResourceOf(const PSBValueRef& value)
{
    const uint8_t* data = value.ResourceData();
    // A missing resource gives size 0, so the kernels read nothing and leave their pixels.
    return {data, data ? value.ResourceSize() : 0};
}

// One level's conversion: source bytes, palette, destination region and its bytes.
struct Conversion {
    PixelSource pixels;
    const PSBValueRef* source; // node or mipmap item (for "pal")
    uint8_t* destination;
    size_t destinationSize;
    int width, height;

    // Read from the node or mipmap item being converted, so each mipmap item supplies its own pal.
    PixelSource Palette() const { return ResourceOf(source->GetKey("pal")); }
    // The 32-bit target, cut to the rows the destination holds.
    PixelTarget Target32() const { return TargetOf(4); }
    PixelTarget TargetOf(size_t bytesPerPixel) const
    {
        const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
        // Rows are cut to those that fit whole in the destination: width 10, 4 bytes a pixel and
        // 100 destination bytes give 2 rows.
        const int rows = rowBytes == 0 ? 0 : static_cast<int>(std::min<size_t>(height, destinationSize / rowBytes));
        return {destination, width, rows};
    }
    size_t Bytes(size_t bytesPerPixel) const
    {
        // The full level's size, not cut to the destination; Copy and the kernels do the capping.
        return static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel;
    }
    void Copy(size_t size) const { CopyPixelBytes(pixels, destination, destinationSize, size); }
    // A block decoder's red-green-blue-alpha output turned into device order.
    template <typename Decode>
    void Decoded(Decode decode) const
    {
        // The decoder writes the whole level into the temporary, and only the rows the destination
        // holds are reordered out of it.
        std::vector<uint8_t> temporary(Bytes(4));
        decode(temporary.data());
        const PixelTarget target = Target32();
        ConvertRGBAToBGRA(temporary.data(), width * 4, target.data, width * 4, width, target.height);
    }
};

void ConvertRevo(const Conversion& c, const char* type)
{
    // An unlisted type writes nothing.
    if (Is(type, "RGBA8"))
        ConvertRevoRGBA8(c.pixels, c.Target32());
    else if (Is(type, "RGB5A3"))
        ConvertRevoRGB5A3(c.pixels, c.Target32());
    else if (Is(type, "CI8"))
        ConvertRevoCI8(c.pixels, c.Palette(), c.Target32());
    else if (Is(type, "CI4"))
        ConvertRevoCI4(c.pixels, c.Palette(), c.Target32());
}

void ConvertPsp(const Conversion& c, const char* type)
{
    if (Is(type, "RGBA8"))
        ConvertPspRGBA8(c.pixels, c.Target32());
    else if (Is(type, "CI8"))
        ConvertPspCI8(c.pixels, c.Palette(), c.Target32());
    else if (Is(type, "CI4"))
        ConvertPspCI4(c.pixels, c.Palette(), c.Target32());
}

// The two big-endian consoles: 32-bit pixels reversed, one- and two-byte pixels copied.
void ConvertBigEndian(const Conversion& c, const char* type, bool rowsFromSize)
{
    // With rowsFromSize the rows are capped at whole 4-byte rows of the source; otherwise the
    // height is passed and the kernel's own pixel count does the capping.
    if (Is(type, "RGBA8") || Is(type, "RGBX8"))
        ConvertARGBToBGRA(c.pixels, c.Target32(),
                          rowsFromSize ? RowsIn(c.pixels.size, static_cast<size_t>(c.width) * 4) : c.height);
    else if (Is(type, "L8") || Is(type, "A8"))
        c.Copy(c.Bytes(1));
    else if (Is(type, "A8L8"))
        c.Copy(c.Bytes(2));
}

void ConvertWin(const Conversion& c, const char* type)
{
    // These types are already in device layout and are copied as stored, up to the destination's
    // size.
    static constexpr const char* kCopied[] = {"L8",    "A8",       "A8L8",     "DXT1",    "RGBA8",
                                              "RGBX8", "RGBA4444", "RGBA5551", "RGBA5650"};
    // CI8 rows are width bytes and CI4 rows width / 2 bytes; whole rows of the source bound the
    // rows converted.
    if (Is(type, "CI8"))
        ConvertWinCI8(c.pixels, c.Palette(), c.Target32(), RowsIn(c.pixels.size, static_cast<size_t>(c.width)));
    else if (Is(type, "CI4"))
        ConvertWinCI4(c.pixels, c.Palette(), c.Target32(), RowsIn(c.pixels.size, static_cast<size_t>(c.width) / 2));
    else if (IsAny(type, kCopied))
        c.Copy(c.pixels.size);
}

void ConvertMobile(const Conversion& c, const char* type)
{
    const size_t rowBytes32 = static_cast<size_t>(c.width) * 4, rowBytes16 = static_cast<size_t>(c.width) * 2;
    static constexpr const char* kCopied[] = {"L8", "A8", "A8L8", "DXT1"};
    if (Is(type, "RGBA8") || Is(type, "RGBX8")) {
        const PixelTarget target = c.Target32();
        // ConvertRGBAToBGRA is given no source size, so rows are capped at both the whole rows in
        // the source and the rows the destination holds.
        const int rows = std::min({RowsIn(c.pixels.size, rowBytes32), target.height});
        ConvertRGBAToBGRA(c.pixels.data, c.width * 4, target.data, c.width * 4, c.width, rows);
    } else if (Is(type, "RGBA4444")) {
        ConvertRGBA4444ToARGB4444(c.pixels, c.TargetOf(2), RowsIn(c.pixels.size, rowBytes16));
    } else if (Is(type, "RGBA5551")) {
        ConvertRGBA5551ToARGB1555(c.pixels, c.TargetOf(2), RowsIn(c.pixels.size, rowBytes16));
    } else if (Is(type, "RGBA5650")) {
        // RGBA5650 needs no reordering; whole rows are copied, no more than the destination's
        // 16-bit rows.
        CopyPixelRows(c.pixels, c.destination, c.TargetOf(2).height, rowBytes16, RowsIn(c.pixels.size, rowBytes16));
    } else if (Is(type, "ETC1")) {
        c.Decoded([&](uint8_t* out) { ETC1Decompress(c.pixels, c.width, c.height, out); });
    } else if (Is(type, "PVRTC_4BPP") || Is(type, "PVRTC_2BPP")) {
        const bool twoBit = Is(type, "PVRTC_2BPP");
        c.Decoded([&](uint8_t* out) { PVRTCDecompress(c.pixels, twoBit, c.width, c.height, out); });
    } else if (IsAny(type, kCopied)) {
        c.Copy(c.pixels.size);
    }
}

} // namespace

size_t SpecSourceBytes(const char* spec, const char* type, uint32_t width, uint32_t height)
{
    // One row per listed type: the pixels a block covers and the bytes it takes.
    struct Source {
        const char* type;
        uint32_t blockWidth, blockHeight, blockBytes;
    };
    static constexpr Source kRevo[] = {{"RGBA8", 1, 1, 4}, {"RGB5A3", 1, 1, 2}, {"CI8", 1, 1, 1}, {"CI4", 2, 1, 1}};
    static constexpr Source kPsp[] = {{"RGBA8", 1, 1, 4}, {"CI8", 1, 1, 1}, {"CI4", 2, 1, 1}};
    static constexpr Source kBigEndian[] = {
        {"RGBA8", 1, 1, 4}, {"RGBX8", 1, 1, 4}, {"L8", 1, 1, 1}, {"A8", 1, 1, 1}, {"A8L8", 1, 1, 2}};
    static constexpr Source kWin[] = {{"CI8", 1, 1, 1},      {"CI4", 2, 1, 1},     {"L8", 1, 1, 1},
                                      {"A8", 1, 1, 1},       {"A8L8", 1, 1, 2},    {"DXT1", 4, 4, 8},
                                      {"RGBA8", 1, 1, 4},    {"RGBX8", 1, 1, 4},   {"RGBA4444", 1, 1, 2},
                                      {"RGBA5551", 1, 1, 2}, {"RGBA5650", 1, 1, 2}};
    static constexpr Source kMobile[] = {{"RGBA8", 1, 1, 4},      {"RGBX8", 1, 1, 4},      {"RGBA4444", 1, 1, 2},
                                         {"RGBA5551", 1, 1, 2},   {"RGBA5650", 1, 1, 2},   {"ETC1", 4, 4, 8},
                                         {"PVRTC_4BPP", 4, 4, 8}, {"PVRTC_2BPP", 8, 4, 8}, {"L8", 1, 1, 1},
                                         {"A8", 1, 1, 1},         {"A8L8", 1, 1, 2},       {"DXT1", 4, 4, 8}};
    static constexpr const char* kMobileSpecs[] = {"ios", "and", "osx", "common"};
    // Blocks round up on both axes: DXT1 at 10 x 6 is 3 x 2 blocks of 8 bytes, 48; CI4 at 5 x 3 is
    // 3 x 3 bytes, 9. An unlisted type gives 0.
    const auto bytesOf = [&](const auto& rows) -> size_t {
        for (const Source& row : rows)
            if (Is(type, row.type))
                return static_cast<size_t>((width + row.blockWidth - 1) / row.blockWidth) *
                       ((height + row.blockHeight - 1) / row.blockHeight) * row.blockBytes;
        return 0;
    };
    if (Is(spec, "revo"))
        return bytesOf(kRevo);
    if (Is(spec, "psp"))
        return bytesOf(kPsp);
    if (Is(spec, "ps3") || Is(spec, "x360"))
        return bytesOf(kBigEndian);
    if (Is(spec, "win"))
        return bytesOf(kWin);
    // The same spec names as the mobile branch of ConvertSpecPixels; any other spec gives 0.
    if (IsAny(spec, kMobileSpecs))
        return bytesOf(kMobile);
    return 0;
}

void ConvertSpecPixels(const MPSBTexture& texture, uint8_t* destination, size_t size, const PSBValueRef* mipItem)
{
    const PSBValueRef& node = texture.node;
    const char* spec = node.Document()->Root().GetKey("spec").ToString();
    const char* type = node.GetKey("type").ToString();
    const PSBValueRef& source = mipItem ? *mipItem : node;
    // Level 0 uses the stored width; a mipmap item brings its own width and height.
    int width = static_cast<int>(texture.storedWidth), height = static_cast<int>(texture.height);
    if (mipItem) {
        width = mipItem->GetKey("width").ToInt();
        height = mipItem->GetKey("height").ToInt();
    }
    const PixelSource pixels = ResourceOf(source.GetKey("pixel"));
    // A size that is not positive or exceeds kMaxTextureSide leaves the destination untouched.
    if (width <= 0 || height <= 0 || static_cast<uint32_t>(width) > kMaxTextureSide ||
        static_cast<uint32_t>(height) > kMaxTextureSide)
        return;
    const Conversion c{pixels, &source, destination, size, width, height};
    static constexpr const char* kMobile[] = {"ios", "and", "osx", "common"};
    if (Is(spec, "revo")) {
        ConvertRevo(c, type);
    } else if (Is(spec, "psp")) {
        ConvertPsp(c, type);
    } else if (Is(spec, "ps3")) {
        ConvertBigEndian(c, type, false);
    } else if (Is(spec, "win")) {
        ConvertWin(c, type);
    } else if (IsAny(spec, kMobile)) {
        ConvertMobile(c, type);
        // ast is read from the node or mipmap item; ETC1 and PVRTC look up as A8R8G8B8 through the
        // fallback row and so merge too, while the 16-bit types do not.
        PSBValueRef ast;
        // Only 32-bit outputs carry an alpha byte to merge into.
        if (source.FindKey("ast", &ast) && ast.ToBool() && LookupPSBPixelType(type).format == D3DFMT_A8R8G8B8)
            MergeSideAlpha(c.Target32());
    } else if (Is(spec, "x360")) {
        ConvertBigEndian(c, type, true);
    }
}

bool DecodeDeviceLevel(uint32_t format, PixelSource level, size_t rowBytes, int width, int height, uint8_t* out,
                       size_t outPitch)
{
    // Blue, green, red, alpha of pixel x of a row of single bytes or little-endian words.
    using Pixel = void (*)(const uint8_t* source, uint8_t* bgra);
    Pixel pixel = nullptr;
    size_t bytes = 0;
    switch (format) {
    // The block formats are decoded whole by DXTDecompress with the same pitches and return at
    // once.
    case D3DFMT_DXT1: DXTDecompress(1, level, rowBytes, width, height, out, outPitch); return true;
    case D3DFMT_DXT3: DXTDecompress(3, level, rowBytes, width, height, out, outPitch); return true;
    case D3DFMT_DXT5: DXTDecompress(5, level, rowBytes, width, height, out, outPitch); return true;
    case D3DFMT_A8R8G8B8:
        bytes = 4;
        // A8R8G8B8 bytes in memory already run blue, green, red, alpha.
        pixel = [](const uint8_t* s, uint8_t* p) { std::memcpy(p, s, 4); };
        break;
    case D3DFMT_X8R8G8B8:
        bytes = 4;
        pixel = [](const uint8_t* s, uint8_t* p) {
            std::memcpy(p, s, 3);
            p[3] = 255;
        };
        break;
    case D3DFMT_L8:
        bytes = 1;
        pixel = [](const uint8_t* s, uint8_t* p) { p[0] = p[1] = p[2] = s[0], p[3] = 255; };
        break;
    case D3DFMT_A8:
        bytes = 1;
        pixel = [](const uint8_t* s, uint8_t* p) { p[0] = p[1] = p[2] = 255, p[3] = s[0]; };
        break;
    case D3DFMT_A8L8:
        bytes = 2;
        pixel = [](const uint8_t* s, uint8_t* p) { p[0] = p[1] = p[2] = s[0], p[3] = s[1]; };
        break;
    // The 16-bit formats set no function and are unpacked in the loop below.
    case D3DFMT_R5G6B5: bytes = 2; break;
    case D3DFMT_A1R5G5B5: bytes = 2; break;
    case D3DFMT_A4R4G4B4: bytes = 2; break;
    // Any other format returns false with out untouched.
    default: return false;
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* row = out + static_cast<size_t>(y) * outPitch;
        for (int x = 0; x < width; ++x) {
            // Zeroed so bytes past the end of the level, or a null level, read as zero instead of
            // skipping the pixel.
            uint8_t source[4] = {};
            const size_t at = static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * bytes;
            if (level.data && at < level.size)
                std::memcpy(source, level.data + at, std::min(bytes, level.size - at));
            uint8_t* bgra = row + static_cast<size_t>(x) * 4;
            if (pixel) {
                pixel(source, bgra);
                continue;
            }
            // A little-endian word with channels widened by rounding: R5G6B5 0xF800 gives red 255,
            // green 0, blue 0, and a 5-bit 16 becomes 132.
            const uint32_t w = source[0] | (source[1] << 8);
            if (format == D3DFMT_R5G6B5) {
                bgra[0] = WidenChannel(w & 31, 5), bgra[1] = WidenChannel((w >> 5) & 63, 6),
                bgra[2] = WidenChannel(w >> 11, 5);
                bgra[3] = 255;
            } else if (format == D3DFMT_A1R5G5B5) {
                bgra[0] = WidenChannel(w & 31, 5), bgra[1] = WidenChannel((w >> 5) & 31, 5),
                bgra[2] = WidenChannel((w >> 10) & 31, 5);
                // A1R5G5B5's top bit gives all-or-nothing alpha; A4R4G4B4 keeps alpha in the top
                // nibble.
                bgra[3] = (w >> 15) ? 255 : 0;
            } else {
                bgra[0] = WidenChannel(w & 15, 4), bgra[1] = WidenChannel((w >> 4) & 15, 4),
                bgra[2] = WidenChannel((w >> 8) & 15, 4);
                bgra[3] = WidenChannel(w >> 12, 4);
            }
        }
    }
    return true;
}
