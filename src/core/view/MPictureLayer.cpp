/*
 * Loads a picture from a PSB document as a list of rectangular pieces. Pieces made from the same
 * image node share one texture. The pixel operations below change each distinct texture once,
 * through its writable copy. MPictureLayer clips the pieces to a source rectangle and keeps the
 * results as parts in layer coordinates. Without vertex modulators it draws each part as a
 * textured quad. With modulators it draws each part as a grid mesh, lets every modulator move the
 * grid's positions each frame and keeps the texels fixed, so the picture bends. The opacity anime
 * drives the layer's opacity.
 */
#include "src/core/view/MPictureLayer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "src/core/base/MSaturatingInt.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MDisplayViews.h"
#include "src/core/task/MLooper.h"

namespace {

// Address mode given to every piece texture on both axes.
constexpr int kMirror = 2;

// Opacity is kept as an integer from 0 to 255. For example, -5 gives 0 and 300.7 gives 255.
int32_t ClampOpacity(float v) { return std::clamp(SaturatingInt(v), 0, 255); }

template <class Operation>
void ForEachWritablePiece(PictureData& picture, const Operation& operation)
{
    // Pieces sharing a texture come after the first of them: each texture is changed once.
    std::unordered_set<const MPSBTexture*> done;
    for (PicturePiece& piece : picture.pieces) {
        MPSBTexture* texture = piece.texture.get();
        // insert's second member is false for a texture already seen, so shared textures are
        // skipped. Pieces with no texture are skipped too.
        if (!texture || !done.insert(texture).second)
            continue;
        texture->MakeWritable();
        if (!texture->pixelOperator)
            continue; // no copy could be made (no device, or too large)
        operation(*texture);
        // The texture is flagged dirty only after the operation has actually run on its copy.
        texture->dirty = true;
    }
}

} // namespace

// ---------------------------------------------------------------------------- pictures

bool LoadPictureFromPSB(PictureData& picture, const PSBValueRef& document, std::string_view label)
{
    // The old textures go with their pieces.
    ReleasePictureTextures(picture);
    // Every return below follows this clear, so a failed load leaves no pieces and loaded stays
    // false.
    const PSBValueRef images = document.GetKey("imageList");
    picture.loaded = false;
    const uint32_t count = images.Count();
    if (count == 0)
        return false;
    PSBValueRef image;
    // With no label, the first image is used. Otherwise the first image whose label matches is
    // used, and no match returns false.
    if (label.empty()) {
        image = images.Item(0);
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            const PSBValueRef candidate = images.Item(i);
            if (std::string_view(candidate.GetKey("label").ToString()) == label) {
                image = candidate;
                break;
            }
        }
        if (image.IsNull())
            return false;
    }
    picture.width = static_cast<uint32_t>(image.GetKey("width").ToInt());
    picture.height = static_cast<uint32_t>(image.GetKey("height").ToInt());
    const PSBValueRef pieces = image.GetKey("texture");
    // What the pieces cover is counted before any texture is made.
    uint64_t area = 0;
    for (uint32_t i = 0; i < pieces.Count(); ++i) {
        const PSBValueRef piece = pieces.Item(i);
        area += uint64_t(std::max(piece.GetKey("width").ToInt(), 0)) *
                uint64_t(std::max(piece.GetKey("height").ToInt(), 0));
    }
    if (area > kMostPictureArea) {
        LogTextureRefusal(image, "picture refused: its " + std::to_string(pieces.Count()) + " pieces cover " +
                                     std::to_string(area) + " pixels, more than the " +
                                     std::to_string(kMostPictureArea) + " a picture may cover");
        // A refused picture still counts as loaded and returns true. It keeps its width and height
        // but has no pieces.
        picture.loaded = true;
        return true;
    }
    // Every piece is known before any is made: what they take is counted for the document as a
    // whole.
    std::vector<PSBValueRef> nodes;
    nodes.reserve(pieces.Count());
    for (uint32_t i = 0; i < pieces.Count(); ++i)
        nodes.push_back(pieces.Item(i).GetKey("image"));
    // All textures are requested in one call, so a refusal of the batch is seen as a short result.
    std::vector<std::unique_ptr<MPSBTexture>> textures = CreateTexturesFromPSB(nodes);
    // Refused as a whole (more pieces than a document may make at once): a picture of no pieces.
    const uint32_t made = textures.size() == nodes.size() ? pieces.Count() : 0;
    // The pieces of one node share the texture of its first.
    std::unordered_map<uint32_t, std::shared_ptr<MPSBTexture>> byNode;
    for (uint32_t i = 0; i < made; ++i) {
        const PSBValueRef node = pieces.Item(i);
        PicturePiece piece;
        // The piece rectangle is the node's left and top plus its width and height, in picture
        // pixels.
        const int32_t left = node.GetKey("left").ToInt(), top = node.GetKey("top").ToInt();
        piece.left = static_cast<float>(left);
        piece.top = static_cast<float>(top);
        piece.right = static_cast<float>(left) + static_cast<float>(node.GetKey("width").ToInt());
        piece.bottom = static_cast<float>(top) + static_cast<float>(node.GetKey("height").ToInt());
        // The key is the image node's position. The first piece with a made texture for a node
        // takes ownership of it, and the later textures for that node are dropped when the
        // function returns.
        std::shared_ptr<MPSBTexture>& shared = byNode[nodes[i].Position()];
        if (!shared && textures[i]) {
            shared = std::move(textures[i]);
            shared->addressU = kMirror;
            shared->addressV = kMirror;
        }
        piece.texture = shared;
        picture.pieces.push_back(std::move(piece));
    }
    picture.loaded = true;
    return true;
}

// Pieces hold their textures through shared_ptr, so a texture is freed once no remaining piece
// refers to it.
void ReleasePictureTextures(PictureData& picture) { picture.pieces.clear(); }

void PictureResetPixels(PictureData& picture)
{
    ForEachWritablePiece(picture, [](MPSBTexture& t) { t.ResetPixels(); });
}

void PictureGrayscale(PictureData& picture, int method)
{
    ForEachWritablePiece(picture, [&](MPSBTexture& t) { t.pixelOperator->Grayscale(method); });
}

void PictureNegate(PictureData& picture)
{
    ForEachWritablePiece(picture, [](MPSBTexture& t) { t.pixelOperator->Negate(); });
}

void PictureAdjustLevel(PictureData& picture, int redLow, int redHigh, int greenLow, int greenHigh, int blueLow,
                        int blueHigh)
{
    ForEachWritablePiece(picture, [&](MPSBTexture& t) {
        t.pixelOperator->AdjustLevel(redLow, redHigh, greenLow, greenHigh, blueLow, blueHigh);
    });
}

void PictureAdjustGamma(PictureData& picture, float red, float green, float blue)
{
    ForEachWritablePiece(picture, [&](MPSBTexture& t) { t.pixelOperator->AdjustGamma(red, green, blue); });
}

// ---------------------------------------------------------------------------- picture layer

MPictureLayer::MPictureLayer(PictureData* picture) : picture(picture)
{
    // A layer made with no picture has no parts and keeps its default size.
    if (picture)
        AddVisiblePieces(0.0f, 0.0f, static_cast<float>(picture->width), static_cast<float>(picture->height), 0.0f,
                         0.0f);
}

MPictureLayer::MPictureLayer(PictureData* picture, float left, float top, float right, float bottom) : picture(picture)
{
    // Even with a null picture, the layer's size still grows to the rectangle.
    AddVisiblePieces(left, top, right, bottom, 0.0f, 0.0f);
}

void MPictureLayer::AddVisiblePieces(float l, float t, float r, float b, float dx, float dy)
{
    // Size only grows, so repeated calls build one layer out of several clipped rectangles.
    width = std::max(width, SaturatingInt(r - l + dx));
    height = std::max(height, SaturatingInt(b - t + dy));
    if (!picture)
        return;
    for (PicturePiece& p : picture->pieces) {
        // The intersection of the source rectangle with the piece. For l=100, t=0, r=300, b=200,
        // dx=dy=0 and a piece from 0,0 to 256,256, the part covers 0..156 by 0..200 in the layer
        // and 100..256 by 0..200 in the piece.
        const float il = std::max(l, p.left), it = std::max(t, p.top);
        const float ir = std::min(r, p.right), ib = std::min(b, p.bottom);
        // Written with negation so that NaN spans, as well as empty and negative ones, are
        // skipped.
        if (!(ir - il > 0.0f) || !(ib - it > 0.0f))
            continue;
        parts.push_back(Part{il - l + dx, it - t + dy, ir - l + dx, ib - t + dy, il - p.left, it - p.top, ir - p.left,
                             ib - p.top, p.texture.get()});
    }
}

void MPictureLayer::ClearVisiblePieces()
{
    parts.clear();
    width = height = 0;
}

uint32_t MPictureLayer::AddVertexModulator(MVertexModulator* modulator)
{
    // Entries are numbered in the order they are added. Removal goes by pointer and takes out only
    // the first matching entry.
    const uint32_t entry = modulatorSequence++;
    modulators.push_back({entry, modulator});
    return entry;
}

void MPictureLayer::RemoveVertexModulator(MVertexModulator* modulator)
{
    auto it = std::find_if(modulators.begin(), modulators.end(),
                           [&](const ModulatorEntry& e) { return e.modulator == modulator; });
    if (it != modulators.end())
        modulators.erase(it);
}

bool MPictureLayer::HitTest(float px, float py) const
{
    return std::any_of(parts.begin(), parts.end(), [&](const Part& p) {
        // Edges are half-open and relative to the layer position. Gaps between parts never hit,
        // even inside the layer's size.
        return px >= x + p.destLeft && px < x + p.destRight && py >= y + p.destTop && py < y + p.destBottom;
    });
}

void MPictureLayer::Update()
{
    if (modulators.empty())
        return;
    // The frame step is read only when there are modulators to pass it to.
    const float step = GetFrameStep();
    for (const ModulatorEntry& e : modulators)
        if (e.modulator)
            e.modulator->Update(step);
}

// NaN, infinity and sizes below 1 all become 1.
void MPictureLayer::SetMeshSize(float size) { m_cellSize = (std::isfinite(size) && size >= 1.0f) ? size : 1.0f; }

void MPictureLayer::GridLines(float low, float high, float cell, std::vector<float>& lines)
{
    lines.clear();
    // On bad input the list stays empty, so callers skip that part.
    if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(cell) || cell <= 0.0f || high < low)
        return;
    // Widen the cell by a whole factor until the grid fits: its lines stay on multiples of the
    // asked cell.
    double step = cell;
    // Example: low 0, high 100, cell 32 gives c0 0 and c1 4, so the lines are 0, 32, 64, 96 and
    // 100. Bounds on a multiple are not doubled: low 32 gives 32, 64, 96 and 100.
    double c0 = std::floor(low / step), c1 = std::ceil(high / step);
    // factor is a whole number, so the widened lines are still multiples of the asked cell, just
    // fewer of them.
    if (c1 - c0 + 1.0 > static_cast<double>(kMaxGridSide)) {
        const double factor = std::ceil((c1 - c0) / static_cast<double>(kMaxGridSide - 3));
        step = cell * factor;
        c0 = std::floor(low / step);
        c1 = std::ceil(high / step);
    }
    lines.push_back(low);
    for (double i = c0 + 1.0; i <= c1 - 1.0; i += 1.0)
        lines.push_back(static_cast<float>(i * step));
    // low is always the first line and high the last. A zero-length span gives two equal lines.
    lines.push_back(high);
}

bool MPictureLayer::BindPart(MPSBTexture* texture, uint32_t& colour)
{
    if (!texture || !texture->texture)
        return false;
    // The clamped integer opacity goes into the vertex alpha over white, so 128 gives 0x80FFFFFF.
    colour = (static_cast<uint32_t>(std::clamp(opacity, 0, 255)) << 24) | 0xFFFFFFu;
    texture->minFilter = static_cast<int>(minFilter);
    texture->magFilter = static_cast<int>(magFilter);
    texture->Bind();
    return true;
}

void MPictureLayer::DrawPiece(MPSBTexture* texture, float left, float top, float right, float bottom, const Part& part)
{
    MDisplay* display = MDisplay::Instance();
    MDisplayDevice* device = display ? display->GetDevice() : nullptr;
    uint32_t colour = 0;
    if (!device || !BindPart(texture, colour))
        return;
    MTextureRecord* record = texture->texture;
    const float tw = static_cast<float>(record->width), th = static_cast<float>(record->height);
    // Texel coordinates are relative to the piece, divided by the record's size. For example, src
    // 100..256 on a 256-wide record gives u from 0.390625 to 1.
    const float u0 = part.srcLeft / tw, v0 = part.srcTop / th, u1 = part.srcRight / tw, v1 = part.srcBottom / th;
    DrawInEachView([&] {
        MDrawVertex quad[4] = {{left, top, 0.0f, colour, u0, v0},
                               {right, top, 0.0f, colour, u1, v0},
                               {right, bottom, 0.0f, colour, u1, v1},
                               {left, bottom, 0.0f, colour, u0, v1}};
        device->DrawTexturedQuad(quad, record, blendMode, 0.0f, 0, 0);
    });
}

void MPictureLayer::DrawMesh(MPSBTexture* texture, const MModulatedVertex* positions, const MModulatedVertex* texels,
                             size_t nx, size_t ny)
{
    MDisplay* display = MDisplay::Instance();
    MDisplayDevice* device = display ? display->GetDevice() : nullptr;
    uint32_t colour = 0;
    // Fewer than two lines on either axis means there is no cell to draw.
    if (!device || nx < 2 || ny < 2 || !BindPart(texture, colour))
        return;
    MTextureRecord* record = texture->texture;
    const float tw = static_cast<float>(record->width), th = static_cast<float>(record->height);
    // One strip is built and drawn for each grid row, then reused for the next. Column c puts its
    // upper vertex at 2c and its lower vertex at 2c+1.
    m_strip.resize(2 * nx);
    for (size_t row = 0; row + 1 < ny; ++row) {
        for (size_t col = 0; col < nx; ++col) {
            for (size_t k = 0; k < 2; ++k) {
                const size_t i = (row + k) * nx + col;
                m_strip[2 * col + k] =
                    MDrawVertex{positions[i].x, positions[i].y, 0.0f, colour, texels[i].x / tw, texels[i].y / th};
            }
        }
        // For example, nx 5 gives 10 vertices and 8 triangles.
        const int triangles = static_cast<int>(2 * nx - 2);
        DrawInEachView([&] { device->DrawTexturedStrip(m_strip.data(), triangles, record, blendMode, 0.0f, 0, 0); });
    }
}

void MPictureLayer::Draw(int)
{
    MDisplay* display = MDisplay::Instance();
    MDisplayDevice* device = display ? display->GetDevice() : nullptr;
    if (!device)
        return;
    // The blend mode is set once here for all parts, and each draw call passes it again.
    device->SetBlendMode(blendMode, 0, 0, 0.0f);
    if (modulators.empty()) {
        for (const Part& p : parts)
            DrawPiece(p.texture, x + p.destLeft, y + p.destTop, x + p.destRight, y + p.destBottom, p);
        return;
    }
    for (const Part& p : parts) {
        // The grid spans the part's rectangle in layer coordinates. Its lines fall on multiples of
        // the mesh size, plus the part's edges.
        GridLines(p.destLeft, p.destRight, m_cellSize, m_columns);
        GridLines(p.destTop, p.destBottom, m_cellSize, m_rows);
        const size_t nx = m_columns.size(), ny = m_rows.size();
        if (nx < 2 || ny < 2)
            continue;
        // These member buffers are reused across parts and frames, so drawing does not allocate
        // again once they are large enough.
        m_positions.resize(nx * ny);
        m_texels.resize(nx * ny);
        for (size_t r = 0; r < ny; ++r) {
            for (size_t c = 0; c < nx; ++c) {
                const size_t i = r * nx + c;
                m_positions[i] = {m_columns[c] + x, m_rows[r] + y};
                // Texels stay piece-relative pixels. For dest 0..156 and src 100..256, column 32
                // maps to texel 132. DrawMesh divides by the texture size.
                m_texels[i] = {m_columns[c] + p.srcLeft - p.destLeft, m_rows[r] + p.srcTop - p.destTop};
            }
        }
        // Modulators run in the order they were added, and each moves the positions the previous
        // one left. Texels are never modulated.
        for (const ModulatorEntry& e : modulators)
            if (e.modulator)
                e.modulator->ModulateVertices(m_positions.data(), m_positions.size());
        DrawMesh(p.texture, m_positions.data(), m_texels.data(), nx, ny);
    }
}

// ---------------------------------------------------------------------------- opacity animation

MPictureLayerOpacityAnime::MPictureLayerOpacityAnime(MPictureLayer* layer, uint32_t duration, int32_t easing,
                                                     float from, float to)
    : MValueAnime(from, to, duration, 1, easing, false),
      layer(layer)
{
    automaticResolution = true;
    ApplyAutomaticResolution();
}

void MPictureLayerOpacityAnime::Apply(int32_t step)
{
    MValueAnime::Apply(step);
    // For example, current 127.8 sets opacity 127 or 128, depending on how SaturatingInt converts.
    // A null layer gets nothing.
    if (layer)
        layer->opacity = ClampOpacity(current);
}
