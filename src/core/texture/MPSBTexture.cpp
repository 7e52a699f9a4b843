#include "src/core/texture/MPSBTexture.h"

#include "src/core/base/DebugLog.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/texture/PlatformPixels.h"
#include "src/core/texture/MTextureCache.h"
#include "src/core/texture/MTextureImage.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A side read from a node: zero and negative sizes become 1.
uint32_t SideOf(const PSBValueRef& value) { return static_cast<uint32_t>(std::max(value.ToInt(), 1)); }

bool Fits(uint32_t width, uint32_t height) { return width <= kMaxTextureSide && height <= kMaxTextureSide; }

void LogRefused(const char* what, uint32_t width, uint32_t height)
{
    DebugLog(1, "src/core/texture", __LINE__, "MPSBTexture", "%s: no texture of %ux%u\n", what, width, height);
}

// Bytes of a level of `bits` per pixel (the block formats count 4 or 8 bits).
size_t LevelBytes(uint32_t width, uint32_t height, uint32_t bits)
{
    return static_cast<size_t>(width) * height * bits / 8;
}

// The levels a node asks for, held to the "mipMap" items it has.
uint32_t LevelsOf(const PSBValueRef& node, PSBValueRef& mipMap)
{
    PSBValueRef levelValue;
    if (!node.FindKey("mipMapLevel", &levelValue))
        return 1;
    const int asked = levelValue.ToInt();
    const uint32_t items = node.FindKey("mipMap", &mipMap) ? mipMap.Count() : 0;
    return std::clamp<uint32_t>(asked < 1 ? 1u : static_cast<uint32_t>(asked), 1u, 1u + items);
}

// One line for a node whose sizes do not hold, naming the document it came from.
void LogInconsistent(const PSBValueRef& node, const std::string& what)
{
    const PSBObject* document = node.Document();
    const std::string name = document && !document->Name().empty() ? document->Name() : "(a document in memory)";
    DebugLog(0, "src/core/texture", __LINE__, "CreateTextureFromPSB", "picture document %s: texture node refused: %s\n",
             ShownInLog(name).c_str(), what.c_str());
}

// The meaningful size lies within the stored one: the writable copy and the rows of the pixel
// data are as wide as the stored width, and the picture operations walk the meaningful one.
bool TruncatedSizeHolds(const PSBValueRef& node, uint32_t storedWidth, uint32_t storedHeight)
{
    PSBValueRef value;
    const uint32_t width = node.FindKey("truncated_width", &value) ? SideOf(value) : storedWidth;
    const uint32_t height = node.FindKey("truncated_height", &value) ? SideOf(value) : storedHeight;
    if (width <= storedWidth && height <= storedHeight)
        return true;
    LogInconsistent(node, "truncated size " + std::to_string(width) + "x" + std::to_string(height) +
                              " is larger than the stored size " + std::to_string(storedWidth) + "x" +
                              std::to_string(storedHeight));
    return false;
}

// Pixel data holds the `needed` bytes its upload or conversion reads (data already given back by
// its document is not checked: a texture cache entry stands for it). `of` describes the level.
bool PixelDataHolds(const PSBValueRef& node, const PSBValueRef& pixel, size_t needed, uint32_t width, uint32_t height,
                    const std::string& level, const std::string& of)
{
    if (!pixel.ResourceData() || pixel.ResourceSize() >= needed)
        return true;
    LogInconsistent(node, level + " pixel data of " + std::to_string(pixel.ResourceSize()) +
                              " bytes is shorter than the " + std::to_string(needed) + " bytes of " +
                              std::to_string(width) + "x" + std::to_string(height) + " pixels " + of);
    return false;
}

std::string LevelName(uint32_t level) { return "level " + std::to_string(level); }

// Uploaded as stored: rows as far apart as the power of two above the width.
bool StoredDataHolds(const PSBValueRef& node, const PSBValueRef& pixel, const PSBPixelType& type, uint32_t width,
                     uint32_t height, uint32_t level)
{
    return PixelDataHolds(
        node, pixel, TextureLevelBytes(type.bits, type.blockHeight, width, height), width, height, LevelName(level),
        "of " + std::to_string(type.bits) + " bits in rows " + std::to_string(NextPow2(width)) + " pixels apart");
}

// Converted: every level holds what its conversion reads, checked before any level is made, so
// that sizes far beyond the data allocate nothing.
bool ConvertedDataHolds(const PSBValueRef& node, const PSBValueRef& mipMap, uint32_t width, uint32_t height,
                        uint32_t levels)
{
    const char* spec = node.Document()->Root().GetKey("spec").ToString();
    const char* type = node.GetKey("type").ToString();
    const std::string of = std::string("of type ") + type + " for spec " + spec;
    for (uint32_t i = 0; i < levels; ++i) {
        const PSBValueRef item = i == 0 ? node : mipMap.Item(i - 1);
        const PSBValueRef pixel = item.GetKey("pixel");
        if (i > 0) {
            // A level without a side converts nothing.
            const int itemWidth = item.GetKey("width").ToInt(), itemHeight = item.GetKey("height").ToInt();
            if (itemWidth <= 0 || itemHeight <= 0)
                continue;
            width = static_cast<uint32_t>(itemWidth);
            height = static_cast<uint32_t>(itemHeight);
            if (!Fits(width, height))
                break;
        }
        if (!PixelDataHolds(node, pixel, SpecSourceBytes(spec, type, width, height), width, height, LevelName(i), of))
            return false;
    }
    return true;
}

bool SameSpec(const PSBValueRef& node)
{
    PSBValueRef spec;
    return !node.FindKey("spec", &spec) || PlatformSpec() == spec.ToString();
}

// Pixels of the converted levels and of the writable copy that no pixel data fills: those of a
// spec or type the converter does not read, those of data its document has given back and, on
// the direct path, the stored columns past the rows the data holds. They cost their memory and a
// picture operation's walk all the same, so a small document could state a level of hundreds of
// megabytes; past the budget the node is refused with one line.
bool UnfilledPixelsHold(const PSBValueRef& node, const PSBValueRef& mipMap, const MPSBTexture& t, uint32_t levels,
                        bool direct)
{
    const PSBValueRef pixel = node.GetKey("pixel");
    const uint64_t stored = uint64_t{t.storedWidth} * t.height;
    uint64_t unfilled = 0;
    std::string what;
    if (direct) {
        // The copy's rows are as wide as the stored width; the data's rows end at the power of
        // two above the texture width.
        const uint64_t filled =
            pixel.ResourceData() ? uint64_t{std::min(t.storedWidth, NextPow2(t.width))} * t.height : 0;
        unfilled = stored - std::min(stored, filled);
        what = pixel.ResourceData() ? "in stored columns past the rows of the pixel data" : "of pixel data given back";
    } else {
        const char* spec = node.Document()->Root().GetKey("spec").ToString();
        const char* type = node.GetKey("type").ToString();
        for (uint32_t i = 0; i < levels; ++i) {
            const PSBValueRef item = i == 0 ? node : mipMap.Item(i - 1);
            uint64_t width = t.storedWidth, height = t.height;
            if (i > 0) {
                const int itemWidth = item.GetKey("width").ToInt(), itemHeight = item.GetKey("height").ToInt();
                if (itemWidth <= 0 || itemHeight <= 0)
                    continue;
                if (!Fits(static_cast<uint32_t>(itemWidth), static_cast<uint32_t>(itemHeight)))
                    break;
                width = static_cast<uint64_t>(itemWidth);
                height = static_cast<uint64_t>(itemHeight);
            }
            const bool read =
                item.GetKey("pixel").ResourceData() &&
                SpecSourceBytes(spec, type, static_cast<uint32_t>(width), static_cast<uint32_t>(height)) > 0;
            if (!read)
                unfilled += width * height;
        }
        what = std::string("of type ") + type + " for spec " + spec;
    }
    if (unfilled <= kMostUnfilledTexturePixels)
        return true;
    LogInconsistent(node, std::to_string(unfilled) + " pixels " + what + " that no pixel data fills (" +
                              std::to_string(t.storedWidth) + "x" + std::to_string(t.height) +
                              " stored), more than the " + std::to_string(kMostUnfilledTexturePixels) +
                              " a texture may leave blank");
    return false;
}

} // namespace

std::unique_ptr<MPSBTexture> CreateTextureFromPSB(const PSBValueRef& node)
{
    auto t = std::make_unique<MPSBTexture>();
    t->node = node;
    t->width = t->storedWidth = SideOf(node.GetKey("width"));
    t->height = t->storedHeight = SideOf(node.GetKey("height"));
    if (!TruncatedSizeHolds(node, t->storedWidth, t->storedHeight)) {
        t->m_refused = true;
        return t;
    }
    MDisplayDevice* device = TextureDevice();
    if (device && !device->RequiresPowerOfTwo()) {
        PSBValueRef truncated;
        if (node.FindKey("truncated_width", &truncated))
            t->width = SideOf(truncated);
        if (node.FindKey("truncated_height", &truncated))
            t->height = SideOf(truncated);
    }
    if (MTextureRecord* shared = FindCachedTexture(node.Document(), node.Position())) {
        t->texture = shared;
        return t;
    }
    PSBValueRef mipMap;
    const uint32_t levels = LevelsOf(node, mipMap);
    const PSBPixelType type = LookupPSBPixelType(node.GetKey("type").ToString());
    const PSBValueRef pixel = node.GetKey("pixel");
    if (!device || !Fits(t->width, t->height) || !Fits(t->storedWidth, t->height)) {
        LogRefused("CreateTextureFromPSB", t->width, t->height);
        return t;
    }
    t->levels = levels;

    const bool direct = SameSpec(node) && !type.alwaysConverted;
    if (!UnfilledPixelsHold(node, mipMap, *t, levels, direct)) {
        t->m_refused = true;
        return t;
    }
    MTextureImage image(type.bits, t->width, t->height, levels, type.blockHeight);
    std::vector<std::vector<uint8_t>> converted; // the converted path's level buffers
    if (direct) {
        if (!StoredDataHolds(node, pixel, type, t->width, t->height, 0)) {
            t->m_refused = true;
            return t;
        }
        const uint8_t* data = pixel.ResourceData();
        image.SetLevel0(data, data ? pixel.ResourceSize() : 0);
        for (uint32_t i = 1; i < levels; ++i) {
            const PSBValueRef item = mipMap.Item(i - 1);
            const PSBValueRef itemPixel = item.GetKey("pixel");
            const uint32_t w = SideOf(item.GetKey("width")), h = SideOf(item.GetKey("height"));
            if (!StoredDataHolds(node, itemPixel, type, w, h, i)) {
                t->m_refused = true;
                return t;
            }
            const uint8_t* itemData = itemPixel.ResourceData();
            image.AddLevel(itemData, w, h, itemData ? itemPixel.ResourceSize() : 0);
        }
    } else {
        if (!ConvertedDataHolds(node, mipMap, t->storedWidth, t->height, levels)) {
            t->m_refused = true;
            return t;
        }
        // Converted levels are zeroed first, so that what the converter leaves unwritten (an
        // unknown spec or type, data given back by its document) shows as transparent black.
        converted.emplace_back(LevelBytes(t->storedWidth, t->height, type.bits));
        ConvertSpecPixels(*t, converted.back().data(), converted.back().size());
        image.SetLevel0(converted.back().data(), converted.back().size(), t->storedWidth * type.bits / 8);
        for (uint32_t i = 1; i < levels; ++i) {
            const PSBValueRef item = mipMap.Item(i - 1);
            item.GetKey("pixel");
            const uint32_t w = SideOf(item.GetKey("width")), h = SideOf(item.GetKey("height"));
            if (!Fits(w, h))
                break;
            converted.emplace_back(LevelBytes(w, h, type.bits));
            ConvertSpecPixels(*t, converted.back().data(), converted.back().size(), &item);
            image.AddLevel(converted.back().data(), w, h, converted.back().size(), w * type.bits / 8);
        }
    }
    t->texture = device->CreateTexture(static_cast<int>(t->width), static_cast<int>(t->height), type.format, false,
                                       static_cast<int>(levels));
    if (!t->texture) {
        LogRefused("CreateTextureFromPSB", t->width, t->height);
        return t;
    }
    UploadImageToTexture(*device, t->texture, image);
    AddCachedTexture(t->texture, node.Document(), node.Position());
    return t;
}

std::unique_ptr<MPSBTexture> CreateTextureFromPixels(const uint32_t* pixels, uint32_t width, uint32_t height)
{
    auto t = std::make_unique<MPSBTexture>();
    t->width = t->storedWidth = std::max(width, 1u);
    t->height = t->storedHeight = std::max(height, 1u);
    t->cached = false;
    MDisplayDevice* device = TextureDevice();
    if (!device || !Fits(t->width, t->height)) {
        LogRefused("CreateTextureFromPixels", t->width, t->height);
        return t;
    }
    t->cpuPixels.assign(static_cast<size_t>(t->width) * t->height, 0);
    if (pixels && width > 0 && height > 0)
        std::memcpy(t->cpuPixels.data(), pixels, static_cast<size_t>(width) * height * 4);
    t->pixelOperator = std::make_unique<MColorBufferPixelOperator>(
        t->cpuPixels.data(), static_cast<int>(t->width * 4), static_cast<int>(t->width), static_cast<int>(t->height));
    t->texture =
        device->CreateTexture(static_cast<int>(t->width), static_cast<int>(t->height), D3DFMT_A8R8G8B8, false, 1);
    if (!t->texture) {
        LogRefused("CreateTextureFromPixels", t->width, t->height);
        return t;
    }
    MTextureImage image(32, t->width, t->height, 1, 1);
    image.SetLevel0(t->cpuPixels.data(), t->cpuPixels.size() * 4, t->width * 4);
    UploadImageToTexture(*device, t->texture, image);
    return t;
}

void DeleteTextureObject(MPSBTexture* texture) { delete texture; }

MPSBTexture::~MPSBTexture()
{
    if (!texture)
        return;
    if (!cpuPixels.empty() || !cached) {
        if (MDisplayDevice* device = TextureDevice())
            device->ReleaseTexture(texture);
    } else {
        ReleaseCachedTexture(texture);
    }
}

void MPSBTexture::Bind()
{
    MDisplayDevice* device = TextureDevice();
    if (!texture || !device)
        return;
    if (dirty && !cpuPixels.empty()) {
        dirty = false;
        MTextureImage image(32, width, height, 1, 1);
        image.SetLevel0(cpuPixels.data(), cpuPixels.size() * 4, storedWidth * 4);
        UploadImageToTexture(*device, texture, image);
    }
    texture->minFilter = minFilter;
    texture->magFilter = magFilter;
    texture->addressU = addressU;
    texture->addressV = addressV;
    device->SetTexture(texture);
}

void MPSBTexture::MakeWritable()
{
    if (!cpuPixels.empty() || m_refused)
        return;
    MDisplayDevice* device = TextureDevice();
    if (!device || !Fits(storedWidth, height))
        return;
    // The copy is filled aside and taken only once whole: a document error while reading it
    // leaves the texture shared as it was (the destructor tells a private texture by its copy).
    std::vector<uint32_t> copy(static_cast<size_t>(storedWidth) * height, 0);
    const PSBValueRef pixel = node.Document() ? node.GetKey("pixel") : PSBValueRef();
    if (pixel.ResourceData()) {
        ConvertSpecPixels(*this, reinterpret_cast<uint8_t*>(copy.data()), copy.size() * 4);
    } else if (texture && node.Document()) {
        // The document has given its pixel data back (it was turned into this texture): the
        // texture itself is the only place the picture still lives.
        if (!device->ReadTexture(texture, copy.data(), static_cast<int>(storedWidth * 4)))
            DebugLog(1, "src/core/texture", __LINE__, "MakeWritable", "pixels of a released document are lost\n");
    }
    m_originalPixels = copy;
    cpuPixels = std::move(copy);
    if (cached)
        ReleaseCachedTexture(texture);
    else
        device->ReleaseTexture(texture);
    // The copy holds level 0 only, so the private texture has that one level.
    levels = 1;
    texture = device->CreateTexture(static_cast<int>(width), static_cast<int>(height), D3DFMT_A8R8G8B8, false, 1);
    pixelOperator = std::make_unique<MColorBufferPixelOperator>(cpuPixels.data(), static_cast<int>(storedWidth * 4),
                                                                static_cast<int>(width), static_cast<int>(height));
    // The private texture starts empty: the copy goes up at the next bind.
    dirty = true;
}

void MPSBTexture::ResetPixels()
{
    if (cpuPixels.empty() || m_originalPixels.size() != cpuPixels.size())
        return;
    cpuPixels = m_originalPixels;
    dirty = true;
}
