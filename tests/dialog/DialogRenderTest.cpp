// The common dialogs drawn by the real device, headless on Mesa llvmpipe, and read back: the
// dialog plane's origin at the screen centre, the translucent fills over the scene, the
// chamfered corners, the touch cursor, the engine font's glyphs inside their box, and every
// letter of the save list's questions, notices and their buttons, and of a text reaching the
// face's full descent, drawn whole in the system's own face.

#include "src/core/config/MAppSettings.h"
#include "src/core/dialog/MCommonDialogFactory.h"
#include "src/core/dialog/MCommonDialogMenu.h"
#include "src/core/dialog/MCommonMsg.h"
#include "src/core/font/MEmbedFont.h"
#include "src/core/font/MIndicator.h"
#include "src/core/input/MInputKeys.h"
#include "src/win/Backup/MBackupList.h"
#include "src/win/font/MFreeTypeRasterizer.h"
#include "tests/dialog/DialogTestSupport.h"
#include "tests/render/RenderFixture.h"

#include <algorithm>

namespace {

class HubFactory : public MCommonDialogFactory {
public:
    MTask* CreateInput() override { return hub = new FakeInputHub(); }
    FakeInputHub* hub = nullptr;
};

// A colour with alpha 192 over opaque black.
uint32_t OverBlack(uint32_t r, uint32_t g, uint32_t b)
{
    return Argb(1.0, r * 192 / 255.0 / 255.0, g * 192 / 255.0 / 255.0, b * 192 / 255.0 / 255.0);
}

class DialogRender : public RenderFixture {
protected:
    void SetUp() override
    {
        SetInputBackend(&backend);
        SetPadPollingThreadEnabled(false);
        InitInputDevices();
        SetGlyphRasterizer(nullptr);
    }
    void TearDown() override
    {
        root.DeleteAll();
        SetGlyphRasterizer(nullptr);
        RenderFixture::TearDown();
        ShutdownInputDevices();
        SetInputBackend(nullptr);
    }
    void DrawFrame()
    {
        Frame([this] { root.Draw(0); });
    }

    MFakeInputBackend backend;
    HubFactory factory;
    MParallelTaskSet root{false};
};

} // namespace

TEST_F(DialogRender, NoticeBoxesAndCursorLandWhereTheDialogPlaceSaysThey)
{
    Make(320, 240);
    // Without a glyph rasteriser a character is one unit wide and rows are 28 high: the message
    // box is 41 x 68 at (-20.5, -83), the focused button 42 x 68 at (-21, 15); on a 320 x 240
    // screen the plane's origin is the pixel (160, 120).
    root.Append(factory.Notice("m", "OK"));
    root.Update();
    // A touch at (80, 0), the screen point (240, 120), brings the cursor out without touching a box.
    SetButtons(factory.hub->record, InputKey::TOUCH, 240.0f, 120.0f);
    root.Update();
    DrawFrame();
    struct Probe {
        const char* what;
        int x, y;
        uint32_t expected;
    } const probes[] = {
        {"message fill", 160, 85, OverBlack(42, 92, 193)},
        {"message left border", 142, 85, 0xFFFFFFFFu},
        {"message top border", 160, 40, 0xFFFFFFFFu},
        {"corner cut off", 140, 37, 0xFF000000u},
        {"chamfer triangle", 141, 39, 0xFFFFFFFFu},
        {"between the boxes", 160, 120, 0xFF000000u},
        {"button fill, focused", 160, 155, OverBlack(255, 115, 187)},
        {"button bottom border", 160, 200, 0xFFFFFFFFu},
        {"cursor centre", 240, 120, 0xFF0000FFu},
        {"cursor rim", 251, 120, 0xFFFFFFFFu},
        {"outside the cursor", 240, 134, 0xFF000000u},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(PixelNear(ScreenPixel(p.x, p.y), p.expected, false)) << p.what;
}

TEST_F(DialogRender, MessageTextIsDrawnInsideItsBox)
{
    MFreeTypeRasterizer rasterizer;
    Make(320, 240);
    SetGlyphRasterizer(&rasterizer);
    bool done = false;
    root.Append(factory.SignalWait("\xE5\xBE\x85\xE6\xA9\x9F Wait", &done)); // "待機 Wait"
    root.Update();
    DrawFrame();
    auto* dialog = static_cast<MCommonSignalWaitDialog*>(root.GetHead());
    float l = 0, t = 0, r = 0, b = 0;
    dialog->GetMessageView()->GetRect(l, t, r, b);
    EXPECT_GT(r - l, 40.0f);
    // Bright glyph pixels inside the fill; none of them outside the box.
    int inside = 0, outside = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint32_t p = ScreenPixel(x, y);
            if (((p >> 16) & 0xFF) < 230 || ((p >> 8) & 0xFF) < 230)
                continue;
            const float px = static_cast<float>(x) - 160.0f + 0.5f, py = static_cast<float>(y) - 120.0f + 0.5f;
            if (px >= l + 6 && px <= r - 6 && py >= t + 6 && py <= b - 6) {
                ++inside;
            } else if (px < l || px > r || py < t || py > b) {
                ++outside;
            }
        }
    }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
    root.DeleteAll();
    SetGlyphRasterizer(nullptr);
}

namespace {

// A pixel of the engine font's white text (the fills, focused or not, are darker in red or green).
bool TextPixel(uint32_t p) { return ((p >> 16) & 0xFF) > 230 && ((p >> 8) & 0xFF) > 230 && (p & 0xFF) > 230; }

} // namespace

TEST_F(DialogRender, TheSaveListsQuestionsAndNoticesShowEveryLetterWhole)
{
    // Every glyph's black box as the rasteriser made it must reach the screen from its top row to
    // its bottom one: a glyph placed below its 28-row slot loses its lower rows, and "O" of
    // "Overwrite" stays open at the bottom.
    MFreeTypeRasterizer rasterizer;
    Make(640, 480);
    SetGlyphRasterizer(&rasterizer);
    MBackupList list(nullptr, nullptr, nullptr, nullptr, MBackupList::kSave);
    list.SetDialogFactory(&factory);
    int32_t answer = 0;
    struct Dialog {
        std::string what;
        MTask* task;
    };
    std::vector<Dialog> dialogs;
    for (int32_t title = 0; title < 4; ++title)
        dialogs.push_back({"question " + std::to_string(title), list.AskYesNo(title, &answer)});
    dialogs.push_back({"reset", list.AskReset(&answer)});
    for (int32_t message = 0; message < 7; ++message)
        dialogs.push_back({"notice " + std::to_string(message), list.ShowMessage(message)});
    // And a text whose glyphs reach down to the bottom row of their slot, the face's full descent:
    // one placed a row too low (from an ascent rounded up rather than to the nearest pixel) loses
    // that row.
    const std::string deep = "|jgpy";
    int deepest = 0;
    for (char c : deep) {
        MMonoGlyph mono;
        ASSERT_TRUE(
            rasterizer.RenderMonoGlyph(AppSettings().embedFont, MEmbedFont::kSlotSize, static_cast<char32_t>(c), mono));
        deepest = std::max(deepest, mono.ascent - mono.originY + mono.blackBoxHeight);
    }
    ASSERT_GE(deepest, MEmbedFont::kSlotSize);
    dialogs.push_back({"a notice reaching the full descent", factory.Notice(deep, "OK")});

    int glyphsChecked = 0;
    for (const Dialog& dialog : dialogs) {
        SCOPED_TRACE(dialog.what);
        ASSERT_NE(dialog.task, nullptr);
        root.Append(dialog.task);
        auto* menuDialog = static_cast<MCommonMenuDialog*>(dialog.task);
        auto* menu = static_cast<MCommonDialogMenu*>(nullptr);
        for (int frame = 0; frame < 4 && !(menu && menu->GetMessageView()); ++frame) {
            root.Update();
            menu = static_cast<MCommonDialogMenu*>(menuDialog->GetMenu());
        }
        ASSERT_TRUE(menu && menu->GetMessageView());
        std::vector<MCommonMsg*> boxes = {menu->GetMessageView()};
        if (auto* yesNo = dynamic_cast<MCommonYesNoDialogMenu*>(menu)) {
            boxes.push_back(yesNo->GetYesButton()->GetMessageView());
            boxes.push_back(yesNo->GetNoButton()->GetMessageView());
        } else if (auto* notice = dynamic_cast<MCommonNoticeDialogMenu*>(menu)) {
            boxes.push_back(notice->GetButton()->GetMessageView());
        }
        DrawFrame();
        for (MCommonMsg* box : boxes) {
            MIndicator* text = box->GetTextView();
            auto* font = dynamic_cast<MEmbedFont*>(&text->GetFont());
            ASSERT_NE(font, nullptr);
            float x = 0.0f, y = 0.0f;
            text->GetPosition(x, y);
            float pen = x;
            for (const MGlyphItem& item : text->GetItems()) {
                const float advance = font->MeasureGlyph(item).width * item.scale + text->spacingX;
                const MEmbedFont::EmbedGlyph* glyph = font->FindGlyph(MEmbedFont::FirstCodePoint(item.text));
                if (glyph && glyph->width > 0 && glyph->height > 0) {
                    // The text rows of the glyph's columns, searched over the whole fill of the box
                    // (its white border lies 14 units beyond the 28-row line, above and below).
                    int top = -1, bottom = -1;
                    for (int row = 0; row < 480; ++row) {
                        const float centreY = static_cast<float>(row) - 240.0f + 0.5f;
                        if (centreY < y - 13.0f || centreY > y + 41.0f)
                            continue;
                        for (int column = 0; column < 640; ++column) {
                            const float centreX = static_cast<float>(column) - 320.0f + 0.5f;
                            if (centreX < pen || centreX >= pen + static_cast<float>(glyph->width))
                                continue;
                            if (TextPixel(ScreenPixel(column, row))) {
                                top = top < 0 ? row : top;
                                bottom = row;
                            }
                        }
                    }
                    const std::string letter(item.text.begin(), item.text.end());
                    EXPECT_EQ(bottom - top + 1, glyph->height)
                        << "\"" << letter << "\" drawn rows " << top << " to " << bottom << ", its black box is "
                        << glyph->height << " rows high";
                    ++glyphsChecked;
                }
                pen += advance;
            }
        }
        root.DeleteAll();
    }
    // Every letter of the texts above and their buttons (spaces have no black box).
    EXPECT_GT(glyphsChecked, 150);
}
