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

// Uploaded as stored: every level holds what its upload reads.
std::string StoredLevelsRefusal(const PSBValueRef& node, const PSBValueRef& mipMap, const PSBPixelType& type,
                                uint32_t width, uint32_t height, uint32_t levels)
{
    std::string refusal = StoredDataRefusal(node.GetKey("pixel"), type, width, height, 0);
    for (uint32_t i = 1; i < levels && refusal.empty(); ++i) {
        const PSBValueRef item = mipMap.Item(i - 1);
        const PSBValueRef itemPixel = item.GetKey("pixel");
        refusal = StoredDataRefusal(itemPixel, type, SideOf(item.GetKey("width")), SideOf(item.GetKey("height")), i);
    }
    return refusal;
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

// Bytes of one level of the device texture: whole 4x4 blocks for the block formats.
uint64_t DeviceLevelBytes(const PSBPixelType& type, uint32_t width, uint32_t height)
{
    if (type.blockHeight > 1)
        return uint64_t{(width + 3) / 4} * ((height + 3) / 4) * (type.bits * 16 / 8);
    return uint64_t{width} * height * type.bits / 8;
}

// Levels of a full chain down to 1x1 for a texture of that size: the device keeps no more.
uint32_t ChainLevels(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    for (uint32_t side = std::max(width, height); side > 1; side >>= 1)
        ++levels;
    return levels;
}

// The bytes the converted path's level buffers take while the node is made (they go once it is
// uploaded): level 0 as stored, every other level at the size its "mipMap" item gives.
uint64_t ConvertedBytes(const MPSBTexture& t, const PSBValueRef& mipMap, uint32_t levels, uint32_t bits)
{
    uint64_t bytes = LevelBytes(t.storedWidth, t.height, bits);
    for (uint32_t i = 1; i < levels; ++i) {
        const PSBValueRef item = mipMap.Item(i - 1);
        const uint32_t w = SideOf(item.GetKey("width")), h = SideOf(item.GetKey("height"));
        if (!Fits(w, h))
            break;
        bytes += LevelBytes(w, h, bits);
    }
    return bytes;
}

} // namespace

// ---- what documents make

// What everything made from one document holds of its budget, and what was refused of it. Each
// thing made holds its grant (a TextureGrant: the cache entry of a node's texture, a writable copy
// with its original and private texture) and through it this account, so that a share lives as
// long as what it paid for, whoever keeps it and whether or not the document still lives. A
// document read again has a new account; the game's totals count every account's grants.
struct TextureAccount {
    std::string document;                 // the document's name in lines
    uint64_t blank = 0;                   // pixels no pixel data fills, held
    uint64_t bytes = 0;                   // bytes of textures, copies and buffers, held
    std::unordered_set<uint32_t> refused; // nodes refused, for every later user too
    bool logged = false;                  // the document's one line of refused nodes
    bool loggedWritable = false;          // the document's one line of refused writable copies
    // The share of the blank pixels of each node made, held by its texture's cache entry and by
    // every writable copy made of it: a node leaves its pixels blank once, however many copies show
    // them, for as long as any of them lives.
    std::unordered_map<uint32_t, std::weak_ptr<TextureGrant>> blankOf;
};

namespace {

std::mutex& AccountMutex()
{
    static std::mutex mutex;
    return mutex;
}

// What the grants of every account hold, together (under AccountMutex).
uint64_t g_gameBlank = 0;
uint64_t g_gameBytes = 0;

// The account, kept with the document for its later users.
class AccountAttachment final : public PSBAttachment {
public:
    std::shared_ptr<TextureAccount> account;
};

} // namespace

// One share of an account: made under AccountMutex once the budget holds it, given back (under the
// lock, taken by the destructor: never destroyed under it) when what it paid for goes.
class TextureGrant {
public:
    TextureGrant(std::shared_ptr<TextureAccount> account, uint64_t blank, uint64_t bytes)
        : m_account(std::move(account)),
          m_blank(blank),
          m_bytes(bytes)
    {
        m_account->blank += blank;
        m_account->bytes += bytes;
        g_gameBlank += blank;
        g_gameBytes += bytes;
    }
    ~TextureGrant()
    {
        std::lock_guard<std::mutex> lock(AccountMutex());
        m_account->blank -= m_blank;
        m_account->bytes -= m_bytes;
        g_gameBlank -= m_blank;
        g_gameBytes -= m_bytes;
    }
    TextureGrant(const TextureGrant&) = delete;
    TextureGrant& operator=(const TextureGrant&) = delete;

    // Gives back part of the bytes (buffers that lived only while the thing was made).
    void GiveBack(uint64_t bytes)
    {
        std::lock_guard<std::mutex> lock(AccountMutex());
        bytes = std::min(bytes, m_bytes);
        m_bytes -= bytes;
        m_account->bytes -= bytes;
        g_gameBytes -= bytes;
    }

private:
    std::shared_ptr<TextureAccount> m_account;
    uint64_t m_blank, m_bytes;
};

namespace {

// The account of a node's document, made on first need (under AccountMutex).
const std::shared_ptr<TextureAccount>& AccountOf(const PSBValueRef& node)
{
    const PSBObject& document = *node.Document();
    if (auto* attachment = dynamic_cast<AccountAttachment*>(document.Attachment()))
        return attachment->account;
    auto attachment = std::make_unique<AccountAttachment>();
    attachment->account = std::make_shared<TextureAccount>();
    attachment->account->document = DocumentName(node);
    document.SetAttachment(std::move(attachment));
    return static_cast<AccountAttachment*>(document.Attachment())->account;
}

// The document's one line, unless it has had it (under AccountMutex).
void LogRefusal(TextureAccount& account, const std::string& what, bool writable = false)
{
    bool& logged = writable ? account.loggedWritable : account.logged;
    if (logged)
        return;
    logged = true;
    DebugLog(0, "src/core/texture", __LINE__, writable ? "MakeWritable" : "CreateTextureFromPSB",
             "picture document %s: %s\n", ShownInLog(account.document).c_str(), what.c_str());
}

std::string Pixels(uint64_t count) { return std::to_string(count) + " pixels"; }
std::string Bytes(uint64_t count) { return std::to_string(count) + " bytes"; }

// Why `bytes` more would take the account or the game past its budget; empty when both hold.
std::string BytesPastBudget(const TextureAccount& account, uint64_t bytes)
{
    if (account.bytes + bytes > kMostDocumentTextureBytes)
        return ", more than the " +
               Bytes(kMostDocumentTextureBytes - std::min(account.bytes, kMostDocumentTextureBytes)) +
               (account.bytes == 0 ? std::string() : " left of the " + std::to_string(kMostDocumentTextureBytes)) +
               " that what a document makes may take";
    if (g_gameBytes + bytes > kMostGameTextureBytes)
        return ", more than the " + Bytes(kMostGameTextureBytes - std::min(g_gameBytes, kMostGameTextureBytes)) +
               " left of the " + std::to_string(kMostGameTextureBytes) +
               " that what the game's documents make may take at once";
    return {};
}

} // namespace

// What the cache entry of a node's texture holds of its document's budget.
struct NodeShares {
    std::unique_ptr<TextureGrant> bytes;
    std::shared_ptr<TextureGrant> blank;
};

// A node read as far as what making it would take. `settled` when `t` is already what the caller
// gets: a texture of the cache, a node refused, or no device to make one on.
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
    uint64_t bytes = 0;     // of the device texture, every level
    uint64_t transient = 0; // of the converted path's level buffers, while it is made
    // What the account granted it, held by the cache entry of the texture once made: its bytes,
    // and its blank pixels (shared with the writable copies made of it).
    std::unique_ptr<TextureGrant> grant;
    std::unique_ptr<TextureGrant> blankGrant;
    // The first of the call naming the same node, which alone makes it; null for that one.
    const MPSBTexture* sameAs = nullptr;

    explicit TextureNodeMaker(const PSBValueRef& node);
    // Makes the texture of a node the account let through.
    void Make();
    // A node named twice in a call is made once: the second finds the first in the cache, or is
    // refused with it.
    void TakeFirst()
    {
        t->texture = FindCachedTexture(t->node.Document(), t->node.Position());
        t->m_refused = !t->texture && sameAs->m_refused;
    }
    // Settles, before any is made, the nodes of `nodes` that no earlier user settled.
    // The level buffers of the call's nodes are granted in `whileMade`, held until they are made.
    static void Account(std::vector<TextureNodeMaker>& nodes, std::vector<std::unique_ptr<TextureGrant>>& whileMade);
};

TextureNodeMaker::TextureNodeMaker(const PSBValueRef& node) : t(std::make_unique<MPSBTexture>())
{
    t->node = node;
    {
        std::lock_guard<std::mutex> lock(AccountMutex());
        t->m_account = AccountOf(node);
    }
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
    // Levels past a full chain are neither kept by the device nor worth converting.
    levels = std::min(levels, ChainLevels(t->width, t->height));
    t->levels = levels;
    direct = SameSpec(node) && !type.alwaysConverted;
    // Pixel data that cannot hold what the upload or conversion reads refuses the node before it
    // is counted.
    refusal = direct ? StoredLevelsRefusal(node, mipMap, type, t->width, t->height, levels)
                     : ConvertedDataRefusal(node, mipMap, t->storedWidth, t->height, levels);
    if (!refusal.empty())
        return;
    blank = BlankPixels(node, mipMap, *t, levels, direct, blankWhat);
    for (uint32_t i = 0; i < levels; ++i)
        bytes += DeviceLevelBytes(type, std::max(t->width >> i, 1u), std::max(t->height >> i, 1u));
    if (!direct)
        transient = ConvertedBytes(*t, mipMap, levels, type.bits);
}

void TextureNodeMaker::Account(std::vector<TextureNodeMaker>& nodes,
                               std::vector<std::unique_ptr<TextureGrant>>& whileMade)
{
    // Nothing that could fail is left once a grant is made under the lock: a grant given back
    // takes the lock itself.
    whileMade.reserve(whileMade.size() + nodes.size());
    std::lock_guard<std::mutex> lock(AccountMutex());
    // What each document's nodes of this call would take, a node counted once however often it
    // is named (it is made once).
    struct Asked {
        TextureAccount* account;
        std::unordered_map<uint32_t, TextureNodeMaker*> makers; // the first of each node
        std::vector<TextureNodeMaker*> order;                   // the same, in the call's order
        uint64_t blank = 0, bytes = 0;
        // The largest level buffers of one node: the nodes are made one after another.
        uint64_t transient = 0;
    };
    std::vector<Asked> asked;
    for (TextureNodeMaker& n : nodes) {
        if (n.settled)
            continue;
        TextureAccount& account = *n.t->m_account;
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
            LogRefusal(account, "texture node refused: " + n.refusal);
            continue;
        }
        auto entry = std::find_if(asked.begin(), asked.end(), [&](const Asked& a) { return a.account == &account; });
        if (entry == asked.end())
            entry = asked.insert(asked.end(), Asked{&account, {}, {}});
        const auto [first, added] = entry->makers.emplace(position, &n);
        if (!added) {
            n.sameAs = first->second->t.get();
            continue;
        }
        entry->order.push_back(&n);
        entry->blank += n.blank;
        entry->bytes += n.bytes;
        entry->transient = std::max(entry->transient, n.transient);
    }
    for (const Asked& a : asked) {
        TextureAccount& account = *a.account;
        const std::shared_ptr<TextureAccount>& shared = a.order.front()->t->m_account;
        // Past the blank pixels' budget, every node that would leave some is refused (the others
        // may be made); past the budget of what a document makes, every node of the call that is
        // left. Either holds for every later user too, and the document has one line.
        const auto refuse = [&](bool blankOnly) {
            std::vector<TextureNodeMaker*> refused;
            for (TextureNodeMaker* n : a.order) {
                if (n->settled || (blankOnly && n->blank == 0))
                    continue;
                account.refused.insert(n->t->node.Position());
                n->t->m_refused = true;
                n->settled = true;
                refused.push_back(n);
            }
            return refused;
        };
        const auto nodesText = [](const std::vector<TextureNodeMaker*>& refused) {
            return refused.size() == 1 ? std::string("texture node refused: ")
                                       : std::to_string(refused.size()) + " texture nodes refused: the first of them ";
        };
        const auto stored = [](const TextureNodeMaker& n) {
            return " (" + std::to_string(n.t->storedWidth) + "x" + std::to_string(n.t->height) + " stored)";
        };
        uint64_t bytes = a.bytes, transient = a.transient;
        const bool documentHolds = account.blank + a.blank <= kMostBlankDocumentPixels;
        const bool gameHolds = g_gameBlank + a.blank <= kMostBlankGamePixels;
        if (!documentHolds || !gameHolds) {
            const std::vector<TextureNodeMaker*> refused = refuse(true);
            const TextureNodeMaker& first = *refused.front();
            for (const TextureNodeMaker* n : refused)
                bytes -= n->bytes;
            // The level buffers of the nodes left.
            transient = 0;
            for (const TextureNodeMaker* n : a.order)
                if (!n->settled)
                    transient = std::max(transient, n->transient);
            const std::string firstText =
                Pixels(first.blank) + " " + first.blankWhat + " that no pixel data fills" + stored(first);
            const std::string total = refused.size() == 1 ? std::string() : ", " + Pixels(a.blank) + " for them all";
            const std::string budget =
                documentHolds
                    ? ", more than the " + Pixels(kMostBlankGamePixels - std::min(g_gameBlank, kMostBlankGamePixels)) +
                          " left of the " + std::to_string(kMostBlankGamePixels) +
                          " that the game's documents may leave blank at once"
                    : ", more than the " + std::to_string(kMostBlankDocumentPixels - account.blank) +
                          (account.blank == 0 ? std::string()
                                              : " left of the " + std::to_string(kMostBlankDocumentPixels)) +
                          " a document may leave blank";
            LogRefusal(account, nodesText(refused) + firstText + total + budget);
        }
        if (const std::string past = BytesPastBudget(account, bytes + transient); !past.empty()) {
            const std::vector<TextureNodeMaker*> refused = refuse(false);
            if (refused.empty())
                continue;
            const TextureNodeMaker& first = *refused.front();
            const std::string total =
                refused.size() == 1 ? std::string() : ", " + Bytes(bytes + transient) + " for them all";
            LogRefusal(account, nodesText(refused) + "a texture of " + Bytes(first.bytes + first.transient) +
                                    stored(first) + total + past);
            continue;
        }
        // What is left is made: every node's grant is taken before any is made (a failed
        // allocation leaves the grants made so far with their makers, which give them back).
        whileMade.emplace_back(new TextureGrant(shared, 0, transient));
        for (TextureNodeMaker* n : a.order)
            if (!n->settled) {
                n->grant.reset(new TextureGrant(shared, 0, n->bytes));
                if (n->blank > 0)
                    n->blankGrant.reset(new TextureGrant(shared, n->blank, 0));
            }
    }
}

void TextureNodeMaker::Make()
{
    const PSBValueRef& node = t->node;
    const PSBValueRef pixel = node.GetKey("pixel");
    MTextureImage image(type.bits, t->width, t->height, levels, type.blockHeight);
    std::vector<std::vector<uint8_t>> converted; // the converted path's level buffers
    if (direct) {
        const uint8_t* data = pixel.ResourceData();
        image.SetLevel0(data, data ? pixel.ResourceSize() : 0);
        for (uint32_t i = 1; i < levels; ++i) {
            const PSBValueRef item = mipMap.Item(i - 1);
            const PSBValueRef itemPixel = item.GetKey("pixel");
            const uint32_t w = SideOf(item.GetKey("width")), h = SideOf(item.GetKey("height"));
            const uint8_t* itemData = itemPixel.ResourceData();
            image.AddLevel(itemData, w, h, itemData ? itemPixel.ResourceSize() : 0);
        }
    } else {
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
    // The level buffers go; the texture's share is held by its cache entry from now on.
    converted.clear();
    converted.shrink_to_fit();
    auto paid = std::make_shared<NodeShares>();
    paid->bytes = std::move(grant);
    paid->blank = std::move(blankGrant);
    if (paid->blank) {
        std::lock_guard<std::mutex> lock(AccountMutex());
        t->m_account->blankOf[node.Position()] = paid->blank;
    }
    AddCachedTexture(t->texture, node.Document(), node.Position(), std::move(paid));
}

std::vector<std::unique_ptr<MPSBTexture>> CreateTexturesFromPSB(const std::vector<PSBValueRef>& nodes)
{
    if (nodes.size() > kMostDocumentTextures) {
        std::lock_guard<std::mutex> lock(AccountMutex());
        LogRefusal(*AccountOf(nodes.front()), std::to_string(nodes.size()) + " texture nodes refused: more than the " +
                                                  std::to_string(kMostDocumentTextures) +
                                                  " textures a document may make at once");
        return {};
    }
    std::vector<std::unique_ptr<TextureGrant>> whileMade;
    std::vector<TextureNodeMaker> read;
    read.reserve(nodes.size());
    for (const PSBValueRef& node : nodes)
        read.emplace_back(node);
    TextureNodeMaker::Account(read, whileMade);
    std::vector<std::unique_ptr<MPSBTexture>> made;
    made.reserve(read.size());
    for (TextureNodeMaker& n : read) {
        if (n.sameAs && !n.settled)
            n.TakeFirst();
        else if (!n.settled)
            n.Make();
        made.push_back(std::move(n.t));
    }
    return made;
}

void LogTextureRefusal(const PSBValueRef& value, const std::string& what)
{
    std::lock_guard<std::mutex> lock(AccountMutex());
    LogRefusal(*AccountOf(value), what);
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

MPSBTexture::MPSBTexture() = default;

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

// The grant of a writable copy that keeps `bytes` and fills itself through `filling` more, or null
// past the budget, with the document's one line of refused copies. The copy shares the blank pixels'
// share of its node (`blank`, while the node's texture lives).
std::unique_ptr<TextureGrant> GrantWritable(TextureAccount& account, const std::shared_ptr<TextureAccount>& shared,
                                            uint64_t bytes, uint64_t filling, const MPSBTexture& t,
                                            std::shared_ptr<TextureGrant>& blank)
{
    std::lock_guard<std::mutex> lock(AccountMutex());
    const std::string past = BytesPastBudget(account, bytes + filling);
    if (past.empty()) {
        if (auto found = account.blankOf.find(t.node.Position()); found != account.blankOf.end()) {
            blank = found->second.lock();
            if (!blank)
                account.blankOf.erase(found);
        }
        return std::unique_ptr<TextureGrant>(new TextureGrant(shared, 0, bytes + filling));
    }
    LogRefusal(account,
               "a writable copy of a " + std::to_string(t.width) + "x" + std::to_string(t.height) +
                   " texture refused: it would take " + Bytes(bytes + filling) + past +
                   "; the picture keeps its colours",
               true);
    return nullptr;
}

} // namespace

void MPSBTexture::MakeWritable()
{
    if (!cpuPixels.empty() || m_refused)
        return;
    MDisplayDevice* device = TextureDevice();
    if (!device || !Fits(storedWidth, height))
        return;
    // The copy, its original and the private texture are what the texture's document makes too,
    // counted before any is made, with what fills the copy while it is (the level as the device
    // holds it, and the level converted from the document's pixels: at most two copies' bytes).
    const uint64_t copyBytes = uint64_t{storedWidth} * height * 4;
    const uint64_t textureBytes = uint64_t{width} * height * 4;
    std::unique_ptr<TextureGrant> grant;
    if (m_account && !(grant = GrantWritable(*m_account, m_account, 2 * copyBytes + textureBytes, 2 * copyBytes, *this,
                                             m_blankGrant)))
        return;
    // The copy is filled aside and taken only once whole: a document error while reading it
    // leaves the texture shared as it was (the destructor tells a private texture by its copy).
    std::vector<uint32_t> copy(static_cast<size_t>(storedWidth) * height, 0);
    if (node.Document())
        FillWritableCopy(*this, *device, copy);
    if (grant)
        grant->GiveBack(2 * copyBytes);
    m_originalPixels = copy;
    cpuPixels = std::move(copy);
    m_writableGrant = std::move(grant);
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
