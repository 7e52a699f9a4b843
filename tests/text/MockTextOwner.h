#pragma once

// A TextRender owner whose glyphs have fixed sizes: every code unit is `glyphWidth`
// wide unless listed in `widths`, every ruby unit `rubyWidth` wide unless listed in
// `rubyWidths`. It records the hook calls the tests look at.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "src/core/text/TextRender.h"

class MockTextOwner : public TextRender {
public:
    // Render width 100, reset and with the hook counters cleared, unless `reset` is false.
    explicit MockTextOwner(bool reset = true)
    {
        Options().renderWidth = 100.0f;
        if (!reset)
            return;
        Reset();
        fontChanges = 0;
        rubyFontChanges = 0;
    }

    void OnFontChanged() override { ++fontChanges; }
    void OnRubyFontChanged() override { ++rubyFontChanges; }

    std::u16string Eval(const std::u16string& name) override
    {
        evaluated.push_back(name);
        const auto found = variables.find(name);
        return found == variables.end() ? std::u16string() : found->second;
    }
    int32_t Label(const std::u16string& name) override
    {
        const auto found = labels.find(name);
        return found == labels.end() ? 0 : found->second;
    }
    float TextWidth(const std::u16string& text) override
    {
        float width = 0.0f;
        for (const char16_t unit : text)
            width += CharWidth(unit);
        return width;
    }
    float CharWidth(char16_t c) override
    {
        if (c == 0x3000)
            return fullWidth;
        const auto found = widths.find(c);
        return found == widths.end() ? glyphWidth : found->second;
    }
    float TextHeight(const std::u16string&) override { return CurrentStyle().fontSize; }
    float CharHeight(char16_t) override { return CurrentStyle().fontSize; }
    float RubyTextWidth(const std::u16string& text) override
    {
        float width = 0.0f;
        for (const char16_t unit : text)
            width += RubyCharWidth(unit);
        return width;
    }
    float RubyCharWidth(char16_t c) override
    {
        const auto found = rubyWidths.find(c);
        return found == rubyWidths.end() ? rubyWidth : found->second;
    }
    void Graph(const std::u16string& name, float& width, float& height) override
    {
        const auto found = graphs.find(name);
        if (found == graphs.end()) {
            width = 0.0f;
            height = 0.0f;
            return;
        }
        width = found->second.first;
        height = found->second.second;
    }

    // Every glyph of the finished lines, in reading order.
    std::vector<const TextRenderGlyph*> Glyphs() const
    {
        std::vector<const TextRenderGlyph*> all;
        for (const auto& line : Lines()) {
            for (const auto& glyph : line.glyphs)
                all.push_back(&glyph);
        }
        return all;
    }

    // Appends the text and lays it out, as an owner does for a whole message.
    bool Render(std::u16string_view text, int32_t bracketIndent = 0, int32_t delay = 0, int32_t duration = 0)
    {
        const bool result = AppendText(text, bracketIndent, delay, duration, false);
        Layout();
        return result;
    }

    float glyphWidth = 10.0f;
    float fullWidth = 10.0f;
    float rubyWidth = 10.0f;
    std::map<char16_t, float> widths;
    std::map<char16_t, float> rubyWidths;
    std::map<std::u16string, std::u16string> variables;
    std::map<std::u16string, int32_t> labels;
    std::map<std::u16string, std::pair<float, float>> graphs;
    std::vector<std::u16string> evaluated;
    int fontChanges = 0;
    int rubyFontChanges = 0;
};
