#pragma once
// The blend word every textured draw carries, and everything the device derives from it
// without touching the graphics API: the shader group, the pixel- and vertex-shader indices
// of the compiled shader tables, the row of blend states, the destination kinds with their
// mosaic and blur parameters, and the region a destination draw copies.
#include "src/core/display/D3DTypes.h"

#include <cstdint>
#include <optional>

// Blend word: bits 0-3 basic mode, bits 4-7 variant, bits 8-11 == 1 for destination modes.
using MBlendMode = uint32_t;

enum MBasicBlendMode : uint32_t {
    kBlendAlpha = 0,
    kBlendAdd = 1,
    kBlendSubtract = 2,
    kBlendMultiply = 3,
    kBlendScreen = 4,
    kBlendInvertedSubtract = 5,
};

constexpr MBlendMode kBlendDestination = 0x100; // + n: destination composite n
constexpr MBlendMode kBlendDestMosaic = 0x10C;
constexpr MBlendMode kBlendDestBlur = 0x10D;

constexpr int kVertexShaderCount = 7;
constexpr int kPixelShaderCount = 280;
constexpr int kPixelShaderDestinationBase = 120;
constexpr int kDestinationKindCount = 19;
constexpr int kPixelShaderMaskFirst = 272;
constexpr int kPixelShaderMaskCombined = 273;
constexpr int kPixelShaderMaskFirstParam = 274;
constexpr int kPixelShaderMaskCombinedParam = 275;
constexpr int kPixelShaderRuleTransition = 276;
constexpr int kPixelShaderYUV = 277;
constexpr int kPixelShaderHatch = 278;
constexpr int kPixelShaderFlatColor = 279;

// Word with the variant masked out: what shader and state selection look at.
inline uint32_t BlendSelectionWord(MBlendMode word) { return word & 0xFF0Fu; }
inline uint32_t BlendVariant(MBlendMode word) { return (word >> 4) & 0xFu; }
inline bool IsDestinationBlend(MBlendMode word) { return (word & 0xF00u) == 0x100u; }

// A selection word the tables know: basic modes 0-5 and destination words. Anything else
// (basic modes 6-15, bits 8-11 other than 0 or 1) draws as plain alpha, so that no table is
// ever read past its end.
uint32_t SanitizeSelectionWord(uint32_t m);

// Shader group of a (sanitized) selection word: 0 for alpha, add, subtract and any other
// mode; 1 for inverted subtract; 2 for multiply and screen.
int ShaderGroupOf(uint32_t m);

int NormalPixelShaderIndex(int group, int filter, int mask, int variant, int isA8);
int DestinationPixelShaderIndex(int mask, int variant, int isA8, int kind);

// Destination kind of a destination selection word: 0 plain, 1-12 composites, 13 mosaic,
// 14-18 blur kernels (picked by the parameter, modulo 5 taken non-negative).
int DestinationKind(uint32_t m, float param);

// Non-negative int(param) mod 5: blur kernel and radius selector.
int BlurSelector(float param);
// Blur widens the copied region by this many pixels along its axis.
int BlurRadius(float param);
// Horizontal blur for int(param) < 5, vertical otherwise.
bool BlurIsHorizontal(float param);
// Mosaic cell in pixels: ceil(max(w, h) / param), at least 1 (a parameter of 0, a negative
// one or NaN would give a cell of 0 or less and divide by zero later).
int MosaicCell(float screenW, float screenH, float param);

// One row of the six blend states, in the order they are set.
struct MBlendRow {
    uint32_t blendOp, destBlend, srcBlend, blendOpAlpha, destBlendAlpha, srcBlendAlpha;
    bool operator==(const MBlendRow&) const = default;
};
// The row for a selection word; destination words share the replace-colour row.
const MBlendRow& BlendRowFor(uint32_t m);
const MBlendRow& AlphaBlendRow();
const MBlendRow& DestinationBlendRow();

// Vertex shader for a vertex-shader base (0 plain, 1 two texture coordinates, 2 mask) and
// whether the destination copy is sampled.
inline int VertexShaderFor(int base, bool destination) { return 2 * base + (destination ? 1 : 0); }

// What one pixel shader index stands for.
struct MPixelShaderKey {
    enum Kind { kNormal, kDestination, kMaskFirst, kMaskCombined, kRuleTransition, kYUV, kHatch, kFlatColor, kInvalid };
    Kind kind = kInvalid;
    int group = 0;          // normal: 0 plain, 1 inverted, 2 premultiplied
    int filter = 0;         // normal: 0..4
    int mask = 0;           // normal and destination: alpha mask active
    int variant = 0;        // colour doubled
    int isA8 = 0;           // texture colour taken as white
    int destKind = 0;       // destination: 0..18
    bool maskParam = false; // mask writing: alpha mapped through scale and offset
};
MPixelShaderKey DecodePixelShaderIndex(int index);

// The region of the current target that a destination draw copies (step by step as the
// device does it), in whole pixels; nullopt when it is empty. `projectedBounds` is the
// caller's destination bounds already projected to the screen, when it gave any.
std::optional<MRect> DestinationRegion(uint32_t m, float param, int screenW, int screenH,
                                       const std::optional<MRectF>& projectedBounds);

struct MFloat4 {
    float x = 0, y = 0, z = 0, w = 0;
    bool operator==(const MFloat4&) const = default;
};
// "cMosaicParam" for a destination texture of destW x destH.
MFloat4 MosaicParam(int screenW, int screenH, float param, int destW, int destH);
// "cBlurParam": one texel along the blur axis.
MFloat4 BlurParam(float param, int destW, int destH);
// "cScOffset2": maps normalized device coordinates to the copied pixels.
MFloat4 DestinationOffset(const MRect& region, int screenW, int screenH, int destW, int destH);
// Size of the destination texture for a region, given the current one: the current size when
// it can be reused, otherwise the region size.
struct MSize {
    int width = 0, height = 0;
    bool operator==(const MSize&) const = default;
};
MSize DestinationTextureSize(const MRect& region, MSize current);
