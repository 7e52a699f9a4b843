// The pixels that a document's texture nodes leave blank (no pixel data fills them) are a budget
// of the document as a whole and of the documents alive at once, counted before any node is
// made: through every path that makes a document's textures (a picture, a motion, a map, an "rsc"
// container, a font), a document of 1, 150 or 1,000 such nodes exactly at its budget has every node
// made, and one column past it has none, whatever each node alone would be allowed. A node refused
// is refused once: every later user of the document is refused it without a second line. The
// textures a user makes of a document at once are a budget too, counted before any node is read.
#include "src/core/font/MPSBFont.h"
#include "src/core/motion/MMotionLayer.h"
#include "src/core/texture/MTexPSBObject.h"
#include "src/core/texture/MTextureCache.h"
#include "src/core/view/MPictureLayer.h"
#include "tests/base/LogTextCapture.h"
#include "tests/texture/DocumentPaths.h"
#include "tests/texture/TextureTestSupport.h"

#include <functional>
#include <thread>

namespace {

// What the tests grant a document: 1024 x 1024 blank pixels (4 MiB at 32 bits), and four such
// documents alive at once.
constexpr uint64_t kDocumentBlank = 1024 * 1024;
constexpr int kDocumentsAtOnce = 4;

// `count` nodes of a type no converter reads ("BC7" for the platform "common"), each leaving every
// pixel blank, together exactly kDocumentBlank pixels, or one column more (on the last node).
// Each node is told apart by its "n", so that no two share a place in the document.
std::vector<std::string> BlankNodes(int count, bool past)
{
    std::vector<std::string> nodes;
    const uint64_t each = kDocumentBlank / static_cast<uint64_t>(count);
    for (int i = 0; i < count; ++i) {
        const bool last = i == count - 1;
        int width = static_cast<int>(each), height = 1;
        if (last)
            width = static_cast<int>(kDocumentBlank - each * static_cast<uint64_t>(count - 1));
        if (width > 16384) // a single node: 1024 rows of 1024
            height = width / 1024, width = 1024;
        if (last && past)
            ++width;
        nodes.push_back(NodeJson(width, height, "BC7", "00", ", \"n\": " + std::to_string(i)));
    }
    return nodes;
}

class DocumentBlankBudget : public TextureFixture {
protected:
    // Texture pixels the device holds.
    uint64_t DevicePixels() const
    {
        uint64_t pixels = 0;
        for (const auto& texture : device->textures)
            pixels += static_cast<uint64_t>(texture->width) * static_cast<uint64_t>(texture->height);
        return pixels;
    }
};

} // namespace

TEST_F(DocumentBlankBudget, EveryPathHoldsADocumentOfManyNodesToItsBudget)
{
    for (const Path& path : Paths()) {
        for (const int count : {1, 150, 1000}) {
            for (const bool past : {false, true}) {
                SCOPED_TRACE(std::string(path.name) + ", " + std::to_string(count) + " nodes" +
                             (past ? ", one column past the budget" : ", at the budget"));
                LogTextCapture log;
                std::vector<std::shared_ptr<void>> keep;
                const std::vector<MPSBTexture*> got = path.use(EncodeJson(path.json(BlankNodes(count, past))), keep);
                ASSERT_FALSE(got.empty());
                // Made whole, or nothing made; memory held to the budget either way.
                EXPECT_EQ(Made(got), past ? 0u : got.size());
                EXPECT_LE(DevicePixels(), past ? 0u : kDocumentBlank);
                const std::string text = log.Text();
                EXPECT_EQ(RefusalLines(text), past ? 1u : 0u) << text;
                if (past) {
                    EXPECT_NE(text.find(count == 1 ? "texture node refused: "
                                                   : std::to_string(count) + " texture nodes refused: "),
                              std::string::npos)
                        << text;
                    EXPECT_NE(text.find("more than the 1048576 a document may leave blank"), std::string::npos) << text;
                }
                // The users go before the document they use.
                while (!keep.empty())
                    keep.pop_back();
                EXPECT_EQ(CachedTextureCount(), 0u);
            }
        }
    }
}

// Through every path, a user makes at most 4,096 textures of a document at once: a document of
// 4,096 nodes of one pixel each, with their data, has them all made; one of 4,097 has none made,
// nor any device texture, with its one line.
TEST_F(DocumentBlankBudget, EveryPathMakesAtMost4096TexturesOfADocumentAtOnce)
{
    constexpr size_t kTexturesAtOnce = 4096;
    for (const Path& path : Paths()) {
        for (const size_t count : {kTexturesAtOnce, kTexturesAtOnce + 1}) {
            const bool past = count > kTexturesAtOnce;
            SCOPED_TRACE(std::string(path.name) + ", " + std::to_string(count) + " nodes");
            std::vector<std::string> nodes;
            for (size_t i = 0; i < count; ++i)
                nodes.push_back(NodeJson(1, 1, "RGBA8", "01020304", ", \"n\": " + std::to_string(i)));
            LogTextCapture log;
            std::vector<std::shared_ptr<void>> keep;
            const std::vector<MPSBTexture*> got = path.use(EncodeJson(path.json(nodes)), keep);
            EXPECT_EQ(Made(got), got.size());
            // Every user shares the device texture of a node.
            EXPECT_EQ(device->textures.size(), past ? 0u : count);
            const std::string text = log.Text();
            EXPECT_EQ(RefusalLines(text), past ? 1u : 0u) << text;
            if (past) {
                EXPECT_NE(
                    text.find("4097 texture nodes refused: more than the 4096 textures a document may make at once"),
                    std::string::npos)
                    << text;
            }
            while (!keep.empty())
                keep.pop_back();
            EXPECT_EQ(CachedTextureCount(), 0u);
        }
    }
}

// A document of more nodes than a user may make at once keeps its pixels when it is read: each of
// its pictures within the bound is made from them (not blank), and a picture past it, naming one
// node 20,000 times (what a document of a few hundred bytes packed can ask), has no piece.
TEST_F(DocumentBlankBudget, ADocumentPastTheBoundKeepsItsPixelsForEachPictureWithinIt)
{
    std::vector<std::string> pieces;
    for (int i = 0; i < 3000; ++i)
        pieces.push_back("{\"left\": 0, \"top\": 0, \"width\": 8, \"height\": 8, \"image\": " +
                         NodeJson(1, 1, "RGBA8", "01020304", ", \"n\": " + std::to_string(i)) + "}");
    const std::string many =
        "{\"left\": 0, \"top\": 0, \"width\": 8, \"height\": 8, \"image\": " + NodeJson(1, 1, "RGBA8", "05060708") +
        "}";
    std::string hostile;
    for (int i = 0; i < 20000; ++i)
        hostile += (i == 0 ? "" : ", ") + many;
    const std::string list = Joined(pieces);
    LogTextCapture log;
    auto document = Loaded(
        "{\"id\": \"image\", \"spec\": \"common\", \"imageList\": ["
        "{\"label\": \"p\", \"width\": 8, \"height\": 8, \"texture\": [" +
        list +
        "]}, "
        "{\"label\": \"q\", \"width\": 8, \"height\": 8, \"texture\": [" +
        list +
        "]}, "
        "{\"label\": \"many\", \"width\": 8, \"height\": 8, \"texture\": [" +
        hostile + "]}]}");
    EXPECT_TRUE(document->Textures().empty());
    EXPECT_EQ(RefusalLines(log.Text()), 1u) << log.Text();
    EXPECT_NE(log.Text().find("26000 texture nodes refused"), std::string::npos) << log.Text();
    for (const char* label : {"p", "q"}) {
        PictureData picture;
        ASSERT_TRUE(LoadPictureFromPSB(picture, document->Root(), label));
        ASSERT_EQ(picture.pieces.size(), 3000u) << label;
        std::vector<uint8_t> level;
        ASSERT_TRUE(device->ReadTextureLevel(picture.pieces.back().texture->texture, level)) << label;
        EXPECT_EQ(HexOf(level), "01020304") << label;
        EXPECT_EQ(device->textures.size(), 3000u) << label;
    }
    PictureData picture;
    ASSERT_TRUE(LoadPictureFromPSB(picture, document->Root(), "many"));
    EXPECT_TRUE(picture.pieces.empty());
    EXPECT_EQ(device->textures.size(), 0u);
    EXPECT_EQ(RefusalLines(log.Text()), 1u) << log.Text();
}

// The documents alive share a budget: four at their own budget hold it exactly, and a fifth leaving
// one row of blank pixels is refused until one of the four goes.
TEST_F(DocumentBlankBudget, TheDocumentsAliveAtOnceShareABudget)
{
    LogTextCapture log;
    std::vector<std::unique_ptr<MTexPSBObject>> alive;
    for (int i = 0; i < kDocumentsAtOnce; ++i) {
        alive.push_back(Loaded(MapJson(BlankNodes(1, false))));
        ASSERT_NE(alive.back()->Textures()[0]->texture, nullptr) << i;
    }
    EXPECT_EQ(DevicePixels(), kDocumentsAtOnce * kDocumentBlank);
    const std::string row = MapJson({NodeJson(64, 1, "BC7", "00")});
    auto fifth = Loaded(row);
    EXPECT_EQ(fifth->Textures()[0]->texture, nullptr);
    EXPECT_EQ(RefusalLines(log.Text()), 1u);
    EXPECT_NE(log.Text().find("more than the 0 pixels left of the 4194304 that the game's documents may leave blank "
                              "at once"),
              std::string::npos)
        << log.Text();
    alive.pop_back();
    auto sixth = Loaded(row);
    EXPECT_NE(sixth->Textures()[0]->texture, nullptr);
    EXPECT_EQ(DevicePixels(), (kDocumentsAtOnce - 1) * kDocumentBlank + 64);
}

// A node refused for its sizes is refused once too: the walk, each picture shown and a later
// node-by-node user get no texture, and the document has its one line.
TEST_F(DocumentBlankBudget, ANodeRefusedForItsSizesIsRefusedOnceForEveryUser)
{
    LogTextCapture log;
    auto document = Loaded(
        PictureJson({NodeJson(2, 2, "RGBA8", "00", ", \"truncated_width\": 3"), NodeJson(1, 1, "RGBA8", "01020304")}));
    ASSERT_EQ(document->Textures().size(), 2u);
    EXPECT_EQ(document->Textures()[0]->texture, nullptr);
    EXPECT_NE(document->Textures()[1]->texture, nullptr);
    for (int shown = 0; shown < 2; ++shown) {
        PictureData picture;
        ASSERT_TRUE(LoadPictureFromPSB(picture, document->Root(), "p"));
        EXPECT_EQ(picture.pieces[0].texture->texture, nullptr);
        EXPECT_EQ(picture.pieces[1].texture->texture, document->Textures()[1]->texture);
    }
    const PSBValueRef node = document->Root().GetKey("imageList").Item(0).GetKey("texture").Item(0).GetKey("image");
    EXPECT_EQ(CreateTextureFromPSB(node)->texture, nullptr);
    EXPECT_EQ(RefusalLines(log.Text()), 1u) << log.Text();
    EXPECT_NE(log.Text().find("texture node refused: truncated size 3x2 is larger than the stored size 2x2"),
              std::string::npos)
        << log.Text();
}

// Documents read on several loaders at once share the budget as read one by one: of eight at their
// own budget, four are made whole and four refused, each with its line.
TEST_F(DocumentBlankBudget, LoadersAtOnceShareTheBudgetOfTheDocumentsAlive)
{
    constexpr int kLoaders = 2 * kDocumentsAtOnce;
    const std::vector<uint8_t> bytes = EncodeJson(MapJson(BlankNodes(1, false)));
    LogTextCapture log;
    std::vector<std::unique_ptr<MTexPSBObject>> documents(kLoaders);
    std::vector<std::thread> loaders;
    for (int i = 0; i < kLoaders; ++i)
        loaders.emplace_back([&, i] {
            documents[static_cast<size_t>(i)] =
                std::make_unique<MTexPSBObject>(AdoptableCopy(bytes), static_cast<uint32_t>(bytes.size()));
        });
    for (std::thread& loader : loaders)
        loader.join();
    const auto made = std::count_if(documents.begin(), documents.end(),
                                    [](const auto& d) { return d->Textures()[0]->texture != nullptr; });
    EXPECT_EQ(made, kDocumentsAtOnce);
    EXPECT_EQ(RefusalLines(log.Text()), static_cast<size_t>(kLoaders - kDocumentsAtOnce)) << log.Text();
    EXPECT_EQ(DevicePixels(), kDocumentsAtOnce * kDocumentBlank);
}
