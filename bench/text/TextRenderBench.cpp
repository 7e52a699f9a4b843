// Lays out about 10,000 characters of Japanese message text with ruby, style markup,
// links, waits and line breaking, as an owner does for a long scene; reports the laid-out
// characters per millisecond.

#include <algorithm>
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "src/core/text/TextRender.h"

namespace {

// An owner with fixed glyph sizes: full-width characters 24 wide, the rest 12.
class FixedSizeOwner : public TextRender {
public:
    std::u16string Eval(const std::u16string&) override { return u"ユウキ"; }
    int32_t Label(const std::u16string&) override { return 120; }
    float TextWidth(const std::u16string& text) override
    {
        float width = 0.0f;
        for (const char16_t unit : text)
            width += CharWidth(unit);
        return width;
    }
    float CharWidth(char16_t c) override { return c < 0x0100 ? 12.0f : 24.0f; }
    float TextHeight(const std::u16string&) override { return CurrentStyle().fontSize; }
    float CharHeight(char16_t) override { return CurrentStyle().fontSize; }
    float RubyTextWidth(const std::u16string& text) override { return 10.0f * static_cast<float>(text.size()); }
    float RubyCharWidth(char16_t) override { return 10.0f; }
    void Graph(const std::u16string&, float& width, float& height) override
    {
        width = 24.0f;
        height = 24.0f;
    }
};

// One paragraph of a scene: bracket indent, ruby over one and two characters, a variable,
// bold, colour, a link, an inline graphic, a wait and a key wait.
const std::u16string kParagraph =
    u"「[わがはい,1]吾輩は[ねこ]猫である。名前はまだ無い。」$name;は%b1どこで%b0生れたか"
    u"#FF8080;とんと#;見当がつかぬ。%lmemo;何でも薄暗い%l;じめじめした所で&icon;"
    u"ニャーニャー泣いていた%w;事だけは記憶している。\\k\n";
// Enough paragraphs for at least `glyphs` laid-out characters.
std::u16string MakeText(FixedSizeOwner& owner, int glyphs)
{
    owner.Reset();
    owner.AppendText(kParagraph, 1, 2, 0, false);
    const int perParagraph = std::max(1, owner.GlyphCount());
    std::u16string text;
    for (int made = 0; made < glyphs; made += perParagraph)
        text += kParagraph;
    return text;
}

void BM_LayoutJapaneseText(benchmark::State& state)
{
    FixedSizeOwner owner;
    owner.Options().renderWidth = 640.0f;
    const std::u16string text = MakeText(owner, 10000);
    int64_t glyphs = 0;
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        owner.Reset();
        owner.AppendText(text, 1, 2, 0, false);
        owner.Layout();
        spent += std::chrono::steady_clock::now() - start;
        glyphs += owner.GlyphCount();
        benchmark::DoNotOptimize(owner.DisplayList().data());
    }
    const double milliseconds = std::chrono::duration<double, std::milli>(spent).count();
    state.counters["glyphs"] = static_cast<double>(owner.GlyphCount());
    state.counters["chars_per_ms"] = milliseconds > 0.0 ? static_cast<double>(glyphs) / milliseconds : 0.0;
}
BENCHMARK(BM_LayoutJapaneseText)->Unit(benchmark::kMillisecond);

} // namespace
