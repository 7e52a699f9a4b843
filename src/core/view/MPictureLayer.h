#pragma once
// Pictures and the picture layer.
//
// A picture is an image that a picture document cuts into pieces, each piece a texture placed
// at a rectangle of the image. LoadPictureFromPSB reads one image of such a document into a
// PictureData (pieces with their textures, owned by the picture); the picture operations
// recolour every piece's texture through its writable copy.
//
// MPictureLayer is the task that draws a rectangular range of a picture: it keeps the visible
// parts of the pieces with their destination and source rectangles, and draws them as textured
// quads with its opacity, blend word and texture filters. With vertex modulators attached it
// cuts every part into a grid of cells and lets the modulators move the grid's vertices; the
// bands of the grid are drawn as triangle strips. A layer holds its picture and its modulators
// without owning them.
//
// The module (orvek_views) also holds: the vertex modulators MVertexModulator,
// MRasterVertexModulator and MDistortionVertexModulator (MVertexModulator.h); the screen capture
// MCapture and its view MCaptured with its opacity animation (MCapture.h); the raster layer
// MRasterLayer, a picture layer of ranges cut into one-pixel rows shifted by a sine wave
// travelling down over time (MRasterLayer.h).
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "src/core/display/MBlendMode.h"
#include "src/core/display/MDrawVertex.h"
#include "src/core/psb/PSBValueRef.h"
#include "src/core/task/MAnime.h"
#include "src/core/task/MTask.h"
#include "src/core/texture/MPSBTexture.h"
#include "src/core/view/MVertexModulator.h"

// Pieces naming the same texture node share its texture: a picture operation recolours the one
// writable copy they all show.
struct PicturePiece {
    float left = 0, top = 0, right = 0, bottom = 0; // in the image
    std::shared_ptr<MPSBTexture> texture;
};

struct PictureData {
    uint32_t width = 0, height = 0;
    bool loaded = false;
    std::vector<PicturePiece> pieces;
};

// Reads the image of `document` (a picture document's root) named `label` (the first image when
// the label is empty; names match with the same length and bytes) into `picture`. The old pieces
// and their textures go first. An empty "imageList" or an unknown label leaves the picture empty
// and not loaded; a missing required key is fatal, as for every document. Every piece texture
// uses mirror addressing. True when loaded.
//
// What a picture's pieces cover is what a layer showing it draws every frame: their areas together
// (each piece counted, however many share a texture) are at most kMostPictureArea pixels. A
// picture past it, like one of more pieces than a document may make textures at once, is loaded
// with no pieces, with the document's one line.
bool LoadPictureFromPSB(PictureData& picture, const PSBValueRef& document, std::string_view label);
// Deletes every piece texture and empties the piece list.
void ReleasePictureTextures(PictureData& picture);

// The picture operations, on every piece texture in order, once on a texture that pieces share:
// the texture is made writable, the operation runs on its copy, and the texture is marked dirty
// (sent at its next bind).
void PictureResetPixels(PictureData& picture);
void PictureGrayscale(PictureData& picture, int method);
void PictureNegate(PictureData& picture);
void PictureAdjustLevel(PictureData& picture, int redLow, int redHigh, int greenLow, int greenHigh, int blueLow,
                        int blueHigh);
void PictureAdjustGamma(PictureData& picture, float red, float green, float blue);

// The most pixels that the pieces of a picture may cover, every piece's area together: 32 Mi
// pixels, eight screens of 2048 x 2048 or an 8192 x 4096 picture. A software rasteriser fills them
// in a few tens of milliseconds when they all lie on the screen, where a picture of a few hundred
// bytes could otherwise stack thousands of screen-sized pieces.
inline constexpr uint64_t kMostPictureArea = uint64_t{32} << 20;

class MPictureLayer : public MTask {
public:
    // One visible part of a piece: where it is drawn (relative to the layer position), which
    // pixels of the piece texture it shows, and that texture (owned by the picture).
    struct Part {
        float destLeft, destTop, destRight, destBottom;
        float srcLeft, srcTop, srcRight, srcBottom;
        MPSBTexture* texture;
    };
    struct ModulatorEntry {
        uint32_t entry;
        MVertexModulator* modulator;
    };

    // The whole picture, drawn at (0, 0).
    explicit MPictureLayer(PictureData* picture);
    // The range (left, top, right, bottom) of the picture, drawn at (0, 0).
    MPictureLayer(PictureData* picture, float left, float top, float right, float bottom);

    // Adds the parts of every piece that overlap the range (left, top, right, bottom), placed at
    // (dx, dy) plus their offset from the range's top-left corner; raises width and height to
    // cover the range. A piece touching the range only along an edge adds nothing.
    void AddVisiblePieces(float left, float top, float right, float bottom, float dx, float dy);
    // Empties the parts; width and height become 0.
    void ClearVisiblePieces();

    // Appends a modulator (not owned) under the next entry number, which it returns.
    uint32_t AddVertexModulator(MVertexModulator* modulator);
    // Removes the first entry holding `modulator`; nothing when there is none.
    void RemoveVertexModulator(MVertexModulator* modulator);

    // True when (x, y) lies in a part moved by the layer position: left and top edges inside,
    // right and bottom edges outside.
    bool HitTest(float x, float y) const;

    // Steps every attached modulator by the main loop's frame step.
    void Update() override;
    // Sets the blend word, then draws every part as a quad, or, with modulators, as the bands of
    // its modulated grid.
    void Draw(int arg) override;

    // Grid cell size in pixels for modulated drawing; a size below 1 or not finite is taken
    // as 1.
    void SetMeshSize(float size);
    float GetMeshSize() const { return m_cellSize; }

    // Columns (or rows) of the grid of a part from `low` to `high` for a cell size: low, the
    // multiples of the cell strictly between, high. At most kMaxGridSide values: a cell too
    // small for the part is widened by a whole factor, so a tiny cell on a large picture keeps
    // to a bounded grid. Empty when the range is not finite.
    static void GridLines(float low, float high, float cell, std::vector<float>& lines);
    static constexpr size_t kMaxGridSide = 257;

    PictureData* picture;
    int32_t width = 0, height = 0; // extent of the assigned ranges
    float x = 0, y = 0;            // draw position
    std::vector<Part> parts;
    uint32_t minFilter = 0, magFilter = 0; // given to every piece texture before it is bound
    int32_t opacity = 255;                 // 0..255
    MBlendMode blendMode = 0;
    std::vector<ModulatorEntry> modulators;
    uint32_t modulatorSequence = 0; // the entry number of the next modulator added

protected:
    // One part as a quad at the destination rectangle showing the source rectangle.
    void DrawPiece(MPSBTexture* texture, float left, float top, float right, float bottom, const Part& part);
    // The grid of `nx` x `ny` vertices (row by row) as ny - 1 strips of 2 × nx vertices.
    void DrawMesh(MPSBTexture* texture, const MModulatedVertex* positions, const MModulatedVertex* texels, size_t nx,
                  size_t ny);

private:
    // The vertex colour of the opacity and the bind of a part's texture with the layer filters;
    // false when the texture has no record.
    bool BindPart(MPSBTexture* texture, uint32_t& colour);

    float m_cellSize = 16.0f;
    // Reused between parts and frames: the grid never reallocates once it has grown.
    std::vector<float> m_columns, m_rows;
    std::vector<MModulatedVertex> m_positions, m_texels;
    std::vector<MDrawVertex> m_strip;
};

// Fades a picture layer (not owned): each step sets the layer's opacity to the integer part of
// the value, clamped to 0..255. 16 steps per frame of duration (one for duration 0).
class MPictureLayerOpacityAnime : public MValueAnime {
public:
    MPictureLayerOpacityAnime(MPictureLayer* layer, uint32_t duration, int32_t easing, float from, float to);
    void Apply(int32_t step) override;
    MPictureLayer* layer;
};
