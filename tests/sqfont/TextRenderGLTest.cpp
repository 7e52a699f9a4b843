// A "TextRender" line and an "Indicator" line of Japanese drawn for real (offscreen GL) by the
// script driver's default layer manager and read back: the text render's glyphs (solid cells of
// a font document made here) with their shadows at the places the layout gives them, the
// indicator's glyphs (the system font) inside the label's box and nowhere beside it; and
// system-font labels and a console at scales 1 to 4, as high as the face's own rendering and
// drawn whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bind/core/font/SQTextRender.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/font/MGlyphRasterizer.h"
#include "src/core/psb/PSBObject.h"
#include "src/win/font/MFreeTypeRasterizer.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/render/RenderFixture.h"
#include "tests/sqfont/DocumentNative.h"

namespace {

class TextRenderGL : public RenderFixture {};

bool Lit(uint32_t argb) { return ((argb >> 16) & 0xFF) > 0x40 || ((argb >> 8) & 0xFF) > 0x40 || (argb & 0xFF) > 0x40; }

TEST_F(TextRenderGL, JapaneseLinesOfATextRenderAndAnIndicatorShowWhereTheyAreLaidOut)
{
    Make(128, 64);
    MFreeTypeRasterizer rasterizer;
    SetGlyphRasterizer(&rasterizer);
    auto host = std::make_unique<ScriptHost>(false);
    HSQUIRRELVM v = sqobject::GetVM();
    SQTextRender::Register(v);
    BindDocumentNative(v);
    // "日", "本" and "語": cells 6 x 6 of a white 8 x 8 sheet, 8 apart, made at size 8. The
    // layer's origin is the screen's centre (64, 32): the text starts at screen (4, 4), the
    // label at (4, 36).
    ASSERT_EQ(host->Run(R"(
        local cell = "{\"id\": 0, \"x\": 0, \"y\": 0, \"w\": 6, \"h\": 6, \"width\": 8, \"height\": 8, \"a\": 0, \"b\": 0, \"d\": 0}";
        local pixels = "";
        for (local i = 0; i < 64; ++i) pixels += "ffffffff";
        ::doc <- ::psb("{\"size\": 8, \"maxWidth\": 8, \"maxHeight\": 8, \"code\": {\"日\": " + cell + ", \"本\": " + cell
                       + ", \"語\": " + cell + "}, \"source\": [{\"width\": 8, \"height\": 8, \"type\": \"RGBA8\","
                       + " \"pixel\": {\"$resource\": \"" + pixels + "\"}}]}");
        class Text extends TextRender {
            function findFont(size, face, style) { return ::doc; }
            function findRubyFont(size) { return ::doc; }
        }
        ::l <- Layer();
        ::t <- Text(l);
        t.setDefault({fontsize = 8, color = 0xFFFF0000, shadowcolor = 0xFF0000FF, shadowdiff = 1});
        t.clear();
        t.render("日本語", 0, 0, 0, false);
        t.done();
        t.setCoord(-60, -28);
        t.setVisible(true);
        ::ind <- Indicator(l, SystemFont(1.0));
        ind.print("日本語");
        ind.setCoord(-60, 4);
        ind.setVisible(true);
    )"),
              "");
    EXPECT_EQ(host->Eval("t.getWidth() + \" \" + t.getHeight()"), "24 8");
    host->Frames(1);
    Frame([&] { host->Driver().Draw(0); });

    // Body cells [4, 10), [12, 18), [20, 26) across, [4, 10) down; each shadow one pixel lower
    // right and drawn first, so it shows only on the cell's right and bottom edge.
    struct Case {
        int x, y;
        uint32_t argb;
    } const kCases[] = {
        {4, 4, 0xFFFF0000u},   {9, 9, 0xFFFF0000u},  {12, 4, 0xFFFF0000u},  {25, 9, 0xFFFF0000u},
        {10, 10, 0xFF0000FFu}, {10, 5, 0xFF0000FFu}, {26, 10, 0xFF0000FFu}, {11, 4, 0xFF000000u},
        {3, 4, 0xFF000000u},   {4, 11, 0xFF000000u}, {27, 5, 0xFF000000u},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_TRUE(PixelNear(ScreenPixel(c.x, c.y), c.argb)) << Hex(ScreenPixel(c.x, c.y));
    }

    // The label's glyphs light pixels inside its box and none to the right of it.
    const int labelWidth = std::stoi(host->Eval("ind.getWidth().tointeger()"));
    const int labelHeight = std::stoi(host->Eval("ind.getHeight().tointeger()"));
    ASSERT_GT(labelWidth, 24);
    ASSERT_GT(labelHeight, 8);
    int inside = 0, beside = 0;
    for (int y = 36; y < 64; ++y) {
        for (int x = 0; x < 128; ++x) {
            if (!Lit(ScreenPixel(x, y)))
                continue;
            if (x >= 4 && x < 4 + labelWidth && y < 36 + labelHeight)
                ++inside;
            else if (x >= 4 + labelWidth + 2)
                ++beside;
        }
    }
    EXPECT_GE(inside, 40);
    EXPECT_EQ(beside, 0);
    host.reset();
    SetGlyphRasterizer(nullptr);
}

// "Indicator" and "Console" with "SystemFont" of scales 1 to 4, given at construction or by
// setFontScale: each is as high as the face's own rendering of its line at 24 x scale pixels (so
// the height grows with the scale), and a label of scale 3 drawn on the screen has its lowest row
// of ink where that rendering has it: the descender of "g" is drawn whole.
TEST_F(TextRenderGL, LargeSystemFontLabelsAndConsolesAreDrawnWhole)
{
    constexpr int kScreen = 256;
    Make(kScreen, kScreen);
    MFreeTypeRasterizer rasterizer;
    SetGlyphRasterizer(&rasterizer);
    auto host = std::make_unique<ScriptHost>(false);
    // The layer's origin is the screen's centre: the label of scale 3 starts at screen (8, 8).
    ASSERT_EQ(host->Run(R"(
        ::l <- Layer();
        ::made <- [];
        ::scaled <- [];
        ::consoles <- [];
        foreach (s in [1.0, 2.0, 3.0, 4.0]) {
            local a = Indicator(l, SystemFont(s));
            a.print("夜g");
            made.append(a);
            local b = Indicator(l, SystemFont(1.0));
            b.print("夜g");
            b.setFontScale(s);
            scaled.append(b);
            local c = Console(l, SystemFont(s), 240, 240);
            c.setFontSpeed(10000);
            c.print("夜g");
            c.examine();
            consoles.append(c);
        }
        ::shown <- Indicator(l, SystemFont(1.0));
        shown.setFontScale(3.0);
        shown.print("g");
        shown.setCoord(-120, -120);
        shown.setVisible(true);
    )"),
              "");
    std::vector<uint8_t> coverage(static_cast<size_t>(kScreen) * kScreen);
    for (int i = 0; i < 4; ++i) {
        const int pixels = 24 * (i + 1);
        const MRenderedTextSize line = rasterizer.RenderText("", pixels, u"g", coverage.data(), kScreen);
        SCOPED_TRACE(pixels);
        const std::string height = std::to_string(line.height);
        for (const char* expression : {"made[%d].getHeight().tointeger()", "scaled[%d].getHeight().tointeger()",
                                       "consoles[%d].getDrawnHeight().tointeger()"}) {
            char source[64];
            std::snprintf(source, sizeof source, expression, i);
            EXPECT_EQ(host->Eval(source), height) << source;
        }
    }

    // The rendering's coverage is its ink's box, which starts inkTop rows below the line's top.
    const MRenderedTextSize line = rasterizer.RenderText("", 72, u"g", coverage.data(), kScreen);
    int lowest = -1;
    for (int y = line.inkHeight - 1; y >= 0 && lowest < 0; --y)
        for (int x = 0; x < line.inkWidth; ++x)
            if (coverage[static_cast<size_t>(y * kScreen + x)] > 0x40) {
                lowest = line.inkTop + y;
                break;
            }
    ASSERT_GT(lowest, line.height / 2);
    host->Frames(1);
    Frame([&] { host->Driver().Draw(0); });
    int drawnLowest = -1;
    for (int y = kScreen - 1; y >= 8 && drawnLowest < 0; --y)
        for (int x = 8; x < 8 + line.width; ++x)
            if (Lit(ScreenPixel(x, y))) {
                drawnLowest = y - 8;
                break;
            }
    EXPECT_EQ(drawnLowest, lowest);
    host.reset();
    SetGlyphRasterizer(nullptr);
}

// A scale reads the same whether it comes from "SystemFont" or from a "#{scale}" tag in a label of
// scale 1: the label measures the same at 1, 100, 1e6 (as the largest pixel size, 65,535, renders
// it: the tag's text is no higher than the face's line there) and NaN (as 0: nothing, and a maximum
// size of 0 rather than NaN).
TEST_F(TextRenderGL, AScaleMeasuresAlikeFromTheFontAndFromATag)
{
    Make(64, 64);
    MFreeTypeRasterizer rasterizer;
    SetGlyphRasterizer(&rasterizer);
    auto host = std::make_unique<ScriptHost>(false);
    ASSERT_EQ(host->Run(R"(
        ::l <- Layer();
        ::Label <- function(font, text) {
            local label = Indicator(l, font);
            label.setRecognizeTag(true);
            label.print(text);
            return label;
        }
        ::Size <- function(label) {
            return label.getWidth() + "x" + label.getHeight() + " max " + label.getFontMaxSizeY();
        }
    )"),
              "");
    std::vector<uint8_t> coverage(48 * 48);
    const int largestLine = rasterizer.RenderText("", 65535, u"\x591C", coverage.data(), 48).height;
    ASSERT_GT(largestLine, 65535);
    struct Case {
        const char* scale; // as a script writes it
        const char* tag;   // as a text writes it
        const char* byFont;
        const char* byTag;
    } const cases[] = {
        {"1.0", "1", nullptr, nullptr},
        {"100.0", "100", nullptr, nullptr},
        {"1000000.0", "1e6", nullptr, nullptr},
        {"0.0 / 0.0", "nan", "0x0 max 0", "0x0 max 48"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const std::string byFont =
            host->Eval(std::string("Size(Label(SystemFont(") + c.scale + "), \"\xE5\xA4\x9Cg\"))");
        const std::string byTag =
            host->Eval(std::string("Size(Label(SystemFont(1.0), \"#{scale,") + c.tag + "}\xE5\xA4\x9Cg\"))");
        // The same text measures the same; only the maximum size follows the font's own scale.
        EXPECT_EQ(byFont.substr(0, byFont.find(" max")), byTag.substr(0, byTag.find(" max")));
        if (c.byFont) {
            EXPECT_EQ(byFont, c.byFont);
            EXPECT_EQ(byTag, c.byTag);
        }
    }
    // At 1e6 the line is the face's at the largest pixel size, by either way.
    EXPECT_EQ(host->Eval("Label(SystemFont(1.0), \"#{scale,1e6}\xE5\xA4\x9C\").getHeight().tointeger()"),
              std::to_string(largestLine));
    EXPECT_EQ(host->Eval("Label(SystemFont(1000000.0), \"\xE5\xA4\x9C\").getFontMaxSizeY().tointeger()"), "131070");
    host.reset();
    SetGlyphRasterizer(nullptr);
}

} // namespace
