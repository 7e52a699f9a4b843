/*
 * Keeps the layout engine's face table, style state and timing queries. Reset returns the engine
 * to an empty layout that starts at the pen origin. It shrinks the face table to the default face
 * and restores the current style through UpdateFont, which notifies the owner only when
 * font-selecting fields change. CalcShowCount and CalcMaxScrollLine read the display list and the
 * lines.
 */
#include "src/core/text/TextRender.h"

namespace {

const std::u16string kDefaultFaceName = u"normal";
const std::u16string kEmptyName;

} // namespace

TextRender::TextRender()
{
    m_faceNames.push_back(kDefaultFaceName);
    m_faceIds.emplace(kDefaultFaceName, 0);
    m_defaults.faceId = 0;
    m_current = m_defaults;
    // Negative sizes make the first UpdateFont report both fonts as changed.
    m_current.fontSize = -1.0f;
    m_current.rubySize = -1.0f;
}

TextRender::~TextRender() = default;

void TextRender::Reset()
{
    m_vertical = m_options.vertical;
    // Vertical text starts at the right edge of the render area, and horizontal text starts at 0.
    const float startX = m_vertical ? m_options.renderWidth : 0.0f;
    m_pen = {startX, 0.0f};
    m_endPen = {startX, 0.0f};
    m_bounds = {startX, 0.0f, startX, 0.0f};
    m_blockShift = 0.0f;
    ClearCurrentLine();
    m_hangCount = 0;
    m_rubyText.clear();
    m_rubySpan = 0;
    m_cluster.clear();
    m_indent = 0.0f;

    // The face table keeps only the default face, which becomes id 0.
    const std::u16string defaultName = FaceName(m_defaults.faceId);
    m_faceNames.assign(1, defaultName);
    m_faceIds.clear();
    m_faceIds.emplace(defaultName, 0);
    m_defaults.faceId = 0;

    UpdateFont();
    // UpdateFont leaves the line metrics and alignment alone, so they are restored here.
    m_current.lineSize = m_defaults.lineSize;
    m_current.lineSpacing = m_defaults.lineSpacing;
    m_current.pitch = m_defaults.pitch;
    m_current.align = m_defaults.align;
    m_current.valign = m_defaults.valign;

    m_lines.clear();
    m_syncStart = 0;
    m_glyphCount = 0;
    m_lastGlyphTime = 0.0f;
    m_pendingTime = 0.0f;
    m_syncBase = 0.0f;
    m_renderDelay = 0.0f;
    m_currentDelay = 0.0f;
    m_over = false;
    m_displayList.clear();
    m_keyWaits.clear();
    m_characters.clear();
    m_linkNames.clear();
    m_links.clear();
    m_linkId = -1;
}

int32_t TextRender::FindFaceId(const std::u16string& name)
{
    const auto found = m_faceIds.find(name);
    if (found != m_faceIds.end()) {
        return found->second;
    }
    // A new name gets the table size as its id: ["normal", "gothic"] gives the next name id 2.
    const auto id = static_cast<int32_t>(m_faceNames.size());
    m_faceNames.push_back(name);
    m_faceIds.emplace(name, id);
    return id;
}

const std::u16string& TextRender::FaceName(int32_t id) const
{
    if (id < 0 || static_cast<size_t>(id) >= m_faceNames.size()) {
        // A static empty name keeps the returned reference valid after the call.
        return kEmptyName;
    }
    return m_faceNames[static_cast<size_t>(id)];
}

void TextRender::SetFace(const std::u16string& name) { SetFaceId(FindFaceId(name)); }

void TextRender::SetFaceId(int32_t id)
{
    // Setting the same id again does not notify the owner.
    if (m_current.faceId != id) {
        m_current.faceId = id;
        OnFontChanged();
    }
}

void TextRender::UpdateFont()
{
    if (m_current.faceId != m_defaults.faceId || m_current.bold != m_defaults.bold ||
        m_current.italic != m_defaults.italic || m_current.fontSize != m_defaults.fontSize) {
        m_current.faceId = m_defaults.faceId;
        m_current.bold = m_defaults.bold;
        m_current.italic = m_defaults.italic;
        m_current.fontSize = m_defaults.fontSize;
        OnFontChanged();
    }
    // A negative current ruby size always notifies the owner, even when the default size is also
    // negative.
    if (m_current.rubySize < 0.0f || m_current.rubySize != m_defaults.rubySize) {
        m_current.rubySize = m_defaults.rubySize;
        OnRubyFontChanged();
    }
    // These fields do not select a font, so they are copied without any notification.
    m_current.rubyOffset = m_defaults.rubyOffset;
    m_current.shadow = m_defaults.shadow;
    m_current.edge = m_defaults.edge;
    m_current.shadowOffset = m_defaults.shadowOffset;
    m_current.color = m_defaults.color;
    m_current.shadowColor = m_defaults.shadowColor;
    m_current.edgeColor = m_defaults.edgeColor;
}

int32_t TextRender::CalcShowCount(int32_t clock) const
{
    const auto now = static_cast<float>(clock);
    // The scan runs from the end and counts glyphs up to the last one whose scaled time has been
    // reached. Times 0, 10 and 20 with a time scale of 1 at clock 15 give 2.
    for (size_t i = m_displayList.size(); i > 0; --i) {
        if (m_displayList[i - 1]->time * m_options.timeScale <= now) {
            return static_cast<int32_t>(i);
        }
    }
    return 0;
}

int32_t TextRender::CalcMaxScrollLine() const
{
    // The room is measured across lines: the width for vertical text, the height for horizontal
    // text.
    float room = m_vertical ? m_options.renderWidth : m_options.renderHeight;
    const size_t count = m_lines.size();
    for (size_t i = count; i > 0; --i) {
        const float size = m_lines[i - 1].size;
        if (!(size < room)) {
            // The last line alone not fitting leaves nothing to scroll to.
            return i == count ? 0 : static_cast<int32_t>(i);
        }
        room -= size;
    }
    return 0;
}
