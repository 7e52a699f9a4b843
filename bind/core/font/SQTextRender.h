#pragma once
// The script class "TextRender": laid-out message text on a layer. A script sets the layout
// options and the default font and style, feeds marked-up text with "render", finishes it with
// "done" and then chooses how many glyphs show, where the text sits and how far it scrolls. A
// script subclass supplies the fonts and answers the view's questions through "findFont",
// "findRubyFont", "onEval", "onLabel" and "onGraph" (see MTextRenderImpl).
//
// The view (MTextRenderImpl) sits in the layer's object set, which owns it. Once the layer has
// gone the setters do nothing and the getters answer fixed values; while a hook of the view runs,
// the calls that would change the text or its layout answer the same way.
#include <cstdint>
#include <string>

#include "bind/core/layer/SQLayerObject.h"

class MTextRenderImpl;

/// Laid-out message text on a "Layer": set the options, the default font and the style, append
/// marked-up text with "render", lay it out with "done", then pick how many glyphs show with
/// "setShowCount" (for typing out, `calcShowCount(time)` on a clock of the script's own) and where
/// the text sits and scrolls; it is hidden until "setVisible(true)". A time unit is whatever that
/// clock counts (frames the script counts, or milliseconds it measures): the delays and waits are
/// plain numbers of it, each "render" call's first glyph at 0. A script subclass supplies the
/// fonts and answers the text's questions: "findFont(size, face, style)" (style 1 bold, 2 italic, 0
/// plain) and "findRubyFont(size)" answer a "PSBObject" holding a font document (scaled to `size`
/// pixels), "onEval(name)" the string that "$name;" shows, "onLabel(name)" the time of "%D$name;",
/// "onGraph(name)" a table {w, h} for the inline graphic "&name;"; a missing, failing or unfitting
/// answer gives no font (nothing is measured or drawn), "", 0 or a 0 × 0 graphic. Markup: a line
/// feed or "\n" ends a line, "\k" marks a key wait, "\i" indents the following lines to here and
/// "\r" ends the indent, "\w" leaves a full-width gap, a backslash before any other character shows
/// it; "#RRGGBB;" colours ("#;" the default colour), "%b1" "%b0" bold, "%i1" "%i0" italic, "%s1"
/// "%s0" "%s#RRGGBB;" shadow, "%e1" "%e0" "%e#RRGGBB;" edge, "%150;" a size in percent of the
/// default, "%;" the default size, "%B" and "%S" the big and small sizes, "%fname;" a face, "%r"
/// the default font, "%L" "%C" "%R" the alignment, "%p4;" the pitch, "%d50;" the delay in percent
/// and "%a3;" in time units, "%w100;" and "%t30;" waits in percent of the delay and in time units,
/// "%D120;" a sync point (the text before it is sped up to reach it by then), "%lname;" ... "%l;" a
/// link; "[reading]" puts ruby over the next character and "[reading,n]" over the next n + 1.
/// Colours in the tables and answers are 0xAARRGGBB. Once the layer has gone the setters do
/// nothing, "render" answers false, "getRenderBounds" and "getCharacters" the integer 0,
/// "getKeyWait" null, "getTimeScale" 1.0, "getClipMode" 1 and the other getters 0 or false; while a
/// hook runs, the members that change the text or its layout do nothing.
class SQTextRender : public SQLayerScaleObject {
public:
    SQTextRender(SQMotionLayerBase* owner, const sqobject::ObjectInfo& self, const sqobject::ObjectInfo& layer);

    static void Register(HSQUIRRELVM v);
    // "TextRender"(layer): a "Layer" (or derived); anything else raises "invalid argument".
    /// TextRender(layer: Layer)
    /// Text on `layer`, hidden until "setVisible(true)"; another argument than a "Layer" raises
    /// "invalid argument".
    static SQTextRender* Create(HSQUIRRELVM v);

    void OnSmoothing(bool smoothing) override;
    MTextRenderImpl* GetView() const { return m_view; }

    /// Places the text's top-left corner at x, y in the layer's coordinates (pixels).
    void SetCoord(float x, float y);
    /// Sets the x of the text's top-left corner in the layer's coordinates, y unchanged.
    void SetLeft(float x);
    /// The x of the text's top-left corner in the layer's coordinates.
    float GetLeft();
    /// Sets the y of the text's top-left corner in the layer's coordinates, x unchanged.
    void SetTop(float y);
    /// The y of the text's top-left corner in the layer's coordinates.
    float GetTop();
    /// The text's width as set by "done": the render width, or where the text ends on the right
    /// when the render width is 0.
    float GetWidth();
    /// The text's height as set by "done": the render height, or where the text ends at the
    /// bottom when the render height is 0.
    float GetHeight();
    /// setOption(options: table)
    /// Sets the keys present in `options` for text rendered from now on: "following" and
    /// "leading" (strings of characters that may not begin or end a line), "begin" and "end" (the
    /// opening and closing brackets of the bracket indent), "vertical", "kinsoku_max" (how many
    /// characters may hang past the edge, 1 at first), "word_break" (false keeps words whole),
    /// "ignore_color", "ignore_size", "ignore_delay" (markup of that kind is skipped),
    /// "ignore_overx", "ignore_overy" or "ignore_over" (go on past the render area) and
    /// "width_time_scale" (a glyph's time grows with its width); another value does nothing.
    SQInteger SetOption(HSQUIRRELVM v);
    /// setDefault(style: table)
    /// Sets the keys present in `style` as the default font and style, current from the next
    /// "clear", "resetFont" or "resetStyle": "face", "bold", "fontsize" (24 at first; unless the
    /// table has them it also sets "smallfontsize" to half of it, "bigfontsize" to twice,
    /// "rubysize" to a third and "linesize" to the same), "rubyoffset", "color" (0xAARRGGBB),
    /// "shadow", "shadowcolor", "shadowdiff" (pixels), "edge", "edgecolor", "linespacing",
    /// "pitch", "align" and "valign" as for "setStyle"; another value does nothing.
    SQInteger SetDefault(HSQUIRRELVM v);
    /// Sets the area the text is laid out in, in pixels (0 or less: no limit that way), and
    /// clears the text.
    void SetRenderSize(float width, float height);
    /// True when text is written in vertical columns, right to left.
    bool GetVertical();
    /// Writes the text in vertical columns when `vertical` is true, from the next "clear" or
    /// "setRenderSize" on.
    void SetVertical(bool vertical);
    /// The factor every glyph time is multiplied by (1.0 at first).
    float GetTimeScale();
    /// Multiplies every glyph time, wait and the render delay by `scale`; 2.0 types half as fast.
    void SetTimeScale(float scale);
    /// Removes the text, its key waits and links, and puts the current font and style back to the
    /// defaults; nothing shows until the next "done".
    void Clear();
    /// setFont(font: table)
    /// Sets the keys present in `font` in the current font, for text rendered from now on:
    /// "face", "bold", "fontsize" (pixels), "color" (0xAARRGGBB), "rubysize", "rubyoffset", "shadow",
    /// "shadowcolor", "shadowdiff" (pixels), "edge", "edgecolor"; another value does nothing.
    SQInteger SetFont(HSQUIRRELVM v);
    /// setStyle(style: table)
    /// Sets the keys present in `style` in the current style: "linespacing" (pixels between
    /// lines), "pitch" (pixels after each glyph), "linesize" (the least line height; "fontsize"
    /// sets it when "linesize" is absent), "align" (−1 start, 0 centre, 1 end of each line) and
    /// "valign" (−1 top, 0 middle, 1 bottom of the render area, in horizontal writing); another
    /// value does nothing.
    SQInteger SetStyle(HSQUIRRELVM v);
    /// Puts the current font (face, size, bold, colours, shadow, edge, ruby) back to the defaults.
    void ResetFont();
    /// Puts the current line size, line spacing, pitch, align and valign back to the defaults.
    void ResetStyle();
    /// Appends the marked-up `text` for "done" to lay out, its glyphs `delay` time units apart;
    /// `duration` above 0 fits this part's glyph times to end then, `continued` false restarts
    /// the times, key waits and render delay, and `bracketIndent` above 0 lines a paragraph that
    /// opens with a bracket up under the text after it (below 0 also hangs a first bracket left
    /// of the start). False when the text stopped at the render area's edge (the rest is dropped).
    bool Render(std::string text, int32_t bracketIndent, int32_t delay, int32_t duration, bool continued);
    /// Lays the rendered text out, shows every glyph, sizes the text and resets the scroll offset.
    void Done();
    /// True when a line did not fit in the render area.
    bool GetRenderOver();
    /// The number of laid-out lines (columns in vertical writing).
    int32_t GetRenderLines();
    /// The number of glyphs laid out, counting those of a line that did not fit (getRenderOver), which are not drawn.
    int32_t GetRenderCount();
    /// The time the whole text takes, in time units, times the time scale.
    float GetRenderDelay();
    /// The x of the pen after the last glyph, in whole pixels of the render area.
    int32_t GetRenderCurX();
    /// The y of the pen after the last glyph, in whole pixels of the render area.
    int32_t GetRenderCurY();
    /// getRenderBounds() -> table or integer
    /// The laid-out text's extent as a table of floats in pixels of the render area: "left",
    /// "top", "right", "bottom", "width" and "height".
    SQInteger GetRenderBounds(HSQUIRRELVM v);
    /// How far the text may scroll: the render height minus the text's bottom (in vertical
    /// writing the render width minus its left), negative when the text is larger.
    float GetMaxScrollOffset();
    /// The first line to show so that the last lines fill the render area; 0 when all fit.
    int32_t GetMaxScrollLine();
    /// An array of one table per key wait, in order: "pos" the number of glyphs before it and
    /// "time" its time in time units, times the time scale.
    sqobject::ObjectInfo GetKeyWait();
    /// Where line `line` starts, in pixels of the render area: its top (in vertical writing its
    /// right edge); the text's bottom past the last line, and line 0 below 0.
    float CalcLineOffset(int32_t line);
    /// How many glyphs are due at `time` (time units, the time scale applied): those to set with
    /// "setShowCount" while typing out.
    int32_t CalcShowCount(int32_t time);
    /// getCharacters(start: integer = 0, count: integer = 0) -> array or integer
    /// One table per laid-out glyph from `start`, `count` of them (0: to the end): "text", "x",
    /// "y", "cw" (width), "size", "face", "color", "bold", "italic", "shadow", "shadowColor",
    /// "shadowDiff", "edge", "edgeColor", "graph" (an inline graphic), "vertical" and, with ruby,
    /// "ruby" (tables of "text", "x", "y", "size").
    SQInteger GetCharacters(HSQUIRRELVM v);
    /// Draws only the first `count` glyphs ("done" shows them all).
    void SetShowCount(int32_t count);
    /// Sets the scroll offset, pixels added to x and y where the text is drawn.
    void SetOffsetPos(float x, float y);
    /// Sets the scroll offset's y to `calcLineOffset(line)`, so the text is drawn that many pixels
    /// lower; x stays.
    void SetOffsetLine(int32_t line);
    /// Sets what the text is cut to from the next "done" or move on: 1 (at first) the text's
    /// extent down to its height, 2 the text's rectangle, another value the last cut kept.
    void SetClipMode(int32_t mode);
    /// The clip mode: 1 the text's extent, 2 its rectangle.
    int32_t GetClipMode();

private:
    // The view while the layer lives.
    MTextRenderImpl* Live() const;
    // The view when its text may change now: the layer lives and no hook of the view runs.
    MTextRenderImpl* Changeable() const;
    // The layer's script instance, held by the calls that may run hooks: a hook that drops the
    // last other reference to the layer cannot delete the view before the call is over.
    sqobject::ObjectInfo KeepLayer() const;

    MTextRenderImpl* m_view; // owned by the layer's object set (or the object's locator)
};
