#pragma once
// Vertices of the draw calls. Colours are ARGB (0xAARRGGBB).
#include <cstdint>

// One texture coordinate (24 bytes).
struct MDrawVertex {
    float x = 0, y = 0, z = 0;
    uint32_t color = 0;
    float u = 0, v = 0;
};
static_assert(sizeof(MDrawVertex) == 24);

// Two texture coordinates, for the rule transition (32 bytes).
struct MDrawVertex2 {
    float x = 0, y = 0, z = 0;
    uint32_t color = 0;
    float u = 0, v = 0;
    float u2 = 0, v2 = 0;
};
static_assert(sizeof(MDrawVertex2) == 32);

// Pre-transformed: render-target pixels (28 bytes).
struct MDrawVertexRHW {
    float x = 0, y = 0, z = 0, rhw = 1;
    uint32_t color = 0;
    float u = 0, v = 0;
};
static_assert(sizeof(MDrawVertexRHW) == 28);
