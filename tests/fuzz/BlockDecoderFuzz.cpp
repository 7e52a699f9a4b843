// Fuzz target: the pixel kernels and block decoders of other platforms' layouts, and the reading
// of a level in each device format as the pixels it shows, each over a destination of exactly its
// size. The first bytes choose the kernel, the size (1 to 64 pixels a side) and the palette's share
// of the rest (for a device level, its row length), the rest being the source.

#include <cstdint>
#include <vector>

#include "src/core/display/D3DTypes.h"
#include "src/core/texture/BlockDecoders.h"
#include "src/core/texture/PixelKernels.h"
#include "src/core/texture/PlatformPixels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const int kernel = data[0] % 32;
    const int width = 1 + data[1] % 64, height = 1 + data[2] % 64;
    const size_t rest = size - 4;
    const size_t paletteSize = rest * data[3] / 256;
    const PixelSource palette{data + 4, paletteSize};
    const PixelSource source{data + 4 + paletteSize, rest - paletteSize};
    const bool sixteen = kernel == 10 || kernel == 11;
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * (sixteen ? 2 : 4));
    const PixelTarget target{out.data(), width, height};
    switch (kernel) {
    case 0: ConvertRevoRGBA8(source, target); break;
    case 1: ConvertRevoRGB5A3(source, target); break;
    case 2: ConvertRevoCI8(source, palette, target); break;
    case 3: ConvertRevoCI4(source, palette, target); break;
    case 4: ConvertPspRGBA8(source, target); break;
    case 5: ConvertPspCI8(source, palette, target); break;
    case 6: ConvertPspCI4(source, palette, target); break;
    case 7: ConvertARGBToBGRA(source, target, height); break;
    case 8: ConvertWinCI8(source, palette, target, height); break;
    case 9: ConvertWinCI4(source, palette, target, height); break;
    case 10: ConvertRGBA4444ToARGB4444(source, target, height); break;
    case 11: ConvertRGBA5551ToARGB1555(source, target, height); break;
    case 12: MergeSideAlpha(target); break;
    case 13: PVRTCDecompress(source, false, width, height, out.data()); break;
    case 14: PVRTCDecompress(source, true, width, height, out.data()); break;
    case 15: ETC1Decompress(source, width, height, out.data()); break;
    default: {
        // A level as the device holds it, in each device format, turned into the pixels it shows;
        // rows of the source as long as the palette's share says.
        static constexpr uint32_t kFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_L8,       D3DFMT_A8,
                                                D3DFMT_A8L8,     D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4,
                                                D3DFMT_DXT1,     D3DFMT_DXT3,     D3DFMT_DXT5,     D3DFMT_UNKNOWN};
        const uint32_t format = kFormats[(kernel - 16) % 12];
        out.assign(static_cast<size_t>(width) * height * 4, 0);
        DecodeDeviceLevel(format, source, paletteSize, width, height, out.data(), static_cast<size_t>(width) * 4);
        break;
    }
    }
    return 0;
}
