#pragma once

// TextRender: the drawing-independent layout engine for Japanese message text.
//
// The owner feeds it marked-up UTF-16 text and gets back positioned glyphs grouped in
// lines, with ruby, inline graphics, link regions, per-glyph display times for the
// typewriter effect and key-wait points. It never measures or draws anything itself:
// fonts, measures, variable values, label times and inline graphic sizes all come from
// the owner through the virtual hooks below.
//
// Calling order: construct; set options and defaults; Reset; one or more AppendText;
// Layout; the owner draws and queries; Reset (or AppendText with continued false) for
// the next text.
//
// The module holds two libraries: orvek_text, this engine with its records (TextRenderRecords.h),
// line-breaking sets (TextRenderKinsoku.h) and number reading (TextRenderNumber.h), and
// orvek_text_view, the view MTextRender (MTextRender.h) that draws it.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/text/TextRenderRecords.h"

class TextRender {
public:
    static constexpr char16_t kIdeographicSpace = 0x3000;

    TextRender();
    virtual ~TextRender();
    TextRender(const TextRender&) = delete;
    TextRender& operator=(const TextRender&) = delete;

    // Clears the layout and restores the current style from the defaults. An owner
    // that extends it must call this one.
    virtual void Reset();

    // Parses and lays out marked-up text. bracketIndent: 0 off, > 0 an opening bracket
    // at the start of a paragraph indents what follows, < 0 the same and an opening
    // bracket that is the first character of the call hangs before the start position.
    // delay: time units between two glyphs. duration > 0: the call's glyphs are fitted
    // to end exactly then. continued false: earlier glyphs get time 0 and the key waits
    // and render delay are cleared. False when the text stopped at a limit of the
    // render area (the rest is dropped).
    virtual bool AppendText(std::u16string_view text, int32_t bracketIndent, int32_t delay, int32_t duration,
                            bool continued);

    // The current face, size, bold or italic changed: the owner selects the font for
    // CurrentStyle() (style code 1 bold, else 2 italic, else 0).
    virtual void OnFontChanged() {}
    // The current ruby size changed: the owner selects the ruby font at that size.
    virtual void OnRubyFontChanged() {}

    virtual std::u16string Eval(const std::u16string& name) = 0;
    virtual int32_t Label(const std::u16string& name) = 0;
    // Measures in the font most recently selected; a hook without a font returns 0.
    virtual float TextWidth(const std::u16string& text) = 0;
    virtual float CharWidth(char16_t c) = 0;
    virtual float TextHeight(const std::u16string& text) = 0;
    virtual float CharHeight(char16_t c) = 0;
    virtual float RubyTextWidth(const std::u16string& text) = 0;
    virtual float RubyCharWidth(char16_t c) = 0;
    // The advance of an ideographic space in the current font, which the layout measures on its
    // own account (the full-width advance, the spaces standing for a line's indent in the
    // character text) whether the text holds one or not: an owner whose fonts report the
    // characters they lack measures it here without reporting it. CharWidth by default.
    virtual float IdeographicSpaceWidth() { return CharWidth(kIdeographicSpace); }
    virtual void Graph(const std::u16string& name, float& width, float& height) = 0;

    // Settings. The vertical option takes effect at the next Reset; a change of the
    // render size is meant to be followed by a Reset.
    TextRenderOptions& Options() { return m_options; }
    const TextRenderOptions& Options() const { return m_options; }
    TextRenderStyle& Defaults() { return m_defaults; }
    const TextRenderStyle& Defaults() const { return m_defaults; }
    // The current style (its big and small font sizes are unused). An owner that changes
    // the current face, size, bold or italic directly selects the matching font itself.
    const TextRenderStyle& CurrentStyle() const { return m_current; }
    TextRenderStyle& CurrentStyle() { return m_current; }

    // Face table: ids are given in order of first use; a new name gets the next id.
    int32_t FindFaceId(const std::u16string& name);
    // The name of a face id, or the empty name for an id outside the table.
    const std::u16string& FaceName(int32_t id) const;
    const std::vector<std::u16string>& FaceNames() const { return m_faceNames; }
    void SetFace(const std::u16string& name);
    void SetFaceId(int32_t id);

    // Restores face, bold, italic, font size, ruby size, ruby offset, shadow, edge and
    // the colours from the defaults, telling the owner of font changes.
    void UpdateFont();

    // Final pass after the last AppendText of a text.
    void Layout();

    // Number of glyphs of the display list shown at the owner's clock.
    int32_t CalcShowCount(int32_t clock) const;
    // Index of the first line to show so that the last lines fit the render area.
    int32_t CalcMaxScrollLine() const;

    // Results, valid between Layout and the next Reset or AppendText.
    const std::deque<TextRenderLine>& Lines() const { return m_lines; }
    int32_t LineCount() const { return static_cast<int32_t>(m_lines.size()); }
    int32_t GlyphCount() const { return m_glyphCount; }
    float RenderDelay() const { return m_renderDelay * m_options.timeScale; }
    TextRenderPoint EndPen() const { return m_endPen; }
    const TextRenderRect& Bounds() const { return m_bounds; }
    bool IsOver() const { return m_over; }
    const std::vector<TextRenderKeyWait>& KeyWaits() const { return m_keyWaits; }
    const std::vector<TextRenderLink>& Links() const { return m_links; }
    const std::vector<std::u16string>& LinkNames() const { return m_linkNames; }
    const std::u16string& Characters() const { return m_characters; }
    const std::vector<TextRenderGlyph*>& DisplayList() const { return m_displayList; }

private:
    // State of one AppendText call.
    struct CallState {
        int32_t bracketIndent = 0;
        bool fit = false; // a duration was given: sync points fit the text to it
        float fullWidth = 0.0f;
        bool paragraphStart = true;
        bool textStart = true;
        int32_t bracketDepth = 0;
        char16_t opener = 0; // 0: none remembered
    };

    // Markup (one unit at the cursor; each returns false when the call must stop).
    bool ParseEscape(std::u16string_view text, size_t& pos);
    void ParseCommand(std::u16string_view text, size_t& pos, bool& endOfText);
    bool PutBracketChar(char16_t c);
    void SetFontSize(float size);
    void SetBold(bool bold);
    void SetItalic(bool italic);
    void ClearFlags();
    int32_t AddLink(const std::u16string& name);
    void HangChar(char16_t c);

    // Timing.
    void StampTime(TextRenderGlyph& glyph);
    void SyncTiming(int32_t from, bool fit, float target);
    float WidthTimeFactor(float advance) const;

    // Placement and line breaking.
    bool PutChar(char16_t c);
    bool FlushCluster();
    bool LayoutCluster();
    TextRenderGlyph NewGlyph() const;
    void MakeRubyGroup(std::vector<TextRenderGlyph>& glyphs);
    void SetRuby(std::u16string_view argument);
    bool AddGlyph(TextRenderGlyph glyph);
    bool NewLine();
    void PlaceGlyph(TextRenderGlyph glyph);
    void ClearCurrentLine();
    void ShiftBlock(float shift);
    bool InSet(const TextRenderGlyph& glyph, const std::u16string& set) const;

    TextRenderOptions m_options;
    TextRenderStyle m_defaults;
    TextRenderStyle m_current;
    bool m_vertical = false; // the vertical option as of the last Reset

    std::map<std::u16string, int32_t> m_faceIds;
    std::vector<std::u16string> m_faceNames;

    TextRenderPoint m_pen;
    float m_indent = 0.0f;
    TextRenderLine m_line;
    std::deque<TextRenderLine> m_lines;
    int32_t m_hangCount = 0;
    std::u16string m_rubyText;
    int32_t m_rubySpan = 0;
    std::u16string m_cluster;
    int32_t m_linkId = -1;
    CallState m_call;
    TextRenderRect m_bounds;
    float m_blockShift = 0.0f; // block alignment applied by the last final pass
    TextRenderPoint m_endPen;
    bool m_over = false;
    std::u16string m_characters;

    int32_t m_glyphCount = 0;
    float m_pendingTime = 0.0f;
    float m_lastGlyphTime = 0.0f;
    int32_t m_syncStart = 0;
    float m_syncBase = 0.0f;
    float m_baseDelay = 0.0f;
    float m_currentDelay = 0.0f;
    float m_renderDelay = 0.0f;

    std::vector<TextRenderKeyWait> m_keyWaits;
    std::vector<std::u16string> m_linkNames;
    std::vector<TextRenderLink> m_links;
    std::vector<TextRenderGlyph*> m_displayList;
};
