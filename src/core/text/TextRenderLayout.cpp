// Glyph placement, Japanese line breaking (kinsoku) and the final layout pass of
// TextRender.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "src/core/text/TextRender.h"
#include "src/core/text/TextRenderNumber.h"

namespace {

constexpr char16_t kIdeographicSpace = 0x3000;

// Bounds the run of ideographic spaces that stands for a line's start offset in the
// plain-text copy, so that an absurd render size cannot exhaust memory.
constexpr float kMaxIndentSpaces = 65536.0f;

} // namespace

TextRenderGlyph TextRender::NewGlyph() const
{
    TextRenderGlyph glyph;
    glyph.height = current_.fontSize;
    glyph.color = current_.color;
    glyph.bold = current_.bold;
    glyph.italic = current_.italic;
    glyph.shadow = current_.shadow;
    glyph.shadowColor = current_.shadowColor;
    glyph.shadowOffset = current_.shadowOffset;
    glyph.edge = current_.edge;
    glyph.edgeColor = current_.edgeColor;
    glyph.vertical = vertical_;
    glyph.faceId = current_.faceId;
    glyph.linkId = linkId_;
    return glyph;
}

void TextRender::SetRuby(std::u16string_view argument)
{
    if (argument.empty())
        return;
    const size_t comma = argument.find(u',');
    rubyText_.assign(argument.substr(0, comma));
    rubySpan_ = 0;
    if (comma == std::u16string_view::npos)
        return;
    // Anything that is not a number reads as 0; a negative count joins nothing.
    rubySpan_ = text_render_detail::ParseLong(argument.substr(comma + 1), 10);
}

bool TextRender::PutChar(char16_t c)
{
    cluster_.push_back(c);
    if (rubySpan_ > 0) {
        --rubySpan_;
        return true;
    }
    return LayoutCluster();
}

bool TextRender::FlushCluster()
{
    if (cluster_.empty())
        return true;
    rubySpan_ = 0;
    return LayoutCluster();
}

bool TextRender::LayoutCluster()
{
    if (cluster_.size() == 1) {
        TextRenderGlyph glyph = NewGlyph();
        glyph.text = cluster_;
        glyph.width = TextWidth(glyph.text);
        if (!rubyText_.empty()) {
            TextRenderRuby ruby;
            ruby.text = rubyText_;
            ruby.size = current_.rubySize;
            if (vertical_) {
                float widest = 0.0f;
                for (const char16_t unit : rubyText_)
                    widest = std::max(widest, RubyCharWidth(unit));
                const float length = current_.rubySize * static_cast<float>(rubyText_.size());
                ruby.x = current_.rubyOffset + widest;
                ruby.y = (current_.fontSize - length) / 2.0f;
                line_.maxX = std::max(line_.maxX, pen_.x + current_.rubyOffset + widest);
                line_.minY = std::min(line_.minY, pen_.y + ruby.y);
                line_.maxY = std::max(line_.maxY, pen_.y + ruby.y + length);
            } else {
                const float rubyWidth = RubyTextWidth(rubyText_);
                ruby.x = (glyph.width - rubyWidth) / 2.0f;
                ruby.y = -current_.rubySize - current_.rubyOffset;
                line_.minY = std::min(line_.minY, pen_.y + ruby.y);
                line_.minX = std::min(line_.minX, pen_.x + ruby.x);
                line_.maxX = std::max(line_.maxX, pen_.x + ruby.x + rubyWidth);
            }
            glyph.ruby.push_back(std::move(ruby));
            rubyText_.clear();
        } else if (vertical_) {
            line_.maxX = std::max(line_.maxX, pen_.x);
        } else {
            line_.minY = std::min(line_.minY, pen_.y);
        }
        cluster_.clear();
        StampTime(glyph);
        return AddGlyph(std::move(glyph));
    }

    std::vector<TextRenderGlyph> group;
    group.reserve(cluster_.size());
    for (const char16_t unit : cluster_) {
        TextRenderGlyph glyph = NewGlyph();
        glyph.text.assign(1, unit);
        glyph.width = CharWidth(unit);
        group.push_back(std::move(glyph));
    }
    MakeRubyGroup(group);
    cluster_.clear();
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
    const float pitch = current_.pitch;
    auto advanceOf = [this](const TextRenderGlyph& glyph) { return vertical_ ? glyph.height : glyph.width; };

    const size_t rubyCount = rubyText_.size();
    if (rubyCount == 0) {
        if (vertical_) {
            line_.maxX = std::max(line_.maxX, pen_.x);
        } else {
            line_.minY = std::min(line_.minY, pen_.y);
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
        rubyAdvance[i] = vertical_ ? current_.rubySize : RubyCharWidth(rubyText_[i]);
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
    if (vertical_) {
        for (const char16_t unit : rubyText_)
            widest = std::max(widest, RubyCharWidth(unit));
    }

    size_t base = 0;
    for (size_t i = 0; i < rubyCount; ++i) {
        TextRenderRuby ruby;
        ruby.text.assign(1, rubyText_[i]);
        ruby.size = current_.rubySize;
        if (vertical_) {
            ruby.x = current_.rubyOffset + widest;
            ruby.y = pos - rubyAdvance[i] / 2.0f;
        } else {
            ruby.x = pos - rubyAdvance[i] / 2.0f;
            ruby.y = -current_.rubySize - current_.rubyOffset;
        }
        group[base].ruby.push_back(std::move(ruby));
        pos += step;
        const float baseStep = advanceOf(group[base]) + pitch;
        if (base < baseCount - 1 && pos > baseStep) {
            pos -= baseStep;
            ++base;
        }
    }

    if (vertical_) {
        line_.maxX = std::max(line_.maxX, pen_.x + current_.rubyOffset + widest);
    } else {
        line_.minY = std::min(line_.minY, pen_.y - current_.rubySize - current_.rubyOffset);
    }
    rubyText_.clear();
}

bool TextRender::InSet(const TextRenderGlyph& glyph, const std::u16string& set) const
{
    return set.find(glyph.text) != std::u16string::npos;
}

bool TextRender::AddGlyph(TextRenderGlyph glyph)
{
    const bool overflow =
        vertical_
            ? (options_.renderHeight > 0.0f && pen_.y + glyph.height >= options_.renderHeight && !options_.ignoreOverY)
            : (options_.renderWidth > 0.0f && pen_.x + glyph.width >= options_.renderWidth && !options_.ignoreOverX);
    if (!overflow) {
        PlaceGlyph(std::move(glyph));
        return true;
    }

    // Glyphs taken from the end of the line to start the next one, last first.
    std::vector<TextRenderGlyph> carry;
    auto takeLast = [&] {
        carry.push_back(std::move(line_.glyphs.back()));
        line_.glyphs.pop_back();
    };
    auto& glyphs = line_.glyphs;
    bool hangs = false;
    if (!options_.wordBreak && line_.wordStart > 0) {
        // The whole last word moves; the space before it stays at the line's end.
        const auto wordStart = static_cast<size_t>(line_.wordStart);
        while (!glyphs.empty() && glyphs.size() >= wordStart)
            takeLast();
    } else if (InSet(glyph, options_.following)) {
        if (hangCount_ < options_.kinsokuMax) {
            ++hangCount_;
            hangs = true;
        } else if (!glyphs.empty()) {
            while (hangCount_ > 0 && !glyphs.empty()) {
                takeLast();
                --hangCount_;
            }
            // The next line starts with an ordinary character, not with the glyph that
            // may not start a line.
            if (!glyphs.empty() && !InSet(glyphs.back(), options_.following))
                takeLast();
        }
    } else if (!glyphs.empty() && InSet(glyphs.back(), options_.leading)) {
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
    glyph.x = pen_.x;
    glyph.y = vertical_ ? pen_.y : pen_.y - glyph.height;
    const float width = glyph.width;
    const float height = glyph.height;
    const bool isSpace = glyph.text == u" ";
    line_.glyphs.push_back(std::move(glyph));
    if (!options_.wordBreak) {
        if (line_.afterSpace && !isSpace)
            line_.wordStart = static_cast<int32_t>(line_.glyphs.size());
        line_.afterSpace = isSpace;
    }
    if (vertical_) {
        pen_.y += height;
        line_.maxY = std::max(line_.maxY, pen_.y);
        pen_.y += current_.pitch;
    } else {
        pen_.x += width;
        line_.maxX = std::max(line_.maxX, pen_.x);
        pen_.x += current_.pitch;
    }
}

void TextRender::ClearCurrentLine()
{
    line_ = TextRenderLine{};
    if (vertical_) {
        line_.minX = options_.renderWidth;
        line_.maxX = options_.renderWidth;
    }
}

bool TextRender::NewLine()
{
    // A ruby group cut short by the line end is laid out with the units it has.
    if (!FlushCluster())
        return false;

    float lineSize = current_.lineSize;
    for (const auto& glyph : line_.glyphs)
        lineSize = std::max(lineSize, vertical_ ? glyph.width : glyph.height);

    const bool beyond = vertical_ ? (options_.renderWidth > 0.0f && pen_.x - lineSize < 0.0f)
                                  : (options_.renderHeight > 0.0f && pen_.y + lineSize > options_.renderHeight);
    if (beyond) {
        over_ = true;
        if (!(vertical_ ? options_.ignoreOverX : options_.ignoreOverY)) {
            ClearCurrentLine();
            return false;
        }
    }

    // Alignment along the line; the pen includes the pitch after the last glyph.
    const float room = vertical_ ? options_.renderHeight - pen_.y : options_.renderWidth - pen_.x;
    float offset = 0.0f;
    if (current_.align == 0) {
        offset = std::trunc(room / 2.0f);
    } else if (current_.align == 1) {
        offset = std::trunc(room);
    }

    if (!line_.glyphs.empty()) {
        // The plain-text copy shows the line's start offset as ideographic spaces; a line
        // that starts left of the origin (a hanging bracket) gets none.
        float fullWidth = current_.fontSize;
        if (!vertical_) {
            const float measured = CharWidth(kIdeographicSpace);
            if (measured != 0.0f)
                fullWidth = measured;
        }
        const auto& first = line_.glyphs.front();
        const float count =
            fullWidth > 0.0f ? std::trunc(((vertical_ ? first.y : first.x) + offset) / fullWidth) : 0.0f;
        if (count >= 1.0f) {
            characters_.append(static_cast<size_t>(std::min(count, kMaxIndentSpaces)), kIdeographicSpace);
        }
    }

    for (auto& glyph : line_.glyphs) {
        if (vertical_) {
            glyph.y += offset;
        } else {
            glyph.x += offset;
            glyph.y += lineSize;
        }
        characters_ += glyph.text;
    }

    line_.size = lineSize;
    if (vertical_) {
        line_.minY += offset;
        line_.maxY += offset;
        line_.offset = pen_.x;
        pen_.x -= lineSize;
        line_.minX = std::min(line_.minX, pen_.x);
    } else {
        line_.minX += offset;
        line_.maxX += offset;
        line_.offset = pen_.y;
        pen_.y += lineSize;
        line_.maxY = std::max(line_.maxY, pen_.y);
    }

    lines_.push_back(std::move(line_));
    ClearCurrentLine();
    characters_ += u'\n';

    if (vertical_) {
        pen_.y = indent_;
        line_.minY = std::min(line_.minY, pen_.y);
        pen_.x -= current_.lineSpacing;
    } else {
        pen_.x = indent_;
        line_.minX = std::min(line_.minX, pen_.x);
        pen_.y += current_.lineSpacing;
    }

    hangCount_ = 0;
    rubyText_.clear();
    rubySpan_ = 0;
    cluster_.clear();
    return true;
}

// Moves every finished line across the lines' direction (x in vertical writing, else y).
void TextRender::ShiftBlock(float shift)
{
    if (shift == 0.0f)
        return;
    for (auto& line : lines_) {
        for (auto& glyph : line.glyphs)
            (vertical_ ? glyph.x : glyph.y) += shift;
        line.offset += shift;
    }
    if (vertical_) {
        bounds_.left += shift;
        bounds_.right += shift;
    } else {
        bounds_.top += shift;
        bounds_.bottom += shift;
    }
}

void TextRender::Layout()
{
    // Text appended after an earlier final pass is laid out again with the rest; the
    // block alignment of that pass is taken back first so that it is not applied twice.
    ShiftBlock(-blockShift_);
    blockShift_ = 0.0f;

    endPen_ = pen_;
    if (!line_.glyphs.empty())
        NewLine();

    for (const auto& line : lines_) {
        bounds_.left = std::min(bounds_.left, line.minX);
        bounds_.top = std::min(bounds_.top, line.minY);
        bounds_.right = std::max(bounds_.right, line.maxX);
        bounds_.bottom = std::max(bounds_.bottom, line.maxY);
    }

    // Block alignment across the lines. In vertical writing the measure is the width the
    // text covers from the right edge.
    float shift = 0.0f;
    if (vertical_) {
        if (current_.align == 0) {
            shift = std::trunc((options_.renderWidth - bounds_.left) * -0.5f);
        } else if (current_.align == 1) {
            shift = -std::trunc(options_.renderWidth - bounds_.left);
        }
    } else {
        if (current_.valign == 0) {
            shift = std::trunc((options_.renderHeight - bounds_.bottom) / 2.0f);
        } else if (current_.valign == 1) {
            shift = std::trunc(options_.renderHeight - bounds_.bottom);
        }
    }
    ShiftBlock(shift);
    blockShift_ = shift;

    // Display list in reading order, and link hit rectangles: one per run of
    // consecutive glyphs of a link within one line.
    links_.assign(linkNames_.size(), TextRenderLink{});
    displayList_.clear();
    int32_t run = 0;
    int32_t previousLink = -1;
    for (auto& line : lines_) {
        for (auto& glyph : line.glyphs) {
            displayList_.push_back(&glyph);
            if (glyph.linkId != previousLink) {
                ++run;
                previousLink = glyph.linkId;
            }
            if (glyph.linkId < 0 || static_cast<size_t>(glyph.linkId) >= links_.size())
                continue;
            auto& link = links_[static_cast<size_t>(glyph.linkId)];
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
    for (auto& wait : keyWaits_) {
        const auto index = static_cast<size_t>(wait.glyphIndex);
        wait.time = wait.glyphIndex >= 0 && index < displayList_.size() ? displayList_[index]->time : renderDelay_;
    }

    std::stable_sort(displayList_.begin(), displayList_.end(),
                     [](const TextRenderGlyph* a, const TextRenderGlyph* b) { return a->time < b->time; });
}
