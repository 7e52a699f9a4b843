// Folders, screens and screen projections through scripts.
#include <gtest/gtest.h>

#include "bind/core/layer/SQLayer.h"
#include "bind/core/layer/SQLayerFolder.h"
#include "bind/core/layer/SQScreen.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/layer/LayerManager.h"
#include "src/core/vscreen/MVirtualScreenDriver.h"
#include "src/core/vscreen/MVirtualScreenView.h"
#include "tests/sqlayer/LayerScriptSupport.h"

namespace {

using LayerScreenScript = LayerScriptTest;

// Builds a script expression that passes the screen's getBounds() result to an inline function,
// which joins left, top, right, bottom, width and height with commas. For "s" the call part is
// "(s.getBounds())".
std::string BoundsOf(const std::string& screen)
{
    return "(function(b) { return b.left + \",\" + b.top + \",\" + b.right + \",\" + b.bottom + \",\" + b.width + "
           "\",\" + b.height; })(" +
           screen + ".getBounds())";
}

TEST_F(LayerScreenScript, ScreenBoundsColourAndVisibility)
{
    struct Case {
        int width, height;
        const char* bounds;
    } const kCases[] = {{640, 480, "-320,-240,320,240,640,480"}, {641, 481, "-320.5,-240.5,320.5,240.5,641,481"}};
    for (const Case& c : kCases) {
        ASSERT_EQ(Run("::s <- Screen(" + std::to_string(c.width) + ", " + std::to_string(c.height) + ");"), "");
        EXPECT_EQ(Eval(BoundsOf("s")), c.bounds);
    }
    auto* screen = Native<SQScreen>("s")->GetListedScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(Run("s.setBackgroundColor(255, 0, 0, 128);"), "");
    // (255, 0, 0, 128) packs as alpha, red, green, blue, giving 0x80FF0000.
    EXPECT_EQ(screen->GetClearColorWord(), 0x80FF0000u);
    ASSERT_EQ(Run("s.setBackgroundColor(256, 0, 0, 0);"), "");
    // A red of 256 leaves the word 0, so the value does not carry into the alpha byte.
    EXPECT_EQ(screen->GetClearColorWord(), 0x00000000u);
    EXPECT_EQ(Eval("s.getVisible()"), "true");
    ASSERT_EQ(Run("s.setVisible(false);"), "");
    EXPECT_TRUE(screen->hidden);
    EXPECT_EQ(Eval("s.getVisible()"), "false");
    // Screen takes exactly two arguments; any other count is refused.
    for (const char* bad : {"Screen()", "Screen(1)", "Screen(1, 2, 3)"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Eval(bad), "error: invalid argument.");
    }
    // Releasing the Screen ends its virtual screen.
    const size_t before = host->Driver().GetScreenCount();
    ASSERT_EQ(Run("::s <- null;"), "");
    // Releasing the script Screen removes exactly one virtual screen from the driver.
    EXPECT_EQ(host->Driver().GetScreenCount(), before - 1);
}

TEST_F(LayerScreenScript, ScreenProjectionShapes)
{
    ASSERT_EQ(Run("::a <- Screen(100, 50); ::b <- Screen(30, 20); ::l <- Layer(); ::f <- LayerFolder();"), "");
    struct Case {
        const char* expression;
        const char* result;
    } const kCases[] = {
        {"ScreenProjection(l)", "error: invalid argument."},
        {"ScreenProjection()", "error: invalid argument."},
        {"ScreenProjection(a, b, a)", "error: invalid argument."},
        {"ScreenProjection(f, l)", "error: invalid argument."},
        {"ScreenProjection(l, a)", "error: invalid argument."},
        {"ScreenProjection(a).getWidth()", "100"},
        {"ScreenProjection(null, a).getHeight()", "50"},
        {"ScreenProjection(a, b).getWidth()", "30"},
        {"ScreenProjection(f, b) instanceof LayerBase", "true"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Eval(c.expression), c.result);
    }
    ASSERT_EQ(Run("::p <- ScreenProjection(a, b); ::q <- ScreenProjection(b);"), "");
    // With a Screen as owner, the projection joins that screen's layer manager; with no owner it
    // joins the driver's default manager.
    EXPECT_EQ(Native<SQScreenProjection>("p")->GetManager(), Native<SQScreen>("a")->GetLayerManager());
    EXPECT_EQ(Native<SQScreenProjection>("q")->GetManager(), host->Driver().GetDefaultLayerManager());
    EXPECT_EQ(Native<SQScreenProjection>("q")->GetView()->GetScreen(), Native<SQScreen>("b")->GetListedScreen());
    ASSERT_EQ(Run("q.setSmoothing(true);"), "");
    // Smoothing sets both the minify and the magnify filter of the view to 1.
    EXPECT_EQ(Native<SQScreenProjection>("q")->GetView()->minFilter, 1u);
    EXPECT_EQ(Native<SQScreenProjection>("q")->GetView()->magFilter, 1u);
    // The sizes are the view's, truncated.
    Native<SQScreenProjection>("q")->GetView()->SetFixedSize(10.7f, 5.2f);
    // 10.7 by 5.2 reads back as 10 by 5.
    EXPECT_EQ(Eval("q.getWidth() + \",\" + q.getHeight()"), "10,5");
    // The projection holds its Screen.
    ASSERT_EQ(Run("::b <- null;"), "");
    // The view keeps its screen even after the script drops its own reference to b.
    EXPECT_NE(Native<SQScreenProjection>("q")->GetView()->GetScreen(), nullptr);
}

TEST_F(LayerScreenScript, AScreenRemovedUnderItsProjectionAndLayersDrawsNothing)
{
    ASSERT_EQ(Run("::s <- Screen(64, 32); ::l <- Layer(s); ::pl <- Probe(l, \"l\"); ::p <- ScreenProjection(s);"), "");
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "l");
    MVirtualScreenDriver* screen = Native<SQScreen>("s")->GetListedScreen();
    ASSERT_NE(screen, nullptr);
    // The screen is removed behind the script objects, straight through the driver.
    host->Driver().RemoveScreen(screen);
    Frame();
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "");
    // The projection's view loses its screen and the layer loses its manager. The script Screen
    // then answers zero bounds and not visible, and its setter returns null.
    EXPECT_EQ(Native<SQScreenProjection>("p")->GetView()->GetScreen(), nullptr);
    EXPECT_EQ(Native<SQLayer>("l")->GetManager(), nullptr);
    EXPECT_EQ(Eval(BoundsOf("s")), "0,0,0,0,0,0");
    EXPECT_EQ(Eval("s.getVisible()"), "false");
    EXPECT_EQ(Eval("s.setVisible(true)"), "null");
    // A layer may still be made for it; it has no manager.
    ASSERT_EQ(Run("::orphan <- Layer(s);"), "");
    // A Layer made on the removed screen is still made, but has no manager.
    EXPECT_EQ(Native<SQLayer>("orphan")->GetManager(), nullptr);
    ASSERT_EQ(Run("::x <- Layer(); ::px <- Probe(x, \"x\");"), "");
    // Moving an existing layer under the removed screen is refused, and x stays with the default
    // manager.
    EXPECT_EQ(Run("x.setOwner(s);"), "invalid argument.");
    ASSERT_EQ(Run("::p <- null; ::s <- null; ::l <- null;"), "");
    Frame();
    // Once the objects tied to the removed screen are released, only x draws.
    EXPECT_EQ(TakeDrawnNames(), "x");
}

TEST_F(LayerScreenScript, LayersOfAScreenDrawIntoItsTarget)
{
    ASSERT_EQ(Run("::s <- Screen(64, 32); ::l <- Layer(s); ::pl <- Probe(l, \"l\");"), "");
    MVirtualScreenDriver* screen = Native<SQScreen>("s")->GetListedScreen();
    // Scenes are cleared first, so only this frame's scenes are searched.
    host->Device()->scenes.clear();
    Frame();
    bool drawnIntoTarget = false;
    for (const auto& scene : host->Device()->scenes)
        drawnIntoTarget = drawnIntoTarget || (scene.target == screen->GetTarget() && scene.target);
    EXPECT_TRUE(drawnIntoTarget);
    EXPECT_EQ(TakeDrawnNames(), "l");
}

TEST_F(LayerScreenScript, FoldersNestTheirLayers)
{
    ASSERT_EQ(Run("::f <- LayerFolder(); ::a <- Layer(f); ::b <- Layer(f); ::c <- Layer();"
                  "a.setPriority(2); b.setPriority(1); c.setPriority(0.5); f.setPriority(1);"
                  "::pa <- Probe(a, \"a\"); ::pb <- Probe(b, \"b\"); ::pc <- Probe(c, \"c\");"),
              "");
    auto* folder = Native<SQLayerFolder>("f");
    // A folder gets its own manager, which is not the root.
    EXPECT_FALSE(folder->GetManager()->IsRoot());
    Frame();
    // Lower priority draws first. c (0.5) comes before the folder (1), and inside the folder b (1)
    // comes before a (2).
    EXPECT_EQ(TakeDrawnNames(), "c b a");
    // The folder's placement carries its layers.
    ASSERT_EQ(Run("f.setOffset(10, 0);"), "");
    Frame();
    ASSERT_EQ(ProbeDraws().size(), 3u);
    // Draws are c, b, a; b is shifted from c by the folder's 10-unit offset, scaled by c's first
    // matrix entry.
    EXPECT_FLOAT_EQ(ProbeDraws()[1].transform.m[0][3] - ProbeDraws()[0].transform.m[0][3],
                    -10.0f * ProbeDraws()[0].transform.m[0][0]);
    ProbeDraws().clear();
    // A hidden folder draws none of its layers but keeps updating them.
    ASSERT_EQ(Run("f.setVisible(false); a.animateOffset(8, 0, 2, 0);"), "");
    Frame();
    Frame();
    // The hidden folder draws neither a nor b in either frame, yet a's two-frame offset animation
    // still reaches 8.
    EXPECT_EQ(TakeDrawnNames(), "c c");
    EXPECT_FLOAT_EQ(Native<SQLayer>("a")->GetLocator().offsetX, 8.0f);
}

} // namespace
