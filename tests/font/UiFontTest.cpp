// The FreeType box font: which face it takes, what it measures, how it treats broken UTF-8, that
// its glyph cache uploads each glyph once, that a full atlas starts over cleanly, and that it
// draws inside the box it measures and nowhere else (through the display's overlay hook); that a
// family name holding a zero byte names no face; and that a face that cannot be opened is named on
// its line whatever its name holds.

#include "src/core/base/DebugLog.h"
#include "src/core/display/MDisplay.h"
#include "src/core/task/MTask.h"
#include "src/win/d3d/MHeadlessWindow.h"
#include "src/win/d3d/MWinD3DWin.h"
#include "src/win/font/MFontFace.h"
#include "src/win/font/MFreeTypeRasterizer.h"
#include "src/win/font/MFreeTypeUiFont.h"
#include "tests/font/FontFixturePath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class NoTask : public MTask {
public:
    void Update() override {}
    void Draw(int) override {}
};

// Draws a function in screen units over the scene.
class FunctionOverlay : public MDisplayOverlay {
public:
    std::function<void()> draw;
    void DrawOverlay(MDisplay&) override
    {
        if (draw)
            draw();
    }
};

class CapturedLog : public MDebugOutput {
public:
    std::vector<std::string> lines;
    void Write(std::string_view text) override { lines.emplace_back(text); }
};

class UiFont : public ::testing::Test {
protected:
    static constexpr int kWidth = 320, kHeight = 96;

    void MakeDisplay()
    {
        config.screenWidth = config.windowWidth = config.clientWidth = kWidth;
        config.screenHeight = config.windowHeight = config.clientHeight = kHeight;
        SDL_Window* window = GetHeadlessWindow();
        ASSERT_NE(window, nullptr);
        display = std::make_unique<MDisplay>(0, config, [this, window](MDisplay&) {
            auto made = std::make_unique<MWinD3DWin>(window, false, kWidth, kHeight, config);
            device = made.get();
            return made;
        });
        ASSERT_TRUE(display->IsCreated());
        display->AddOverlay(&overlay);
    }
    void TearDown() override
    {
        font.AttachDevice(nullptr);
        display.reset();
    }
    // The window and SDL go with the suite, so no driver thread is left when the process exits.
    static void TearDownTestSuite() { CloseHeadlessWindow(); }
    // One frame cleared to black with `draw` as the overlay; returns the screen's pixels.
    std::vector<uint32_t> Frame(const std::function<void()>& draw)
    {
        overlay.draw = draw;
        display->BeginFrame();
        device->ResetRenderState();
        NoTask task;
        device->DrawScene(&task, nullptr, true, 0xFF000000u);
        overlay.draw = nullptr;
        return device->GetDevice()->ReadTexture(device->GetScreenTexture()->texture, {0, 0, kWidth, kHeight});
    }

    MFreeTypeUiFont font;
    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
    MWinD3DWin* device = nullptr;
    FunctionOverlay overlay;
};

const std::string kCancel = "Cancel";
const std::string kJapanese =
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE5\x90\x8D\xE5\x89\x8D"; // 日本語の名前
const std::string kReplacement = "\xEF\xBF\xBD";

TEST_F(UiFont, ChoosesAFaceThatCoversJapanese)
{
    ASSERT_TRUE(font.IsAvailable()) << "fontconfig found no Japanese sans-serif face";
    EXPECT_FALSE(font.FacePath().empty());
    EXPECT_FALSE(font.FamilyName().empty());
    const MUiTextSize size = font.Measure(kJapanese, 16);
    // Six full-width characters: each about as wide as the size.
    EXPECT_GT(size.width, 6 * 16 * 0.8f);
    EXPECT_LT(size.width, 6 * 16 * 1.2f);
    EXPECT_GT(size.height, 16.0f);
}

TEST_F(UiFont, MeasuresLinesByTheirAdvances)
{
    ASSERT_TRUE(font.IsAvailable());
    const MUiTextSize ok = font.Measure("Ok", 14);
    const MUiTextSize cancel = font.Measure(kCancel, 14);
    EXPECT_GT(ok.width, 0.0f);
    EXPECT_GT(cancel.width, ok.width * 2);
    EXPECT_FLOAT_EQ(ok.height, cancel.height); // the line height does not depend on the text
    EXPECT_FLOAT_EQ(font.Measure("OkOk", 14).width, 2 * ok.width);
    EXPECT_FLOAT_EQ(font.Measure("Ok\nOk", 14).width, 2 * ok.width); // control characters take no room

    const MUiTextSize empty = font.Measure("", 14);
    EXPECT_EQ(empty.width, 0.0f);
    EXPECT_FLOAT_EQ(empty.height, ok.height);

    // Twice the size is about twice as wide (hinting moves each advance by under a pixel).
    const float big = font.Measure(kCancel, 28).width;
    EXPECT_NEAR(big, 2 * cancel.width, 6.0f);
    // A fractional size scales the nearest pixel size.
    EXPECT_FLOAT_EQ(font.Measure(kCancel, 14.4f).width, cancel.width * 14.4f / 14.0f);
    EXPECT_FLOAT_EQ(font.Measure(kCancel, 14.6f).width, font.Measure(kCancel, 15).width * 14.6f / 15.0f);

    for (float bad : {0.0f, -3.0f, NAN}) {
        const MUiTextSize none = font.Measure(kCancel, bad);
        EXPECT_EQ(none.width, 0.0f) << bad;
        EXPECT_EQ(none.height, 0.0f) << bad;
    }
}

TEST_F(UiFont, InvalidUtf8MeasuresAsReplacementCharacters)
{
    ASSERT_TRUE(font.IsAvailable());
    const float a = font.Measure("a", 16).width;
    const float r = font.Measure(kReplacement, 16).width;
    ASSERT_GT(r, 0.0f);
    struct Case {
        std::string text;
        float expected;
    };
    const Case cases[] = {
        {"\xFF", r},
        {"a\xC3", a + r}, // cut before its continuation byte
        {"\x80"
         "a",
         r + a},                    // stray continuation byte
        {"\xED\xA0\x80", 0.0f},     // an encoded surrogate half: at least one replacement
        {"\xC0\xAF", 0.0f},         // overlong form
        {"\xF4\x90\x80\x80", 0.0f}, // past U+10FFFF
    };
    for (const Case& c : cases) {
        const float w = font.Measure(c.text, 16).width;
        if (c.expected > 0.0f)
            EXPECT_FLOAT_EQ(w, c.expected) << "case " << &c - cases;
        else
            EXPECT_GE(w, r) << "case " << &c - cases;
    }
    // A character outside the basic plane is one glyph, not two halves.
    EXPECT_GT(font.Measure("\xF0\x9F\x98\x80", 16).width, 0.0f);

    MakeDisplay();
    font.AttachDevice(device);
    for (const Case& c : cases)
        Frame([&] { font.Draw(c.text, 4, 4, 16, 0xFFFFFFFFu); });
}

TEST_F(UiFont, MissingFaceMeasuresNothingAndDrawsNothing)
{
    CapturedLog log;
    SetDebugOutput(&log);
    MFreeTypeUiFont missing("/nonexistent/orvek-no-such-font.otf", 0);
    SetDebugOutput(nullptr);
    EXPECT_FALSE(missing.IsAvailable());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("no text is shown"), std::string::npos) << log.lines[0];
    EXPECT_EQ(missing.Measure(kCancel, 14).width, 0.0f);
    EXPECT_EQ(missing.Measure(kCancel, 14).height, 0.0f);

    MakeDisplay();
    missing.AttachDevice(device);
    const size_t textures = device->GetTextureCount();
    const std::vector<uint32_t> pixels = Frame([&] { missing.Draw(kCancel, 4, 4, 14, 0xFFFFFFFFu); });
    EXPECT_EQ(device->GetTextureCount(), textures);
    for (uint32_t p : pixels)
        ASSERT_EQ(p & 0xFFFFFFu, 0u);
    missing.AttachDevice(nullptr);
}

// A face that cannot be opened is named on its one line, its control bytes shown escaped: the box
// font's file and the face name a system font asked for.
TEST(FontFace, AFaceThatCannotBeOpenedIsNamedOnItsLine)
{
    const std::string missing = "/nonexistent/orvek-\n\x1b[2J.otf";
    const struct Case {
        const char* what;
        std::function<void()> open;
        std::string line;
    } kCases[] = {
        {"the box font", [&] { MFreeTypeUiFont font(missing, 0); },
         "orvek: the box font \"/nonexistent/orvek-\\n\\x1b[2J.otf\" could not be opened; no text is shown.\n"},
        {"a system font's face",
         [&] {
             MFreeTypeRasterizer faces(missing, 0);
             std::vector<uint8_t> coverage(32 * 32);
             faces.RenderText("Fa\nce\xc2\x9b", 16, u"A", coverage.data(), 32);
         },
         "orvek: no font face for \"Fa\\nce\\xc2\\x9b\" could be opened; its text is not shown.\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        CapturedLog log;
        SetDebugOutput(&log);
        c.open();
        SetDebugOutput(nullptr);
        EXPECT_EQ(log.lines, std::vector<std::string>{c.line});
    }
}

// fontconfig would read a family name only up to a zero byte, so "<family>\0 Bold" would be that
// family: a name holding one names no face (a system font then takes the Japanese default face).
TEST(FontFace, AFamilyHoldingAZeroByteNamesNoFace)
{
    const MFontFaceChoice japanese = FindFontFace("", true);
    ASSERT_FALSE(japanese.family.empty()) << "fontconfig found no Japanese sans-serif face";
    EXPECT_FALSE(FindFontFace(japanese.family, true).path.empty());
    for (const std::string& family :
         {japanese.family + std::string(1, '\0'), japanese.family + std::string("\0 Bold", 6),
          std::string("\0", 1) + japanese.family}) {
        EXPECT_TRUE(FindFontFace(family, true).path.empty()) << family;
        EXPECT_TRUE(FindFontFace(family, false).path.empty()) << family;
    }
}

TEST_F(UiFont, NoJapaneseFaceOnTheSystemIsSaidOnce)
{
    // A fontconfig set-up that knows no font at all.
    const std::string dir = FontFixturePath("empty-fontconfig");
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" << dir
                                       << "/cache</cachedir></fontconfig>\n";
    const char* previous = std::getenv("FONTCONFIG_FILE");
    const std::string saved = previous ? previous : "";
    setenv("FONTCONFIG_FILE", (dir + "/fonts.conf").c_str(), 1);
    CapturedLog log;
    SetDebugOutput(&log);
    MFreeTypeUiFont none;
    // The installed box font looks for its face when it is first used, not when installed.
    MUiFont* installed = InstallUiFont(nullptr);
    const size_t linesAfterInstall = log.lines.size();
    const float installedWidth = installed->Measure(kJapanese, 16).width;
    ReleaseUiFont();
    SetDebugOutput(nullptr);
    if (previous)
        setenv("FONTCONFIG_FILE", saved.c_str(), 1);
    else
        unsetenv("FONTCONFIG_FILE");
    EXPECT_FALSE(none.IsAvailable());
    EXPECT_TRUE(none.FacePath().empty());
    EXPECT_EQ(linesAfterInstall, 1u);
    EXPECT_EQ(installedWidth, 0.0f);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[0].find("no sans-serif font covering Japanese"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[1].find("no sans-serif font covering Japanese"), std::string::npos) << log.lines[1];
    EXPECT_EQ(none.Measure(kJapanese, 16).width, 0.0f);
    none.Draw(kJapanese, 0, 0, 16, 0xFFFFFFFFu); // no device, no face: nothing, and no crash
    EXPECT_EQ(none.GetStats().glyphsRasterised, 0u);
    // The same process finds the system's face again afterwards.
    EXPECT_TRUE(MFreeTypeUiFont().IsAvailable());
}

TEST_F(UiFont, GlyphsAreRasterisedAndUploadedOnce)
{
    ASSERT_TRUE(font.IsAvailable());
    MakeDisplay();
    font.Measure(kCancel, 14);
    EXPECT_EQ(font.GetStats().uploads, 0u); // measuring needs no bitmaps
    EXPECT_EQ(font.GetStats().pages, 0);

    font.AttachDevice(device);
    Frame([&] { font.Draw(kCancel, 4, 4, 14, 0xFFFFFFFFu); });
    const MFreeTypeUiFont::Stats first = font.GetStats();
    EXPECT_EQ(first.uploads, 6u); // C, a, n, c, e, l
    EXPECT_EQ(first.pages, 1);

    // The same string again, at the same size: nothing new.
    Frame([&] { font.Draw(kCancel, 40, 40, 14, 0xFFFFFFFFu); });
    EXPECT_EQ(font.GetStats().uploads, first.uploads);
    EXPECT_EQ(font.GetStats().glyphsRasterised, first.glyphsRasterised);

    // "Ok" adds two glyphs; another size is another set.
    Frame([&] { font.Draw("Ok", 4, 4, 14, 0xFFFFFFFFu); });
    EXPECT_EQ(font.GetStats().uploads, first.uploads + 2);
    Frame([&] { font.Draw("Ok", 4, 4, 20, 0xFFFFFFFFu); });
    EXPECT_EQ(font.GetStats().uploads, first.uploads + 4);

    // Detaching gives the pages back to the device.
    const size_t textures = device->GetTextureCount();
    font.AttachDevice(nullptr);
    EXPECT_EQ(device->GetTextureCount(), textures - 1);
    EXPECT_EQ(font.GetStats().pages, 0);
}

// Counts the lit pixels of a frame inside and outside a rectangle.
struct Lit {
    int inside = 0, outside = 0;
};
Lit CountLit(const std::vector<uint32_t>& pixels, int width, float l, float t, float r, float b)
{
    Lit lit;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if ((pixels[i] & 0xFFFFFFu) == 0)
            continue;
        const float x = static_cast<float>(i % static_cast<size_t>(width)) + 0.5f;
        const float y = static_cast<float>(i / static_cast<size_t>(width)) + 0.5f;
        if (x >= l && x < r && y >= t && y < b)
            ++lit.inside;
        else
            ++lit.outside;
    }
    return lit;
}

TEST_F(UiFont, DrawsInsideTheMeasuredBoxOnly)
{
    ASSERT_TRUE(font.IsAvailable());
    MakeDisplay();
    font.AttachDevice(device);
    struct Case {
        std::string text;
        float x, y, size;
        uint32_t colour;
    };
    const Case cases[] = {
        {kCancel, 10, 12, 16, 0xFFFFFFFFu},
        {kJapanese, 100.5f, 40.25f, 20, 0xFFFF8000u},
        {"Ok", 250, 70, 14, 0x80FFFFFFu},
    };
    for (const Case& c : cases) {
        const MUiTextSize size = font.Measure(c.text, c.size);
        const std::vector<uint32_t> pixels = Frame([&] { font.Draw(c.text, c.x, c.y, c.size, c.colour); });
        ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth * kHeight));
        // A glyph may reach a pixel past its advance (italic overhang, filtering): one pixel.
        const Lit lit = CountLit(pixels, kWidth, c.x - 1, c.y - 1, c.x + size.width + 1, c.y + size.height + 1);
        EXPECT_GT(lit.inside, static_cast<int>(size.width * size.height / 20)) << c.text;
        EXPECT_EQ(lit.outside, 0) << c.text;
    }
    // The colour arrives: a pure white line has fully white pixels (glyph stems), an orange one
    // has no blue.
    const std::vector<uint32_t> white = Frame([&] { font.Draw("llll", 10, 10, 24, 0xFFFFFFFFu); });
    bool solid = false;
    for (uint32_t p : white)
        solid = solid || (p & 0xFFFFFFu) == 0xFFFFFFu;
    EXPECT_TRUE(solid);
    const std::vector<uint32_t> orange = Frame([&] { font.Draw("llll", 10, 10, 24, 0xFFFF8000u); });
    for (uint32_t p : orange)
        ASSERT_EQ(p & 0xFFu, 0u);
    // A fully transparent colour draws nothing and rasterises nothing.
    const uint64_t uploads = font.GetStats().uploads;
    const std::vector<uint32_t> none = Frame([&] { font.Draw("XYZ", 10, 10, 24, 0x00FFFFFFu); });
    EXPECT_EQ(CountLit(none, kWidth, 0, 0, 0, 0).outside, 0);
    EXPECT_EQ(font.GetStats().uploads, uploads);
}

TEST_F(UiFont, DrawsInTheCurrentTransform)
{
    ASSERT_TRUE(font.IsAvailable());
    MakeDisplay();
    font.AttachDevice(device);
    const MUiTextSize size = font.Measure("Ok", 12);
    // The overlay's screen-unit transform, scaled by two about the screen's top-left corner.
    const std::vector<uint32_t> pixels = Frame([&] {
        display->PushTransform();
        Matrix3x4& m = display->TransformStack().back();
        for (int r = 0; r < 3; ++r) {
            m.m[r][0] *= 2;
            m.m[r][1] *= 2;
        }
        display->UploadTransform(m);
        font.Draw("Ok", 10, 10, 12, 0xFFFFFFFFu);
        display->PopTransform();
    });
    const Lit lit = CountLit(pixels, kWidth, 19, 19, 21 + 2 * size.width, 21 + 2 * size.height);
    EXPECT_GT(lit.inside, 0);
    EXPECT_EQ(lit.outside, 0);
    // Some of it lies beyond where the unscaled text would have ended.
    EXPECT_GT(CountLit(pixels, kWidth, 0, 0, 12 + size.width, static_cast<float>(kHeight)).outside, 0);
}

TEST_F(UiFont, AFullAtlasStartsOverAndStillDrawsRightly)
{
    ASSERT_TRUE(font.IsAvailable());
    MakeDisplay();
    font.AttachDevice(device);
    const std::vector<uint32_t> before = Frame([&] { font.Draw("Ag", 20, 10, 40, 0xFFFFFFFFu); });
    // Large glyphs fill the pages: 256-pixel kanji take about 260 x 260 each, so the pages of the
    // atlas hold fewer than 64 of them.
    std::string many;
    for (uint32_t cp = 0x4E00; cp < 0x4E00 + 72; ++cp) {
        many += static_cast<char>(0xE0 | (cp >> 12));
        many += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        many += static_cast<char>(0x80 | (cp & 0x3F));
    }
    for (size_t i = 0; i < many.size(); i += 3 * 8)
        Frame([&] { font.Draw(many.substr(i, 3 * 8), 0, 0, 256, 0xFFFFFFFFu); });
    const MFreeTypeUiFont::Stats stats = font.GetStats();
    EXPECT_GE(stats.atlasResets, 1u);
    EXPECT_EQ(stats.pages, MFreeTypeUiFont::kMaxPages);
    // The earlier glyphs come back from new cells, pixel for pixel the same.
    const std::vector<uint32_t> after = Frame([&] { font.Draw("Ag", 20, 10, 40, 0xFFFFFFFFu); });
    EXPECT_EQ(before, after);
    EXPECT_GT(font.GetStats().uploads, stats.uploads);
}

} // namespace
