#pragma once
// The Direct3D 9 vocabulary the engine's drawing code speaks: formats, render and sampler
// states, blend factors and the small records the device takes. Our own definitions, with
// the numeric values that stored documents and callers rely on; the OpenGL device layer
// translates them.
#include <cstdint>
#include <cstddef>

using D3DCOLOR = uint32_t; // 0xAARRGGBB

enum D3DFORMAT : uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_A8 = 28,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_D16_LOCKABLE = 70,
    D3DFMT_D15S1 = 73,
    D3DFMT_D24S8 = 75,
    D3DFMT_D16 = 80,
    D3DFMT_DXT1 = 0x31545844u, // "DXT1"
    D3DFMT_DXT3 = 0x33545844u, // "DXT3"
    D3DFMT_DXT5 = 0x35545844u, // "DXT5"
};

enum D3DRENDERSTATETYPE : uint32_t {
    D3DRS_ZENABLE = 7,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    D3DRS_WRAP0 = 128,
    D3DRS_WRAP1 = 129,
    D3DRS_LIGHTING = 137,
    D3DRS_BLENDOP = 171,
    D3DRS_SCISSORTESTENABLE = 174,
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
    D3DRS_SRCBLENDALPHA = 207,
    D3DRS_DESTBLENDALPHA = 208,
    D3DRS_BLENDOPALPHA = 209,
    D3DRS_COUNT = 256,
};

enum D3DBLEND : uint32_t {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
};

enum D3DBLENDOP : uint32_t {
    D3DBLENDOP_ADD = 1,
    D3DBLENDOP_SUBTRACT = 2,
    D3DBLENDOP_REVSUBTRACT = 3,
    D3DBLENDOP_MIN = 4,
    D3DBLENDOP_MAX = 5,
};

enum D3DCMPFUNC : uint32_t {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};

enum D3DSTENCILOP : uint32_t {
    D3DSTENCILOP_KEEP = 1,
    D3DSTENCILOP_ZERO = 2,
    D3DSTENCILOP_REPLACE = 3,
    D3DSTENCILOP_INCRSAT = 4,
    D3DSTENCILOP_DECRSAT = 5,
    D3DSTENCILOP_INVERT = 6,
    D3DSTENCILOP_INCR = 7,
    D3DSTENCILOP_DECR = 8,
};

enum D3DCULL : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };

enum D3DSAMPLERSTATETYPE : uint32_t {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    D3DSAMP_COUNT = 8,
};

enum D3DTEXTUREFILTERTYPE : uint32_t { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };

enum D3DTEXTUREADDRESS : uint32_t { D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3 };

enum D3DCLEARFLAGS : uint32_t { D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2, D3DCLEAR_STENCIL = 4 };

enum D3DPRIMITIVETYPE : uint32_t { D3DPT_TRIANGLESTRIP = 5, D3DPT_TRIANGLEFAN = 6 };

enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2 };

enum D3DCREATEFLAGS : uint32_t {
    D3DCREATE_FPU_PRESERVE = 0x02,
    D3DCREATE_MULTITHREADED = 0x04,
    D3DCREATE_PUREDEVICE = 0x10,
    D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20,
    D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40,
};

// Integer rectangle, right and bottom exclusive.
struct MRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const MRect&) const = default;
};

// Float rectangle (left, top, right, bottom).
struct MRectF {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const MRectF&) const = default;
};

struct D3DVIEWPORT {
    int x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
    bool operator==(const D3DVIEWPORT&) const = default;
};

// Bytes per pixel of a depth-stencil format, as the memory counter counts it.
inline int DepthStencilBytesPerPixel(uint32_t format)
{
    return (format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D15S1 || format == D3DFMT_D16) ? 2 : 4;
}

// Row layout of a rectangle of `width` x `height` texels of a colour format: bytes per row and
// number of rows, a row being one row of texels, or one row of 4x4 blocks for the block formats.
// False for formats that are not texture colour formats.
inline bool TextureRowLayout(uint32_t format, int width, int height, size_t& rowBytes, int& rows)
{
    int bytes = 0;
    bool blocks = false;
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: bytes = 4; break;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8L8: bytes = 2; break;
    case D3DFMT_A8:
    case D3DFMT_L8: bytes = 1; break;
    case D3DFMT_DXT1: bytes = 8, blocks = true; break;
    case D3DFMT_DXT3:
    case D3DFMT_DXT5: bytes = 16, blocks = true; break;
    default: return false;
    }
    if (blocks) {
        rowBytes = static_cast<size_t>((width + 3) / 4) * static_cast<size_t>(bytes);
        rows = (height + 3) / 4;
    } else {
        rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bytes);
        rows = height;
    }
    return true;
}
