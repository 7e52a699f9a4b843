// A picture recoloured in any format it may be stored in takes the colours its RGBA8 twin takes:
// its writable copy starts as the pixels the device shows for it and goes through grey, negation,
// levels and gamma pixel for pixel as the twin's does, whether its document still holds its pixels
// or gave them back once they were turned into the texture (read back from the texture then).
#include "src/core/texture/MTexPSBObject.h"
#include "tests/base/LogTextCapture.h"
#include "tests/texture/StoredFormatTwins.h"
#include "tests/texture/TextureTestSupport.h"

using RecolourFormats = TextureFixture;

namespace {

std::string PictureDocument(const std::string& spec, const std::string& node)
{
    return "{\"id\": \"image\", \"spec\": \"" + (spec.empty() ? std::string("win") : spec) +
           "\", \"imageList\": [{\"label\": \"p\", \"texture\": [{\"image\": " + node + "}]}]}";
}

std::string NodeOf(const StoredFormatTwin& format)
{
    const std::string spec = std::string(format.spec).empty() ? "" : ", \"spec\": \"" + std::string(format.spec) + "\"";
    return NodeJson(4, 4, format.type, format.pixels, format.extra + spec);
}

PSBValueRef PictureNode(const PSBObject& document)
{
    return document.Root().GetKey("imageList").Item(0).GetKey("texture").Item(0).GetKey("image");
}

std::string CopyOf(const MPSBTexture& texture)
{
    return HexOf(reinterpret_cast<const uint8_t*>(texture.cpuPixels.data()), texture.cpuPixels.size() * 4);
}

// The recolourings in turn, each on what the one before left.
const std::vector<std::pair<const char*, void (*)(MColorPixelOperator&)>> kRecolourings = {
    {"grey (0)", [](MColorPixelOperator& o) { o.Grayscale(0); }},
    {"negated", [](MColorPixelOperator& o) { o.Negate(); }},
    {"grey (2)", [](MColorPixelOperator& o) { o.Grayscale(2); }},
    {"levels", [](MColorPixelOperator& o) { o.AdjustLevel(10, 200, 0, 255, 255, 0); }},
    {"gamma", [](MColorPixelOperator& o) { o.AdjustGamma(2.2f, 0.5f, 1.0f); }},
};

} // namespace

TEST_F(RecolourFormats, EveryStoredFormatRecoloursAsItsTwin)
{
    for (const StoredFormatTwin& format : StoredFormatTwins()) {
        // The walk of a foreign spec's document leaves its pixels where they are.
        const bool walked = std::string(format.spec) != "ps3";
        for (const bool givenBack : {false, true}) {
            if (givenBack && !walked)
                continue;
            SCOPED_TRACE(std::string(format.name) + (givenBack ? ", pixels given back" : ", pixels kept"));
            const std::vector<uint8_t> bytes = EncodeJson(PictureDocument(format.spec, NodeOf(format)));
            std::unique_ptr<PSBObject> document =
                givenBack ? std::make_unique<MTexPSBObject>(AdoptableCopy(bytes), static_cast<uint32_t>(bytes.size()))
                          : std::make_unique<PSBObject>(bytes.data(), bytes.size(), kPSBCopied);
            ASSERT_EQ(PictureNode(*document).GetKey("pixel").ResourceData() == nullptr, givenBack);
            auto twinDocument = DocumentOf(PictureDocument("", NodeJson(4, 4, "RGBA8", RepeatRow(format.twinRow))));
            auto stored = CreateTextureFromPSB(PictureNode(*document));
            auto twin = CreateTextureFromPSB(PictureNode(*twinDocument));
            ASSERT_NE(stored->texture, nullptr);
            stored->MakeWritable();
            twin->MakeWritable();
            ASSERT_NE(stored->pixelOperator, nullptr);
            EXPECT_EQ(CopyOf(*stored), RepeatRow(format.twinRow));
            for (const auto& [name, recolour] : kRecolourings) {
                recolour(*stored->pixelOperator);
                recolour(*twin->pixelOperator);
                EXPECT_EQ(CopyOf(*stored), CopyOf(*twin)) << name;
            }
            // Undone, it is the picture it was.
            stored->ResetPixels();
            EXPECT_EQ(CopyOf(*stored), RepeatRow(format.twinRow));
        }
    }
}

// A texture that cannot be read back, of a document that gave its pixels back, keeps its copy
// transparent black and says so, once for each picture made writable.
TEST_F(RecolourFormats, ATextureThatCannotBeReadBackIsSaidToBeLost)
{
    const StoredFormatTwin format = StoredFormatTwins()[0];
    const std::vector<uint8_t> bytes = EncodeJson(PictureDocument(format.spec, NodeOf(format)));
    MTexPSBObject document(AdoptableCopy(bytes), static_cast<uint32_t>(bytes.size()));
    device->readLevelSucceeds = false;
    LogTextCapture log;
    auto stored = CreateTextureFromPSB(PictureNode(document));
    stored->MakeWritable();
    ASSERT_NE(stored->pixelOperator, nullptr);
    EXPECT_EQ(CopyOf(*stored), RepeatHex("00", 64));
    EXPECT_EQ(log.Text(), "pixels of a released document are lost\n");
}
