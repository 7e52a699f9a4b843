// Text is culled by where its laid-out glyphs' ink is, drawn by the real device: a label whose
// negative spacing lays it out right to left (it measures 0 wide) with its place past the screen's
// right edge, and a face whose box says one em while its glyphs reach six, with its pen far left of
// the screen's left edge, show the ink that falls on the screen. What is shown is checked against
// the same text drawn where it is wholly on the screen, moved by whole pixels: glyphs at whole
// pixels draw the same wherever they are. At each edge, ink reaching one column onto the screen
// shows that column, and ink ending one column short of it shows nothing.
#include "src/core/font/MIndicator.h"
#include "src/core/font/MSystemFont.h"
#include "src/win/font/MFontFace.h"
#include "src/win/font/MFreeTypeRasterizer.h"
#include "tests/render/RenderFixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kScreenW = 320, kScreenH = 192;

// A copy of an installed TrueType face whose "head" says its em is `em` units and its box one em
// on every side, and whose advances are all 0: its glyphs, drawn at their own size over the
// smaller em, reach several ems right of their pen while the box and the measured width say
// otherwise. Written under a name of this run, removed with the object.
class LyingFace {
public:
    LyingFace(const std::string& from, int em)
        : path(std::string(ORVEK_BINARY_DIR) + "/tests/font/lying-face-" + std::to_string(getpid()) + ".ttf")
    {
        std::ifstream in(from, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto u16 = [&](size_t at) {
            return static_cast<size_t>((static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]));
        };
        const auto put16 = [&](size_t at, int value) {
            bytes[at] = static_cast<char>((value >> 8) & 0xFF);
            bytes[at + 1] = static_cast<char>(value & 0xFF);
        };
        size_t head = 0, hhea = 0, hmtx = 0;
        for (size_t i = 0; bytes.size() > 12 && i < u16(4); ++i) {
            const size_t record = 12 + i * 16;
            const size_t offset = (u16(record + 8) << 16) | u16(record + 10);
            if (bytes.compare(record, 4, "head") == 0)
                head = offset;
            if (bytes.compare(record, 4, "hhea") == 0)
                hhea = offset;
            if (bytes.compare(record, 4, "hmtx") == 0)
                hmtx = offset;
        }
        valid = head != 0 && hhea != 0 && hmtx != 0;
        if (!valid)
            return;
        put16(head + 18, em);
        const int box[4] = {-em, -em, em, em}; // xMin, yMin, xMax, yMax
        for (int i = 0; i < 4; ++i)
            put16(head + 36 + static_cast<size_t>(i) * 2, box[i]);
        for (size_t i = 0; i < u16(hhea + 34); ++i)
            put16(hmtx + i * 4, 0);
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~LyingFace() { std::remove(path.c_str()); }
    const std::string path;
    bool valid = false;
};

class InkCullingDraw : public RenderFixture {
protected:
    void TearDown() override
    {
        MSystemFont::ResetSharedState();
        SetGlyphRasterizer(nullptr);
        RenderFixture::TearDown();
    }
    // The screen's green channel (white ink drawn on black).
    std::vector<uint8_t> Shown()
    {
        const std::vector<uint32_t> shown =
            device->GetDevice()->ReadTexture(device->GetScreenTexture()->texture, {0, 0, kScreenW, kScreenH});
        std::vector<uint8_t> green(shown.size());
        for (size_t i = 0; i < shown.size(); ++i)
            green[i] = static_cast<uint8_t>((shown[i] >> 8) & 0xFF);
        return green;
    }
    // `text` drawn by a label (or by a text box) with its place at (penX, penY) on the screen.
    std::vector<uint8_t> Drawn(MIndicator& label, const std::u16string& text, bool box, int penX, int penY)
    {
        // The neutral camera puts (0, 0) at the screen's centre.
        const float x = static_cast<float>(penX - kScreenW / 2), y = static_cast<float>(penY - kScreenH / 2);
        label.SetPosition(x, y);
        Frame([&] {
            if (box)
                label.GetFont().DrawText(text, 0.0f, x, y, label.spacingX, label.spacingY);
            else
                label.Draw(0);
        });
        return Shown();
    }
    // `image` moved right by `dx` columns, what enters being black.
    static std::vector<uint8_t> Moved(const std::vector<uint8_t>& image, int dx)
    {
        std::vector<uint8_t> out(image.size(), 0);
        for (int y = 0; y < kScreenH; ++y)
            for (int x = 0; x < kScreenW; ++x)
                if (x - dx >= 0 && x - dx < kScreenW)
                    out[static_cast<size_t>(y * kScreenW + x)] = image[static_cast<size_t>(y * kScreenW + x - dx)];
        return out;
    }
    // The first and last columns holding ink, and the count of lit pixels.
    static void InkColumns(const std::vector<uint8_t>& image, int& first, int& last, int& lit)
    {
        first = kScreenW, last = -1, lit = 0;
        for (int y = 0; y < kScreenH; ++y)
            for (int x = 0; x < kScreenW; ++x)
                if (image[static_cast<size_t>(y * kScreenW + x)] != 0) {
                    first = std::min(first, x), last = std::max(last, x);
                    ++lit;
                }
    }
    // Draws the label whole at `reference`, then at each pen of `pens` (the first being the case the
    // test is about), through a label and a text box: each shows the whole drawing moved there.
    struct Pen {
        const char* name;
        int x;
        bool showsInk; // some of the ink falls on the screen
    };
    void ExpectMovedDrawings(MIndicator& label, const std::u16string& text, int referenceX, int penY,
                             const std::vector<Pen>& pens)
    {
        for (const bool box : {false, true}) {
            SCOPED_TRACE(box ? "a text box" : "a label");
            const std::vector<uint8_t> whole = Drawn(label, text, box, referenceX, penY);
            for (const Pen& pen : pens) {
                SCOPED_TRACE(pen.name);
                const std::vector<uint8_t> expected = Moved(whole, pen.x - referenceX);
                int first = 0, last = 0, lit = 0;
                InkColumns(expected, first, last, lit);
                EXPECT_EQ(lit > 0, pen.showsInk);
                EXPECT_TRUE(Drawn(label, text, box, pen.x, penY) == expected) << lit << " pixels expected";
            }
        }
    }
};

} // namespace

// Spacing of -40 lays six glyphs of about ten pixels out right to left, about 30 pixels apart: the
// label measures 0 wide while its glyphs run up to 160 pixels left of its place. With its place
// 40 pixels past the right edge, the glyphs that fall on the screen are drawn; so is the one column
// of ink that its right edge's place leaves, and nothing when its ink ends at the edge.
TEST_F(InkCullingDraw, ALabelLaidOutRightToLeftPastTheRightEdgeShowsTheInkOnTheScreen)
{
    Make(kScreenW, kScreenH);
    MFreeTypeRasterizer faces; // fontconfig's
    SetGlyphRasterizer(&faces);
    MSystemFont::ResetSharedState();
    MIndicator label(std::make_unique<MSystemFont>("", 2.0f / 3.0f), -40.0f, 0.0f);
    const std::u16string text = u"ABCDEF";
    label.Print("ABCDEF");
    ASSERT_EQ(label.width, 0.0f); // it measures 0 wide
    const int referenceX = 250, penY = 60;
    const std::vector<uint8_t> whole = Drawn(label, text, false, referenceX, penY);
    int first = 0, last = 0, lit = 0;
    InkColumns(whole, first, last, lit);
    ASSERT_GT(lit, 0);
    ASSERT_GT(first, 0);
    ASSERT_LT(last, kScreenW - 1);
    ASSERT_GT(referenceX - first, 120); // the ink runs far left of the label's place
    ExpectMovedDrawings(label, text, referenceX, penY,
                        {{"its place 40 pixels past the right edge", kScreenW + 40, true},
                         {"its ink one column onto the screen", referenceX + (kScreenW - 1 - first), true},
                         {"its ink ending at the edge", referenceX + (kScreenW - first), false}});
}

// The face says its box is one em; its "W" reaches about six ems right of a pen that does not move
// (no advance), 24 pixels an em here. Its pen 120 pixels left of the left edge, the ink that falls
// on the screen is drawn; so is one column of it at the edge, and nothing one column further.
TEST_F(InkCullingDraw, AFaceWhoseBoxSaysLessThanItsGlyphsReachShowsTheirInkOnTheScreen)
{
    const MFontFaceChoice sans = FindFontFace("DejaVu Sans", false);
    if (sans.path.find(".ttf") == std::string::npos)
        GTEST_SKIP() << "no TrueType face of DejaVu Sans";
    LyingFace face(sans.path, 2048 / 6);
    ASSERT_TRUE(face.valid);
    MFreeTypeRasterizer lying(face.path, 0);
    EXPECT_NEAR(lying.InkReach(""), 1.0, 0.01); // what the face says
    Make(kScreenW, kScreenH);
    SetGlyphRasterizer(&lying);
    MSystemFont::ResetSharedState();
    MIndicator label(std::make_unique<MSystemFont>("", 1.0f), 0.0f, 0.0f);
    const std::u16string text = u"W";
    label.Print("W");
    const int referenceX = 20, penY = 120;
    const std::vector<uint8_t> whole = Drawn(label, text, false, referenceX, penY);
    int first = 0, last = 0, lit = 0;
    InkColumns(whole, first, last, lit);
    ASSERT_GT(lit, 0);
    ASSERT_LT(last, kScreenW - 1);
    ASSERT_GT(last - referenceX, 5 * 24); // past five ems of the pen
    ExpectMovedDrawings(label, text, referenceX, penY,
                        {{"its pen 120 pixels left of the left edge", -120, true},
                         {"its ink one column onto the screen", referenceX - last, true},
                         {"its ink ending at the edge", referenceX - last - 1, false}});
}
