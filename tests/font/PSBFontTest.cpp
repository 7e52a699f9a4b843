// The bitmap font of font documents over the fake device: metrics from the document, the
// glyph records read once, the quads of the glyph sheets, the document checks and their
// reports, the report of the characters a document lacks, and the damaged documents.
#include "src/core/base/DebugLog.h"
#include "src/core/font/MPSBFont.h"
#include "src/core/texture/MPSBTexture.h"
#include "src/core/texture/MTextureCache.h"
#include "tests/texture/TextureTestSupport.h"

#include <string>
#include <vector>

namespace {

class RecordingOutput : public MDebugOutput {
public:
    void Write(std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

std::string Glyph(int id, float x, float y, float w, float h, float width, float height, float a)
{
    return "{\"id\": " + std::to_string(id) + ", \"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) +
           ", \"w\": " + std::to_string(w) + ", \"h\": " + std::to_string(h) + ", \"width\": " + std::to_string(width) +
           ", \"height\": " + std::to_string(height) + ", \"a\": " + std::to_string(a) + ", \"b\": 1, \"d\": 2}";
}

// A font document: `header` holds the leading root members (with a trailing comma).
std::string FontJson(const std::string& header,
                     const std::string& code = "\"A\": " + Glyph(0, 4, 8, 20, 30, 22, 32, 24) +
                                               ", \"B\": " + Glyph(1, 0, 0, 10, 10, 12, 16, 8) +
                                               ", \"C\": " + Glyph(-1, 0, 0, 10, 10, 12, 16, 8) +
                                               ", \"D\": " + Glyph(2, 0, 0, 10, 10, 12, 16, 8))
{
    return "{" + header + " \"maxWidth\": 24, \"maxHeight\": 32, \"code\": {" + code + "}, \"source\": [" +
           NodeJson(64, 32, "RGBA8", RepeatHex("ffffffff", 64 * 32)) + ", " +
           NodeJson(16, 16, "RGBA8", RepeatHex("ff0000ff", 16 * 16)) + "]}";
}

const std::string kHeader = "\"id\": \"font\", \"spec\": \"win\", \"version\": 1.08, \"label\": \"gothic\",";

class PSBFontTest : public TextureFixture {
protected:
    void SetUp() override
    {
        TextureFixture::SetUp();
        SetDebugOutput(&log);
    }
    void TearDown() override
    {
        SetDebugOutput(nullptr);
        TextureFixture::TearDown();
    }
    RecordingOutput log;
};

} // namespace

TEST_F(PSBFontTest, MetricsComeFromTheDocumentAtTheFontScale)
{
    auto document = DocumentOf(FontJson(kHeader));
    MPSBFont font(document.get(), 2.0f);
    EXPECT_EQ(font.GetMaxSize(), (MFontSize{48.0f, 64.0f}));
    EXPECT_EQ(font.MeasureChar(u'A'), (MFontSize{44.0f, 64.0f}));
    // The maximum size keeps the construction scale.
    font.SetSize(1.0f);
    EXPECT_EQ(font.GetMaxSize(), (MFontSize{48.0f, 64.0f}));
    EXPECT_EQ(font.MeasureChar(u'A'), (MFontSize{22.0f, 32.0f}));
    font.SetSize(1.0f, 0.5f);
    EXPECT_FLOAT_EQ(font.GetSize(), 1.0f);
    EXPECT_EQ(font.GetScale2D(), (MFontScale2D{1.0f, 0.5f}));
    EXPECT_EQ(font.MeasureChar(u'B'), (MFontSize{12.0f, 8.0f}));
    font.SetSize(1.0f);

    // The item, text and UTF-8 forms look at the first unit only.
    EXPECT_EQ(font.MeasureText(u"AB"), font.MeasureChar(u'A'));
    EXPECT_EQ(font.MeasureUtf8("BA"), font.MeasureChar(u'B'));
    EXPECT_EQ(font.MeasureGlyph({u"A\x3099", 0, 3.0f}), font.MeasureChar(u'A'));
    EXPECT_EQ(font.MeasureText(u""), (MFontSize{}));
    EXPECT_TRUE(font.HasGlyph(u'A'));
    EXPECT_TRUE(font.HasGlyph(std::u16string(u"AZ")));
    EXPECT_FALSE(font.HasGlyph(std::u16string(u"ZA")));
    EXPECT_TRUE(font.HasGlyphUtf8("B"));
    EXPECT_FALSE(font.HasGlyph(MGlyphItem{u"Z", 0, 1.0f}));
    // A character the document lacks measures nothing.
    EXPECT_EQ(font.MeasureChar(u'Z'), (MFontSize{}));

    PSBGlyphInfo info;
    ASSERT_TRUE(font.FindGlyph(u'A', info));
    EXPECT_EQ(info.id, 0);
    EXPECT_FLOAT_EQ(info.x, 4.0f);
    EXPECT_FLOAT_EQ(info.b, 1.0f);
    EXPECT_FLOAT_EQ(info.d, 2.0f);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(PSBFontTest, CodeIsSearchedOncePerCharacter)
{
    auto document = DocumentOf(FontJson(kHeader));
    MPSBFont font(document.get(), 1.0f);
    font.MeasureChar(u'A');
    font.MeasureChar(u'A');
    font.HasGlyph(u'A');
    EXPECT_EQ(font.codeLookups, 1u);
    // A miss is not remembered: it is searched again.
    font.MeasureChar(u'Z');
    font.MeasureChar(u'Z');
    EXPECT_EQ(font.codeLookups, 3u);
}

TEST_F(PSBFontTest, GlyphQuadCoversItsRectangleFromThePen)
{
    auto document = DocumentOf(FontJson(kHeader));
    MPSBFont font(document.get(), 1.0f);
    ASSERT_EQ(font.GetSourceCount(), 2u);
    MTextureRecord* sheet = font.GetSource(0)->texture;
    ASSERT_NE(sheet, nullptr);

    // w 20, h 30, a 24 drawn at (100, 200): x 100 to 120, y 176 to 206.
    font.DrawChar(100.0f, 200.0f, {u"A", 0x11223344u, 1.0f});
    ASSERT_EQ(device->texturedQuads.size(), 1u);
    const auto& quad = device->texturedQuads[0];
    EXPECT_EQ(quad.texture, sheet);
    EXPECT_EQ(quad.word, 0u);
    const float corners[4][4] = {{100, 176, 4.0f / 64, 8.0f / 32},
                                 {120, 176, 24.0f / 64, 8.0f / 32},
                                 {120, 206, 24.0f / 64, 38.0f / 32},
                                 {100, 206, 4.0f / 64, 38.0f / 32}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(quad.vertices[i].x, corners[i][0]) << i;
        EXPECT_FLOAT_EQ(quad.vertices[i].y, corners[i][1]) << i;
        EXPECT_FLOAT_EQ(quad.vertices[i].u, corners[i][2]) << i;
        EXPECT_FLOAT_EQ(quad.vertices[i].v, corners[i][3]) << i;
        // RRGGBBAA becomes AARRGGBB.
        EXPECT_EQ(quad.vertices[i].color, 0x44112233u) << i;
    }
    ASSERT_FALSE(device->binds.empty());
    EXPECT_EQ(device->binds.back().record, sheet);

    // Font scale 2 and item scale 1.5 multiply; the sheet rectangle does not change.
    font.SetSize(2.0f);
    font.DrawChar(0.0f, 0.0f, {u"A", 0xFFFFFFFFu, 1.5f});
    ASSERT_EQ(device->texturedQuads.size(), 2u);
    const auto& scaled = device->texturedQuads[1].vertices;
    EXPECT_FLOAT_EQ(scaled[2].x, 60.0f);
    EXPECT_FLOAT_EQ(scaled[0].y, -72.0f);
    EXPECT_FLOAT_EQ(scaled[2].y, 18.0f);
    EXPECT_FLOAT_EQ(scaled[2].u, 24.0f / 64);

    // The second sheet for B; nothing for a character without a record, nor for records whose
    // sheet index is negative or past the list.
    font.SetSize(1.0f);
    font.DrawChar(0.0f, 0.0f, {u"B", 0xFFFFFFFFu, 1.0f});
    ASSERT_EQ(device->texturedQuads.size(), 3u);
    EXPECT_EQ(device->texturedQuads[2].texture, font.GetSource(1)->texture);
    for (const char16_t* text : {u"Z", u"C", u"D", u""})
        font.DrawChar(0.0f, 0.0f, {text, 0xFFFFFFFFu, 1.0f});
    EXPECT_EQ(device->texturedQuads.size(), 3u);
}

TEST_F(PSBFontTest, TextBoxDrawsEachItemAtItsPen)
{
    auto document = DocumentOf(FontJson(kHeader));
    MPSBFont font(document.get(), 1.0f);
    font.recognizeTag = true;
    // A advances 22, B 12; spacing 3; the second line 32 + 5 lower.
    font.DrawText(u"AB\n#{color,ff000080}B", 0.0f, 10.0f, 50.0f, 3.0f, 5.0f);
    ASSERT_EQ(device->texturedQuads.size(), 3u);
    EXPECT_FLOAT_EQ(device->texturedQuads[0].vertices[0].x, 10.0f);
    EXPECT_FLOAT_EQ(device->texturedQuads[1].vertices[0].x, 35.0f);
    EXPECT_FLOAT_EQ(device->texturedQuads[1].vertices[0].y, 50.0f - 8.0f);
    EXPECT_FLOAT_EQ(device->texturedQuads[2].vertices[0].x, 10.0f);
    EXPECT_FLOAT_EQ(device->texturedQuads[2].vertices[0].y, 50.0f + 32.0f + 5.0f - 8.0f);
    EXPECT_EQ(device->texturedQuads[2].vertices[0].color, 0x80FF0000u);

    // A cell wider than its advance is drawn whole, the next glyph's cell overlapping it.
    auto wide = DocumentOf(FontJson(kHeader, "\"W\": " + Glyph(0, 0, 0, 30, 10, 12, 16, 8) +
                                                 ", \"B\": " + Glyph(1, 0, 0, 10, 10, 12, 16, 8)));
    MPSBFont wideFont(wide.get(), 1.0f);
    device->texturedQuads.clear();
    wideFont.DrawText(u"WB", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(device->texturedQuads.size(), 2u);
    EXPECT_FLOAT_EQ(device->texturedQuads[0].vertices[2].x, 30.0f);
    EXPECT_FLOAT_EQ(device->texturedQuads[0].vertices[2].u, 30.0f / 64);
    EXPECT_FLOAT_EQ(device->texturedQuads[1].vertices[0].x, 12.0f);
}

TEST_F(PSBFontTest, SheetsOfOneDocumentAreSharedThroughTheTextureCache)
{
    auto document = DocumentOf(FontJson(kHeader));
    {
        MPSBFont first(document.get(), 1.0f);
        MPSBFont second(document.get(), 1.0f);
        EXPECT_EQ(first.GetSource(0)->texture, second.GetSource(0)->texture);
        EXPECT_EQ(CachedTextureReferences(first.GetSource(0)->texture), 2u);
        EXPECT_EQ(device->textures.size(), 2u);
    }
    // Given back with the fonts.
    EXPECT_TRUE(device->textures.empty());
}

// A font document of about a kilobyte may state a glyph sheet that no pixel data fills (a type
// the converter does not read): at the budget of blank pixels the sheet is made, one row past it
// the sheet is refused with one line and its glyphs draw nothing, while the font's other sheet
// and its metrics still serve.
TEST_F(PSBFontTest, ASmallDocumentCannotStateAHugeGlyphSheet)
{
    struct Case {
        const char* name;
        int width, height;
        bool made;
    };
    const Case cases[] = {
        {"at the budget", 1024, 1024, true},
        {"one row past it", 1024, 1025, false},
        {"6408 x 6408", 6408, 6408, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        const std::string json =
            "{" + kHeader + " \"maxWidth\": 24, \"maxHeight\": 32, \"code\": {\"A\": " + Glyph(0, 0, 0, 2, 2, 2, 2, 2) +
            ", \"B\": " + Glyph(1, 0, 0, 20, 30, 22, 32, 24) + "}, \"source\": [" +
            NodeJson(2, 2, "RGBA8", RepeatHex("ffffffff", 4)) + ", " + NodeJson(c.width, c.height, "BC7", "00") + "]}";
        EXPECT_LT(EncodeJson(json).size(), 1100u);
        auto document = DocumentOf(json);
        MPSBFont font(document.get(), 1.0f);
        ASSERT_EQ(font.GetSourceCount(), 2u);
        ASSERT_NE(font.GetSource(0)->texture, nullptr);
        EXPECT_EQ(font.GetSource(1)->texture != nullptr, c.made);
        EXPECT_EQ(device->textures.size(), c.made ? 2u : 1u);
        EXPECT_EQ(log.lines.size(), c.made ? 0u : 1u);
        if (!c.made && !log.lines.empty()) {
            EXPECT_NE(log.lines[0].find("texture node refused: "), std::string::npos) << log.lines[0];
        }
        EXPECT_EQ(font.MeasureChar(u'B'), (MFontSize{22.0f, 32.0f}));
        font.DrawChar(0.0f, 0.0f, {u"A", 0xFFFFFFFFu, 1.0f});
        font.DrawChar(0.0f, 0.0f, {u"B", 0xFFFFFFFFu, 1.0f});
        EXPECT_EQ(device->texturedQuads.size(), c.made ? 2u : 1u);
        device->texturedQuads.clear();
    }
}

TEST_F(PSBFontTest, ForeignOrOtherVersionDocumentsAreReportedAndUsed)
{
    struct Case {
        const char* name;
        std::string header;
        std::string report; // "" for none
    } const cases[] = {
        {"current", kHeader, ""},
        {"common spec", "\"id\": \"font\", \"spec\": \"common\", \"version\": 1.08,", ""},
        {"not a font id: nothing is checked", "\"id\": \"other\",", ""},
        {"no id", "", ""},
        {"foreign spec", "\"id\": \"font\", \"spec\": \"ps3\", \"label\": \"gothic\",",
         "font file 'gothic' has not adaptive spec of font file. export psb again.\n"},
        {"older", "\"id\": \"font\", \"spec\": \"win\", \"version\": 1.07, \"label\": \"mincho\",",
         "font file 'mincho' version is too old. update GlyphKiln, export font file again.\n"},
        {"newer", "\"id\": \"font\", \"spec\": \"win\", \"version\": 2, \"label\": \"mincho\",",
         "font file 'mincho' version is too new. update orvek.\n"},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        auto document = DocumentOf(FontJson(c.header));
        MPSBFont font(document.get(), 1.0f);
        if (c.report.empty()) {
            EXPECT_TRUE(log.lines.empty()) << c.name;
        } else {
            ASSERT_EQ(log.lines.size(), 1u) << c.name;
            EXPECT_EQ(log.lines[0], c.report) << c.name;
        }
        // Loaded all the same.
        EXPECT_EQ(font.MeasureChar(u'A'), (MFontSize{22.0f, 32.0f})) << c.name;
        EXPECT_EQ(font.GetSourceCount(), 2u) << c.name;
    }
}

TEST_F(PSBFontTest, CharactersADocumentLacksAreNamedEachOnce)
{
    // The document holds A, B, C and D only (C and D draw nothing, but they are held).
    const std::string tail = "; these characters are not drawn (each missing character is named once)\n";
    struct Case {
        const char* name;
        std::vector<std::u16string> texts; // drawn in turn, each a frame
        std::vector<std::string> named;    // what each log line names, in order
    } const cases[] = {
        {"every character held", {u"ABCD", u"DCBA"}, {}},
        {"one missing", {u"AZB"}, {"Z U+005A"}},
        {"a slot comment in kanji, drawn every frame",
         {u"\u591C\u884C\u5217\u8ECA AB", u"\u591C\u884C\u5217\u8ECA AB"},
         {"\u591C U+591C, \u884C U+884C, \u5217 U+5217, \u8ECA U+8ECA, U+0020"}},
        {"a later text's new character in a later line", {u"AZ", u"AY", u"ZY"}, {"Z U+005A", "Y U+0059"}},
        {"each character once", {u"ZZAZ", u"AZ"}, {"Z U+005A"}},
        {"eight in a line, the rest when next met",
         {u"abcdefghijk", u"abcdefghijk"},
         {"a U+0061, b U+0062, c U+0063, d U+0064, e U+0065, f U+0066, g U+0067, h U+0068, ...",
          "i U+0069, j U+006A, k U+006B"}},
        {"line ends and tabs are no characters", {u"A\nB\tC"}, {}},
        {"DEL and a C1 control are named escaped", {u"A\x7f\x9b"}, {"\\x7f U+007F, \\xc2\\x9b U+009B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        auto document = DocumentOf(FontJson(kHeader));
        MPSBFont font(document.get(), 1.0f);
        for (const std::u16string& text : c.texts)
            font.DrawText(text, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        std::vector<std::string> expected;
        for (const std::string& named : c.named)
            expected.push_back("font document labelled 'gothic' has no glyph for " + named + tail);
        EXPECT_EQ(log.lines, expected);
        // What the font holds is drawn all the same.
        device->texturedQuads.clear();
        font.DrawText(u"AZB", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ(device->texturedQuads.size(), 2u);
    }

    // The fonts of one document share the record: what one measures, another's drawing reports.
    log.lines.clear();
    auto document = DocumentOf(FontJson(kHeader));
    document->SetName("font/list_font.psb");
    {
        MPSBFont label(document.get(), 1.0f);
        MPSBFont other(document.get(), 2.0f);
        label.HasGlyph(u'Q'); // asking is no use of it
        // Nor is the layout's own measuring of a character no text holds.
        EXPECT_EQ(label.MeasureUnreported(u'\x3000'), (MFontSize{}));
        EXPECT_EQ(other.MeasureUnreported(u'A'), (MFontSize{44.0f, 64.0f}));
        label.MeasureTextW(u"AX", 0.0f, 0.0f);
        EXPECT_TRUE(log.lines.empty());
        other.DrawText(u"AW", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        label.DrawText(u"AX", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0], "font document font/list_font.psb has no glyph for X U+0058, W U+0057" + tail);
        label.DrawText(u"AVW", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_EQ(log.lines[1], "font document font/list_font.psb has no glyph for V U+0056" + tail);
    }
    // The same file loaded again (a list opened again) names only what it has not named; another
    // file names its own.
    auto again = DocumentOf(FontJson(kHeader));
    again->SetName("font/list_font.psb");
    MPSBFont(again.get(), 1.0f).DrawText(u"XUV", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[2], "font document font/list_font.psb has no glyph for U U+0055" + tail);
    auto another = DocumentOf(FontJson(kHeader));
    another->SetName("font/title_font.psb");
    MPSBFont(another.get(), 1.0f).DrawText(u"U", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[3], "font document font/title_font.psb has no glyph for U U+0055" + tail);
    // A file's name stays on its line.
    auto forged = DocumentOf(FontJson(kHeader));
    forged->SetName("font/a\nfont\x1b[2J.psb");
    MPSBFont(forged.get(), 1.0f).DrawText(u"U", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(log.lines.size(), 5u);
    EXPECT_EQ(log.lines[4], "font document font/a\\nfont\\x1b[2J.psb has no glyph for U U+0055" + tail);
}

TEST_F(PSBFontTest, MissingRequiredKeysAreFatal)
{
    struct Case {
        const char* name;
        std::string json;
        std::string message;
    } const cases[] = {
        {"rejected spec without label", FontJson("\"id\": \"font\", \"spec\": \"ps3\","),
         "psb: undefined object key 'label' is referenced."},
        {"accepted spec without version", FontJson("\"id\": \"font\", \"spec\": \"win\","),
         "psb: undefined object key 'version' is referenced."},
        {"font id without spec", FontJson("\"id\": \"font\","), "psb: undefined object key 'spec' is referenced."},
        {"no maxWidth", "{\"maxHeight\": 1, \"code\": {}, \"source\": []}",
         "psb: undefined object key 'maxWidth' is referenced."},
        {"no source", "{\"maxWidth\": 1, \"maxHeight\": 1, \"code\": {}}",
         "psb: undefined object key 'source' is referenced."},
    };
    for (const Case& c : cases) {
        auto document = DocumentOf(c.json);
        const std::string message = FatalMessageOf([&] { MPSBFont font(document.get(), 1.0f); });
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.name << ": " << message;
    }
    // A glyph record without one of its keys is fatal when the character is first read.
    auto document = DocumentOf(FontJson(kHeader, "\"A\": {\"id\": 0, \"x\": 0}"));
    MPSBFont font(document.get(), 1.0f);
    EXPECT_NE(FatalMessageOf([&] { font.MeasureChar(u'A'); }).find("'y'"), std::string::npos);
}
