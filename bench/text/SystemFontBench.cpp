// The system font on the fake device with FreeType glyphs: 1,000 cached glyphs drawn a frame
// against the same 1,000 quads submitted directly (the ratio is what the font adds per glyph),
// and first-time rendering of 1,764 distinct glyphs (a whole atlas) at scales 1, 3 and 8 against
// FreeType's own rendering of the same glyphs (the ratio printed as "vs_freetype"); and the
// first glyph of 30 fonts of distinct face names (names the system does not have, so that every
// one falls back to the default face): what a new face costs; and a page of 150 or 300 distinct
// kanji at scales 1 to 4 drawn a frame, from the larger cells; and a page of 2,000 distinct kanji
// at scales 1, 3 and 8, its first frame and each frame after it; and pages of more distinct
// glyphs than the atlas's budget holds cells for, a frame after the first ones.

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "src/core/display/MDisplay.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/font/MSystemFont.h"
#include "src/core/task/MLooper.h"
#include "src/win/font/MFontFace.h"
#include "src/win/font/MFreeTypeRasterizer.h"

namespace {

constexpr int kDrawn = 1000;
constexpr int kDistinct = 1764;

// The real rasteriser, its texts counted.
class CountingRasterizer : public MGlyphRasterizer {
public:
    MRenderedTextSize RenderText(const std::string& face, int pixelSize, const std::u16string& text, uint8_t* coverage,
                                 int edge) override
    {
        ++texts;
        return inner.RenderText(face, pixelSize, text, coverage, edge);
    }
    bool RenderMonoGlyph(const std::string& face, int pixelHeight, char32_t codePoint, MMonoGlyph& glyph) override
    {
        return inner.RenderMonoGlyph(face, pixelHeight, codePoint, glyph);
    }
    MFreeTypeRasterizer inner;
    int64_t texts = 0;
};

struct Scene {
    explicit Scene(float scale = 1.0f)
    {
        config.screenWidth = config.windowWidth = config.clientWidth = 1920;
        config.screenHeight = config.windowHeight = config.clientHeight = 1080;
        display = std::make_unique<MDisplay>(0, config, [this](MDisplay& d) {
            auto made = std::make_unique<MFakeDisplayDevice>(d.GetScreenWidth(), d.GetScreenHeight());
            device = made.get();
            return made;
        });
        SetGlyphRasterizer(&rasterizer);
        MSystemFont::ResetSharedState();
        font = std::make_unique<MSystemFont>("", scale);
        // A frame begun, the device given its projection as every frame the engine draws is, the
        // screen's top-left at (0, 0): the pages drawn lie on the 1920 x 1080 screen.
        display->BeginFrame();
        display->SetCamera2D(960.0f, 540.0f, 1.0f, 0.0f);
        device->texturedQuads.reserve(kDrawn);
    }
    ~Scene()
    {
        font.reset();
        display.reset();
        MSystemFont::ResetSharedState();
        SetGlyphRasterizer(nullptr);
    }
    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
    MFakeDisplayDevice* device = nullptr;
    CountingRasterizer rasterizer;
    std::unique_ptr<MSystemFont> font;
};

// 1,000 items over 200 kanji and kana, in lines of 40.
std::vector<MGlyphItem> Items()
{
    std::vector<MGlyphItem> items;
    for (int i = 0; i < kDrawn; ++i) {
        const char16_t unit = static_cast<char16_t>(i % 2 ? 0x3042 + (i * 7) % 80 : 0x4E00 + (i * 13) % 120);
        items.push_back({std::u16string(1, unit), 0xFFFFFFFFu, 1.0f});
        if ((i + 1) % 40 == 0)
            items.push_back({u"\n", 0xFFFFFFFFu, 1.0f});
    }
    return items;
}

void BM_SystemFontDrawCached(benchmark::State& state)
{
    Scene scene;
    const std::vector<MGlyphItem> items = Items();
    scene.font->DrawTextBox(items, 255, 0, 0.0f, 0.0f, 0.0f, 0.0f, 4.0f); // renders them once
    scene.device->texturedQuads.clear();
    for (auto _ : state) {
        scene.font->DrawTextBox(items, 255, 0, 0.0f, 0.0f, 0.0f, 0.0f, 4.0f);
        benchmark::DoNotOptimize(scene.device->texturedQuads.data());
        scene.device->texturedQuads.clear();
    }
    state.SetItemsProcessed(state.iterations() * kDrawn);
}
BENCHMARK(BM_SystemFontDrawCached);

void BM_SystemFontDirectQuads(benchmark::State& state)
{
    Scene scene;
    scene.font->DrawTextBox(Items(), 255, 0, 0.0f, 0.0f, 0.0f, 0.0f, 4.0f);
    std::vector<std::vector<MDrawVertex>> quads;
    for (const auto& quad : scene.device->texturedQuads)
        quads.push_back(quad.vertices);
    MTextureRecord* atlas = MSystemFont::SharedAtlas();
    scene.device->texturedQuads.clear();
    for (auto _ : state) {
        for (std::vector<MDrawVertex>& quad : quads)
            scene.device->DrawTexturedQuad(quad.data(), atlas, kBlendAlpha, 0.0f, 0, 0);
        benchmark::DoNotOptimize(scene.device->texturedQuads.data());
        scene.device->texturedQuads.clear();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(quads.size()));
}
BENCHMARK(BM_SystemFontDirectQuads);

// The glyphs a first rendering takes: 1,764 distinct kanji, or Latin letters and kanji in turn.
char16_t FirstRenderingGlyph(int i, bool mixed)
{
    if (mixed && i % 2 == 0)
        return static_cast<char16_t>(0x21 + (i / 2) % 94);
    return static_cast<char16_t>(0x4E00 + i);
}

// Seconds per round of FreeType's own rendering of the same glyphs, by scale in tenths and mix.
std::map<std::pair<int64_t, int64_t>, double> g_freeTypeSeconds;

// The calling thread's processor time, so that the ratio holds on a machine busy with other work.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// FreeType itself loading and rendering `count` glyphs (`glyph(i)`) from the default Japanese
// face's file at `pixels`, into its own bitmaps: the processor time of a round (0 when there is no
// face, the benchmark skipped).
template <class Glyph>
double TimeFreeType(benchmark::State& state, int pixels, int count, Glyph glyph)
{
    const MFontFaceChoice choice = FindFontFace("", true);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (choice.path.empty() || FT_Init_FreeType(&library) != 0 ||
        FT_New_Face(library, choice.path.c_str(), choice.index, &face) != 0) {
        state.SkipWithError("no face");
        return 0.0;
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
    double seconds = 0.0;
    for (auto _ : state) {
        const double start = ThreadSeconds();
        for (int i = 0; i < count; ++i) {
            FT_Load_Char(face, glyph(i), FT_LOAD_DEFAULT);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
        seconds += ThreadSeconds() - start;
    }
    state.SetItemsProcessed(state.iterations() * count);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return seconds / static_cast<double>(state.iterations());
}

// What a user compares the system font's first rendering with: FreeType's own rendering of the
// same glyphs from the same face file at the same pixel size (arguments: the scale in tenths, and
// 1 for Latin letters among the kanji).
void BM_FreeTypeRendering(benchmark::State& state)
{
    const bool mixed = state.range(1) != 0;
    g_freeTypeSeconds[{state.range(0), state.range(1)}] =
        TimeFreeType(state, static_cast<int>(24 * state.range(0) / 10), kDistinct,
                     [mixed](int i) { return FirstRenderingGlyph(i, mixed); });
}
// Scale 1 (kanji, and Latin letters among kanji), 3 and 8, for both.
void FirstRenderingCases(benchmark::internal::Benchmark* b)
{
    b->Args({10, 0})->Args({10, 1})->Args({30, 0})->Args({80, 0})->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_FreeTypeRendering)->Apply(FirstRenderingCases);

// The same glyphs rendered for the first time by the system font (rasterised, their ink copied
// into the atlas's cells), "vs_freetype" the processor time against FreeType's own above.
void BM_SystemFontFirstRendering(benchmark::State& state)
{
    Scene scene;
    scene.font->SetSize(static_cast<float>(state.range(0)) / 10.0f);
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        MSystemFont::ReleaseSharedAtlas();
        scene.device->uploads.clear();
        state.ResumeTiming();
        const double start = ThreadSeconds();
        for (int i = 0; i < kDistinct; ++i)
            benchmark::DoNotOptimize(scene.font->MeasureChar(FirstRenderingGlyph(i, state.range(1) != 0)));
        seconds += ThreadSeconds() - start;
    }
    const auto anchor = g_freeTypeSeconds.find({state.range(0), state.range(1)});
    if (anchor != g_freeTypeSeconds.end() && anchor->second > 0.0)
        state.counters["vs_freetype"] = seconds / static_cast<double>(state.iterations()) / anchor->second;
    state.SetItemsProcessed(state.iterations() * kDistinct);
}
BENCHMARK(BM_SystemFontFirstRendering)->Apply(FirstRenderingCases);

// A page of distinct kanji at a large scale drawn every frame (arguments: the number of glyphs and
// the scale in tenths): costs a frame of cached quads while the page's glyphs fit the cells of
// their size, and a rendering of every glyph each frame once they do not.
void BM_SystemFontDrawLargePage(benchmark::State& state)
{
    Scene scene;
    const int count = static_cast<int>(state.range(0));
    const float scale = static_cast<float>(state.range(1)) / 10.0f;
    std::vector<MGlyphItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back({std::u16string(1, static_cast<char16_t>(0x4E00 + i * 3)), 0xFFFFFFFFu, scale});
    scene.font->DrawTextBox(items, 255, 0, 0.0f, 0.0f, 0.0f, 0.0f, 4.0f);
    for (auto _ : state) {
        scene.device->texturedQuads.clear();
        scene.device->uploads.clear();
        scene.font->DrawTextBox(items, 255, 0, 0.0f, 0.0f, 0.0f, 0.0f, 4.0f);
        benchmark::DoNotOptimize(scene.device->texturedQuads.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SystemFontDrawLargePage)
    ->Args({150, 10})
    ->Args({150, 15})
    ->Args({300, 15})
    ->Args({150, 20})
    ->Args({150, 30})
    ->Args({300, 30})
    ->Args({150, 40})
    ->Unit(benchmark::kMicrosecond);

// A page of 2,000 distinct kanji on a 1920 x 1080 screen, lines as wide as the screen from its
// top-left, at scale 1 (all of it on the screen, more glyphs than the 48-pixel cells hold), 3 and 8
// (most of it below the screen): the first frame, and each frame after it, through the loop's
// frames; "rendered" counts the glyphs rasterised a frame, and "vs_freetype" is the processor time
// against FreeType's own loading and rendering of the page's 2,000 glyphs at that size, which a
// text drawn without a cache would pay every frame.
constexpr int kPageGlyphs = 2000;

char16_t PageGlyph(int i) { return static_cast<char16_t>(0x4E00 + i * 3); }

// The processor time of FreeType's rendering of the page's glyphs, by scale.
std::map<int64_t, double> g_freeTypePageSeconds;

void BM_FreeTypePageGlyphs(benchmark::State& state)
{
    g_freeTypePageSeconds[state.range(0)] =
        TimeFreeType(state, static_cast<int>(24 * state.range(0)), kPageGlyphs, PageGlyph);
}
BENCHMARK(BM_FreeTypePageGlyphs)->Arg(1)->Arg(3)->Arg(8)->Unit(benchmark::kMillisecond);

// The page of kPageGlyphs distinct kanji, lines as wide as the screen, drawn a frame of the loop.
struct PageScene : Scene {
    explicit PageScene(float scale) : Scene(scale)
    {
        const int perLine = std::max(1, static_cast<int>(1920.0f / (24.0f * scale)));
        for (int i = 0; i < kPageGlyphs; ++i) {
            page.push_back({std::u16string(1, PageGlyph(i)), 0xFFFFFFFFu, 1.0f});
            if (i % perLine == perLine - 1)
                page.push_back({u"\n", 0xFFFFFFFFu, 1.0f});
        }
        device->texturedQuads.reserve(kPageGlyphs);
    }
    // One frame of the loop: the page drawn from the screen's top-left.
    void Frame()
    {
        ++looper.frameCounter;
        display->BeginFrame();
        display->SetCamera2D(960.0f, 540.0f, 1.0f, 0.0f);
        device->texturedQuads.clear();
        device->uploads.clear();
        font->DrawTextBox(page, 255, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        benchmark::DoNotOptimize(device->texturedQuads.data());
    }
    MLooper looper;
    std::vector<MGlyphItem> page;
};

// Arguments: the scale, and 0 for the first frame (the atlas given back before each), 1 for a
// frame after it.
void BM_SystemFontDistinctPage(benchmark::State& state)
{
    PageScene scene(static_cast<float>(state.range(0)));
    const bool later = state.range(1) != 0;
    if (later)
        scene.Frame();
    double seconds = 0.0;
    int64_t rendered = 0;
    for (auto _ : state) {
        if (!later) {
            state.PauseTiming();
            MSystemFont::ReleaseSharedAtlas();
            state.ResumeTiming();
        }
        const int64_t before = scene.rasterizer.texts;
        const double start = ThreadSeconds();
        scene.Frame();
        seconds += ThreadSeconds() - start;
        rendered += scene.rasterizer.texts - before;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["rendered"] = static_cast<double>(rendered) / iterations;
    state.counters["drawn"] = static_cast<double>(scene.device->texturedQuads.size());
    const auto anchor = g_freeTypePageSeconds.find(state.range(0));
    if (anchor != g_freeTypePageSeconds.end() && anchor->second > 0.0)
        state.counters["vs_freetype"] = seconds / iterations / anchor->second;
}
BENCHMARK(BM_SystemFontDistinctPage)
    ->ArgsProduct({{1, 3, 8}, {0, 1}})
    ->ArgNames({"scale", "later"})
    ->Unit(benchmark::kMillisecond);

// A page of more distinct kanji than the atlas's budget holds cells of their size, drawn a frame:
// 20,000 at scale 1 (about 18,400 cells of 48
// pixels fit the budget) and 6,000 at scale 3 (about 4,600 of 96) on an 8192 x 8192 screen, all of
// it on the screen. Arguments: the glyphs and the
// scale; "rendered" counts the glyphs rasterised a frame once the first frames are drawn, and the
// time is the processor time of such a frame.
void BM_SystemFontPastTheBudget(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const float scale = static_cast<float>(state.range(1));
    Scene scene(scale);
    scene.display.reset();
    scene.config.screenWidth = scene.config.windowWidth = scene.config.clientWidth = 8192;
    scene.config.screenHeight = scene.config.windowHeight = scene.config.clientHeight = 8192;
    scene.display = std::make_unique<MDisplay>(0, scene.config, [&scene](MDisplay& d) {
        auto made = std::make_unique<MFakeDisplayDevice>(d.GetScreenWidth(), d.GetScreenHeight());
        scene.device = made.get();
        return made;
    });
    MSystemFont::ResetSharedState();
    const int perLine = std::max(1, static_cast<int>(8192.0f / (24.0f * scale)));
    std::vector<MGlyphItem> page;
    for (int i = 0; i < count; ++i) {
        page.push_back({std::u16string(1, static_cast<char16_t>(0x4E00 + i)), 0xFFFFFFFFu, 1.0f});
        if (i % perLine == perLine - 1)
            page.push_back({u"\n", 0xFFFFFFFFu, 1.0f});
    }
    scene.device->texturedQuads.reserve(static_cast<size_t>(count));
    MLooper looper;
    const auto frame = [&] {
        ++looper.frameCounter;
        scene.display->BeginFrame();
        scene.display->SetCamera2D(4096.0f, 4096.0f, 1.0f, 0.0f);
        scene.device->texturedQuads.clear();
        scene.device->uploads.clear();
        scene.font->DrawTextBox(page, 255, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        benchmark::DoNotOptimize(scene.device->texturedQuads.data());
    };
    frame();
    frame();
    double seconds = 0.0;
    int64_t rendered = 0;
    for (auto _ : state) {
        const int64_t before = scene.rasterizer.texts;
        const double start = ThreadSeconds();
        frame();
        seconds += ThreadSeconds() - start;
        rendered += scene.rasterizer.texts - before;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["rendered"] = static_cast<double>(rendered) / iterations;
    state.counters["drawn"] = static_cast<double>(scene.device->texturedQuads.size());
    state.counters["cpu_s"] = seconds / iterations;
}
BENCHMARK(BM_SystemFontPastTheBudget)->Args({20000, 1})->Args({6000, 3})->Unit(benchmark::kMillisecond);

void BM_SystemFontNewFaces(benchmark::State& state)
{
    constexpr int kFaces = 30;
    Scene scene;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A rasteriser of its own each round, so that no face is open yet.
        auto rasterizer = std::make_unique<MFreeTypeRasterizer>();
        SetGlyphRasterizer(rasterizer.get());
        MSystemFont::ResetSharedState();
        ++round;
        state.ResumeTiming();
        for (int i = 0; i < kFaces; ++i) {
            MSystemFont font("Orvek Bench Face " + std::to_string(round) + "-" + std::to_string(i), 1.0f);
            benchmark::DoNotOptimize(font.MeasureChar(u'A'));
        }
        state.PauseTiming();
        MSystemFont::ResetSharedState();
        SetGlyphRasterizer(&scene.rasterizer);
        rasterizer.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFaces);
}
BENCHMARK(BM_SystemFontNewFaces)->Unit(benchmark::kMillisecond);

} // namespace
