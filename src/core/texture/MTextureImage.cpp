/*
 * Describes a texture's levels without owning their pixels, works out how each level's source runs
 * map onto device rows, and sends the levels to a display device. The constructor makes level 0's
 * entry, AddLevel appends levels 1, 2, ... in order, and SetLevel0 supplies level 0's pixels
 * through level0, which is read only while entry 0's data stays null. Layout is shared by
 * PackImageLevel, UploadImageToTexture and TextureLevelBytes, so the bytes they pack, send and
 * count agree.
 */
#include "src/core/texture/MTextureImage.h"

#include "src/core/base/DebugLog.h"
#include "src/core/display/MDisplay.h"

#include <algorithm>
#include <cstring>

// Doubles from 1 until reaching n; the cap at the top bit keeps the shift from wrapping to 0, so
// any n above 2^31 gives 2^31. For n = 6: 1, 2, 4, 8, giving 8.
uint32_t NextPow2(uint32_t n)
{
    uint32_t p = 1;
    while (p < n && p < 0x80000000u)
        p <<= 1;
    return p;
}

MTextureImage::MTextureImage(uint32_t bits, uint32_t width, uint32_t height, uint32_t levels, uint32_t blockHeight)
    : bits(bits),
      width(width),
      height(height),
      blockHeight(blockHeight),
      levels(levels)
{
    // Level 0's entry is pushed at once so that data[i] and sizes[i] describe level i; AddLevel
    // only appends, so it must be called for levels 1, 2, ... in order.
    data.reserve(levels);
    sizes.reserve(levels);
    data.push_back({nullptr, kUnknownSize, 0});
    sizes.push_back({width, height});
}

void MTextureImage::AddLevel(const void* pixels, uint32_t w, uint32_t h, size_t size, uint32_t rowPitch)
{
    data.push_back({pixels, size, rowPitch});
    sizes.push_back({w, h});
}

// Writes into the entry the constructor made but leaves its data pointer alone, so a null there
// keeps the upload reading level0.
void MTextureImage::SetLevel0(const void* pixels, size_t size, uint32_t rowPitch)
{
    level0 = pixels;
    data[0].size = size;
    data[0].rowPitch = rowPitch;
}

namespace {

// How one level's source runs map onto destination rows.
struct LevelLayout {
    size_t runBytes = 0;   // bytes copied per run
    size_t runStride = 0;  // bytes from one source run to the next
    size_t runsPerRow = 1; // runs placed side by side in one destination row
    int rows = 0;          // destination rows
    // The last run needs only its own bytes, not a whole stride. A 32-bit level 6 x 3 with no row
    // pitch has runBytes 24 and stride 8 x 4 = 32, so (3 - 1) x 32 + 24 = 88. Valid only once rows
    // is at least 1, which Layout checks.
    size_t Needed() const { return (static_cast<size_t>(rows) * runsPerRow - 1) * runStride + runBytes; }
};

bool Layout(const MTextureImage& image, const MTextureImage::Level& level, uint32_t w, uint32_t h, LevelLayout& out)
{
    const uint32_t bits = image.bits;
    if (bits != 32 && bits != 16 && bits != 8 && bits != 4)
        return false;
    const bool blocks = (bits == 8 || bits == 4) && image.blockHeight > 1;
    // A block row holds whole blocks: at least one for the smallest levels, and the last one whole
    // where the width is no multiple of the block's (as the device holds it).
    const uint32_t runWidth =
        blocks ? (std::max(w, image.blockHeight) + image.blockHeight - 1) / image.blockHeight * image.blockHeight : w;
    // For 4-bit blocks of 4 and w = 6: runWidth (6 + 3) / 4 x 4 = 8, runBytes 4, stride
    // NextPow2(8) x 4 / 8 = 4, four runs a row, and h = 6 gives 2 rows.
    out.runBytes = static_cast<size_t>(runWidth) * bits / 8;
    out.runStride = level.rowPitch != 0 ? level.rowPitch : static_cast<size_t>(NextPow2(runWidth)) * bits / 8;
    out.runsPerRow = blocks ? image.blockHeight : 1;
    out.rows = blocks ? static_cast<int>((h + image.blockHeight - 1) / image.blockHeight) : static_cast<int>(h);
    // Fails for an empty level or an explicit row pitch shorter than one run, so callers skip the
    // level.
    return out.runBytes > 0 && out.rows > 0 && out.runStride >= out.runBytes;
}

// Gathers the runs into packed destination rows; runs past the readable bytes stay zero.
std::vector<uint8_t> Gather(const uint8_t* source, size_t size, const LevelLayout& layout)
{
    // Run n lands at n x runBytes, so each destination row is one block row's runs side by side; a
    // run cut by the end of the readable bytes is copied in part.
    const size_t rowBytes = layout.runBytes * layout.runsPerRow;
    std::vector<uint8_t> packed(rowBytes * static_cast<size_t>(layout.rows), 0);
    const size_t runs = static_cast<size_t>(layout.rows) * layout.runsPerRow;
    for (size_t run = 0; run < runs; ++run) {
        const size_t at = run * layout.runStride;
        if (at >= size)
            break;
        std::memcpy(packed.data() + run * layout.runBytes, source + at, std::min(layout.runBytes, size - at));
    }
    return packed;
}

size_t ReadableSize(const MTextureImage::Level& level, const LevelLayout& layout)
{
    // With no size given, exactly the bytes the layout reads count as readable.
    return level.size == MTextureImage::kUnknownSize ? layout.Needed() : level.size;
}

} // namespace

bool PackImageLevel(const MTextureImage& image, size_t index, std::vector<uint8_t>& packed)
{
    packed.clear();
    // Bounded by the smallest of the level count and both vectors.
    if (index >= std::min<size_t>({image.levels, image.data.size(), image.sizes.size()}))
        return false;
    const MTextureImage::Level& level = image.data[index];
    const void* pixels = index == 0 && !level.data ? image.level0 : level.data;
    const auto [w, h] = image.sizes[index];
    LevelLayout layout;
    // The same tests as the upload, so false here matches a level the upload passes over.
    if (!pixels || w == 0 || h == 0 || !Layout(image, level, w, h, layout))
        return false;
    packed = Gather(static_cast<const uint8_t*>(pixels), ReadableSize(level, layout), layout);
    return true;
}

void UploadImageToTexture(MDisplayDevice& device, MTextureRecord* texture, const MTextureImage& image)
{
    if (!texture)
        return;
    const size_t count = std::min<size_t>({image.levels, image.data.size(), image.sizes.size()});
    // The levels the device refuses have one line for the texture, with the first of them.
    size_t skipped = 0, firstSkipped = 0;
    for (size_t index = 0; index < count; ++index) {
        const MTextureImage::Level& level = image.data[index];
        const void* pixels = index == 0 && !level.data ? image.level0 : level.data;
        const auto [w, h] = image.sizes[index];
        LevelLayout layout;
        // Such levels are passed over without a log line; only device refusals are counted.
        if (!pixels || w == 0 || h == 0 || !Layout(image, level, w, h, layout))
            continue;
        const auto* source = static_cast<const uint8_t*>(pixels);
        const MRect rect{0, 0, static_cast<int>(w), static_cast<int>(h)};
        bool sent;
        // Runs that already lie one after another in whole readable rows go straight to the
        // device; anything else is packed first.
        const bool contiguousRow = layout.runsPerRow == 1 || layout.runStride == layout.runBytes;
        // One run a row goes straight with the run stride as pitch; block rows go straight only
        // when their runs abut into a row of runBytes x runsPerRow. A known size below Needed goes
        // through Gather so the missing tail reads as zero.
        if (contiguousRow && (level.size == MTextureImage::kUnknownSize || level.size >= layout.Needed())) {
            const size_t pitch = layout.runsPerRow == 1 ? layout.runStride : layout.runBytes * layout.runsPerRow;
            sent = device.UploadTexture(texture, static_cast<int>(index), rect, source, static_cast<int>(pitch));
        } else {
            const std::vector<uint8_t> packed = Gather(source, ReadableSize(level, layout), layout);
            sent = device.UploadTexture(texture, static_cast<int>(index), rect, packed.data(),
                                        static_cast<int>(layout.runBytes * layout.runsPerRow));
        }
        // The post-increment tests the count before this refusal, so only the first refused index
        // is kept.
        if (!sent && skipped++ == 0)
            firstSkipped = index;
    }
    if (skipped == 1)
        DebugLog(1, "src/core/texture", __LINE__, "UploadImageToTexture", "level %zu of a %ux%u texture skipped\n",
                 firstSkipped, image.width, image.height);
    else if (skipped > 1)
        DebugLog(1, "src/core/texture", __LINE__, "UploadImageToTexture",
                 "%zu levels of a %ux%u texture skipped, the first of them level %zu\n", skipped, image.width,
                 image.height, firstSkipped);
}

size_t TextureLevelBytes(uint32_t bits, uint32_t blockHeight, uint32_t width, uint32_t height)
{
    // A one-level descriptor whose level 0 entry has row pitch 0, so the power-of-two rule
    // applies: 32 bits at 6 x 3 gives 88 bytes.
    const MTextureImage image(bits, width, height, 1, blockHeight);
    LevelLayout layout;
    return Layout(image, image.data[0], width, height, layout) ? layout.Needed() : 0;
}

MDisplayDevice* TextureDevice()
{
    MDisplay* display = MDisplay::Instance();
    return display ? display->GetDevice() : nullptr;
}
