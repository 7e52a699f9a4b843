// Documents whose pictures become textures while they load: the walk of each document kind,
// the purge and release of their pixel data, and the file reader's factory.
#include "src/core/file/MFileReadTask.h"
#include "src/core/texture/MTexPSBObject.h"
#include "src/core/texture/MTextureCache.h"
#include "tests/texture/TextureTestSupport.h"

using TexPSBObject = TextureFixture;

namespace {

// A 1 x 1 texture node whose pixel is `hex`.
std::string Tex(const std::string& hex) { return NodeJson(1, 1, "RGBA8", hex); }

// Builds a textured document from the JSON's encoded bytes. The tests below rely on its
// constructor walking the document, uploading each picture, and leaving the document in a purged
// or adopted mode before it returns.
std::unique_ptr<MTexPSBObject> Load(const std::string& json)
{
    const std::vector<uint8_t> bytes = EncodeJson(json);
    return std::make_unique<MTexPSBObject>(AdoptableCopy(bytes), static_cast<uint32_t>(bytes.size()));
}

} // namespace

TEST_F(TexPSBObject, EachKindMakesItsTexturesInOrder)
{
    struct Case {
        const char* name;
        std::string json;
        // Hex of the single upload expected for each texture, in the order Textures() lists them;
        // empty where the kind makes none.
        std::vector<std::string> pixels; // the uploaded pixel of each texture, in order
        // True expects kPSBPurged with the pixel data gone from the texture nodes; false expects
        // kPSBAdopted with the root's "tex" pixel still held.
        bool purged;
    };
    // Motion sources are written b then a but expected a then b. Map nulls and the OtherItem image
    // give no texture. The ps3 member of rsc adds none. The last four kinds make no texture at
    // all.
    const Case cases[] = {
        {"image: two lists of three",
         "{\"id\": \"image\", \"spec\": \"win\", \"imageList\": [{\"texture\": [{\"image\": " + Tex("01010101") +
             "}, {\"image\": " + Tex("02020202") + "}, {\"image\": " + Tex("03030303") +
             "}]}, {\"texture\": [{\"image\": " + Tex("04040404") + "}, {\"image\": " + Tex("05050505") +
             "}, {\"image\": " + Tex("06060606") + "}]}]}",
         {"01010101", "02020202", "03030303", "04040404", "05050505", "06060606"},
         true},
        {"motion: sources in key order",
         "{\"id\": \"motion\", \"spec\": \"common\", \"source\": {\"b\": {\"texture\": " + Tex("0b0b0b0b") +
             "}, \"a\": {\"texture\": " + Tex("0a0a0a0a") + "}}}",
         {"0a0a0a0a", "0b0b0b0b"},
         true},
        {"map: chip and Bezier layers unless null",
         "{\"id\": \"map\", \"spec\": \"win\", \"layer\": [{\"className\": \"ChipLayerItem\", \"image\": null}, "
         "{\"className\": \"ChipLayerItem\", \"image\": " +
             Tex("01010101") + "}, {\"className\": \"OtherItem\", \"image\": " + Tex("09090909") +
             "}, {\"className\": \"BezierLayerItem\", \"texture\": [{\"textureLane\": " + Tex("02020202") +
             ", \"textureWall\": null, \"textureLaneSide\": [" + Tex("03030303") +
             ", null]}, {\"textureLane\": null, "
             "\"textureWall\": " +
             Tex("04040404") + ", \"textureLaneSide\": [null, " + Tex("05050505") + "]}]}]}",
         {"01010101", "02020202", "03030303", "04040404", "05050505"},
         true},
        {"rsc: members walked as documents in key order",
         "{\"id\": \"rsc\", \"spec\": \"win\", \"rsc\": {\"b\": {\"id\": \"motion\", \"spec\": \"win\", \"source\": "
         "{\"s\": {\"texture\": " +
             Tex("0b0b0b0b") +
             "}}}, \"a\": {\"id\": \"image\", \"spec\": \"win\", \"imageList\": [{\"texture\": "
             "[{\"image\": " +
             Tex("0a0a0a0a") + "}]}]}, \"c\": {\"id\": \"image\", \"spec\": \"ps3\", \"imageList\": []}}}",
         {"0a0a0a0a", "0b0b0b0b"},
         true},
        {"font keeps its pixels", "{\"id\": \"font\", \"spec\": \"win\", \"tex\": " + Tex("01010101") + "}", {}, false},
        {"sound keeps its pixels",
         "{\"id\": \"sound\", \"spec\": \"win\", \"tex\": " + Tex("01010101") + "}",
         {},
         false},
        {"a foreign spec keeps its pixels",
         "{\"id\": \"motion\", \"spec\": \"ps3\", \"tex\": " + Tex("01010101") +
             ", \"source\": {\"a\": {\"texture\": " + Tex("01010101") + "}}}",
         {},
         false},
        {"no spec keeps its pixels", "{\"id\": \"image\", \"tex\": " + Tex("01010101") + "}", {}, false},
    };
    for (const Case& c : cases) {
        // Clears the uploads so each case checks only what its own document uploaded. The previous
        // case's document is already destroyed at the end of its iteration.
        device->uploads.clear();
        auto document = Load(c.json);
        ASSERT_TRUE(document->IsValid()) << c.name;
        ASSERT_EQ(document->Textures().size(), c.pixels.size()) << c.name;
        for (size_t i = 0; i < c.pixels.size(); ++i) {
            const MPSBTexture& t = *document->Textures()[i];
            ASSERT_NE(t.texture, nullptr) << c.name;
            // Exactly one upload per texture: the walk never uploads the same node twice.
            ASSERT_EQ(device->UploadsOf(t.texture).size(), 1u) << c.name << " " << i;
            EXPECT_EQ(HexOf(device->UploadsOf(t.texture)[0]->bytes), c.pixels[i]) << c.name << " " << i;
        }
        EXPECT_EQ(document->Mode(), c.purged ? kPSBPurged : kPSBAdopted) << c.name;
        // Purged cases index Textures()[0], which relies on every purged case above making at
        // least one texture.
        if (!c.purged)
            EXPECT_NE(document->Root().GetKey("tex").GetKey("pixel").ResourceData(), nullptr) << c.name;
        else
            EXPECT_EQ(document->Textures()[0]->node.GetKey("pixel").ResourceData(), nullptr) << c.name;
    }
    // Every document was destroyed at the end of its iteration, so an empty device shows each one
    // released all the textures it made.
    EXPECT_TRUE(device->textures.empty());
}

TEST_F(TexPSBObject, LaterUsersShareTheDocumentsTextures)
{
    auto document =
        Load("{\"id\": \"image\", \"spec\": \"win\", \"imageList\": [{\"texture\": [{\"image\": " + Tex("01020304") +
             "}]}]}");
    ASSERT_EQ(document->Textures().size(), 1u);
    // The same image node the walk turned into the document's only texture.
    const PSBValueRef node = document->Root().GetKey("imageList").Item(0).GetKey("texture").Item(0).GetKey("image");
    // A later request for that node gets the document's cached texture rather than a new one,
    // raising its reference count to 2.
    auto later = CreateTextureFromPSB(node);
    EXPECT_EQ(later->texture, document->Textures()[0]->texture);
    EXPECT_EQ(CachedTextureReferences(later->texture), 2u);
    // Dropping the document releases only its own reference; the texture lives on for the later
    // user.
    document.reset();
    EXPECT_EQ(CachedTextureReferences(later->texture), 1u); // still used here
    // The last reference gone, the device texture is freed.
    later.reset();
    EXPECT_TRUE(device->textures.empty());
}

TEST_F(TexPSBObject, MissingKeysOnTheWalkAreFatal)
{
    const std::vector<uint8_t> bytes = EncodeJson("{\"id\": \"image\", \"spec\": \"win\"}");
    // A root of kind image without "imageList" aborts inside the constructor's walk, so the fatal
    // message comes before any texture is made.
    EXPECT_EQ(
        FatalMessageOf([&] { MTexPSBObject document(AdoptableCopy(bytes), static_cast<uint32_t>(bytes.size())); }),
        "psb: undefined object key 'imageList' is referenced.");
}

TEST_F(TexPSBObject, TheFileReaderMakesTexturedDocuments)
{
    // Installs the factory through which CreateTexPSBObject builds MTexPSBObject documents; it is
    // cleared again at the end of the test.
    InstallTexturedDocuments();
    const std::vector<uint8_t> bytes = EncodeJson("{\"id\": \"image\", \"spec\": \"win\", \"imageList\": []}");
    // Returns a raw pointer the caller owns and must delete.
    PSBObject* document = CreateTexPSBObject(AdoptableCopy(bytes), static_cast<uint32_t>(bytes.size()));
    EXPECT_NE(dynamic_cast<MTexPSBObject*>(document), nullptr);
    EXPECT_EQ(document->Mode(), kPSBPurged);
    delete document;
    // A damaged document is built without textures and refused by the reader as before.
    std::vector<uint8_t> damaged = bytes;
    // Truncating to 12 bytes damages the document, so the walk is not taken and IsValid reports
    // false.
    damaged.resize(12);
    PSBObject* broken = CreateTexPSBObject(AdoptableCopy(damaged), static_cast<uint32_t>(damaged.size()));
    EXPECT_FALSE(broken->IsValid());
    delete broken;
    // Removes the installed factory so later tests start without one.
    SetTexturedDocumentFactory(nullptr);
}
