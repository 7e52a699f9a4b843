#pragma once
// The one interface through which text is measured and drawn, and the small text engine built
// on it: a string is cut into glyph items (one character, a surrogate pair, or a base character
// with one combining mark), optionally coloured and scaled by inline tags ("#{color,ff0000ff}",
// "#{color,clear}", "#{scale,2}"), measured as lines and drawn into a box with left, centred or
// right alignment. The consoles, indicators, text views and the engine's own dialogs use it.
//
// Colours of items and of the font are 0xRRGGBBAA (alpha in the low byte), as scripts give
// them; a font turns them into the device's 0xAARRGGBB when it draws.
//
// Scale naming: the scene classes speak of SetScale / GetScale / SetScaleXY / GetScaleXY; here
// they are SetSize (s) / GetSize () / SetSize (sx, sy) / GetScale2D ().
//
// A font lives as long as its owner (a view, a text object, a dialog); it is used on the main
// thread only and takes items by reference without keeping them.
//
// The module (orvek_core_font) also holds: the least-recently-used glyph-cell cache
// (MFontCache.h); the characters the layout treats apart (MGlyphCharacters.h); the bitmap font of
// font documents (MPSBFont.h); DrawGlyphQuad, one textured quad
// per glyph and per view (MGlyphQuad.h); the platform's glyph rasteriser seam, installed with
// SetGlyphRasterizer, and its fake (MGlyphRasterizer.h, MFakeGlyphRasterizer.h); the system font
// with its one shared A8 atlas, given back through the display's device-release hooks
// (MSystemFont.h); the engine's own font (MEmbedFont.h); the typewriter console (MConsole.h) and
// the text label (MIndicator.h).
#include "src/core/display/D3DTypes.h"    // MRectF
#include "src/core/display/MPrimitives.h" // RgbaToArgb

#include <cstdint>
#include <string>
#include <vector>

/// A width and a height in screen units.
struct MFontSize {
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const MFontSize&) const = default;
};

/// An x and a y scale factor.
struct MFontScale2D {
    float x = 1.0f;
    float y = 1.0f;
    bool operator==(const MFontScale2D&) const = default;
};

/// What an item measures (its advance and its line) and the box its ink is drawn in, from its pen
/// (the place DrawChar takes): `inked` false for an item that draws nothing (a space).
struct MGlyphInk {
    MFontSize size;
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    bool inked = false;
};

/// One laid-out glyph. An item whose text is the single unit U+000A is a line break.
struct MGlyphItem {
    std::u16string text;
    uint32_t color = 0xFFFFFFFF; // 0xRRGGBBAA
    float scale = 1.0f;

    bool IsLineBreak() const { return text.size() == 1 && text[0] == u'\n'; }
    /// The first UTF-16 unit, 0 for an empty text.
    char16_t FirstUnit() const { return text.empty() ? u'\0' : text[0]; }
    bool operator==(const MGlyphItem&) const = default;
};

class MFont {
public:
    MFont() = default;
    virtual ~MFont() = default;
    MFont(const MFont&) = delete;
    MFont& operator=(const MFont&) = delete;

    // The per-glyph operations each font implements. The item, text and UTF-8 forms of the
    // measure and has-glyph operations look at the first unit only in the fonts that say so
    // (FirstUnit gives it), forwarding to the unit forms.
    virtual MFontSize GetMaxSize() = 0;
    virtual MFontSize MeasureGlyph(const MGlyphItem& item) = 0;
    virtual MFontSize MeasureText(const std::u16string& text) = 0;
    virtual MFontSize MeasureUtf8(const std::string& utf8) = 0;
    virtual MFontSize MeasureChar(char16_t unit) = 0;
    virtual bool HasGlyph(const MGlyphItem& item) = 0;
    virtual bool HasGlyph(const std::u16string& text) = 0;
    virtual bool HasGlyphUtf8(const std::string& utf8) = 0;
    virtual bool HasGlyph(char16_t unit) = 0;
    /// The item at its own scale, as the text engine lays it out and the font draws it: by default
    /// MeasureGlyph scaled by the item's scale; a font that renders scaled items at their own size
    /// measures them at that size, so that an item scaled by a tag measures as the font at that
    /// scale does.
    virtual MFontSize MeasureItem(const MGlyphItem& item)
    {
        const MFontSize size = MeasureGlyph(item);
        return {size.width * item.scale, size.height * item.scale};
    }
    /// MeasureItem, and where the item's ink is drawn: by default the box it measures. A font
    /// whose glyphs' ink may lie past their boxes (a "j" left of its pen, a face drawing several
    /// ems wide) says where it lies, as it draws it.
    virtual MGlyphInk MeasureItemInk(const MGlyphItem& item)
    {
        const MFontSize size = MeasureItem(item);
        return {size, 0.0f, 0.0f, size.width, size.height, size.width > 0.0f && size.height > 0.0f};
    }
    virtual void SetSize(float /*scale*/) {}
    virtual void SetSize(float /*scaleX*/, float /*scaleY*/) {}
    virtual float GetSize() { return 1.0f; }
    virtual MFontScale2D GetScale2D() { return {}; }
    virtual void SetFilter(uint32_t /*minFilter*/, uint32_t /*magFilter*/) {}
    /// Draws one item with its top-left (or baseline, as the font places it) at (x, y).
    virtual void DrawChar(float x, float y, const MGlyphItem& item) = 0;
    virtual void BeginDraw() {}
    virtual void EndDraw() {}
    /// Whether text off the screen is best left alone rather than measured and drawn: true for a
    /// font that renders its glyphs as they are asked for (and may have to again). A font whose
    /// glyphs are all at hand draws them, the device cutting what lies off the screen, rather
    /// than paying a projection for every text it draws.
    virtual bool CullsOffScreen() const { return false; }

    /// Cuts `text` into items (emptying `out` first). With recognizeTag, "#{...}" tags set the
    /// colour and scale of the items after them; a "#" not followed by "{" is shown as text.
    void LayoutText(const std::u16string& text, std::vector<MGlyphItem>& out) const;
    void LayoutUtf8(const std::string& utf8, std::vector<MGlyphItem>& out) const;

    /// {widest line, sum of the line heights + lineSpacing per line break}, each item measured by
    /// MeasureItem; {0, 0} for none.
    MFontSize MeasureGlyphs(const std::vector<MGlyphItem>& items, float spacing, float lineSpacing);
    MFontSize MeasureTextW(const std::u16string& text, float spacing, float lineSpacing);
    MFontSize MeasureTextUtf8(const std::string& utf8, float spacing, float lineSpacing);

    /// Draws the items line by line from (x, y); each line is moved right by 0 (alignment 0),
    /// half (1) or all (2) of what boxWidth leaves of it. Opacity 0..255 scales the items'
    /// alpha byte. With a font that CullsOffScreen, lines wholly off the screen (IsOffScreen) are
    /// not drawn, and those after a line whose rest of the page lies below the screen are not even
    /// measured.
    void DrawTextBox(const std::vector<MGlyphItem>& items, int32_t opacity, int32_t alignment, float boxWidth, float x,
                     float y, float spacing, float lineSpacing);
    /// How far the ink of `items` may reach past the boxes they measure: by default the font's
    /// largest glyph at their largest scale; a font whose faces may draw further says so. Only
    /// lines not yet measured are culled by it (those whose rest lies below the screen); the lines
    /// measured are culled by where their glyphs' ink is (MeasureItemInk).
    virtual float InkReach(const std::vector<MGlyphItem>& items);
    /// The boxes the ink of `items` is drawn in by DrawTextBox at (0, 0) with `boxWidth`, one for
    /// each alignment (0, 1, 2), every glyph's ink where MeasureItemInk puts it from its place (a
    /// glyph may lie left of the line's start: a negative spacing lays a line out right to left);
    /// false when no item draws ink.
    bool LaidOutInk(const std::vector<MGlyphItem>& items, float boxWidth, float spacing, float lineSpacing,
                    MRectF (&ink)[3]);
    /// Lays out and draws at full opacity, left-aligned.
    void DrawText(const std::u16string& text, float boxWidth, float x, float y, float spacing, float lineSpacing);

    /// Default glyph colour (0xRRGGBBAA) and whether LayoutText reads tags.
    uint32_t color = 0xFFFFFFFF;
    bool recognizeTag = false;

    /// A scale as every font reads it, from a constructor, SetSize or a tag: NaN, which is no
    /// number, reads as 0, as the engine reads such numbers everywhere.
    static float ReadScale(float scale) { return scale == scale ? scale : 0.0f; }
    /// The first unit of a text, 0 when empty (the rule of the first-unit forms).
    static char16_t FirstUnit(const std::u16string& text) { return text.empty() ? u'\0' : text[0]; }
};
