// A "TextRender" page of 1,000 glyphs in two faces (one per line, alternating, each face its own
// font document) with shadows, laid out once and drawn every frame through the fake device: the
// view selects the font per glyph (asking the script's "findFont" at every change of face and
// making the face's bitmap font again), draws shadow and body; against drawing the same 2,000
// glyph quads straight from two bitmap fonts.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/text/BenchFontJson.h"
#include "bind/core/font/MTextRenderImpl.h"
#include "bind/core/font/SQTextRender.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/display/MDisplay.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/font/MPSBFont.h"
#include "src/core/psb/PSBObject.h"
#include "tests/host/ScriptHostHarness.h"
#include "tools/psbjson/PSBJson.h"

namespace {

constexpr int kLines = 20;
constexpr int kLineLength = 50;
constexpr int kGlyphs = kLines * kLineLength;

// The bench font, made at size 24, loaded.
std::unique_ptr<PSBObject> FontDocument()
{
    const std::string json = BenchFontJson("\"size\": 24");
    std::vector<uint8_t> bytes;
    std::string error;
    PSBJsonEncode(json, "", &bytes, &error);
    return PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied);
}

// 20 lines of 50 letters (no markup characters), the odd lines in the face "gothic".
std::string PageText()
{
    std::string text;
    for (int line = 0; line < kLines; ++line) {
        text += line % 2 ? "%fgothic;" : "%f;";
        for (int i = 0; i < kLineLength; ++i)
            text.push_back(static_cast<char>('A' + (line * 7 + i) % 26));
        text += "\\n";
    }
    return text;
}

struct Page {
    Page()
    {
        SetPlatformSpec("win");
        host = std::make_unique<ScriptHost>(true);
        HSQUIRRELVM v = sqobject::GetVM();
        SQTextRender::Register(v);
        sq_pushroottable(v);
        for (const char* name : {"mincho", "gothic"}) {
            sq_pushstring(v, name, -1);
            SQPSBObject::PushOwned(v, FontDocument());
            sq_newslot(v, -3, SQFalse);
        }
        sq_pop(v, 1);
        host->Run(
            "class Page extends TextRender {"
            "  function findFont(size, face, style) { return face == \"gothic\" ? ::gothic : ::mincho; }"
            "}"
            "::l <- Layer(); ::t <- Page(l); t.setVisible(true); t.setDefault({fontsize = 24, shadow = true});"
            "t.clear(); t.render(\"" +
            PageText() + "\", 0, 0, 0, false); t.done();");
        sq_pushroottable(v);
        sq_pushstring(v, "t", -1);
        sq_get(v, -2);
        view = static_cast<SQTextRender*>(sqobject::Object::Native(v, -1, sqobject::ClassTag<SQTextRender>::Tag()))
                   ->GetView();
        sq_pop(v, 2);
        device = host->Device();
        // A frame begun, the device given its projection as every frame the engine draws is, the
        // camera on the page's middle at three quarters: all of it on the 640 x 480 screen.
        MDisplay::Instance()->BeginFrame();
        MDisplay::Instance()->SetCamera2D(300.0f, 280.0f, 0.75f, 0.0f);
        device->texturedQuads.reserve(2 * kGlyphs);
        device->binds.reserve(2 * kGlyphs);
    }
    ~Page()
    {
        host->Run("::t <- null; ::l <- null;");
        host.reset();
    }
    void Forget()
    {
        device->texturedQuads.clear();
        device->binds.clear();
    }

    std::unique_ptr<ScriptHost> host;
    MTextRenderImpl* view = nullptr;
    MFakeDisplayDevice* device = nullptr;
};

void BM_TextRenderPage(benchmark::State& state)
{
    Page page;
    page.view->Draw(0);
    if (page.device->texturedQuads.size() != 2 * kGlyphs)
        state.SkipWithError("the page does not draw 2,000 quads");
    page.Forget();
    for (auto _ : state) {
        page.view->Draw(0);
        benchmark::DoNotOptimize(page.device->texturedQuads.data());
        page.Forget();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kGlyphs);
}
BENCHMARK(BM_TextRenderPage)->Unit(benchmark::kMicrosecond);

void BM_DirectFontQuads(benchmark::State& state)
{
    Page page;
    // The two faces' fonts made once, the glyphs at the places the layout gave them.
    const std::unique_ptr<PSBObject> documents[2] = {FontDocument(), FontDocument()};
    MPSBFont fonts[2] = {MPSBFont(documents[0].get(), 1.0f), MPSBFont(documents[1].get(), 1.0f)};
    struct Glyph {
        MGlyphItem item;
        float x, y;
        int face;
    };
    std::vector<Glyph> glyphs;
    for (const TextRenderGlyph* glyph : page.view->DisplayList())
        glyphs.push_back({{glyph->text, 0xFFFFFFFFu, 1.0f}, glyph->x, glyph->y, glyph->faceId == 0 ? 0 : 1});
    MGlyphItem shadow;
    for (auto _ : state) {
        for (const Glyph& glyph : glyphs) {
            shadow.text = glyph.item.text;
            shadow.color = 0x000000FFu;
            fonts[glyph.face].DrawGlyphDirect(glyph.x + 1.0f, glyph.y + 1.0f, shadow);
            fonts[glyph.face].DrawGlyphDirect(glyph.x, glyph.y, glyph.item);
        }
        benchmark::DoNotOptimize(page.device->texturedQuads.data());
        page.Forget();
    }
    state.SetItemsProcessed(state.iterations() * 2 * static_cast<int64_t>(glyphs.size()));
}
BENCHMARK(BM_DirectFontQuads)->Unit(benchmark::kMicrosecond);

} // namespace
