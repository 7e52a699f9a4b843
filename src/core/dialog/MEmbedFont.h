#pragma once
// The engine's own face for its boxes, at a scale: measures and draws UTF-8 text through the
// process's UI font (GetUiFont). Without a UI font every text measures as zero and draws
// nothing, so the boxes keep their margins and still work.

#include <cstdint>
#include <string>
#include <vector>

struct MTextExtent {
    float width = 0.0f;
    float height = 0.0f;
};

class MEmbedFont {
public:
    /// Pixel height of a line at scale 1.0.
    static constexpr float kBaseSize = 24.0f;

    explicit MEmbedFont(float scale) : m_scale(scale) {}

    /// Width and height of the text laid out at the current scale: lines split at '\n',
    /// `spacingX` between neighbouring characters, `spacingY` between lines.
    MTextExtent MeasureTextUtf8(const std::string& text, float spacingX, float spacingY) const;
    /// Draws one line (no '\n') with its top-left corner at (x, y) in the current transform,
    /// `spacingX` between neighbouring characters as measured.
    void DrawLine(const std::string& line, float x, float y, float spacingX, uint32_t argb) const;

    void SetScale(float scale) { m_scale = scale; }
    float GetScale() const { return m_scale; }
    float GetPixelSize() const { return kBaseSize * m_scale; }

private:
    float m_scale;
};

/// The lines of a text split at '\n' (an empty text is one empty line).
std::vector<std::string> SplitTextLines(const std::string& text);
