#pragma once
// The engine's box font on Linux: the sans-serif face that fontconfig chooses for Japanese,
// rasterised by FreeType glyph by glyph as text needs them, into A8 atlas pages that the device
// holds. Glyphs are kept per glyph of the face and pixel size, so a string drawn again every frame
// rasterises and uploads nothing more. A face of fixed sizes (given by path) draws its nearest size
// scaled, the atlas sampled smoothly. Main thread only.
#include "src/core/display/MUiFont.h"

#include <cstdint>
#include <memory>
#include <string>

class MWinD3D;

class MFreeTypeUiFont : public MUiFont {
public:
    // Asks fontconfig for "sans-serif" with language "ja"; a face that does not cover kana and
    // kanji counts as none.
    MFreeTypeUiFont();
    // Uses the face at `path` (collection index `faceIndex`); for tests and explicit choices.
    MFreeTypeUiFont(const std::string& path, int faceIndex);
    ~MFreeTypeUiFont() override;
    MFreeTypeUiFont(const MFreeTypeUiFont&) = delete;
    MFreeTypeUiFont& operator=(const MFreeTypeUiFont&) = delete;

    // False when no face could be found or opened: Measure then gives zeros and Draw draws
    // nothing (one debug-log line said so at construction).
    bool IsAvailable() const;
    // The face file and family name in use (empty when none).
    const std::string& FacePath() const;
    const std::string& FamilyName() const;

    // The device that holds the atlas pages. Attaching another device (or none) releases the
    // pages on the current one, which must still be alive; detach before the device goes.
    // Without a device Draw draws nothing; Measure never needs one.
    void AttachDevice(MWinD3D* device);
    MWinD3D* AttachedDevice() const;

    MUiTextSize Measure(const std::string& utf8, float size) override;
    void Draw(const std::string& utf8, float x, float y, float size, uint32_t argb) override;

    // What the cache has done so far.
    struct Stats {
        uint64_t glyphsRasterised = 0; // bitmaps made by FreeType
        uint64_t uploads = 0;          // texture uploads into the atlas
        uint64_t atlasResets = 0;      // times every page was full and the atlas started over
        int pages = 0;                 // atlas pages in use
    };
    Stats GetStats() const;

    // Side of one square atlas page in pixels, and the most pages the font keeps.
    static constexpr int kPageSize = 1024;
    static constexpr int kMaxPages = 4;
    // Pixel sizes are clamped to this range.
    static constexpr int kMaxPixelSize = 256;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Makes the process's box font the one GetUiFont() returns, its atlas on `device` (may be null
// for now; install again to attach another). The face is found and opened when the first box
// text is measured or drawn. The returned font stays valid until the process ends or
// ReleaseUiFont() is called.
MUiFont* InstallUiFont(MWinD3D* device);
// Detaches and deletes the installed font and clears GetUiFont() when it was this one.
void ReleaseUiFont();
