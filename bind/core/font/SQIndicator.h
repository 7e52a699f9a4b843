#pragma once
// The script class "Indicator": a one-font text label on a layer. Printed text is laid out at
// once and the label takes the size of the laid-out text; the label view (MIndicator, owned by
// the layer's object set) draws it. "Indicator" derives from "LayerView", whose methods move and
// show the label.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bind/core/layer/SQLayerObject.h"

class MFont;
class MIndicator;

/// A text label on a "Layer" drawn with one font, sized to its text. Once the layer has gone every
/// member does nothing; the number getters then answer 1.0 (0 for "getAlignment", −1 for
/// "getFontColor", 255 for "getOpacity") and the flags true.
class SQIndicator : public SQLayerView {
public:
    // Takes `font` (owned by the view from then on) and the values it needs alive.
    SQIndicator(SQMotionLayerBase* owner, std::unique_ptr<MFont> font, std::vector<sqobject::ObjectInfo> resources);
    // Unless the layer has gone, finishes the view (its set deletes it with the font).
    ~SQIndicator() override;

    static void Register(HSQUIRRELVM v);
    // "Indicator"(layer, font): a "Layer" (or derived) and a "Font" or a "PSBObject" holding a
    // document; anything else raises "invalid argument".
    /// Indicator(layer: Layer, font: Font or PSBObject)
    /// An empty label, hidden until "setVisible(true)", drawn with `font` (a "PSBObject" holding a
    /// font document counts as a "PSBFont"); other arguments raise "invalid argument".
    static SQIndicator* Create(HSQUIRRELVM v);

    void OnSmoothing(bool smoothing) override;
    MView* GetView() override;
    MIndicator* GetIndicator() const { return m_view; }

    // Once the layer has gone the setters do nothing and the getters answer fixed values.
    /// Replaces the label's text by `text` (a line feed starts a new line); the label takes the
    /// text's size.
    void Print(std::string text);
    /// Sets the font's scale on both axes (1.0 as the font was made) and sizes the label again. A
    /// "SystemFont" draws its glyphs whole at any scale, and the label is as large as they are
    /// drawn: at their own size up to a scale of about 5.5 in the default face, magnified and
    /// coarser past that.
    void SetFontScale(float scale);
    /// Sets the font's horizontal scale and sizes the label again.
    void SetFontScaleX(float scaleX);
    /// Sets the font's vertical scale and sizes the label again.
    void SetFontScaleY(float scaleY);
    /// The font's scale (when x and y differ, the horizontal one for a "PSBFont" and the smaller
    /// one for a "SystemFont").
    float GetFontScale();
    /// The font's horizontal scale.
    float GetFontScaleX();
    /// The font's vertical scale.
    float GetFontScaleY();
    /// The width of the font's widest glyph in pixels: a "PSBFont"'s at scale 1.0, a
    /// "SystemFont"'s 48 × its scale.
    float GetFontMaxSizeX();
    /// The height of the font's tallest glyph in pixels: a "PSBFont"'s at scale 1.0, a
    /// "SystemFont"'s 48 × its scale.
    float GetFontMaxSizeY();
    /// Sets the colour of text printed from now on, 0xRRGGBBAA (0xffffffff, white, at first).
    void SetFontColor(int32_t colour);
    /// The colour of text printed from now on, 0xRRGGBBAA; white reads as −1.
    int32_t GetFontColor();
    /// When `recognize` is true, text printed from now on reads the tags "#{color,RRGGBBAA}",
    /// "#{color,clear}" (back to the font colour) and "#{scale,N}" (false at first).
    void SetRecognizeTag(bool recognize);
    /// True when printed text reads tags.
    bool GetRecognizeTag();
    /// Sets the gap between characters (x) and between lines (y), in pixels, and sizes the label
    /// again (0 at first).
    void SetSpace(float x, float y);
    /// Sets the gap between characters, in pixels.
    void SetSpaceX(float x);
    /// Sets the gap between lines, in pixels.
    void SetSpaceY(float y);
    /// The gap between characters, in pixels.
    float GetSpaceX();
    /// The gap between lines, in pixels.
    float GetSpaceY();
    /// When `whole` is true, the text is drawn at whole pixels (the position truncated).
    void SetDrawAtIntegerCoord(bool whole);
    /// True when the text is drawn at whole pixels.
    bool GetDrawAtIntegerCoord();
    /// Sets the opacity, 0 (invisible) to 255 (as coloured, at first).
    void SetOpacity(int32_t opacity);
    /// The opacity, 0 to 255.
    int32_t GetOpacity();
    /// Moves the opacity from its current value to `target` over `duration` frames (0 jumps there),
    /// replacing a running opacity animation. `easing` 0 is linear, 1 to 10 ease in and −1 to −10
    /// ease out (more strongly as the number grows), above 10 ease in then out and below −10 out
    /// then in.
    void AnimateOpacity(int32_t target, int32_t duration, int32_t easing);
    /// Sets how each line sits at the label's position: a `CONSOLE` alignment, where centred lines
    /// are centred on x and right-aligned lines end at x (left at first).
    void SetAlignment(int32_t alignment);
    /// The alignment, a `CONSOLE` value.
    int32_t GetAlignment();

private:
    // The view while the layer lives.
    MIndicator* Live() const { return IsOwnerGone() ? nullptr : m_view; }

    MFont* m_font;                // owned by the view
    MIndicator* m_view = nullptr; // owned by the layer's object set
    std::vector<sqobject::ObjectInfo> m_resources;
};
