#include "src/win/font/MFontFace.h"

#include <fontconfig/fontconfig.h>

#include "src/core/base/DebugLog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace {

// Characters a face must have to count as covering Japanese: hiragana, katakana and a common
// kanji.
constexpr uint32_t kJapaneseProbes[] = {0x3042, 0x30A2, 0x65E5};

// The variables by which fontconfig finds its configuration, as one text (each value, or a mark
// that it is not set).
std::string ConfigurationSource()
{
    std::string source;
    for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"}) {
        const char* value = std::getenv(name);
        source += value ? std::string("=") + value : std::string("-");
        source += '\0';
    }
    return source;
}

// The configuration with the system's fonts, loaded by the first choice and kept for every later
// one: loading it reads the cache of every font folder, which cost far more than the choice itself
// (a game naming many faces paid it for each). It is loaded again only when the variables that
// name it have changed since. It is ours rather than fontconfig's process-wide one, so that it is
// destroyed when the process ends. A configuration that cannot be loaded is not asked for again
// from the same variables.
class FontConfiguration {
public:
    ~FontConfiguration()
    {
        if (m_config)
            FcConfigDestroy(m_config);
    }
    // The configuration, under the lock that the caller holds.
    FcConfig* Get()
    {
        std::string source = ConfigurationSource();
        if (!m_tried || source != m_source) {
            if (m_config)
                FcConfigDestroy(m_config);
            m_tried = true;
            m_source = std::move(source);
            ++m_loads;
            m_config = FcInitLoadConfigAndFonts();
        }
        return m_config;
    }
    // Destroys the configuration; the next choice loads it again.
    void Release()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_config)
            FcConfigDestroy(m_config);
        m_config = nullptr;
        m_tried = false;
    }
    std::mutex& Lock() { return m_lock; }
    size_t Loads()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_loads;
    }

private:
    std::mutex m_lock;
    FcConfig* m_config = nullptr;
    bool m_tried = false;
    std::string m_source; // of m_config
    size_t m_loads = 0;
};

FontConfiguration& Configuration()
{
    static FontConfiguration configuration;
    return configuration;
}

} // namespace

size_t FontConfigurationLoads() { return Configuration().Loads(); }

void ReleaseFontConfiguration() { Configuration().Release(); }

MFontFaceChoice FindFontFace(const std::string& family, bool requireJapanese)
{
    MFontFaceChoice choice;
    // fontconfig would read the family only up to a zero byte: a family holding one names no face.
    if (family.find('\0') != std::string::npos)
        return choice;
    std::lock_guard<std::mutex> hold(Configuration().Lock());
    FcConfig* config = Configuration().Get();
    if (!config)
        return choice;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return choice;
    const std::string name = family.empty() ? std::string("sans-serif") : family;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    if (FcLangSet* langs = FcLangSetCreate()) {
        FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("ja"));
        FcPatternAddLangSet(pattern, FC_LANG, langs);
        FcLangSetDestroy(langs);
    }
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (match) {
        FcChar8* file = nullptr;
        bool covers = true;
        if (requireJapanese) {
            FcCharSet* charset = nullptr;
            covers = FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch && charset;
            for (uint32_t probe : kJapaneseProbes)
                covers = covers && FcCharSetHasChar(charset, probe);
        }
        if (covers && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
            choice.path = reinterpret_cast<const char*>(file);
            int index = 0;
            if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch)
                choice.index = index;
            FcChar8* matched = nullptr;
            if (FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch && matched)
                choice.family = reinterpret_cast<const char*>(matched);
        }
        FcPatternDestroy(match);
    }
    return choice;
}

bool MFreeTypeFace::Open(const std::string& path, int index)
{
    Close();
    if (path.empty())
        return false;
    if (FT_Init_FreeType(&m_library) != 0) {
        m_library = nullptr;
        return false;
    }
    if (FT_New_Face(m_library, path.c_str(), index, &m_face) != 0) {
        m_face = nullptr;
        Close();
        return false;
    }
    if (FT_Select_Charmap(m_face, FT_ENCODING_UNICODE) != 0 && !m_face->charmap) {
        Close();
        return false;
    }
    // A damaged em: what the face loads is scaled to the em it is read at. Sizes are still set for
    // its own em (FreeType keeps a whole number of pixels to it, one at least), so the scale
    // applies after hinting.
    const FT_Long em = EmOf(m_face);
    if (FT_IS_SCALABLE(m_face) && em != m_face->units_per_EM) {
        m_emScale = static_cast<double>(m_face->units_per_EM) / static_cast<double>(em);
        FT_Matrix matrix{static_cast<FT_Fixed>(std::lround(m_emScale * 65536.0)), 0, 0,
                         static_cast<FT_Fixed>(std::lround(m_emScale * 65536.0))};
        FT_Set_Transform(m_face, &matrix, nullptr);
        DebugLog(0, __FILE__, __LINE__, __func__,
                 "orvek: the font face \"%s\" is damaged: its em of %d units would draw its glyphs %.1f ems "
                 "large; it is read at an em of %ld units.\n",
                 ShownInLog(path).c_str(), static_cast<int>(m_face->units_per_EM),
                 static_cast<double>(
                     std::max({-m_face->bbox.xMin, m_face->bbox.xMax, -m_face->bbox.yMin, m_face->bbox.yMax})) /
                     static_cast<double>(std::max<FT_Long>(m_face->units_per_EM, 1)),
                 static_cast<long>(em));
    }
    return true;
}

void MFreeTypeFace::Close()
{
    if (m_face)
        FT_Done_Face(m_face);
    if (m_library)
        FT_Done_FreeType(m_library);
    m_face = nullptr;
    m_library = nullptr;
    m_pixelSize = 0;
    m_cellSize = false;
    m_strikeScale = 1.0;
    m_emScale = 1.0;
    m_inkReach = -1.0;
}

bool MFreeTypeFace::SetPixelSize(int pixels)
{
    if (!m_face || pixels <= 0)
        return false;
    if (pixels == m_pixelSize && !m_cellSize)
        return true;
    if (!FT_IS_SCALABLE(m_face)) {
        if (!SelectNearestStrike(pixels, false))
            return false;
    } else if (FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(pixels)) != 0) {
        return false;
    } else {
        m_strikeScale = 1.0;
    }
    m_pixelSize = pixels;
    m_cellSize = false;
    return true;
}

// A face of fixed sizes draws at any size from the one nearest it (the larger of two as near),
// scaled: a bitmap face asked for 192 pixels draws its 16-pixel glyphs twelve times as large, a
// colour emoji face of 136-pixel bitmaps draws them at a text's 24 pixels, rather than each at its
// one size whatever the text's.
bool MFreeTypeFace::SelectNearestStrike(int pixels, bool byLine)
{
    int best = -1;
    double bestPixels = 0.0, bestDistance = 0.0;
    for (int i = 0; i < m_face->num_fixed_sizes; ++i) {
        const FT_Bitmap_Size& size = m_face->available_sizes[i];
        const double strike = byLine && size.height > 0 ? size.height : static_cast<double>(size.y_ppem) / 64.0;
        if (!(strike > 0.0))
            continue;
        const double distance = std::abs(strike - pixels);
        if (best < 0 || distance < bestDistance || (distance == bestDistance && strike > bestPixels)) {
            best = i;
            bestPixels = strike;
            bestDistance = distance;
        }
    }
    if (best < 0 || FT_Select_Size(m_face, best) != 0)
        return false;
    m_strikeScale = pixels / bestPixels;
    return true;
}

FT_Long MFreeTypeFace::EmOf(FT_Face face)
{
    const FT_Long em = face->units_per_EM > 0 ? face->units_per_EM : 1000;
    if (!FT_IS_SCALABLE(face))
        return em;
    const FT_BBox& box = face->bbox;
    const FT_Long reach = std::max({-box.xMin, box.xMax, -box.yMin, box.yMax, FT_Long{0}});
    const FT_Long line = face->ascender - face->descender;
    const bool hasLine = face->ascender >= 0 && face->descender <= 0 && line > 0;
    if (reach <= kMostEms * em || (hasLine && line >= (em + 1) / 2 && line <= 4 * em))
        return em;
    if (hasLine && line > 4 * em)
        return line;
    return std::max(em, box.yMax - box.yMin);
}

double MFreeTypeFace::InkReachEms()
{
    if (!m_face)
        return 0.0;
    if (m_inkReach >= 0.0)
        return m_inkReach;
    const FT_BBox& box = m_face->bbox;
    const FT_Long reach = std::max({-box.xMin, box.xMax, -box.yMin, box.yMax, FT_Long{0}});
    m_inkReach = 0.0;
    if (m_face->units_per_EM > 0 && reach > 0) {
        m_inkReach = static_cast<double>(reach) / static_cast<double>(EmOf(m_face));
    } else if (!FT_IS_SCALABLE(m_face) && m_face->num_fixed_sizes > 0 && FT_Select_Size(m_face, 0) == 0) {
        const double ppem = m_face->available_sizes[0].y_ppem / 64.0;
        long long most = 0;
        for (FT_Long index = 0; index < m_face->num_glyphs && index <= 0xFFFF; ++index) {
            if (FT_Load_Glyph(m_face, static_cast<FT_UInt>(index), FT_LOAD_DEFAULT) != 0)
                continue;
            const FT_GlyphSlot slot = m_face->glyph;
            const long long left = slot->bitmap_left, top = slot->bitmap_top;
            const long long width = slot->bitmap.width, rows = slot->bitmap.rows;
            if (width > 0 && rows > 0)
                most = std::max({most, -left, left + width, top, rows - top});
        }
        if (ppem > 0.0)
            m_inkReach = static_cast<double>(most) / ppem;
        m_pixelSize = 0; // the next size asked for is selected again
    }
    return m_inkReach;
}

FT_Pos MFreeTypeFace::AtReadEm(FT_Pos value) const
{
    return m_emScale == 1.0 ? value : static_cast<FT_Pos>(std::lround(static_cast<double>(value) * m_emScale));
}

MFreeTypeFace::LineUnits MFreeTypeFace::LineOf(FT_Face face)
{
    const FT_Long em = EmOf(face);
    const auto sound = [em](FT_Long ascender, FT_Long descender) {
        return ascender >= 0 && descender <= 0 && ascender - descender >= (em + 1) / 2 &&
               ascender - descender <= 4 * em;
    };
    if (sound(face->ascender, face->descender))
        return {face->ascender, face->descender, true};
    if (sound(face->bbox.yMax, face->bbox.yMin))
        return {face->bbox.yMax, face->bbox.yMin, false};
    return {em * 88 / 100, -(em * 12 / 100), false};
}

int MFreeTypeFace::Ascent() const
{
    if (!m_face || !m_face->size)
        return 0;
    if (!FT_IS_SCALABLE(m_face))
        return static_cast<int>((std::max<FT_Pos>(m_face->size->metrics.ascender, 0) + 63) >> 6);
    return static_cast<int>((AtReadEm(FT_MulFix(LineOf(m_face).ascender, m_face->size->metrics.y_scale)) + 32) >> 6);
}

FT_Pos MFreeTypeFace::LineAscender() const
{
    if (!m_face || !m_face->size)
        return 0;
    if (!FT_IS_SCALABLE(m_face))
        return std::max<FT_Pos>(m_face->size->metrics.ascender, 0);
    const LineUnits line = LineOf(m_face);
    return line.own && m_emScale == 1.0 ? m_face->size->metrics.ascender
                                        : AtReadEm(FT_MulFix(line.ascender, m_face->size->metrics.y_scale));
}

FT_Pos MFreeTypeFace::LineHeight() const
{
    if (!m_face || !m_face->size)
        return 0;
    const FT_Size_Metrics& metrics = m_face->size->metrics;
    if (!FT_IS_SCALABLE(m_face))
        return std::max<FT_Pos>(metrics.ascender - metrics.descender, 0);
    const LineUnits line = LineOf(m_face);
    return line.own && m_emScale == 1.0 ? metrics.ascender - metrics.descender
                                        : AtReadEm(FT_MulFix(line.ascender - line.descender, metrics.y_scale));
}

bool MFreeTypeFace::LoadedGlyphWithin(int limit) const
{
    if (!m_face || !m_face->glyph)
        return false;
    // FreeType's metrics are those of the glyph before the face's transform (a damaged em's).
    const FT_Glyph_Metrics& metrics = m_face->glyph->metrics;
    const bool outline = m_face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
    const FT_Pos width = outline ? AtReadEm(metrics.width) : metrics.width;
    const FT_Pos height = outline ? AtReadEm(metrics.height) : metrics.height;
    const FT_Pos most = static_cast<FT_Pos>(limit) * 64;
    return width <= most && height <= most && width >= 0 && height >= 0;
}

bool MFreeTypeFace::SetCellHeight(int pixels)
{
    if (!m_face || pixels <= 0)
        return false;
    if (pixels == m_pixelSize && m_cellSize)
        return true;
    // A bitmap face's strike is chosen by its line, the cell it fills.
    if (!FT_IS_SCALABLE(m_face)) {
        if (!SelectNearestStrike(pixels, true))
            return false;
        m_pixelSize = pixels;
        m_cellSize = true;
        return true;
    }
    // The cell of the face's own line, or, where a damaged face's line is refused (LineOf), the em
    // that makes the line it is read as `pixels` high; for a damaged em, the face's own em that
    // its transform then scales to that one.
    FT_Size_RequestRec request{};
    const LineUnits line = LineOf(m_face);
    if (line.own && m_emScale == 1.0) {
        request.type = FT_SIZE_REQUEST_TYPE_CELL;
        request.height = static_cast<FT_Long>(pixels) * 64;
    } else {
        request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
        request.height =
            static_cast<FT_Long>(static_cast<long long>(pixels) * 64 * EmOf(m_face) / (line.ascender - line.descender));
    }
    if (FT_Request_Size(m_face, &request) != 0)
        return false;
    m_strikeScale = 1.0;
    m_pixelSize = pixels;
    m_cellSize = true;
    return true;
}
