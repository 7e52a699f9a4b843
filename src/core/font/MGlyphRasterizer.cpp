/*
 * Stores one process-wide rasteriser pointer; setting it never frees the previous one.
 */
#include "src/core/font/MGlyphRasterizer.h"

namespace {
MGlyphRasterizer* g_rasterizer = nullptr;
}

MGlyphRasterizer* GetGlyphRasterizer() { return g_rasterizer; }

void SetGlyphRasterizer(MGlyphRasterizer* rasterizer) { g_rasterizer = rasterizer; }
