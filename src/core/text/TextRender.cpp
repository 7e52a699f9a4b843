#include "src/core/text/TextRender.h"

namespace {

const std::u16string kDefaultFaceName = u"normal";
const std::u16string kEmptyName;

} // namespace

TextRender::TextRender()
{
    faceNames_.push_back(kDefaultFaceName);
    faceIds_.emplace(kDefaultFaceName, 0);
    defaults_.faceId = 0;
    current_ = defaults_;
    // Negative sizes make the first UpdateFont report both fonts as changed.
    current_.fontSize = -1.0f;
    current_.rubySize = -1.0f;
}

TextRender::~TextRender() = default;

void TextRender::Reset()
{
    vertical_ = options_.vertical;
    const float startX = vertical_ ? options_.renderWidth : 0.0f;
    pen_ = {startX, 0.0f};
    endPen_ = {startX, 0.0f};
    bounds_ = {startX, 0.0f, startX, 0.0f};
    blockShift_ = 0.0f;
    ClearCurrentLine();
    hangCount_ = 0;
    rubyText_.clear();
    rubySpan_ = 0;
    cluster_.clear();
    indent_ = 0.0f;

    // The face table keeps only the default face, which becomes id 0.
    const std::u16string defaultName = FaceName(defaults_.faceId);
    faceNames_.assign(1, defaultName);
    faceIds_.clear();
    faceIds_.emplace(defaultName, 0);
    defaults_.faceId = 0;

    UpdateFont();
    current_.lineSize = defaults_.lineSize;
    current_.lineSpacing = defaults_.lineSpacing;
    current_.pitch = defaults_.pitch;
    current_.align = defaults_.align;
    current_.valign = defaults_.valign;

    lines_.clear();
    syncStart_ = 0;
    glyphCount_ = 0;
    lastGlyphTime_ = 0.0f;
    pendingTime_ = 0.0f;
    syncBase_ = 0.0f;
    renderDelay_ = 0.0f;
    currentDelay_ = 0.0f;
    over_ = false;
    displayList_.clear();
    keyWaits_.clear();
    characters_.clear();
    linkNames_.clear();
    links_.clear();
    linkId_ = -1;
}

int32_t TextRender::FindFaceId(const std::u16string& name)
{
    const auto found = faceIds_.find(name);
    if (found != faceIds_.end()) {
        return found->second;
    }
    const auto id = static_cast<int32_t>(faceNames_.size());
    faceNames_.push_back(name);
    faceIds_.emplace(name, id);
    return id;
}

const std::u16string& TextRender::FaceName(int32_t id) const
{
    if (id < 0 || static_cast<size_t>(id) >= faceNames_.size()) {
        return kEmptyName;
    }
    return faceNames_[static_cast<size_t>(id)];
}

void TextRender::SetFace(const std::u16string& name) { SetFaceId(FindFaceId(name)); }

void TextRender::SetFaceId(int32_t id)
{
    if (current_.faceId != id) {
        current_.faceId = id;
        OnFontChanged();
    }
}

void TextRender::UpdateFont()
{
    if (current_.faceId != defaults_.faceId || current_.bold != defaults_.bold || current_.italic != defaults_.italic ||
        current_.fontSize != defaults_.fontSize) {
        current_.faceId = defaults_.faceId;
        current_.bold = defaults_.bold;
        current_.italic = defaults_.italic;
        current_.fontSize = defaults_.fontSize;
        OnFontChanged();
    }
    if (current_.rubySize < 0.0f || current_.rubySize != defaults_.rubySize) {
        current_.rubySize = defaults_.rubySize;
        OnRubyFontChanged();
    }
    current_.rubyOffset = defaults_.rubyOffset;
    current_.shadow = defaults_.shadow;
    current_.edge = defaults_.edge;
    current_.shadowOffset = defaults_.shadowOffset;
    current_.color = defaults_.color;
    current_.shadowColor = defaults_.shadowColor;
    current_.edgeColor = defaults_.edgeColor;
}

int32_t TextRender::CalcShowCount(int32_t clock) const
{
    const auto now = static_cast<float>(clock);
    for (size_t i = displayList_.size(); i > 0; --i) {
        if (displayList_[i - 1]->time * options_.timeScale <= now) {
            return static_cast<int32_t>(i);
        }
    }
    return 0;
}

int32_t TextRender::CalcMaxScrollLine() const
{
    float room = vertical_ ? options_.renderWidth : options_.renderHeight;
    const size_t count = lines_.size();
    for (size_t i = count; i > 0; --i) {
        const float size = lines_[i - 1].size;
        if (!(size < room)) {
            // The last line alone not fitting leaves nothing to scroll to.
            return i == count ? 0 : static_cast<int32_t>(i);
        }
        room -= size;
    }
    return 0;
}
