// Lays out and draws 2,000 glyph items a frame through a bitmap font's text box on the fake
// device, against submitting the same 2,000 quads to the device directly; the ratio of the two
// times is what the text engine and the font add per glyph.

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/text/BenchFontJson.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/font/MPSBFont.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/texture/MPSBTexture.h"
#include "tools/psbjson/PSBJson.h"

namespace {

constexpr int kGlyphs = 2000;
constexpr int kLineLength = 50;

// The bench font as a "win" font document.
std::string FontJson()
{
    return BenchFontJson("\"id\": \"font\", \"spec\": \"win\", \"version\": 1.08, \"label\": \"bench\"");
}

// 2,000 printable characters in lines of 50.
std::u16string Text()
{
    std::u16string text;
    for (int i = 0; i < kGlyphs; ++i) {
        text.push_back(static_cast<char16_t>(0x21 + (i * 7) % 94));
        if ((i + 1) % kLineLength == 0 && i + 1 < kGlyphs)
            text.push_back(u'\n');
    }
    return text;
}

struct Scene {
    Scene()
    {
        SetPlatformSpec("win");
        display = std::make_unique<MDisplay>(0, config, [this](MDisplay& d) {
            auto made = std::make_unique<MFakeDisplayDevice>(d.GetScreenWidth(), d.GetScreenHeight());
            device = made.get();
            return made;
        });
        std::vector<uint8_t> bytes;
        std::string error;
        PSBJsonEncode(FontJson(), "", &bytes, &error);
        document = std::make_unique<PSBObject>(bytes.data(), bytes.size(), kPSBCopied);
        font = std::make_unique<MPSBFont>(document.get(), 1.0f);
        // A frame begun: the device has its projection, as every frame the engine draws does.
        display->BeginFrame();
        device->texturedQuads.reserve(kGlyphs);
        device->binds.reserve(kGlyphs);
    }
    void Forget()
    {
        device->texturedQuads.clear();
        device->binds.clear();
    }
    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
    MFakeDisplayDevice* device = nullptr;
    std::unique_ptr<PSBObject> document;
    std::unique_ptr<MPSBFont> font;
};

void BM_PSBFontDrawText(benchmark::State& state)
{
    Scene scene;
    const std::u16string text = Text();
    for (auto _ : state) {
        scene.font->DrawText(text, 0.0f, 0.0f, 0.0f, 1.0f, 2.0f);
        benchmark::DoNotOptimize(scene.device->texturedQuads.data());
        scene.Forget();
    }
    state.SetItemsProcessed(state.iterations() * kGlyphs);
}
BENCHMARK(BM_PSBFontDrawText);

void BM_DirectQuads(benchmark::State& state)
{
    Scene scene;
    // The quads the font draws, recorded once.
    scene.font->DrawText(Text(), 0.0f, 0.0f, 0.0f, 1.0f, 2.0f);
    std::vector<std::vector<MDrawVertex>> quads;
    for (const auto& quad : scene.device->texturedQuads)
        quads.push_back(quad.vertices);
    MTextureRecord* sheet = scene.font->GetSource(0)->texture;
    scene.Forget();
    for (auto _ : state) {
        for (std::vector<MDrawVertex>& quad : quads) {
            scene.device->SetTexture(sheet);
            scene.device->DrawTexturedQuad(quad.data(), sheet, kBlendAlpha, 0.0f, 0, 0);
        }
        benchmark::DoNotOptimize(scene.device->texturedQuads.data());
        scene.Forget();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(quads.size()));
}
BENCHMARK(BM_DirectQuads);

} // namespace
