// Glyph placement, Japanese line breaking (kinsoku) and the final layout pass of
// TextRender.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "src/core/text/TextRender.h"
#include "src/core/text/TextRenderNumber.h"

namespace {

// Bounds the run of ideographic spaces that stands for a line's start offset in the
// plain-text copy, so that an absurd render size cannot exhaust memory.
constexpr float kMaxIndentSpaces = 65536.0f;

} // namespace

TextRenderGlyph TextRender::NewGlyph() const
{
    TextRenderGlyph glyph;
    glyph.height = m_current.fontSize;
    glyph.color = m_current.color;
    glyph.bold = m_current.bold;
    glyph.italic = m_current.italic;
    glyph.shadow = m_current.shadow;
    glyph.shadowColor = m_current.shadowColor;
    glyph.shadowOffset = m_current.shadowOffset;
    glyph.edge = m_current.edge;
    glyph.edgeColor = m_current.edgeColor;
    glyph.vertical = m_vertical;
    glyph.faceId = m_current.faceId;
    glyph.linkId = m_linkId;
    return glyph;
}

void TextRender::SetRuby(std::u16string_view argument)
{
    if (argument.empty())
        return;
    const size_t comma = argument.find(u',');
    m_rubyText.assign(argument.substr(0, comma));
    m_rubySpan = 0;
    if (comma == std::u16string_view::npos)
        return;
    // Anything that is not a number reads as 0; a negative count joins nothing.
    m_rubySpan = text_render_detail::ParseLong(argument.substr(comma + 1), 10);
}

bool TextRender::PutChar(char16_t c)
{
    m_cluster.push_back(c);
    if (m_rubySpan > 0) {
        --m_rubySpan;
        return true;
    }
    return LayoutCluster();
}

bool TextRender::FlushCluster()
{
    if (m_cluster.empty())
        return true;
    m_rubySpan = 0;
    return LayoutCluster();
}

bool TextRender::LayoutCluster()
{
    if (m_cluster.size() == 1) {
        TextRenderGlyph glyph = NewGlyph();
        glyph.text = m_cluster;
        glyph.width = TextWidth(glyph.text);
        if (!m_rubyText.empty()) {
            TextRenderRuby ruby;
            ruby.text = m_rubyText;
            ruby.size = m_current.rubySize;
            if (m_vertical) {
                float widest = 0.0f;
                for (const char16_t unit : m_rubyText)
                    widest = std::max(widest, RubyCharWidth(unit));
                const float length = m_current.rubySize * static_cast<float>(m_rubyText.size());
                ruby.x = m_current.rubyOffset + widest;
                ruby.y = (m_current.fontSize - length) / 2.0f;
                m_line.maxX = std::max(m_line.maxX, m_pen.x + m_current.rubyOffset + widest);
                m_line.minY = std::min(m_line.minY, m_pen.y + ruby.y);
                m_line.maxY = std::max(m_line.maxY, m_pen.y + ruby.y + length);
            } else {
                const float rubyWidth = RubyTextWidth(m_rubyText);
                ruby.x = (glyph.width - rubyWidth) / 2.0f;
                ruby.y = -m_current.rubySize - m_current.rubyOffset;
                m_line.minY = std::min(m_line.minY, m_pen.y + ruby.y);
                m_line.minX = std::min(m_line.minX, m_pen.x + ruby.x);
                m_line.maxX = std::max(m_line.maxX, m_pen.x + ruby.x + rubyWidth);
            }
            glyph.ruby.push_back(std::move(ruby));
            m_rubyText.clear();
        } else if (m_vertical) {
            m_line.maxX = std::max(m_line.maxX, m_pen.x);
        } else {
            m_line.minY = std::min(m_line.minY, m_pen.y);
        }
        m_cluster.clear();
        StampTime(glyph);
        return AddGlyph(std::move(glyph));
    }

    std::vector<TextRenderGlyph> group;
    group.reserve(m_cluster.size());
    for (const char16_t unit : m_cluster) {
        TextRenderGlyph glyph = NewGlyph();
        glyph.text.assign(1, unit);
        glyph.width = CharWidth(unit);
        group.push_back(std::move(glyph));
    }
    MakeRubyGroup(group);
    m_cluster.clear();
    for (auto& glyph : group) {
        StampTime(glyph);
        if (!AddGlyph(std::move(glyph)))
            return false;
    }
    return true;
}

// Spreads the pending ruby over a group of base glyphs: the ruby characters run from the
// centre of the first base glyph to the centre of the last when the bases are wider than
// the ruby, else the ruby block is centred on the group. Each ruby character is attached
// to the base glyph it falls on, with a position relative to that glyph.
void TextRender::MakeRubyGroup(std::vector<TextRenderGlyph>& group)
{
    const size_t baseCount = group.size();
    const float pitch = m_current.pitch;
    auto advanceOf = [this](const TextRenderGlyph& glyph) { return m_vertical ? glyph.height : glyph.width; };

    const size_t rubyCount = m_rubyText.size();
    if (rubyCount == 0) {
        if (m_vertical) {
            m_line.maxX = std::max(m_line.maxX, m_pen.x);
        } else {
            m_line.minY = std::min(m_line.minY, m_pen.y);
        }
        return;
    }

    float span = static_cast<float>(baseCount - 1) * pitch;
    for (const auto& glyph : group)
        span += advanceOf(glyph);
    const float firstAdvance = advanceOf(group.front());
    const float start = firstAdvance / 2.0f;
    const float baseSpan = span - firstAdvance / 2.0f - advanceOf(group.back()) / 2.0f;

    std::vector<float> rubyAdvance(rubyCount);
    float rubySum = 0.0f;
    for (size_t i = 0; i < rubyCount; ++i) {
        rubyAdvance[i] = m_vertical ? m_current.rubySize : RubyCharWidth(m_rubyText[i]);
        rubySum += rubyAdvance[i];
    }
    const float rubyInner = rubySum - rubyAdvance.front() / 2.0f - rubyAdvance.back() / 2.0f;
    const float gaps = static_cast<float>(rubyCount - 1);

    float pos = start;
    float step = 0.0f;
    if (baseSpan > rubyInner) {
        if (rubyCount > 1)
            step = baseSpan / gaps;
    } else {
        pos = start - (rubyInner - baseSpan) / 2.0f;
        if (rubyCount > 1)
            step = rubyInner / gaps;
    }

    float widest = 0.0f;
    if (m_vertical) {
        for (const char16_t unit : m_rubyText)
            widest = std::max(widest, RubyCharWidth(unit));
    }

    size_t base = 0;
    for (size_t i = 0; i < rubyCount; ++i) {
        TextRenderRuby ruby;
        ruby.text.assign(1, m_rubyText[i]);
        ruby.size = m_current.rubySize;
        if (m_vertical) {
            ruby.x = m_current.rubyOffset + widest;
            ruby.y = pos - rubyAdvance[i] / 2.0f;
        } else {
            ruby.x = pos - rubyAdvance[i] / 2.0f;
            ruby.y = -m_current.rubySize - m_current.rubyOffset;
        }
        group[base].ruby.push_back(std::move(ruby));
        pos += step;
        const float baseStep = advanceOf(group[base]) + pitch;
        if (base < baseCount - 1 && pos > baseStep) {
            pos -= baseStep;
            ++base;
        }
    }

    if (m_vertical) {
        m_line.maxX = std::max(m_line.maxX, m_pen.x + m_current.rubyOffset + widest);
    } else {
        m_line.minY = std::min(m_line.minY, m_pen.y - m_current.rubySize - m_current.rubyOffset);
    }
    m_rubyText.clear();
}

bool TextRender::InSet(const TextRenderGlyph& glyph, const std::u16string& set) const
{
    return set.find(glyph.text) != std::u16string::npos;
}

bool TextRender::AddGlyph(TextRenderGlyph glyph)
{
    const bool overflow = m_vertical ? (m_options.renderHeight > 0.0f &&
                                        m_pen.y + glyph.height >= m_options.renderHeight && !m_options.ignoreOverY)
                                     : (m_options.renderWidth > 0.0f &&
                                        m_pen.x + glyph.width >= m_options.renderWidth && !m_options.ignoreOverX);
    if (!overflow) {
        PlaceGlyph(std::move(glyph));
        return true;
    }

    // Glyphs taken from the end of the line to start the next one, last first.
    std::vector<TextRenderGlyph> carry;
    auto takeLast = [&] {
        carry.push_back(std::move(m_line.glyphs.back()));
        m_line.glyphs.pop_back();
    };
    auto& glyphs = m_line.glyphs;
    bool hangs = false;
    if (!m_options.wordBreak && m_line.wordStart > 0) {
        // The whole last word moves; the space before it stays at the line's end.
        const auto wordStart = static_cast<size_t>(m_line.wordStart);
        while (!glyphs.empty() && glyphs.size() >= wordStart)
            takeLast();
    } else if (InSet(glyph, m_options.following)) {
        if (m_hangCount < m_options.kinsokuMax) {
            ++m_hangCount;
            hangs = true;
        } else if (!glyphs.empty()) {
            while (m_hangCount > 0 && !glyphs.empty()) {
                takeLast();
                --m_hangCount;
            }
            // The next line starts with an ordinary character, not with the glyph that
            // may not start a line.
            if (!glyphs.empty() && !InSet(glyphs.back(), m_options.following))
                takeLast();
        }
    } else if (!glyphs.empty() && InSet(glyphs.back(), m_options.leading)) {
        takeLast();
    }

    if (!hangs) {
        if (!NewLine())
            return false;
        for (auto it = carry.rbegin(); it != carry.rend(); ++it) {
            if (!AddGlyph(std::move(*it)))
                return false;
        }
    }
    PlaceGlyph(std::move(glyph));
    return true;
}

void TextRender::PlaceGlyph(TextRenderGlyph glyph)
{
    glyph.x = m_pen.x;
    glyph.y = m_vertical ? m_pen.y : m_pen.y - glyph.height;
    const float width = glyph.width;
    const float height = glyph.height;
    const bool isSpace = glyph.text == u" ";
    m_line.glyphs.push_back(std::move(glyph));
    if (!m_options.wordBreak) {
        if (m_line.afterSpace && !isSpace)
            m_line.wordStart = static_cast<int32_t>(m_line.glyphs.size());
        m_line.afterSpace = isSpace;
    }
    if (m_vertical) {
        m_pen.y += height;
        m_line.maxY = std::max(m_line.maxY, m_pen.y);
        m_pen.y += m_current.pitch;
    } else {
        m_pen.x += width;
        m_line.maxX = std::max(m_line.maxX, m_pen.x);
        m_pen.x += m_current.pitch;
    }
}

void TextRender::ClearCurrentLine()
{
    m_line = TextRenderLine{};
    if (m_vertical) {
        m_line.minX = m_options.renderWidth;
        m_line.maxX = m_options.renderWidth;
    }
}

bool TextRender::NewLine()
{
    // A ruby group cut short by the line end is laid out with the units it has.
    if (!FlushCluster())
        return false;

    float lineSize = m_current.lineSize;
    for (const auto& glyph : m_line.glyphs)
        lineSize = std::max(lineSize, m_vertical ? glyph.width : glyph.height);

    const bool beyond = m_vertical ? (m_options.renderWidth > 0.0f && m_pen.x - lineSize < 0.0f)
                                   : (m_options.renderHeight > 0.0f && m_pen.y + lineSize > m_options.renderHeight);
    if (beyond) {
        m_over = true;
        if (!(m_vertical ? m_options.ignoreOverX : m_options.ignoreOverY)) {
            ClearCurrentLine();
            return false;
        }
    }

    // Alignment along the line; the pen includes the pitch after the last glyph.
    const float room = m_vertical ? m_options.renderHeight - m_pen.y : m_options.renderWidth - m_pen.x;
    float offset = 0.0f;
    if (m_current.align == 0) {
        offset = std::trunc(room / 2.0f);
    } else if (m_current.align == 1) {
        offset = std::trunc(room);
    }

    if (!m_line.glyphs.empty()) {
        // The plain-text copy shows the line's start offset as ideographic spaces; a line
        // that starts left of the origin (a hanging bracket) gets none.
        float fullWidth = m_current.fontSize;
        if (!m_vertical) {
            const float measured = IdeographicSpaceWidth();
            if (measured != 0.0f)
                fullWidth = measured;
        }
        const auto& first = m_line.glyphs.front();
        const float count =
            fullWidth > 0.0f ? std::trunc(((m_vertical ? first.y : first.x) + offset) / fullWidth) : 0.0f;
        if (count >= 1.0f) {
            m_characters.append(static_cast<size_t>(std::min(count, kMaxIndentSpaces)), kIdeographicSpace);
        }
    }

    for (auto& glyph : m_line.glyphs) {
        if (m_vertical) {
            glyph.y += offset;
        } else {
            glyph.x += offset;
            glyph.y += lineSize;
        }
        m_characters += glyph.text;
    }

    m_line.size = lineSize;
    if (m_vertical) {
        m_line.minY += offset;
        m_line.maxY += offset;
        m_line.offset = m_pen.x;
        m_pen.x -= lineSize;
        m_line.minX = std::min(m_line.minX, m_pen.x);
    } else {
        m_line.minX += offset;
        m_line.maxX += offset;
        m_line.offset = m_pen.y;
        m_pen.y += lineSize;
        m_line.maxY = std::max(m_line.maxY, m_pen.y);
    }

    m_lines.push_back(std::move(m_line));
    ClearCurrentLine();
    m_characters += u'\n';

    if (m_vertical) {
        m_pen.y = m_indent;
        m_line.minY = std::min(m_line.minY, m_pen.y);
        m_pen.x -= m_current.lineSpacing;
    } else {
        m_pen.x = m_indent;
        m_line.minX = std::min(m_line.minX, m_pen.x);
        m_pen.y += m_current.lineSpacing;
    }

    m_hangCount = 0;
    m_rubyText.clear();
    m_rubySpan = 0;
    m_cluster.clear();
    return true;
}

// Moves every finished line across the lines' direction (x in vertical writing, else y).
void TextRender::ShiftBlock(float shift)
{
    if (shift == 0.0f)
        return;
    for (auto& line : m_lines) {
        for (auto& glyph : line.glyphs)
            (m_vertical ? glyph.x : glyph.y) += shift;
        line.offset += shift;
    }
    if (m_vertical) {
        m_bounds.left += shift;
        m_bounds.right += shift;
    } else {
        m_bounds.top += shift;
        m_bounds.bottom += shift;
    }
}

void TextRender::Layout()
{
    // Text appended after an earlier final pass is laid out again with the rest; the
    // block alignment of that pass is taken back first so that it is not applied twice.
    ShiftBlock(-m_blockShift);
    m_blockShift = 0.0f;

    m_endPen = m_pen;
    if (!m_line.glyphs.empty())
        NewLine();

    for (const auto& line : m_lines) {
        m_bounds.left = std::min(m_bounds.left, line.minX);
        m_bounds.top = std::min(m_bounds.top, line.minY);
        m_bounds.right = std::max(m_bounds.right, line.maxX);
        m_bounds.bottom = std::max(m_bounds.bottom, line.maxY);
    }

    // Block alignment across the lines. In vertical writing the measure is the width the
    // text covers from the right edge.
    float shift = 0.0f;
    if (m_vertical) {
        if (m_current.align == 0) {
            shift = std::trunc((m_options.renderWidth - m_bounds.left) * -0.5f);
        } else if (m_current.align == 1) {
            shift = -std::trunc(m_options.renderWidth - m_bounds.left);
        }
    } else {
        if (m_current.valign == 0) {
            shift = std::trunc((m_options.renderHeight - m_bounds.bottom) / 2.0f);
        } else if (m_current.valign == 1) {
            shift = std::trunc(m_options.renderHeight - m_bounds.bottom);
        }
    }
    ShiftBlock(shift);
    m_blockShift = shift;

    // Display list in reading order, and link hit rectangles: one per run of
    // consecutive glyphs of a link within one line.
    m_links.assign(m_linkNames.size(), TextRenderLink{});
    m_displayList.clear();
    int32_t run = 0;
    int32_t previousLink = -1;
    for (auto& line : m_lines) {
        for (auto& glyph : line.glyphs) {
            m_displayList.push_back(&glyph);
            if (glyph.linkId != previousLink) {
                ++run;
                previousLink = glyph.linkId;
            }
            if (glyph.linkId < 0 || static_cast<size_t>(glyph.linkId) >= m_links.size())
                continue;
            auto& link = m_links[static_cast<size_t>(glyph.linkId)];
            link.glyphs.push_back(&glyph);
            const TextRenderRect rect{glyph.x, glyph.y, glyph.x + glyph.width, glyph.y + glyph.height};
            if (!link.rects.empty() && link.lastRun == run) {
                auto& last = link.rects.back();
                last.left = std::min(last.left, rect.left);
                last.top = std::min(last.top, rect.top);
                last.right = std::max(last.right, rect.right);
                last.bottom = std::max(last.bottom, rect.bottom);
            } else {
                link.rects.push_back(rect);
                link.lastRun = run;
            }
        }
        ++run;
    }

    // A key wait after the last glyph has no glyph to take its time from; it waits
    // until the whole text has been shown.
    for (auto& wait : m_keyWaits) {
        const auto index = static_cast<size_t>(wait.glyphIndex);
        wait.time = wait.glyphIndex >= 0 && index < m_displayList.size() ? m_displayList[index]->time : m_renderDelay;
    }

    std::stable_sort(m_displayList.begin(), m_displayList.end(),
                     [](const TextRenderGlyph* a, const TextRenderGlyph* b) { return a->time < b->time; });
}
