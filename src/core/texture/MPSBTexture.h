#pragma once
// MPSBTexture: one texture made from a texture node of a PSB document, or from raw pixels.
//
// Textures made from nodes are shared through the texture cache (MTextureCache.h): every user
// of the same node of the same loaded document gets the same device record. MakeWritable turns
// a texture into a private one with a CPU copy of its pixels, on which the picture operations
// run through `pixelOperator`; the copy reaches the device at the next Bind after the caller
// has set `dirty`.
//
// Ownership: whoever creates an MPSBTexture owns and deletes it. The device record belongs to
// the cache entry while the texture is cached and has no writable copy, and to this object
// otherwise; the destructor gives it back the matching way. One thread uses an object at a
// time; creation may run on a loader thread.
//
// A creation the device refuses leaves `texture` null: such a texture is neither uploaded to,
// cached nor bound, and draws nothing.
//
// The module (orvek_core_texture) also holds: the process-wide texture cache keyed by document and
// node (MTextureCache.h); the per-platform layout kernels and the ETC1/PVRTC decoders
// (PlatformPixels.h, BlockDecoders.h); the upload descriptor MTextureImage with
// UploadImageToTexture (MTextureImage.h); MColorBufferPixelOperator over the pixel kernels
// (MColorPixelOperator.h); MTexPSBObject, documents whose pictures become textures on the reading
// worker (MTexPSBObject.h); the raw texture view MRawTex (MRawTex.h). Uploads, locks, binds and
// readback go through MDisplayDevice, which MFakeDisplayDevice records byte for byte.
#include "src/core/display/MTextureRecord.h"
#include "src/core/psb/PSBValueRef.h"
#include "src/core/texture/MColorPixelOperator.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TextureAccount;
class TextureGrant;

class MPSBTexture {
public:
    MPSBTexture();
    ~MPSBTexture();
    MPSBTexture(const MPSBTexture&) = delete;
    MPSBTexture& operator=(const MPSBTexture&) = delete;

    // Uploads the writable copy when dirty, copies the filters and address modes into the
    // record, then binds it.
    void Bind();
    // Gives the texture a private writable copy (storedWidth x height 32-bit pixels) and a pixel
    // operator over it; nothing when it has one. The copy, the original kept for a reset and the
    // private texture are counted against the budget of what the node's document makes before any
    // is made: past it the texture keeps its pixels, with the document's one line of refused copies.
    void MakeWritable();
    // Puts the writable copy back to the pixels it started with and marks it dirty; nothing
    // without a copy.
    void ResetPixels();

    uint32_t width = 0, height = 0;             // texture size (the meaningful size when used)
    uint32_t storedWidth = 0, storedHeight = 0; // "width" and "height" of the node
    MTextureRecord* texture = nullptr;
    PSBValueRef node; // the null cursor for textures made from pixels
    std::unique_ptr<MColorPixelOperator> pixelOperator;
    std::vector<uint32_t> cpuPixels; // the writable copy; empty until MakeWritable
    bool dirty = false;
    int addressU = 0, addressV = 0;   // 0 clamp, 1 wrap, 2 mirror
    int minFilter = 0, magFilter = 0; // set by the drawing code before each bind
    uint32_t levels = 1;
    bool cached = true;

private:
    friend struct TextureNodeMaker;
    friend std::unique_ptr<MPSBTexture> CreateTextureFromPixels(const uint32_t* pixels, uint32_t width,
                                                                uint32_t height);
    bool IsWritable() const { return pixelOperator != nullptr; }
    // The node was refused (its sizes do not agree with each other or with its pixels, or it
    // would leave more pixels blank than its document may): no texture, no copy.
    bool m_refused = false;
    // The pixels the writable copy started with, kept so that a reset does not need the
    // document's pixel data (which a loaded document frees after making its textures).
    std::vector<uint32_t> m_originalPixels;
    // The budget of what the node's document makes (null for textures made from pixels), the
    // share of it that the writable copy, its original and the private texture hold while they
    // live, and the share of the node's blank pixels that the copy shows.
    std::shared_ptr<TextureAccount> m_account;
    std::unique_ptr<TextureGrant> m_writableGrant;
    std::shared_ptr<TextureGrant> m_blankGrant;
};

// Makes the texture of a texture node (keys "width", "height", "type", "pixel" and the optional
// "truncated_width", "truncated_height", "mipMapLevel", "mipMap", "spec", "pal", "ast"); a
// missing required key is fatal (PSBFatal). A cache hit reads nothing else of the node. Levels past
// a full chain down to 1x1 are not made (the device keeps none).
//
// What a document makes is budgeted, counted before it is made, through every user of the
// document: every node's texture by all its bytes (every level, filled from pixel data or not,
// and the buffers a conversion fills while it is made), every node made counted again however
// its pixel data is shared with other nodes, and every writable copy with its original and its
// private texture (MakeWritable). A document's things together stay within
// kMostDocumentTextureBytes and those of every document alive within kMostGameTextureBytes; the
// pixels its nodes leave blank (those no pixel data fills: of a spec or type the converter does
// not read, of data its document has given back, of stored columns past the data's rows) within
// kMostBlankDocumentPixels and kMostBlankGamePixels. A share is held by what it paid for (the
// cache entry of a node's texture, the writable copy) and given back when that goes, whoever
// keeps it and whether or not the document still lives.
//
// A node is refused (it draws nothing and is never made writable) when its sizes do not agree
// with each other or with its pixel data, or when making it would take its document or the game
// past one of those budgets. A refused node stays refused for every later user of its document,
// and a document has one line for its refusals, with its first.
std::unique_ptr<MPSBTexture> CreateTextureFromPSB(const PSBValueRef& node);
// The textures of `nodes` (nodes of one document), in their order: what all of them take is
// counted before any is made (a node named twice is made once and counted once). Past the budget
// of what a document makes every node of them is refused; past the blank pixels' alone every node
// that would leave some (a document of a thousand such nodes takes nothing for them). Every user
// that makes many nodes of a document makes them so. More than kMostDocumentTextures nodes are
// refused as a whole before any is read: the result is then empty, with the document's one line.
std::vector<std::unique_ptr<MPSBTexture>> CreateTexturesFromPSB(const std::vector<PSBValueRef>& nodes);
// Writes the one line of refused textures of `value`'s document (any value of it), unless the
// document has had it: for a user that refuses what the document asks of it on its own grounds.
void LogTextureRefusal(const PSBValueRef& value, const std::string& what);
// Makes a private A8R8G8B8 texture of width x height pixels (copied; rows width pixels apart). It
// belongs to no document and counts against no document's budget.
std::unique_ptr<MPSBTexture> CreateTextureFromPixels(const uint32_t* pixels, uint32_t width, uint32_t height);
// Destroys a texture made by either function (null is ignored).
void DeleteTextureObject(MPSBTexture* texture);

// The largest texture side a node may ask for; larger sizes make no texture.
inline constexpr uint32_t kMaxTextureSide = 16384;
// The most pixels that the texture nodes of one document may leave blank, every node's together
// (no pixel data fills them, yet their levels and writable copies take their memory and a picture
// operation walks them): 4 MiB of transparent black at 32 bits. A document of a few hundred
// bytes thus cannot state levels of hundreds of megabytes, in one node or in a thousand.
inline constexpr uint64_t kMostBlankDocumentPixels = 1024 * 1024;
// The most such pixels of every document alive at once: four documents at their budget.
inline constexpr uint64_t kMostBlankGamePixels = 4 * kMostBlankDocumentPixels;
// The most bytes that what one document makes may hold at once: its textures (every level, at the
// device's bytes per pixel), the buffers that fill them, and the writable copies of its pictures
// with their originals and private textures. 128 MiB: two 4096-square RGBA8 sheets, eight of 2048
// square, or a 2560 x 1440 picture recoloured; the largest documents of a game hold a few 2048- or
// 4096-square sheets, while a few kilobytes naming one stored block a thousand times could
// otherwise ask for gigabytes, and what a user makes on the main thread (a font's sheets, a
// picture's copies) takes it a few seconds at this size on a software rasteriser.
inline constexpr uint64_t kMostDocumentTextureBytes = uint64_t{128} << 20;
// The most bytes that what every document makes may hold at once: 1 GiB, eight documents at their
// budget, whether they still live or only what they made does.
inline constexpr uint64_t kMostGameTextureBytes = 8 * kMostDocumentTextureBytes;
// The most textures a user makes of a document at once (a picture's pieces, a font's sheets, a
// motion's sources, every node of a textured document), a node named twice counted twice: each
// is an object, a device texture and, drawn, a draw and a texture change every frame. Real
// documents ask for hundreds; at this many a software rasteriser draws a frame of them in tens of
// milliseconds, while a few kilobytes of document could otherwise ask for a million.
inline constexpr size_t kMostDocumentTextures = 4096;
