#pragma once

// Records that the text layout engine produces and the settings its owner gives it.
// All coordinates are floats in pixels of the render area (origin at its top-left
// corner); colours are 0xAARRGGBB words; text is UTF-16.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "src/core/text/TextRenderKinsoku.h"

// Ruby (reading aid) attached to one base glyph. x and y are relative to the base
// glyph's x and y and have the same edge meaning as the glyph's.
struct TextRenderRuby {
    std::u16string text;
    float x = 0.0f;
    float y = 0.0f;
    float size = 0.0f;
};

// One laid-out glyph or inline graphic.
struct TextRenderGlyph {
    std::u16string text; // one code unit, or the inline graphic's name
    // Horizontal writing: left and top edge. Vertical writing: right edge of the
    // column and the glyph's top.
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f; // advance box
    float height = 0.0f;
    bool graphic = false;
    uint32_t color = 0xFFFFFFFFu;
    bool bold = false;
    bool italic = false;
    bool shadow = false;
    bool edge = false;
    uint32_t shadowColor = 0xFF000000u;
    int32_t shadowOffset = 1;
    uint32_t edgeColor = 0xFF0080FFu;
    std::vector<TextRenderRuby> ruby;
    bool vertical = false;
    int32_t faceId = 0;
    float time = 0.0f; // display time, before the time scale is applied
    int32_t linkId = -1;
};

// One line (a column in vertical writing).
struct TextRenderLine {
    std::deque<TextRenderGlyph> glyphs;
    // Coordinate to scroll to for this line: the top edge of the line in horizontal
    // writing, the right edge of the column in vertical writing, in final placement.
    float offset = 0.0f;
    float size = 0.0f;       // height of the line (width of the column)
    int32_t wordStart = 0;   // word mode: one past the index of the last word's first glyph; 0 none
    bool afterSpace = false; // word mode: the last glyph added was a space
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;
};

// Hit rectangle of one run of consecutive link glyphs within one line.
struct TextRenderRect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

// One link (index = link id), rebuilt by every final pass.
struct TextRenderLink {
    std::vector<const TextRenderGlyph*> glyphs;
    std::vector<TextRenderRect> rects;
    int32_t lastRun = 0; // run number of the last rectangle
};

struct TextRenderKeyWait {
    int32_t glyphIndex = 0; // glyphs made before the wait
    float time = 0.0f;      // filled by the final pass
};

// Options the owner sets; the keys its script interface uses are noted.
struct TextRenderOptions {
    bool vertical = false;                          // "vertical" (takes effect at the next Reset)
    std::u16string following{kTextRenderFollowing}; // "following": may not start a line
    std::u16string leading{kTextRenderLeading};     // "leading": may not end a line
    std::u16string begin{kTextRenderBegin};         // "begin": opening brackets for the bracket indent
    std::u16string end{kTextRenderEnd};             // "end": closing brackets, partners of "begin" by position
    int32_t kinsokuMax = 1;                         // "kinsoku_max"
    bool wordBreak = true;                          // "word_break"
    bool widthTimeScale = false;                    // "width_time_scale"
    bool ignoreColor = false;                       // "ignore_color"
    bool ignoreSize = false;                        // "ignore_size"
    bool ignoreDelay = false;                       // "ignore_delay"
    bool ignoreOverX = false;                       // "ignore_overx"
    bool ignoreOverY = false;                       // "ignore_overy"
    float timeScale = 1.0f;
    float renderWidth = 0.0f; // 0 or less: no limit in that direction
    float renderHeight = 0.0f;
};

// The default style, restored into the current style by UpdateFont and Reset.
struct TextRenderStyle {
    int32_t faceId = 0; // "face"
    bool bold = false;  // "bold"
    bool italic = false;
    float fontSize = 24.0f;             // "fontsize"
    float bigFontSize = 48.0f;          // "bigfontsize"
    float smallFontSize = 12.0f;        // "smallfontsize"
    float rubySize = 10.0f;             // "rubysize"
    float rubyOffset = -2.0f;           // "rubyoffset"
    uint32_t color = 0xFFFFFFFFu;       // "color"
    bool shadow = true;                 // "shadow"
    uint32_t shadowColor = 0xFF000000u; // "shadowcolor"
    int32_t shadowOffset = 1;           // "shadowdiff"
    bool edge = false;                  // "edge"
    uint32_t edgeColor = 0xFF0080FFu;   // "edgecolor"
    float lineSize = 24.0f;             // "linesize"
    float lineSpacing = 6.0f;           // "linespacing"
    float pitch = 0.0f;                 // "pitch"
    int32_t align = -1;                 // "align": -1 start, 0 centre, 1 end
    int32_t valign = -1;                // "valign"
};

struct TextRenderPoint {
    float x = 0.0f;
    float y = 0.0f;
};
