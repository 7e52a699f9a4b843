// A Screen's layers drawn for real (offscreen GL) through a projection: three layers of the
// Screen under priority and a layer clip, read back from the main screen.
#include <gtest/gtest.h>

#include "bind/core/layer/SQFillRect.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/render/RenderFixture.h"

namespace {

class SceneRender : public RenderFixture {};

TEST_F(SceneRender, AScreenShowsItsLayersThroughAProjection)
{
    Make(64, 32);
    auto host = std::make_unique<ScriptHost>(false);
    SQFillRect::Register(sqobject::GetVM());
    // On the 16 x 8 Screen (origin at its centre): blue everywhere (priority 0), red everywhere
    // above it (priority 1), green on the left half (priority 2) clipped to the top half.
    ASSERT_EQ(host->Run(R"(
        ::s <- Screen(16, 8);
        s.setBackgroundColor(0, 0, 0, 255);
        ::layer <- function(priority, colour, x, w) {
            local l = Layer(s);
            l.setPriority(priority);
            local r = FillRect(l);
            r.setCoord(x, -4);
            r.setSize(w, 8);
            r.setColor(colour);
            return [l, r];
        }
        ::green <- layer(2, 0x00FF00FF, -8, 8);
        ::red <- layer(1, 0xFF0000FF, -8, 16);
        ::blue <- layer(0, 0x0000FFFF, -8, 16);
        green[0].setClip(-8, -4, 16, 4);
        ::p <- ScreenProjection(s);
    )"),
              "");
    host->Frames(1);
    Frame([&] { host->Driver().Draw(0); });
    // The projection's view lies at the main screen's centre: Screen pixel (x, y) is (32 + x, 16 + y).
    struct Case {
        int x, y;
        uint32_t argb;
    } const kCases[] = {
        {32, 16, 0xFF00FF00u}, {39, 19, 0xFF00FF00u}, // green, inside the clip
        {32, 20, 0xFFFF0000u}, {39, 23, 0xFFFF0000u}, // below the clip: red over blue
        {40, 16, 0xFFFF0000u}, {47, 23, 0xFFFF0000u}, // right half: red
        {31, 16, 0xFF000000u}, {48, 23, 0xFF000000u}, // outside the projection
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_TRUE(PixelNear(ScreenPixel(c.x, c.y), c.argb)) << Hex(ScreenPixel(c.x, c.y));
    }
    host.reset();
}

} // namespace
