// What a document makes is a budget of the document and of the game, counted before any of it is
// made, and held by what it paid for: through every path that makes a document's textures, nodes
// that share one stored pixel block are each made and each counted (a document of 8 such nodes of
// 16 MiB is made whole, one more byte has none made); a picture's writable copies count with their
// originals and private textures, and pieces naming one node share one copy; what a document made
// holds its share while it lives, whether or not the document does; a picture covers a bounded
// area; a texture's skipped levels have one line.
#include "src/core/texture/MTextureCache.h"
#include "tests/base/LogTextCapture.h"
#include "tests/texture/DocumentPaths.h"
#include "tests/texture/StoredFormatTwins.h"
#include "tests/texture/TextureTestSupport.h"

#include "src/core/psb/PSBWriter.h"
#include "src/core/texture/PlatformPixels.h"

namespace {

// What the tests grant: 128 MiB of what a document makes.
constexpr uint64_t kDocumentBytes = uint64_t{128} << 20;

// The shared block: 2048 x 2048 RGBA8 pixels, 16 MiB, stored once in a document however many
// nodes name it.
constexpr int kSide = 2048;
constexpr uint64_t kBlockBytes = uint64_t{kSide} * kSide * 4;

// The resource that the JSON of the tests names in place of the block.
const char* const kBlockMarker = "b10cb10c";

class DocumentMadeBudget : public TextureFixture {
protected:
    void SetUp() override
    {
        TextureFixture::SetUp();
        std::vector<uint8_t> bytes(kBlockBytes);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 7);
        m_block.SetResource(bytes.data(), bytes.size());
    }

    // The bytes of the device's textures (each level as the device holds it).
    uint64_t DeviceBytes() const
    {
        uint64_t bytes = 0;
        for (const auto& texture : device->textures) {
            for (int level = 0; level < texture->levels; ++level) {
                size_t rowBytes = 0;
                int rows = 0;
                if (TextureRowLayout(texture->format, std::max(1, texture->width >> level),
                                     std::max(1, texture->height >> level), rowBytes, rows))
                    bytes += rowBytes * static_cast<uint64_t>(rows);
            }
        }
        return bytes;
    }

    // A document from JSON, every resource of kBlockMarker's bytes the block: one block of 16 MiB
    // whoever names it, as the format stores it once.
    std::vector<uint8_t> Encode(const std::string& json) const
    {
        PSBWriterValue root;
        std::string error;
        EXPECT_TRUE(PSBJsonToValue(json, "", &root, &error)) << error;
        PlaceBlock(root, Bytes(kBlockMarker));
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(PSBWriter().WriteToBytes(&bytes, root));
        return bytes;
    }

    // Node `n` naming the block (2048 x 2048 RGBA8); nodes differ by "n" alone.
    static std::string BlockNode(int n)
    {
        return NodeJson(kSide, kSide, "RGBA8", kBlockMarker, ", \"n\": " + std::to_string(n));
    }

private:
    void PlaceBlock(PSBWriterValue& value, const std::vector<uint8_t>& marker) const
    {
        if (const PSBWriterValue::ResourceBlock* resource = value.AsResource()) {
            if (resource->bytes == marker)
                value = m_block; // the block is shared, not copied
            return;
        }
        // The tree's values are changed in place: the lists and objects hand them out read-only.
        if (const auto* items = value.Items())
            for (const PSBWriterValue& item : *items)
                PlaceBlock(const_cast<PSBWriterValue&>(item), marker);
        if (const auto* members = value.Members())
            for (const auto& [key, member] : *members)
                PlaceBlock(const_cast<PSBWriterValue&>(member), marker);
    }

    PSBWriterValue m_block;
};

} // namespace

// Through every path a document takes, 8 nodes naming one stored 16 MiB block make 128 MiB: all
// made, once for every user; one byte more (a 1 x 1 L8 node) and none is made, with one line. The
// documents are a few kilobytes beside their one block.
TEST_F(DocumentMadeBudget, EveryPathHoldsWhatNodesSharingOneBlockMakeToTheBudget)
{
    // Hundreds of megabytes go up; none is read back.
    device->keepUploadedBytes = false;
    for (const Path& path : Paths()) {
        for (const bool past : {false, true}) {
            SCOPED_TRACE(std::string(path.name) + (past ? ", one byte past the budget" : ", at the budget"));
            std::vector<std::string> nodes;
            for (int i = 0; i < 8; ++i)
                nodes.push_back(BlockNode(i));
            if (past)
                nodes.push_back(NodeJson(1, 1, "L8", "7f"));
            const std::vector<uint8_t> bytes = Encode(path.json(nodes));
            ASSERT_LT(bytes.size(), kBlockBytes + 16 * 1024);
            LogTextCapture log;
            std::vector<std::shared_ptr<void>> keep;
            const std::vector<MPSBTexture*> got = path.use(bytes, keep);
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(Made(got), past ? 0u : got.size());
            EXPECT_EQ(DeviceBytes(), past ? 0u : kDocumentBytes);
            const std::string text = log.Text();
            EXPECT_EQ(RefusalLines(text), past ? 1u : 0u) << text;
            if (past) {
                EXPECT_NE(text.find("9 texture nodes refused: the first of them a texture of 16777216 bytes (2048x2048 "
                                    "stored), 134217729 bytes for them all, more than the 134217728 bytes that what a "
                                    "document makes may take"),
                          std::string::npos)
                    << text;
            }
            while (!keep.empty())
                keep.pop_back();
            EXPECT_EQ(CachedTextureCount(), 0u);
            EXPECT_EQ(DeviceBytes(), 0u);
        }
    }
}

// A picture recoloured makes a writable copy, its original and a private texture, filled through
// the level as the device holds it and as converted: 80 MiB for a 2048-square node, however many
// pieces name it (they share the copy). Beside a picture of 2 nodes of the block that is not
// recoloured (32 MiB), the document makes its 128 MiB at the recolouring; one more byte of texture in
// the other picture and the copy is refused with one line: the picture keeps its colours.
TEST_F(DocumentMadeBudget, APictureRecolouredCountsItsCopiesOnceForThePiecesSharingThem)
{
    device->keepUploadedBytes = false;
    for (const bool past : {false, true}) {
        SCOPED_TRACE(past ? "one byte past the budget" : "at the budget");
        std::string shown, other;
        for (int i = 0; i < 64; ++i)
            shown += std::string(i ? ", " : "") +
                     "{\"left\": 0, \"top\": 0, \"width\": 8, \"height\": 8, \"image\": " + BlockNode(100) + "}";
        for (int i = 0; i < 2; ++i)
            other += std::string(i ? ", " : "") +
                     "{\"left\": 0, \"top\": 0, \"width\": 8, \"height\": 8, \"image\": " + BlockNode(i) + "}";
        if (past)
            other +=
                ", {\"left\": 0, \"top\": 0, \"width\": 1, \"height\": 1, \"image\": " + NodeJson(1, 1, "L8", "7f") +
                "}";
        const auto document =
            Kept(Encode("{\"id\": \"image\", \"spec\": \"win\", \"imageList\": [{\"label\": \"p\", \"width\": 8, "
                        "\"height\": 8, \"texture\": [" +
                        shown + "]}, {\"label\": \"q\", \"width\": 8, \"height\": 8, \"texture\": [" + other + "]}]}"));
        LogTextCapture log;
        PictureData picture, beside;
        ASSERT_TRUE(LoadPictureFromPSB(beside, document->Root(), "q"));
        ASSERT_TRUE(LoadPictureFromPSB(picture, document->Root(), "p"));
        ASSERT_EQ(picture.pieces.size(), 64u);
        EXPECT_EQ(DeviceBytes(), 3 * kBlockBytes + (past ? 1 : 0));
        PictureNegate(picture);
        const MPSBTexture& first = *picture.pieces.front().texture;
        for (const PicturePiece& piece : picture.pieces)
            EXPECT_EQ(piece.texture.get(), &first);
        EXPECT_EQ(first.pixelOperator == nullptr, past);
        if (!past) {
            // Negated once: the pieces share the copy. The block's first pixel is 00 07 0e 15.
            EXPECT_EQ(first.cpuPixels[0], 0x150e0700u ^ 0x00FFFFFFu);
            EXPECT_EQ(log.Text(), "");
            // The shared texture went for the copy's private one.
            EXPECT_EQ(DeviceBytes(), 3 * kBlockBytes);
        } else {
            EXPECT_EQ(RefusalLines(log.Text()), 1u) << log.Text();
            EXPECT_NE(log.Text().find("a writable copy of a 2048x2048 texture refused: it would take 83886080 bytes, "
                                      "more than the 83886079 bytes left of the 134217728 that what a document makes "
                                      "may take; the picture keeps its colours"),
                      std::string::npos)
                << log.Text();
        }
    }
}

// What a document made holds its share while it lives: a blank 1024-square picture read as a new
// document eight times, recoloured and kept while the document goes each time, makes the first four
// and refuses the rest, as eight documents kept do. The copies share their node's blank pixels with
// its texture while both live.
TEST_F(DocumentMadeBudget, ADocumentReadAgainHoldsWhatItsCopiesKeepAsDocumentsKept)
{
    const std::vector<uint8_t> bytes = EncodeJson(
        "{\"id\": \"image\", \"spec\": \"common\", \"imageList\": [{\"label\": \"p\", \"width\": 8, \"height\": 8, "
        "\"texture\": [{\"left\": 0, \"top\": 0, \"width\": 8, \"height\": 8, \"image\": " +
        NodeJson(1024, 1024, "BC7", "00") + "}]}]}");
    for (const bool documentsKept : {true, false}) {
        SCOPED_TRACE(documentsKept ? "eight documents kept" : "one document read eight times");
        LogTextCapture log;
        std::vector<std::unique_ptr<MTexPSBObject>> documents;
        std::vector<std::unique_ptr<PictureData>> pictures;
        size_t recoloured = 0;
        for (int i = 0; i < 8; ++i) {
            documents.push_back(
                std::make_unique<MTexPSBObject>(AdoptableCopy(bytes), static_cast<uint32_t>(bytes.size())));
            pictures.push_back(std::make_unique<PictureData>());
            ASSERT_TRUE(LoadPictureFromPSB(*pictures.back(), documents.back()->Root(), "p"));
            PictureGrayscale(*pictures.back(), 0);
            if (pictures.back()->pieces[0].texture->pixelOperator)
                ++recoloured;
            if (!documentsKept)
                documents.pop_back();
        }
        EXPECT_EQ(recoloured, 4u);
        EXPECT_EQ(RefusalLines(log.Text()), 4u) << log.Text();
        pictures.clear();
        documents.clear();
        // Everything went: the whole budget is back.
        auto again = std::make_unique<MTexPSBObject>(AdoptableCopy(bytes), static_cast<uint32_t>(bytes.size()));
        ASSERT_NE(again->Textures()[0]->texture, nullptr);
    }
}

// A node refused while its document is read gives back what it was granted: a document whose
// first node leaves blank pixels and is made while its device refuses the texture, alive beside
// four documents at their own blank budget, leaves all four made.
TEST_F(DocumentMadeBudget, ANodeRefusedWhileItIsMadeGivesItsGrantBack)
{
    const std::vector<uint8_t> atBudget = EncodeJson(MapJson({NodeJson(1024, 1024, "BC7", "00")}));
    // Blank pixels past the data's rows (stored 2048 wide, shown 1 wide), and pixel data a row
    // short: refused as it is read, before any grant.
    const std::vector<uint8_t> rowShort =
        EncodeJson(MapJson({NodeJson(2048, 512, "L8", RepeatHex("00", 511), ", \"truncated_width\": 1")}));
    // The same node whole, whose texture the device refuses once it was granted.
    const std::vector<uint8_t> deviceRefuses =
        EncodeJson(MapJson({NodeJson(2048, 512, "L8", RepeatHex("00", 512), ", \"truncated_width\": 1")}));
    const auto read = [](const std::vector<uint8_t>& b) {
        return std::make_unique<MTexPSBObject>(AdoptableCopy(b), static_cast<uint32_t>(b.size()));
    };
    LogTextCapture log;
    const auto shortDocument = read(rowShort);
    EXPECT_EQ(shortDocument->Textures()[0]->texture, nullptr);
    device->createTargetsSucceed = false;
    const auto refusedDocument = read(deviceRefuses);
    device->createTargetsSucceed = true;
    EXPECT_EQ(refusedDocument->Textures()[0]->texture, nullptr);
    std::vector<std::unique_ptr<MTexPSBObject>> four;
    for (int i = 0; i < 4; ++i) {
        four.push_back(read(atBudget));
        EXPECT_NE(four.back()->Textures()[0]->texture, nullptr) << i;
    }
    EXPECT_EQ(RefusalLines(log.Text()), 1u) << log.Text();
}

// DXT1, DXT3 and DXT5 pictures of 6 x 5, whose blocks reach two columns and three rows past them,
// made writable and recoloured, equal their RGBA8 twins: the twin holds the 6 x 5 corner of the
// blocks the device holds, decoded whole. Nothing is written past the copy (which the sanitizers
// see).
TEST_F(DocumentMadeBudget, BlockPicturesOfPartialBlocksRecolourAsTheirTwins)
{
    const auto picture = [](const std::string& node) {
        return DocumentOf(
            "{\"id\": \"image\", \"spec\": \"win\", \"imageList\": [{\"label\": \"p\", \"width\": 6, "
            "\"height\": 5, \"texture\": [{\"left\": 0, \"top\": 0, \"width\": 6, \"height\": 5, "
            "\"image\": " +
            node + "}]}]}");
    };
    const auto copy = [](const PictureData& p) {
        const MPSBTexture& t = *p.pieces[0].texture;
        return HexOf(reinterpret_cast<const uint8_t*>(t.cpuPixels.data()), t.cpuPixels.size() * 4);
    };
    for (const StoredFormatTwin& format : StoredFormatTwins()) {
        if (std::string(format.type).rfind("DXT", 0) != 0)
            continue;
        for (const bool givenBack : {false, true}) {
            SCOPED_TRACE(std::string(format.name) + (givenBack ? ", pixels given back" : ", pixels kept"));
            const std::string node = NodeJson(6, 5, format.type, RepeatHex(format.pixels, 4));
            // Given back, the copy is read back from the texture.
            const std::unique_ptr<PSBObject> stored =
                givenBack
                    ? Loaded(
                          "{\"id\": \"image\", \"spec\": \"win\", \"imageList\": [{\"label\": \"p\", \"width\": 6, "
                          "\"height\": 5, \"texture\": [{\"left\": 0, \"top\": 0, \"width\": 6, \"height\": 5, "
                          "\"image\": " +
                          node + "}]}]}")
                    : picture(node);
            PictureData storedPicture;
            ASSERT_TRUE(LoadPictureFromPSB(storedPicture, stored->Root(), "p"));
            // The blocks as the device holds them, decoded whole: 8 x 8 pixels.
            MTextureRecord* record = storedPicture.pieces[0].texture->texture;
            std::vector<uint8_t> level;
            size_t rowBytes = 0;
            int rows = 0;
            ASSERT_TRUE(device->ReadTextureLevel(record, level));
            ASSERT_TRUE(TextureRowLayout(record->format, 6, 5, rowBytes, rows));
            std::vector<uint8_t> whole(8 * 8 * 4);
            ASSERT_TRUE(
                DecodeDeviceLevel(record->format, {level.data(), level.size()}, rowBytes, 8, 8, whole.data(), 32));
            // The twin: its 6 x 5 corner, in rows 8 pixels apart as documents store them.
            std::string rowsHex, corner;
            for (int y = 0; y < 5; ++y) {
                corner += HexOf(whole.data() + y * 32, 24);
                rowsHex += HexOf(whole.data() + y * 32, 24) + RepeatHex("00", 8);
            }
            const auto twin = picture(NodeJson(6, 5, "RGBA8", rowsHex));
            PictureData twinPicture;
            ASSERT_TRUE(LoadPictureFromPSB(twinPicture, twin->Root(), "p"));
            PictureResetPixels(storedPicture);
            PictureResetPixels(twinPicture);
            ASSERT_EQ(storedPicture.pieces[0].texture->cpuPixels.size(), 30u);
            EXPECT_EQ(copy(storedPicture), corner);
            EXPECT_EQ(copy(twinPicture), corner);
            PictureGrayscale(storedPicture, 1);
            PictureGrayscale(twinPicture, 1);
            PictureNegate(storedPicture);
            PictureNegate(twinPicture);
            PictureAdjustGamma(storedPicture, 2.2f, 0.5f, 1.0f);
            PictureAdjustGamma(twinPicture, 2.2f, 0.5f, 1.0f);
            EXPECT_EQ(copy(storedPicture), copy(twinPicture));
        }
    }
}

// What a picture's pieces cover is bounded: 512 pieces of 2048 x 2048 pixels together (all of one
// 1 x 1 node) are 2 Gi pixels, drawn every frame: the picture has no pieces, with one line. 8 pieces
// of 2048 x 2048 (32 Mi pixels) are made.
TEST_F(DocumentMadeBudget, APicturesPiecesCoverABoundedArea)
{
    for (const int count : {8, 9, 512}) {
        SCOPED_TRACE(std::to_string(count) + " pieces");
        std::string pieces;
        for (int i = 0; i < count; ++i)
            pieces += std::string(i ? ", " : "") + "{\"left\": 0, \"top\": 0, \"width\": 2048, \"height\": 2048, " +
                      "\"image\": " + NodeJson(1, 1, "RGBA8", "01020304") + "}";
        const auto document = DocumentOf(
            "{\"id\": \"image\", \"spec\": \"win\", \"imageList\": [{\"label\": \"p\", "
            "\"width\": 2048, \"height\": 2048, \"texture\": [" +
            pieces + "]}]}");
        LogTextCapture log;
        PictureData picture;
        ASSERT_TRUE(LoadPictureFromPSB(picture, document->Root(), "p"));
        const bool past = count > 8;
        EXPECT_EQ(picture.pieces.size(), past ? 0u : static_cast<size_t>(count));
        EXPECT_EQ(device->textures.size(), past ? 0u : 1u);
        EXPECT_EQ(RefusalLines(log.Text()), past ? 1u : 0u) << log.Text();
        if (past) {
            EXPECT_NE(log.Text().find("picture refused: its " + std::to_string(count) + " pieces cover " +
                                      std::to_string(uint64_t{2048} * 2048 * static_cast<uint64_t>(count)) +
                                      " pixels, more than the 33554432 a picture may cover"),
                      std::string::npos)
                << log.Text();
        }
        MPictureLayer layer(&picture);
        layer.Draw(0);
    }
}

// A node asking for 3,000 levels, each level's size wrong, makes the levels of a full chain (12 for
// 2048 wide), of which the device refuses the 11 past the first, and says so in one line.
TEST_F(DocumentMadeBudget, SkippedLevelsHaveOneLinePerTexture)
{
    std::string mip;
    for (int i = 1; i < 3000; ++i)
        mip +=
            std::string(i > 1 ? ", " : "") + NodeJson(3, 3, "L8", RepeatHex("00", 12), ", \"n\": " + std::to_string(i));
    const auto document = DocumentOf(
        "{\"tex\": " +
        NodeJson(2048, 1, "L8", RepeatHex("00", 2048), ", \"mipMapLevel\": 3000, \"mipMap\": [" + mip + "]") + "}");
    LogTextCapture log;
    const auto texture = CreateTextureFromPSB(document->Root().GetKey("tex"));
    ASSERT_NE(texture->texture, nullptr);
    EXPECT_EQ(texture->texture->levels, 12);
    EXPECT_EQ(log.Text(), "11 levels of a 2048x1 texture skipped, the first of them level 1\n");
}
