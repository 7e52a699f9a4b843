// Pictures from a picture document and the picture layer on the fake device: loading by label,
// the picture operations, ranges and parts, hit tests, quads and modulated grids drawn as strips,
// the modulator list and the opacity animation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "src/core/texture/MTextureCache.h"
#include "src/core/view/MPictureLayer.h"
#include "tests/texture/TextureTestSupport.h"

namespace {

// A piece object: its rectangle in the image and a 2 x 2 texture node of one colour (bytes
// blue, green, red, alpha).
std::string PieceJson(int left, int top, int width, int height, const std::string& bgra)
{
    // Each piece carries only a 2 x 2 texture whatever its rectangle, so the tests below expect
    // texture coordinates to be source pixels divided by 2, not by the piece's width or height.
    return "{\"left\": " + std::to_string(left) + ", \"top\": " + std::to_string(top) +
           ", \"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(height) +
           ", \"image\": " + NodeJson(2, 2, "RGBA8", RepeatHex(bgra, 4)) + "}";
}

// Three images: "ab" (one piece), "a" (two 256 x 256 pieces side by side) and "b" (none).
std::string PictureDocumentJson()
{
    // "ab" comes first and starts with "a", so looking up "a" passes over an image whose label has
    // "a" as a prefix, and an empty label has a first image to fall back on.
    return "{\"id\": \"image\", \"spec\": \"win\", \"imageList\": ["
           "{\"label\": \"ab\", \"width\": 4, \"height\": 4, \"texture\": [" +
           PieceJson(0, 0, 4, 4, "000000ff") +
           "]}, "
           "{\"label\": \"a\", \"width\": 512, \"height\": 256, \"texture\": [" +
           PieceJson(0, 0, 256, 256, "102030ff") + ", " + PieceJson(256, 0, 256, 256, "405060ff") +
           "]}, "
           "{\"label\": \"b\", \"width\": 8, \"height\": 8, \"texture\": []}]}";
}

class Picture : public TextureFixture {
protected:
    void SetUp() override
    {
        TextureFixture::SetUp();
        document = DocumentOf(PictureDocumentJson());
    }
    // Pieces and document are dropped before the base tear-down, so the piece textures go while
    // the fixture's device and cache still exist.
    void TearDown() override
    {
        picture.pieces.clear();
        document.reset();
        TextureFixture::TearDown();
    }
    // A picture of one 256 x 256 piece at the origin (no document needed).
    static PictureData OnePiece(float size = 256.0f)
    {
        // At the origin a piece's right and bottom equal its size; the white 2 x 2 texture is
        // stretched over the whole square.
        PictureData p;
        p.width = p.height = static_cast<uint32_t>(size);
        p.loaded = true;
        const std::vector<uint32_t> pixels(4, 0xFFFFFFFFu);
        p.pieces.push_back({0, 0, size, size, CreateTextureFromPixels(pixels.data(), 2, 2)});
        return p;
    }

    std::unique_ptr<PSBObject> document;
    PictureData picture;
};

TEST_F(Picture, LoadsTheImageWhoseLabelHasTheSameLengthAndBytes)
{
    // "a" must be found even though "ab" comes earlier in the list and shares its first byte.
    ASSERT_TRUE(LoadPictureFromPSB(picture, document->Root(), "a"));
    EXPECT_TRUE(picture.loaded);
    // The size comes from the image entry (512 x 256), not from its pieces; the second piece's
    // right edge is its left plus its width, 256 + 256 = 512.
    EXPECT_EQ(picture.width, 512u);
    EXPECT_EQ(picture.height, 256u);
    ASSERT_EQ(picture.pieces.size(), 2u);
    const PicturePiece& second = picture.pieces[1];
    EXPECT_EQ(second.left, 256.0f);
    EXPECT_EQ(second.top, 0.0f);
    EXPECT_EQ(second.right, 512.0f);
    EXPECT_EQ(second.bottom, 256.0f);
    for (const PicturePiece& piece : picture.pieces) {
        ASSERT_NE(piece.texture, nullptr);
        ASSERT_NE(piece.texture->texture, nullptr);
        EXPECT_EQ(piece.texture->addressU, 2); // mirror
        EXPECT_EQ(piece.texture->addressV, 2);
    }

    // An empty label takes the first image.
    ASSERT_TRUE(LoadPictureFromPSB(picture, document->Root(), ""));
    // Width 4 shows the empty label took "ab", the first entry in the list.
    EXPECT_EQ(picture.width, 4u);
    EXPECT_EQ(picture.pieces.size(), 1u);
}

TEST_F(Picture, AnUnknownLabelOrAnEmptyListLeavesThePictureEmptyAndNotLoaded)
{
    // Each label differs from "a" or "ab" by case, a trailing space, a missing byte or an extra
    // one; loading "a" first shows that a failed lookup also empties a picture that was loaded
    // before.
    for (const char* label : {"c", "A", "a ", "abc"}) {
        ASSERT_TRUE(LoadPictureFromPSB(picture, document->Root(), "a"));
        EXPECT_FALSE(LoadPictureFromPSB(picture, document->Root(), label)) << label;
        EXPECT_FALSE(picture.loaded) << label;
        EXPECT_TRUE(picture.pieces.empty()) << label;
    }
    // A list with no entries fails even for the empty label, since there is no first image to
    // take.
    auto empty = DocumentOf("{\"imageList\": []}");
    EXPECT_FALSE(LoadPictureFromPSB(picture, empty->Root(), ""));
    EXPECT_FALSE(picture.loaded);
    // An image without pieces is loaded and empty.
    EXPECT_TRUE(LoadPictureFromPSB(picture, document->Root(), "b"));
    EXPECT_TRUE(picture.loaded);
    EXPECT_EQ(picture.width, 8u);
}

TEST_F(Picture, LoadingAgainReleasesTheOldPieceTextures)
{
    ASSERT_TRUE(LoadPictureFromPSB(picture, document->Root(), "a"));
    // "a" holds two piece textures. Loading "ab" over it releases both (+2), and the cache shrinks
    // by one net because the single "ab" piece is added. The final release drops that last texture
    // (+3).
    const size_t cached = CachedTextureCount();
    const int released = device->texturesReleased;
    ASSERT_TRUE(LoadPictureFromPSB(picture, document->Root(), "ab"));
    EXPECT_EQ(device->texturesReleased, released + 2);
    EXPECT_EQ(CachedTextureCount(), cached - 1);
    ReleasePictureTextures(picture);
    EXPECT_TRUE(picture.pieces.empty());
    EXPECT_EQ(device->texturesReleased, released + 3);
}

TEST_F(Picture, AMissingRequiredKeyIsFatal)
{
    auto noList = DocumentOf("{\"id\": \"image\"}");
    // FatalMessageOf returns the fatal message, and the message must name the missing key in
    // quotes, both for the list and for an image field.
    EXPECT_NE(FatalMessageOf([&] { LoadPictureFromPSB(picture, noList->Root(), ""); }).find("'imageList'"),
              std::string::npos);
    auto noWidth = DocumentOf("{\"imageList\": [{\"label\": \"x\", \"height\": 1, \"texture\": []}]}");
    EXPECT_NE(FatalMessageOf([&] { LoadPictureFromPSB(picture, noWidth->Root(), "x"); }).find("'width'"),
              std::string::npos);
}

TEST_F(Picture, OperationsRecolourEveryPieceThroughItsWritableCopy)
{
    ASSERT_TRUE(LoadPictureFromPSB(picture, document->Root(), "a"));
    // Each operation works on a per-texture CPU copy of 4 pixels and marks it dirty. Negation
    // turns each colour byte into 0xFF minus it (0x30 to 0xCF, 0x20 to 0xDF, 0x10 to 0xEF) and
    // keeps alpha.
    PictureNegate(picture);
    for (const PicturePiece& piece : picture.pieces) {
        ASSERT_EQ(piece.texture->cpuPixels.size(), 4u);
        EXPECT_TRUE(piece.texture->dirty);
    }
    EXPECT_EQ(picture.pieces[0].texture->cpuPixels[0], 0xFFCFDFEFu); // 0xFF302010 negated
    EXPECT_EQ(picture.pieces[1].texture->cpuPixels[3], 0xFF9FAFBFu);
    // Binding uploads the copy and clears the dirty flag.
    picture.pieces[0].texture->Bind();
    EXPECT_FALSE(picture.pieces[0].texture->dirty);

    // Resetting restores the loaded pixels, so each later check starts from the original colours
    // rather than from the previous operation's result.
    PictureResetPixels(picture);
    EXPECT_EQ(picture.pieces[0].texture->cpuPixels[0], 0xFF302010u);
    EXPECT_TRUE(picture.pieces[0].texture->dirty);
    PictureGrayscale(picture, 0);
    const uint32_t grey = picture.pieces[1].texture->cpuPixels[0];
    EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
    EXPECT_EQ(grey & 0xFF, (grey >> 16) & 0xFF);
    PictureResetPixels(picture);
    // All-zero levels put every colour byte to 0 while alpha stays 0xFF.
    PictureAdjustLevel(picture, 0, 0, 0, 0, 0, 0); // every channel to 0
    EXPECT_EQ(picture.pieces[0].texture->cpuPixels[0], 0xFF000000u);
    PictureResetPixels(picture);
    // Gamma 1 on all three channels leaves the second piece at its loaded colour.
    PictureAdjustGamma(picture, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(picture.pieces[1].texture->cpuPixels[0], 0xFF605040u);
}

TEST_F(Picture, ARangeOfOnePieceGivesOnePartAndTheRangesSize)
{
    PictureData one = OnePiece();
    // The range is left 100, top 100, right 300, bottom 200. The part is clipped to the 256 piece,
    // so the source right is 256 and the destination right is 256 - 100 = 156, measured from the
    // range's corner. The layer size is the full range, 200 x 100, not the clipped part.
    MPictureLayer layer(&one, 100, 100, 300, 200);
    ASSERT_EQ(layer.parts.size(), 1u);
    const MPictureLayer::Part& p = layer.parts[0];
    EXPECT_EQ(p.destLeft, 0.0f);
    EXPECT_EQ(p.destTop, 0.0f);
    EXPECT_EQ(p.destRight, 156.0f);
    EXPECT_EQ(p.destBottom, 100.0f);
    EXPECT_EQ(p.srcLeft, 100.0f);
    EXPECT_EQ(p.srcTop, 100.0f);
    EXPECT_EQ(p.srcRight, 256.0f);
    EXPECT_EQ(p.srcBottom, 200.0f);
    EXPECT_EQ(p.texture, one.pieces[0].texture.get());
    EXPECT_EQ(layer.width, 200);
    EXPECT_EQ(layer.height, 100);

    // The whole picture; then an offset range raises the size.
    MPictureLayer whole(&one);
    ASSERT_EQ(whole.parts.size(), 1u);
    EXPECT_EQ(whole.parts[0].destRight, 256.0f);
    EXPECT_EQ(whole.width, 256);
    // Source 0..10 placed at 300, 20 ends at 310 across and 30 down. The width grows to 310, while
    // the height stays 256 because 30 is below it: the size is the furthest destination edge.
    whole.AddVisiblePieces(0, 0, 10, 10, 300, 20);
    EXPECT_EQ(whole.parts.size(), 2u);
    EXPECT_EQ(whole.parts[1].destLeft, 300.0f);
    EXPECT_EQ(whole.parts[1].destTop, 20.0f);
    EXPECT_EQ(whole.width, 310);
    EXPECT_EQ(whole.height, 256);
    // Clearing drops the parts and resets the size to 0 x 0.
    whole.ClearVisiblePieces();
    EXPECT_TRUE(whole.parts.empty());
    EXPECT_EQ(whole.width, 0);
    EXPECT_EQ(whole.height, 0);
}

TEST_F(Picture, PiecesTouchingTheRangeOnlyAlongAnEdgeAddNothing)
{
    ASSERT_TRUE(LoadPictureFromPSB(picture, document->Root(), "a"));
    // The range starts at 256, where the first piece ends, so that piece overlaps by zero width
    // and adds nothing. The second piece starts at 256, so its source begins at 0.
    MPictureLayer layer(&picture, 256, 0, 300, 100); // touches the first piece's right edge
    ASSERT_EQ(layer.parts.size(), 1u);
    EXPECT_EQ(layer.parts[0].texture, picture.pieces[1].texture.get());
    EXPECT_EQ(layer.parts[0].srcLeft, 0.0f);
    layer.ClearVisiblePieces();
    // Rows 256..300 lie below both 256-tall pieces and meet them only at their bottom edge.
    layer.AddVisiblePieces(0, 256, 512, 300, 0, 0); // below both pieces, touching their bottoms
    layer.AddVisiblePieces(100, 50, 100, 80, 0, 0); // no width at all
    EXPECT_TRUE(layer.parts.empty());
    // 250..260 takes 250..256 of the first piece (destination 0..6) and 0..4 of the second
    // (destination 6..10).
    layer.AddVisiblePieces(250, 10, 260, 20, 0, 0); // across the seam: a part of each
    ASSERT_EQ(layer.parts.size(), 2u);
    EXPECT_EQ(layer.parts[0].destRight, 6.0f);
    EXPECT_EQ(layer.parts[1].destLeft, 6.0f);
    EXPECT_EQ(layer.parts[1].srcRight, 4.0f);
}

TEST_F(Picture, HitTestsAreHalfOpenAndFollowThePosition)
{
    PictureData one = OnePiece(100.0f);
    // The hit box is the position plus the layer size: x 10..60, y 20..60. It includes the left
    // and top edges and excludes the right and bottom ones, so 60 misses and 59.99 hits.
    MPictureLayer layer(&one, 0, 0, 50, 40);
    layer.x = 10;
    layer.y = 20;
    struct HitCase {
        float x, y;
        bool hit;
    };
    const HitCase cases[] = {{10, 20, true},     {59.99f, 59.99f, true}, {60, 30, false}, {30, 60, false},
                             {9.99f, 30, false}, {30, 19.99f, false},    {35, 40, true}};
    for (const HitCase& c : cases)
        EXPECT_EQ(layer.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
    // After clearing, the size is 0, so no point hits.
    layer.ClearVisiblePieces();
    EXPECT_FALSE(layer.HitTest(30, 30));
}

TEST_F(Picture, PartsDrawAsQuadsWithTheLayersOpacityFiltersAndBlendWord)
{
    PictureData one = OnePiece();
    // Range 64..192 x 0..128 at position -10, 5 gives x -10..118 and y 5..133. Texture coordinates
    // are u 64/2..192/2 = 32..96 and v 0..128/2 = 0..64.
    MPictureLayer layer(&one, 64, 0, 192, 128);
    layer.x = -10;
    layer.y = 5;
    layer.opacity = 0x80;
    layer.minFilter = 1;
    layer.magFilter = 1;
    layer.blendMode = 7;
    layer.Draw(0);
    ASSERT_FALSE(device->blendModes.empty());
    EXPECT_EQ(device->blendModes[0].word, 7u);
    EXPECT_EQ(device->blendModes[0].filterKind, 0);
    ASSERT_EQ(device->texturedQuads.size(), 1u);
    const auto& q = device->texturedQuads[0];
    MTextureRecord* record = one.pieces[0].texture->texture;
    EXPECT_EQ(q.texture, record);
    EXPECT_EQ(q.word, 7u);
    EXPECT_EQ(q.param, 0.0f);
    EXPECT_EQ(q.filterKind, 0);
    // Texture coordinates are source pixels over the record size (2 x 2 here).
    const float expected[4][4] = {{-10, 5, 32, 0}, {118, 5, 96, 0}, {118, 133, 96, 64}, {-10, 133, 32, 64}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q.vertices[i].x, expected[i][0]) << i;
        EXPECT_EQ(q.vertices[i].y, expected[i][1]) << i;
        EXPECT_EQ(q.vertices[i].u, expected[i][2]) << i;
        EXPECT_EQ(q.vertices[i].v, expected[i][3]) << i;
        // Opacity becomes the alpha byte over white, 0x80 giving 0x80FFFFFF.
        EXPECT_EQ(q.vertices[i].color, 0x80FFFFFFu);
    }
    ASSERT_FALSE(device->binds.empty());
    EXPECT_EQ(device->binds.back().record, record);
    EXPECT_EQ(device->binds.back().minFilter, 1);
    EXPECT_EQ(device->binds.back().magFilter, 1);
    // Without modulators every part is one quad and no strips are drawn.
    EXPECT_TRUE(device->strips.empty());
}

// Records the steps it is given and moves every vertex one pixel right.
class ShiftingModulator : public MVertexModulator {
public:
    // Only x moves, so the y checks in the grid test see the unmoved rows.
    void ModulatePoint(float& x, float&) const override { x += 1.0f; }
    void Update(float step) override { steps.push_back(step); }
    std::vector<float> steps;
};

TEST(PictureGrid, ColumnsAreTheEdgesAndTheCellMultiplesBetween)
{
    std::vector<float> lines;
    struct GridCase {
        float low, high, cell;
        std::vector<float> expected;
    };
    // The lines are both ends plus every multiple of the cell strictly between them, e.g. -20..5
    // with cell 16 gives -20, -16, 0, 5. Ends that already lie on multiples appear once.
    const GridCase cases[] = {
        {10, 50, 16, {10, 16, 32, 48, 50}}, {16, 48, 16, {16, 32, 48}}, {17, 31, 16, {17, 31}},
        {-20, 5, 16, {-20, -16, 0, 5}},     {0, 3, 1, {0, 1, 2, 3}},
    };
    for (const GridCase& c : cases) {
        // The same vector is reused, so GridLines must replace its contents rather than append.
        MPictureLayer::GridLines(c.low, c.high, c.cell, lines);
        EXPECT_EQ(lines, c.expected) << c.low << ".." << c.high;
    }
    // A bound that is not finite yields no lines at all.
    MPictureLayer::GridLines(0, INFINITY, 16, lines);
    EXPECT_TRUE(lines.empty());
}

TEST(PictureGrid, ATinyCellOnALargePartKeepsToABoundedGridOnCellMultiples)
{
    std::vector<float> lines;
    // Cell 1 over 3..100000 would need about 100000 lines. The count is capped at kMaxGridSide
    // while both ends are kept exactly.
    MPictureLayer::GridLines(3.0f, 100000.0f, 1.0f, lines);
    ASSERT_LE(lines.size(), MPictureLayer::kMaxGridSide);
    ASSERT_GE(lines.size(), 100u);
    EXPECT_EQ(lines.front(), 3.0f);
    EXPECT_EQ(lines.back(), 100000.0f);
    // The inner lines lie on multiples of a whole number of cells.
    const float step = lines[2] - lines[1];
    EXPECT_EQ(std::fmod(step, 1.0f), 0.0f);
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_GT(lines[i], lines[i - 1]) << i;
        if (i + 1 < lines.size()) {
            EXPECT_EQ(std::fmod(lines[i], step), 0.0f) << i;
        }
    }
}

TEST_F(Picture, WithAModulatorEveryPartIsDrawnAsBandsOfAModulatedGrid)
{
    PictureData one = OnePiece();
    MPictureLayer layer(&one);
    layer.ClearVisiblePieces();
    // Source 0..40 x 0..20 at destination 10, 0. With cell 16, the columns are 10, 16, 32, 48, 50
    // and the rows 0, 16, 20.
    layer.AddVisiblePieces(0, 0, 40, 20, 10, 0); // destination x 10..50, y 0..20
    layer.x = 100;
    layer.opacity = 255;
    layer.blendMode = 3;
    ShiftingModulator modulator;
    layer.AddVertexModulator(&modulator);
    layer.SetMeshSize(16.0f);
    layer.Draw(0);
    EXPECT_TRUE(device->texturedQuads.empty());
    // Columns 10, 16, 32, 48, 50 and rows 0, 16, 20: two bands of 2 × 5 vertices.
    ASSERT_EQ(device->strips.size(), 2u);
    const float columns[] = {10, 16, 32, 48, 50};
    const float rows[] = {0, 16, 20};
    for (size_t band = 0; band < 2; ++band) {
        const auto& strip = device->strips[band];
        EXPECT_EQ(strip.triangles, 8);
        EXPECT_EQ(strip.word, 3u);
        EXPECT_EQ(strip.texture, one.pieces[0].texture->texture);
        ASSERT_EQ(strip.vertices.size(), 10u);
        for (size_t col = 0; col < 5; ++col) {
            for (size_t k = 0; k < 2; ++k) {
                const MDrawVertex& v = strip.vertices[2 * col + k];
                // x adds the layer position 100 and the modulator's 1; y keeps the row because the
                // position's y is 0 and the modulator leaves y alone.
                EXPECT_EQ(v.x, columns[col] + 100 + 1) << band << "," << col; // moved by the modulator
                EXPECT_EQ(v.y, rows[band + k]) << band << "," << col;
                // Texels follow the unmoved grid: source = column - 10, over the record's width 2.
                EXPECT_EQ(v.u, (columns[col] - 10) / 2) << band << "," << col;
                EXPECT_EQ(v.v, rows[band + k] / 2) << band << "," << col;
                EXPECT_EQ(v.color, 0xFFFFFFFFu);
            }
        }
    }
}

TEST_F(Picture, InMultiViewModeEveryQuadAndBandIsDrawnForBothViews)
{
    PictureData one = OnePiece();
    MPictureLayer layer(&one, 0, 0, 32, 20);
    // View mode 2 turns on multi-view, in which each quad is sent once per view with the same
    // geometry.
    display->SetViewMode(2);
    ASSERT_TRUE(display->IsMultiView());
    layer.Draw(0);
    ASSERT_EQ(device->texturedQuads.size(), 2u);
    EXPECT_EQ(device->texturedQuads[0].vertices[2].x, device->texturedQuads[1].vertices[2].x);
    // After drawing, the selected view is left at 1.
    EXPECT_EQ(display->GetSelectedView(), 1);
    ShiftingModulator modulator;
    layer.AddVertexModulator(&modulator);
    // The default cell is 16, so the 32 x 20 range has rows 0, 16, 20: two bands sent for two
    // views makes four strips.
    layer.Draw(0);
    // Rows 0, 16, 20: two bands, each drawn twice.
    EXPECT_EQ(device->strips.size(), 4u);
}

TEST_F(Picture, MeshSizesThatMakeNoGridAreTakenAsOnePixel)
{
    PictureData one = OnePiece();
    MPictureLayer layer(&one);
    // A new layer's cell is 16.
    EXPECT_EQ(layer.GetMeshSize(), 16.0f);
    // Zero, negative, below-one and non-finite cells all become 1.
    for (float bad : {0.0f, -4.0f, 0.5f, NAN, INFINITY}) {
        layer.SetMeshSize(bad);
        EXPECT_EQ(layer.GetMeshSize(), 1.0f) << bad;
    }
    // Cell 1 over 256 x 256 pixels: the grid stays bounded.
    ShiftingModulator modulator;
    // Cell 1 over 256 pixels would ask for 257 lines each way. Strips are rows minus one and hold
    // 2 vertices per column, so both stay within kMaxGridSide.
    layer.AddVertexModulator(&modulator);
    layer.Draw(0);
    ASSERT_FALSE(device->strips.empty());
    EXPECT_LE(device->strips.size() + 1, MPictureLayer::kMaxGridSide);
    EXPECT_LE(device->strips[0].vertices.size(), 2 * MPictureLayer::kMaxGridSide);
}

TEST_F(Picture, ModulatorsAreSteppedByTheFrameStepAndRemovedFirstEntryFirst)
{
    PictureData one = OnePiece();
    MPictureLayer layer(&one);
    ShiftingModulator a, b;
    // Each add returns a new entry number, even for a modulator already in the list, so a is
    // stepped once per entry.
    EXPECT_EQ(layer.AddVertexModulator(&a), 0u);
    EXPECT_EQ(layer.AddVertexModulator(&b), 1u);
    EXPECT_EQ(layer.AddVertexModulator(&a), 2u);
    layer.Update();
    EXPECT_EQ(a.steps, (std::vector<float>{1.0f, 1.0f})); // no loop: a step of one frame
    EXPECT_EQ(b.steps, (std::vector<float>{1.0f}));
    // Only the first entry for a is removed; the later one keeps its entry number 2 and its place
    // after b. Removing a modulator that was never added changes nothing.
    layer.RemoveVertexModulator(&a);
    ASSERT_EQ(layer.modulators.size(), 2u);
    EXPECT_EQ(layer.modulators[0].modulator, &b);
    EXPECT_EQ(layer.modulators[1].modulator, &a);
    EXPECT_EQ(layer.modulators[1].entry, 2u);
    ShiftingModulator absent;
    layer.RemoveVertexModulator(&absent);
    EXPECT_EQ(layer.modulators.size(), 2u);
}

TEST_F(Picture, TheOpacityAnimationWritesTheIntegerPartOfItsValue)
{
    PictureData one = OnePiece();
    MPictureLayer layer(&one);
    // With these arguments the fade ends on its second update; the first update leaves the opacity
    // strictly between its ends.
    MPictureLayerOpacityAnime fade(&layer, 2, 0, 255.0f, 0.0f);
    EXPECT_EQ(fade.resolution, 32u);
    fade.Update();
    EXPECT_GT(layer.opacity, 0);
    EXPECT_LT(layer.opacity, 255);
    fade.Update();
    EXPECT_TRUE(fade.IsFinished());
    EXPECT_EQ(layer.opacity, 0);
    // A target above 255 ends at opacity 255, so the written value stays within the byte range.
    MPictureLayerOpacityAnime over(&layer, 0, 0, 0.0f, 1000.0f);
    over.Update();
    EXPECT_EQ(layer.opacity, 255);
}

} // namespace
