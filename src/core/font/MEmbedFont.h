#pragma once
// The font of the engine's own texts (the resource meter, the common dialogs): one-bit glyph
// bitmaps of the face named by the configuration key "EMBED_FONT" (the whole name goes to the
// platform's rasteriser; empty or unknown names fall back to the default Japanese face), packed
// white with one-bit alpha into the font's own 512 x 512 A8R8G8B8 texture, one 28 x 28 slot per
// character, filled once and never evicted. Its text is always drawn white.
//
// Glyphs are rendered by Unicode code point (a surrogate pair is one character); a character
// followed by a variation selector is rendered as the face's variant of it where the face has one
// (else its base glyph) into a slot of its own. Slots are given out in order: the atlas holds at most 18 x 18 = 324 characters; a further one is not rendered
// (it measures through the rasteriser and draws nothing) and the ones before it stay intact.
// Measuring and the has-glyph test look at the first character of an item or text; every character
// has a glyph. A character measures its black box and one column, a space the face's own advance
// (asked once; half the row height while no face answers).
//
// A character's black box is kept whole in its slot, inside a clear margin of one texel, and drawn
// with its left edge at the pen and its top where the face puts it below the line's top (above it
// for ink that reaches past the ascent). A box larger than a slot (a two-em dash; any glyph of a
// font made larger than the engine's own size) is rendered again at the largest size whose box
// fits and drawn magnified to its own box, so every glyph is drawn whole.
//
// Rows are trunc(size x 28) pixels high for the constructor's size (every user passes 1.0), and the
// face is asked for glyphs of that character height (ascent and descent together), so that a
// glyph's rows from the top of its ascent to the bottom of its descent lie within the line. The
// atlas goes back to the device with the font while the display that made it still exists. Main
// thread only.
#include "src/core/font/MFont.h"
#include "src/core/font/MGlyphCharacters.h"

#include <map>
#include <string>
#include <vector>

class MDisplayDevice;
class MGlyphRasterizer;
class MTextureRecord;
struct MMonoGlyph;

class MEmbedFont : public MFont {
public:
    static constexpr int kSlotSize = 28;
    static constexpr int kSlotsPerRow = 18;
    static constexpr int kSlotCount = kSlotsPerRow * kSlotsPerRow;
    static constexpr int kAtlasSize = 512;
    /// Clear texels around a black box in its slot, which hold boxes of up to 26 x 26.
    static constexpr int kMargin = 1;

    /// A character in the atlas: its black box's texels from (x, y), inside its slot's margin,
    /// and the box as it is drawn at the font's row height: its top below the line's top
    /// (negative above it) and its size, larger than the texels when the box was rendered smaller
    /// to fit the slot.
    struct EmbedGlyph {
        int32_t x = 0, y = 0, width = 0, height = 0;
        int32_t top = 0, boxWidth = 0, boxHeight = 0;
    };

    explicit MEmbedFont(float size);
    ~MEmbedFont() override;

    MFontSize GetMaxSize() override;
    MFontSize MeasureGlyph(const MGlyphItem& item) override { return Measure(FirstCharacter(item.text)); }
    MFontSize MeasureText(const std::u16string& text) override { return Measure(FirstCharacter(text)); }
    MFontSize MeasureUtf8(const std::string& utf8) override;
    MFontSize MeasureChar(char16_t unit) override { return Measure({unit, 0}); }
    bool HasGlyph(const MGlyphItem&) override { return true; }
    bool HasGlyph(const std::u16string&) override { return true; }
    bool HasGlyphUtf8(const std::string&) override { return true; }
    bool HasGlyph(char16_t) override { return true; }
    void SetSize(float scale) override { m_scale = ReadScale(scale); }
    float GetSize() override { return m_scale; }
    /// The item's first character, white, its top at y.
    void DrawChar(float x, float y, const MGlyphItem& item) override;

    /// Renders every character of the text that is not in the atlas yet.
    void PrepareText(const std::string& utf8);
    /// Renders one character (with the selector after it, 0 for none) into the next free slot
    /// (nothing when it is there already, when all slots are used, or when the atlas cannot be
    /// locked: the next try uses the same slot). A character the face cannot give takes its slot
    /// empty.
    void RenderGlyph(char32_t codePoint, char32_t selector = 0);

    int32_t GetPixelHeight() const { return m_pixelHeight; }
    uint32_t GetNextSlot() const { return m_nextSlot; }
    MTextureRecord* GetAtlas() const { return m_atlas; }
    /// The character's place (its variant's, with a selector), or null when it is not rendered.
    const EmbedGlyph* FindGlyph(char32_t codePoint, char32_t selector = 0) const;

    /// The first character of a text: a surrogate pair as one code point, 0 when empty.
    static char32_t FirstCodePoint(const std::u16string& text);
    /// The first character of a text as it is drawn: its first code point and the variation
    /// selector among the characters that join it (MGlyphCharacters.h), if any.
    static MDrawnCharacter FirstCharacter(const std::u16string& text);

private:
    MFontSize Measure(const MDrawnCharacter& character);
    MMonoGlyph FitSlot(MGlyphRasterizer& rasterizer, const MDrawnCharacter& character, MMonoGlyph glyph);
    float SpaceAdvance();

    float m_scale = 1.0f;
    MTextureRecord* m_atlas = nullptr;
    MDisplayDevice* m_device = nullptr;                           // that made the atlas
    std::map<std::pair<char32_t, char32_t>, EmbedGlyph> m_glyphs; // by code point and selector
    uint32_t m_nextSlot = 0;
    int32_t m_pixelHeight;
    int32_t m_spaceAdvance = -1; // not asked yet
    std::string m_face;
    // What the atlas holds, kept so that a band lock (which discards the band) writes back the
    // slots already there. Made with the first glyph.
    std::vector<uint32_t> m_texels;
};
