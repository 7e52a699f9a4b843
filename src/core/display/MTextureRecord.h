#pragma once
// Device resource records: a texture and a depth-stencil buffer as the device lists them. They
// are created and released only through the device (MDisplayDevice); engine logic keeps the
// pointers and reads or sets the plain fields (size, filters, address modes). The platform
// objects behind them are opaque here.
#include "src/core/display/D3DTypes.h"

#include <cstdint>

struct GLTexture;
struct GLSurface;

// A texture owned by the device's list, released only through the device's ReleaseTexture.
struct MTextureRecord {
    uint32_t format = D3DFMT_UNKNOWN;
    int width = 0, height = 0;
    GLTexture* texture = nullptr;
    GLSurface* surface = nullptr;     // level 0, render targets only
    int minFilter = 0, magFilter = 0; // 0 point, 1..5 linear
    int addressU = 0, addressV = 0;   // 0 clamp, 1 wrap, 2 mirror
    int levels = 1;
    bool renderTarget = false;
    bool dynamic = false;
    bool lost = false;
    bool released = false;
};

struct MDepthStencilRecord {
    uint32_t format = D3DFMT_D24S8;
    int width = 0, height = 0;
    GLSurface* surface = nullptr;
    int multisampleType = 0, multisampleQuality = 0;
    bool discard = false;
    int bytesPerPixel = 4;
    bool lost = false;
    bool released = false;
};
