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
#include <mutex>
#include <unordered_map>
#include <unordered_set>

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

// What a document's nodes are called in its lines.
std::string DocumentName(const PSBValueRef& node)
{
    const PSBObject* document = node.Document();
    return document && !document->Name().empty() ? document->Name() : "(a document in memory)";
}

// The meaningful size lies within the stored one: the writable copy and the rows of the pixel
// data are as wide as the stored width, and the picture operations walk the meaningful one. Empty
// when it holds, else why the node is refused.
std::string TruncatedSizeRefusal(const PSBValueRef& node, uint32_t storedWidth, uint32_t storedHeight)
{
    PSBValueRef value;
    const uint32_t width = node.FindKey("truncated_width", &value) ? SideOf(value) : storedWidth;
    const uint32_t height = node.FindKey("truncated_height", &value) ? SideOf(value) : storedHeight;
    if (width <= storedWidth && height <= storedHeight)
        return {};
    return "truncated size " + std::to_string(width) + "x" + std::to_string(height) +
           " is larger than the stored size " + std::to_string(storedWidth) + "x" + std::to_string(storedHeight);
}

// Pixel data holds the `needed` bytes its upload or conversion reads (data already given back by
// its document is not checked: a texture cache entry stands for it). `of` describes the level.
std::string PixelDataRefusal(const PSBValueRef& pixel, size_t needed, uint32_t width, uint32_t height,
                             const std::string& level, const std::string& of)
{
    if (!pixel.ResourceData() || pixel.ResourceSize() >= needed)
        return {};
    return level + " pixel data of " + std::to_string(pixel.ResourceSize()) + " bytes is shorter than the " +
           std::to_string(needed) + " bytes of " + std::to_string(width) + "x" + std::to_string(height) + " pixels " +
           of;
}

std::string LevelName(uint32_t level) { return "level " + std::to_string(level); }

// Uploaded as stored: rows as far apart as the power of two above the width.
std::string StoredDataRefusal(const PSBValueRef& pixel, const PSBPixelType& type, uint32_t width, uint32_t height,
                              uint32_t level)
{
    return PixelDataRefusal(
        pixel, TextureLevelBytes(type.bits, type.blockHeight, width, height), width, height, LevelName(level),
        "of " + std::to_string(type.bits) + " bits in rows " + std::to_string(NextPow2(width)) + " pixels apart");
}

// Converted: every level holds what its conversion reads, checked before any level is made, so
// that sizes far beyond the data allocate nothing.
std::string ConvertedDataRefusal(const PSBValueRef& node, const PSBValueRef& mipMap, uint32_t width, uint32_t height,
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
        std::string refusal =
            PixelDataRefusal(pixel, SpecSourceBytes(spec, type, width, height), width, height, LevelName(i), of);
        if (!refusal.empty())
            return refusal;
    }
    return {};
}

bool SameSpec(const PSBValueRef& node)
{
    PSBValueRef spec;
    return !node.FindKey("spec", &spec) || PlatformSpec() == spec.ToString();
}

// Pixels of the converted levels and of the writable copy that no pixel data fills: those of a
// spec or type the converter does not read, those of data its document has given back and, on
// the direct path, the stored columns past the rows the data holds. They cost their memory and a
// picture operation's walk all the same; `what` tells what they are.
uint64_t BlankPixels(const PSBValueRef& node, const PSBValueRef& mipMap, const MPSBTexture& t, uint32_t levels,
                     bool direct, std::string& what)
{
    const PSBValueRef pixel = node.GetKey("pixel");
    const uint64_t stored = uint64_t{t.storedWidth} * t.height;
    uint64_t unfilled = 0;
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
    return unfilled;
}

// ---- the blank pixels of documents

// What one document's nodes have been granted and refused, kept with the document: the blank
// pixels granted to each node, the nodes refused (each refused once, for every later user too),
// and whether its one line has been written. Destroyed with the document, which gives its blank
// pixels back to the game's.
class BlankAccount final : public PSBAttachment {
public:
    ~BlankAccount() override;
    uint64_t granted = 0;
    std::unordered_map<uint32_t, uint64_t> grantedTo;
    std::unordered_set<uint32_t> refused;
    bool logged = false;
};

std::mutex& AccountMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The blank pixels granted to the documents alive, every one's together (under AccountMutex).
uint64_t g_gameBlank = 0;

BlankAccount::~BlankAccount()
{
    std::lock_guard<std::mutex> lock(AccountMutex());
    g_gameBlank -= granted;
}

// The account of a node's document, made on first need (under AccountMutex).
BlankAccount& AccountOf(const PSBValueRef& node)
{
    const PSBObject& document = *node.Document();
    if (auto* account = dynamic_cast<BlankAccount*>(document.Attachment()))
        return *account;
    document.SetAttachment(std::make_unique<BlankAccount>());
    return static_cast<BlankAccount&>(*document.Attachment());
}

// The document's one line, unless it has had it (under AccountMutex).
void LogRefusal(BlankAccount& account, const PSBValueRef& node, const std::string& what)
{
    if (account.logged)
        return;
    account.logged = true;
    DebugLog(0, "src/core/texture", __LINE__, "CreateTextureFromPSB", "picture document %s: %s\n",
             ShownInLog(DocumentName(node)).c_str(), what.c_str());
}

std::string Pixels(uint64_t count) { return std::to_string(count) + " pixels"; }

} // namespace

// A node read as far as what making it would leave blank. `settled` when `t` is already what the
// caller gets: a texture of the cache, a node refused, or no device to make one on.
struct TextureNodeMaker {
    std::unique_ptr<MPSBTexture> t;
    bool settled = false;
    std::string refusal; // why the node is refused, found while reading it
    PSBValueRef mipMap;
    uint32_t levels = 1;
    PSBPixelType type{};
    bool direct = false;
    MDisplayDevice* device = nullptr;
    uint64_t blank = 0;
    std::string blankWhat;

    explicit TextureNodeMaker(const PSBValueRef& node);
    // Marks the node refused, with the account's one line of the document for `why`.
    void Refuse(const std::string& why);
    // Makes the texture of a node the account let through; a node whose data does not hold is
    // refused then.
    void Make();
    // Settles, before any is made, the nodes of `nodes` that no earlier user settled.
    static void Account(std::vector<TextureNodeMaker>& nodes);
};

TextureNodeMaker::TextureNodeMaker(const PSBValueRef& node) : t(std::make_unique<MPSBTexture>())
{
    t->node = node;
    t->width = t->storedWidth = SideOf(node.GetKey("width"));
    t->height = t->storedHeight = SideOf(node.GetKey("height"));
    refusal = TruncatedSizeRefusal(node, t->storedWidth, t->storedHeight);
    if (!refusal.empty())
        return;
    device = TextureDevice();
    if (device && !device->RequiresPowerOfTwo()) {
        PSBValueRef truncated;
        if (node.FindKey("truncated_width", &truncated))
            t->width = SideOf(truncated);
        if (node.FindKey("truncated_height", &truncated))
            t->height = SideOf(truncated);
    }
    if (MTextureRecord* shared = FindCachedTexture(node.Document(), node.Position())) {
        t->texture = shared;
        settled = true;
        return;
    }
    levels = LevelsOf(node, mipMap);
    type = LookupPSBPixelType(node.GetKey("type").ToString());
    node.GetKey("pixel");
    if (!device) {
        LogRefused("CreateTextureFromPSB", t->width, t->height);
        settled = true;
        return;
    }
    if (!Fits(t->width, t->height) || !Fits(t->storedWidth, t->height)) {
        refusal = "a texture of " + std::to_string(t->storedWidth) + "x" + std::to_string(t->height) +
                  " is past the largest side of " + std::to_string(kMaxTextureSide);
        return;
    }
    t->levels = levels;
    direct = SameSpec(node) && !type.alwaysConverted;
    blank = BlankPixels(node, mipMap, *t, levels, direct, blankWhat);
}

void TextureNodeMaker::Refuse(const std::string& why)
{
    t->m_refused = true;
    settled = true;
    std::lock_guard<std::mutex> lock(AccountMutex());
    BlankAccount& account = AccountOf(t->node);
    const uint32_t position = t->node.Position();
    account.refused.insert(position);
    // What it was granted goes back: it leaves nothing blank.
    if (auto held = account.grantedTo.find(position); held != account.grantedTo.end()) {
        account.granted -= held->second;
        g_gameBlank -= held->second;
        account.grantedTo.erase(held);
    }
    LogRefusal(account, t->node, "texture node refused: " + why);
}

void TextureNodeMaker::Account(std::vector<TextureNodeMaker>& nodes)
{
    std::lock_guard<std::mutex> lock(AccountMutex());
    // What each document's nodes of this call would add to what it was granted, a node counted
    // once however often it is named.
    struct Asked {
        BlankAccount* account;
        uint64_t pixels = 0;
        size_t nodes = 0;
        const TextureNodeMaker* first = nullptr;
    };
    std::vector<Asked> asked;
    std::unordered_map<const BlankAccount*, std::unordered_map<uint32_t, uint64_t>> needs;
    for (TextureNodeMaker& n : nodes) {
        if (n.settled)
            continue;
        BlankAccount& account = AccountOf(n.t->node);
        const uint32_t position = n.t->node.Position();
        if (account.refused.count(position) != 0) {
            n.t->m_refused = true;
            n.settled = true;
            continue;
        }
        if (!n.refusal.empty()) {
            account.refused.insert(position);
            n.t->m_refused = true;
            n.settled = true;
            LogRefusal(account, n.t->node, "texture node refused: " + n.refusal);
            continue;
        }
        const auto held = account.grantedTo.find(position);
        const uint64_t had = held == account.grantedTo.end() ? 0 : held->second;
        if (n.blank <= had)
            continue;
        auto& documentNeeds = needs[&account];
        if (!documentNeeds.emplace(position, n.blank - had).second)
            continue;
        auto entry = std::find_if(asked.begin(), asked.end(), [&](const Asked& a) { return a.account == &account; });
        if (entry == asked.end())
            entry = asked.insert(asked.end(), Asked{&account});
        entry->pixels += n.blank - had;
        ++entry->nodes;
        if (!entry->first)
            entry->first = &n;
    }
    for (const Asked& a : asked) {
        BlankAccount& account = *a.account;
        const bool documentHolds = account.granted + a.pixels <= kMostBlankDocumentPixels;
        const bool gameHolds = g_gameBlank + a.pixels <= kMostBlankGamePixels;
        const std::unordered_map<uint32_t, uint64_t>& documentNeeds = needs[&account];
        if (documentHolds && gameHolds) {
            // The counts move only once every node's grant is kept: a failed allocation takes back
            // the grants made so far.
            size_t kept = 0;
            try {
                for (const auto& [position, pixels] : documentNeeds) {
                    account.grantedTo[position] += pixels;
                    ++kept;
                }
            } catch (...) {
                for (const auto& [position, pixels] : documentNeeds) {
                    if (kept-- == 0)
                        break;
                    if ((account.grantedTo[position] -= pixels) == 0)
                        account.grantedTo.erase(position);
                }
                throw;
            }
            account.granted += a.pixels;
            g_gameBlank += a.pixels;
            continue;
        }
        // Past the budget, every node of the call that would leave pixels blank is refused, for
        // every later user too; the nodes that leave none are made.
        for (const auto& [position, pixels] : documentNeeds)
            account.refused.insert(position);
        for (TextureNodeMaker& n : nodes)
            if (!n.settled && documentNeeds.count(n.t->node.Position()) != 0 && &AccountOf(n.t->node) == &account) {
                n.t->m_refused = true;
                n.settled = true;
            }
        const TextureNodeMaker& first = *a.first;
        const std::string nodesText = a.nodes == 1
                                          ? std::string("texture node refused: ")
                                          : std::to_string(a.nodes) + " texture nodes refused: the first of them ";
        const std::string firstText = Pixels(first.blank) + " " + first.blankWhat + " that no pixel data fills (" +
                                      std::to_string(first.t->storedWidth) + "x" + std::to_string(first.t->height) +
                                      " stored)";
        const std::string total = a.nodes == 1 ? std::string() : ", " + Pixels(a.pixels) + " for them all";
        const std::string budget =
            documentHolds
                ? ", more than the " + Pixels(kMostBlankGamePixels - std::min(g_gameBlank, kMostBlankGamePixels)) +
                      " left of the " + std::to_string(kMostBlankGamePixels) +
                      " that the game's documents may leave blank at once"
                : ", more than the " + std::to_string(kMostBlankDocumentPixels - account.granted) +
                      (account.granted == 0 ? std::string()
                                            : " left of the " + std::to_string(kMostBlankDocumentPixels)) +
                      " a document may leave blank";
        LogRefusal(account, first.t->node, nodesText + firstText + total + budget);
    }
}

void TextureNodeMaker::Make()
{
    const PSBValueRef& node = t->node;
    const PSBValueRef pixel = node.GetKey("pixel");
    MTextureImage image(type.bits, t->width, t->height, levels, type.blockHeight);
    std::vector<std::vector<uint8_t>> converted; // the converted path's level buffers
    if (direct) {
        if (std::string why = StoredDataRefusal(pixel, type, t->width, t->height, 0); !why.empty())
            return Refuse(why);
        const uint8_t* data = pixel.ResourceData();
        image.SetLevel0(data, data ? pixel.ResourceSize() : 0);
        for (uint32_t i = 1; i < levels; ++i) {
            const PSBValueRef item = mipMap.Item(i - 1);
            const PSBValueRef itemPixel = item.GetKey("pixel");
            const uint32_t w = SideOf(item.GetKey("width")), h = SideOf(item.GetKey("height"));
            if (std::string why = StoredDataRefusal(itemPixel, type, w, h, i); !why.empty())
                return Refuse(why);
            const uint8_t* itemData = itemPixel.ResourceData();
            image.AddLevel(itemData, w, h, itemData ? itemPixel.ResourceSize() : 0);
        }
    } else {
        if (std::string why = ConvertedDataRefusal(node, mipMap, t->storedWidth, t->height, levels); !why.empty())
            return Refuse(why);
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
        return;
    }
    UploadImageToTexture(*device, t->texture, image);
    AddCachedTexture(t->texture, node.Document(), node.Position());
}

std::vector<std::unique_ptr<MPSBTexture>> CreateTexturesFromPSB(const std::vector<PSBValueRef>& nodes)
{
    if (nodes.size() > kMostDocumentTextures) {
        std::lock_guard<std::mutex> lock(AccountMutex());
        LogRefusal(AccountOf(nodes.front()), nodes.front(),
                   std::to_string(nodes.size()) + " texture nodes refused: more than the " +
                       std::to_string(kMostDocumentTextures) + " textures a document may make at once");
        return {};
    }
    std::vector<TextureNodeMaker> read;
    read.reserve(nodes.size());
    for (const PSBValueRef& node : nodes)
        read.emplace_back(node);
    TextureNodeMaker::Account(read);
    std::vector<std::unique_ptr<MPSBTexture>> made;
    made.reserve(read.size());
    for (TextureNodeMaker& n : read) {
        // A node named twice is made once: the second finds the first in the cache.
        if (!n.settled && !(n.t->texture = FindCachedTexture(n.t->node.Document(), n.t->node.Position())))
            n.Make();
        made.push_back(std::move(n.t));
    }
    return made;
}

std::unique_ptr<MPSBTexture> CreateTextureFromPSB(const PSBValueRef& node)
{
    return std::move(CreateTexturesFromPSB({node}).front());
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

namespace {

// Level 0 of a node's texture as the texture shows it, as A8R8G8B8 rows `storedWidth` pixels
// apart in `copy`: the level the upload sent, made again from the document's pixels while it has
// them (the document's "spec" read as the converter reads it), else read back from the texture
// (its document gave its pixels back once they were turned into it); either way decoded from the
// texture's format as the device draws it, so that a picture stored as L8 or DXT1 recolours as its
// RGBA8 twin does.
void FillWritableCopy(const MPSBTexture& t, MDisplayDevice& device, std::vector<uint32_t>& copy)
{
    const PSBValueRef pixel = t.node.GetKey("pixel");
    t.node.Document()->Root().GetKey("spec");
    std::vector<uint8_t> level;
    uint32_t format = 0;
    size_t rowBytes = 0;
    if (pixel.ResourceData()) {
        const PSBPixelType type = LookupPSBPixelType(t.node.GetKey("type").ToString());
        format = type.format;
        MTextureImage image(type.bits, t.width, t.height, 1, type.blockHeight);
        std::vector<uint8_t> converted;
        if (SameSpec(t.node) && !type.alwaysConverted) {
            image.SetLevel0(pixel.ResourceData(), pixel.ResourceSize());
        } else {
            converted.resize(LevelBytes(t.storedWidth, t.height, type.bits));
            ConvertSpecPixels(t, converted.data(), converted.size());
            image.SetLevel0(converted.data(), converted.size(), t.storedWidth * type.bits / 8);
        }
        const uint32_t rows = type.blockHeight > 1 ? (t.height + type.blockHeight - 1) / type.blockHeight : t.height;
        if (PackImageLevel(image, 0, level))
            rowBytes = level.size() / rows;
    } else if (t.texture) {
        int rows = 0;
        format = t.texture->format;
        if (!device.ReadTextureLevel(t.texture, level) ||
            !TextureRowLayout(format, t.texture->width, t.texture->height, rowBytes, rows)) {
            DebugLog(1, "src/core/texture", __LINE__, "MakeWritable", "pixels of a released document are lost\n");
            return;
        }
    }
    if (!level.empty())
        DecodeDeviceLevel(format, {level.data(), level.size()}, rowBytes, static_cast<int>(t.width),
                          static_cast<int>(t.height), reinterpret_cast<uint8_t*>(copy.data()),
                          size_t{t.storedWidth} * 4);
}

} // namespace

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
    if (node.Document())
        FillWritableCopy(*this, *device, copy);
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
