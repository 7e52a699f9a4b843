// Capture layers drawn for real (offscreen GL) by the script driver: a Capture above three
// filled columns takes them, "storeThumbnail" reads them back exactly and averages them at scale
// 2.0, and a Captured above it shows the capture taken in the same frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bind/core/layer/SQFillRect.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/render/RenderFixture.h"
#include "tests/utility/UtilityTestSupport.h"

namespace {

class CaptureRender : public RenderFixture {};

TEST_F(CaptureRender, ACaptureLayerTakesTheLayersBelowItAndReadsThemBack)
{
    Make(64, 32);
    auto host = std::make_unique<ScriptHost>(false);
    SQFillRect::Register(sqobject::GetVM());
    BindTestNatives(sqobject::GetVM());
    // Screen columns 0 red, 1 green, 2..3 blue over rows 0..1 (world (0, 0) is the screen's
    // centre); the capture (4 x 2) is moved over them; the captured view lies at the centre.
    ASSERT_EQ(host->Run(R"(
        ::fill <- function(x, w, colour) {
            local l = Layer();
            local r = FillRect(l);
            r.setCoord(x - 32, -16);
            r.setSize(w, 2);
            r.setColor(colour);
            return [l, r];
        }
        ::red <- fill(0, 1, 0xFF0000FF);
        ::green <- fill(1, 1, 0x00FF00FF);
        ::blue <- fill(2, 2, 0x0000FFFF);
        ::c <- Capture(4, 2);
        c.setPriority(5);
        c.setOffset(32, 16);
        ::d <- Captured(c);
        d.setPriority(10);
        ::r <- Struct(psb(@"{""root"": {""rgb"": [10, 24], ""half"": [10, 6], ""bgra"": [10, 32], ""pair"": [10, 8]}}")).getRoot();
    )"),
              "");
    host->Frames(1);
    Frame([&] { host->Driver().Draw(0); });
    // The Captured drawn after the Capture shows this frame's picture.
    EXPECT_TRUE(PixelNear(ScreenPixel(32, 16), 0xFFFF0000u, false)) << Hex(ScreenPixel(32, 16));
    EXPECT_TRUE(PixelNear(ScreenPixel(33, 17), 0xFF00FF00u, false)) << Hex(ScreenPixel(33, 17));
    EXPECT_TRUE(PixelNear(ScreenPixel(35, 16), 0xFF0000FFu, false)) << Hex(ScreenPixel(35, 16));
    EXPECT_TRUE(PixelNear(ScreenPixel(36, 16), 0xFF000000u, false)) << Hex(ScreenPixel(36, 16));

    auto bytes = [&](const char* field, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            const std::string value = host->Eval("::r." + std::string(field) + "[" + std::to_string(i) + "]");
            const int byte = std::atoi(value.c_str()) & 255;
            // Within one step of the exact value: 0, 127/128 or 255 read as 0, h or f.
            text += byte <= 1 ? '0' : byte >= 254 ? 'f' : (byte >= 126 && byte <= 129) ? 'h' : '?';
        }
        return text;
    };
    // Exact size: red, green, blue, blue on both rows.
    ASSERT_EQ(host->Eval("::c.storeThumbnail(::r.rgb, 4, 2)"), "0");
    EXPECT_EQ(bytes("rgb", 24),
              "f000f000f00f"
              "f000f000f00f");
    // Scale 2.0: read back at 4 x 2, each pixel of 2 x 1 the mean of a 2 x 2 block.
    ASSERT_EQ(host->Eval("::c.storeThumbnail(::r.half, 2, 1, 2.0)"), "0");
    EXPECT_EQ(bytes("half", 6), "hh000f");
    // Into a RawImage (blue, green, red, alpha), stored as red, green, blue, alpha.
    ASSERT_EQ(host->Run("::img <- RawImage(4, 2); ::c.storeThumbnail(::img); ::img.store(::r.bgra);"), "");
    const std::string rgba = bytes("bgra", 12);
    EXPECT_EQ(rgba.substr(0, 3) + rgba.substr(4, 3) + rgba.substr(8, 3), "f000f000f");
    // Into a RawImage at scale 2.0: read back at 4 x 2, then each pixel the mean of a 2 x 2 block.
    ASSERT_EQ(host->Run("::pair <- RawImage(2, 1);"), "");
    ASSERT_EQ(host->Eval("::c.storeThumbnail(::pair, 2.0)"), "0");
    ASSERT_EQ(host->Run("::pair.store(::r.pair);"), "");
    const std::string pair = bytes("pair", 8);
    EXPECT_EQ(pair.substr(0, 3) + pair.substr(4, 3), "hh000f");
    host.reset();
}

} // namespace
