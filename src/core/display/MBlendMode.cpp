/*
 * Pure arithmetic over the blend word, with no device calls. It sanitizes the word, maps it to a
 * shader group, to pixel-shader indices (and decodes them back), to a row of blend states, and to
 * a destination kind. For destination draws it also gives the copied region and the mosaic and
 * blur shader constants. The blend-row and blur-radius tables are file-local constants, reached
 * only through SanitizeSelectionWord and BlurSelector, which keep their indices in range.
 */
#include "src/core/display/MBlendMode.h"

#include <algorithm>
#include <cmath>

namespace {

// One row per basic mode 0-5, indexed by the sanitized selection word. Rows 2 and 5 (subtract and
// inverted subtract) are identical, so those two modes differ only in shader group.
constexpr MBlendRow kRows[] = {
    {D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE},
    {D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_SRCALPHA, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO},
    {D3DBLENDOP_REVSUBTRACT, D3DBLEND_ONE, D3DBLEND_SRCALPHA, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO},
    {D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA, D3DBLEND_DESTCOLOR, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO},
    {D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_INVDESTCOLOR, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO},
    {D3DBLENDOP_REVSUBTRACT, D3DBLEND_ONE, D3DBLEND_SRCALPHA, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO},
};
// Shared by every destination word. Colour is source times one plus target times zero, so the
// drawn pixel replaces the target. For alpha the factors are swapped, so the target's alpha is
// kept.
constexpr MBlendRow kDestinationRow = {D3DBLENDOP_ADD, D3DBLEND_ZERO, D3DBLEND_ONE,
                                       D3DBLENDOP_ADD, D3DBLEND_ONE,  D3DBLEND_ZERO};

// Widening in pixels, indexed by BlurSelector: param 3 gives radius 4, and param 8 (selector 3,
// vertical) also gives 4.
constexpr float kBlurRadius[5] = {1, 2, 2, 4, 6};

} // namespace

uint32_t SanitizeSelectionWord(uint32_t m)
{
    // The variant nibble is dropped first. For example, 0x27 becomes 0x07, which is above 5 and so
    // draws as alpha.
    m &= 0xFF0Fu;
    if (IsDestinationBlend(m))
        return m;
    // Any non-destination word above 5 ends here, including words whose bits 8-11 are neither 0
    // nor 1, such as 0x200.
    if (m > kBlendInvertedSubtract)
        return kBlendAlpha;
    return m;
}

int ShaderGroupOf(uint32_t m)
{
    if (IsDestinationBlend(m))
        return 0;
    // Only the low nibble decides the group.
    switch (m & 0xFu) {
    case kBlendInvertedSubtract: return 1;
    case kBlendMultiply:
    case kBlendScreen: return 2;
    default: return 0;
    }
}

int NormalPixelShaderIndex(int group, int filter, int mask, int variant, int isA8)
{
    // Mixed radix with group fastest (3), then filter (5), mask (2), variant (2) and isA8. Group
    // 2, filter 1, mask 1, variant 0, isA8 1 gives 2 + 3*(1 + 5*(1 + 2*2)) = 80. The largest
    // index, 119, stays below the destination base of 120.
    return group + 3 * (filter + 5 * (mask + 2 * (variant + 2 * isA8)));
}

int DestinationPixelShaderIndex(int mask, int variant, int isA8, int kind)
{
    // The kind varies fastest, in blocks of 19 above 120. The largest index (mask 1, variant 1,
    // isA8 1, kind 18) is 120 + 19*7 + 18 = 271, just below kPixelShaderMaskFirst.
    return kPixelShaderDestinationBase + kDestinationKindCount * (mask + 2 * (variant + 2 * isA8)) + kind;
}

int BlurSelector(float param)
{
    // int(param) of a huge float is undefined; such a parameter is no sensible blur anyway.
    const float clamped = std::clamp(std::isnan(param) ? 0.0f : param, -1.0e9f, 1.0e9f);
    // C++ % keeps the sign of the dividend: param -3 gives -3 here, which the next line lifts to
    // 2.
    const int n = static_cast<int>(clamped) % 5;
    return n < 0 ? n + 5 : n;
}

int BlurRadius(float param) { return static_cast<int>(kBlurRadius[BlurSelector(param)]); }

bool BlurIsHorizontal(float param)
{
    const float clamped = std::clamp(std::isnan(param) ? 0.0f : param, -1.0e9f, 1.0e9f);
    // Tests the unreduced integer: 0-4 and every negative parameter are horizontal, 5 and above
    // vertical.
    return static_cast<int>(clamped) < 5;
}

int DestinationKind(uint32_t m, float param)
{
    // Unsigned subtraction: a word below 0x100 wraps to a huge value and fails the test. Only
    // 0x100-0x10B map to kinds 1-12 (0x100 gives 1, 0x10B gives 12).
    const uint32_t n = m - kBlendDestination;
    if (n <= 11)
        return static_cast<int>(n) + 1;
    if (m == kBlendDestMosaic)
        return 13;
    if (m == kBlendDestBlur)
        return 14 + BlurSelector(param);
    return 0;
}

int MosaicCell(float screenW, float screenH, float param)
{
    // A 1920x1080 screen with param 100 gives ceil(19.2) = 20. Param 0 gives infinity, which the
    // cap below clamps. Negative or NaN results fall to 1.
    const float cell = std::ceil(std::max(screenH, screenW) / param);
    if (!(cell >= 1.0f))
        return 1;
    // The cap keeps the int conversion defined.
    return static_cast<int>(std::min(cell, 1048576.0f));
}

const MBlendRow& BlendRowFor(uint32_t m)
{
    // Destination words pass the sanitizer unchanged.
    m = SanitizeSelectionWord(m);
    if (IsDestinationBlend(m))
        return kDestinationRow;
    return kRows[m];
}

// Row 0 is the alpha row.
const MBlendRow& AlphaBlendRow() { return kRows[0]; }
const MBlendRow& DestinationBlendRow() { return kDestinationRow; }

MPixelShaderKey DecodePixelShaderIndex(int index)
{
    MPixelShaderKey key;
    // An out-of-range index yields kInvalid with every other field zero.
    if (index < 0 || index >= kPixelShaderCount)
        return key;
    // Inverse of NormalPixelShaderIndex. Index 80 gives group 2, filter 26 % 5 = 1, mask 5 % 2 =
    // 1, variant 2 % 2 = 0, isA8 1.
    if (index < kPixelShaderDestinationBase) {
        key.kind = MPixelShaderKey::kNormal;
        key.group = index % 3;
        key.filter = (index / 3) % 5;
        key.mask = (index / 15) % 2;
        key.variant = (index / 30) % 2;
        key.isA8 = index / 60;
        return key;
    }
    // Inverse of DestinationPixelShaderIndex. Index 271 gives j 151 and rest 7, so destKind 18,
    // mask 1, variant 1 and isA8 1.
    if (index < kPixelShaderMaskFirst) {
        const int j = index - kPixelShaderDestinationBase;
        const int rest = j / kDestinationKindCount;
        key.kind = MPixelShaderKey::kDestination;
        key.destKind = j % kDestinationKindCount;
        key.mask = rest % 2;
        key.variant = (rest / 2) % 2;
        key.isA8 = rest / 4;
        return key;
    }
    switch (index) {
    case kPixelShaderMaskFirst: key.kind = MPixelShaderKey::kMaskFirst; break;
    case kPixelShaderMaskCombined: key.kind = MPixelShaderKey::kMaskCombined; break;
    case kPixelShaderMaskFirstParam:
        key.kind = MPixelShaderKey::kMaskFirst;
        key.maskParam = true;
        break;
    case kPixelShaderMaskCombinedParam:
        key.kind = MPixelShaderKey::kMaskCombined;
        key.maskParam = true;
        break;
    case kPixelShaderRuleTransition: key.kind = MPixelShaderKey::kRuleTransition; break;
    case kPixelShaderYUV: key.kind = MPixelShaderKey::kYUV; break;
    case kPixelShaderHatch: key.kind = MPixelShaderKey::kHatch; break;
    // Only 279 reaches this default, because 272-278 have their own cases and every other index
    // returned earlier.
    default: key.kind = MPixelShaderKey::kFlatColor; break;
    }
    return key;
}

std::optional<MRect> DestinationRegion(uint32_t m, float param, int screenW, int screenH,
                                       const std::optional<MRectF>& projectedBounds)
{
    // Without projected bounds, the region starts as the whole screen.
    float left = 0, top = 0, right = static_cast<float>(screenW), bottom = static_cast<float>(screenH);
    if (projectedBounds) {
        left = projectedBounds->left;
        top = projectedBounds->top;
        right = projectedBounds->right;
        bottom = projectedBounds->bottom;
    }
    // Mosaic snaps the bounds outward to whole cells. With a cell of 20, left 35 becomes 20 and
    // right 101 becomes 120.
    if (m == kBlendDestMosaic) {
        const float cell =
            static_cast<float>(MosaicCell(static_cast<float>(screenW), static_cast<float>(screenH), param));
        left = std::floor(left / cell) * cell;
        top = std::floor(top / cell) * cell;
        right = std::ceil(right / cell) * cell;
        bottom = std::ceil(bottom / cell) * cell;
    } else if (m == kBlendDestBlur) {
        const float radius = static_cast<float>(BlurRadius(param));
        if (BlurIsHorizontal(param)) {
            left -= radius;
            right += radius;
        } else {
            top -= radius;
            bottom += radius;
        }
    }
    // Rounds outward to whole pixels and clamps to the screen. Left -3.2 becomes 0, and right
    // 1921.4 on a 1920-wide screen becomes 1920.
    left = std::max(std::floor(left), 0.0f);
    top = std::max(std::floor(top), 0.0f);
    right = std::min(std::ceil(right), static_cast<float>(screenW));
    bottom = std::min(std::ceil(bottom), static_cast<float>(screenH));
    // NaN bounds compare false everywhere: refuse them like an empty region.
    if (!(right - left > 0.0f) || !(bottom - top > 0.0f))
        return std::nullopt;
    return MRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom)};
}

MFloat4 MosaicParam(int screenW, int screenH, float param, int destW, int destH)
{
    const float cell = static_cast<float>(MosaicCell(static_cast<float>(screenW), static_cast<float>(screenH), param));
    const float dw = static_cast<float>(destW), dh = static_cast<float>(destH);
    // x and y are the number of cells across the destination texture. z and w are half a cell plus
    // half a texel, in texture units. A cell of 20 on a 640-wide texture gives x 32 and z
    // 10.5/640.
    return {dw / cell, dh / cell, (cell * 0.5f + 0.5f) / dw, (cell * 0.5f + 0.5f) / dh};
}

MFloat4 BlurParam(float param, int destW, int destH)
{
    if (BlurIsHorizontal(param))
        return {1.0f / static_cast<float>(destW), 0, 0, 0};
    return {0, 1.0f / static_cast<float>(destH), 0, 0};
}

MFloat4 DestinationOffset(const MRect& region, int screenW, int screenH, int destW, int destH)
{
    const float W = static_cast<float>(screenW), H = static_cast<float>(screenH);
    const float dW = static_cast<float>(destW), dH = static_cast<float>(destH);
    // The offset moves the screen centre to the region's origin plus half a pixel, in texture
    // units. The scale is half the screen in texture units, with y negated because device y grows
    // upward while pixel rows grow downward.
    return {(W / 2 - static_cast<float>(region.left) + 0.5f) / dW, (H / 2 - static_cast<float>(region.top) + 0.5f) / dH,
            W / (2 * dW), -H / (2 * dH)};
}

MSize DestinationTextureSize(const MRect& region, MSize current)
{
    const int w = region.right - region.left, h = region.bottom - region.top;
    // The texture is reused while the region fits and is at least half its size on each side. A
    // 512x512 texture keeps a 300x400 region, but a 200x400 region gets a new 200x400 texture, as
    // does anything larger or a current size of 0.
    if (current.width == 0 || current.height == 0 || w > current.width || h > current.height || w < current.width / 2 ||
        h < current.height / 2)
        return {w, h};
    return current;
}
