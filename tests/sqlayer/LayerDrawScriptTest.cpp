// "LayerDraw" and "DrawObject": the proxy hands the layer's draw to a native drawable.
#include <gtest/gtest.h>

#include "tests/sqlayer/LayerScriptSupport.h"

namespace {

using LayerDrawScript = LayerScriptTest;

TEST_F(LayerDrawScript, ConstructionNeedsALayerAndADrawObjectValue)
{
    struct Case {
        const char* expression;
        const char* result;
    } const kCases[] = {
        {"DrawObject()", "error: can't create instance"}, {"LayerDraw()", "error: invalid argument"},
        {"LayerDraw(l)", "error: invalid argument"},      {"LayerDraw(LayerFolder(), d)", "error: invalid argument"},
        {"LayerDraw(1, d)", "error: invalid argument"},   {"LayerDraw(l, d) instanceof DrawObject", "false"},
        {"LayerDraw(l, 5).getOpacity()", "255"},
    };
    ASSERT_EQ(Run("::l <- Layer(); ::d <- ProbeDrawObject(\"d\");"), "");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Eval(c.expression), c.result);
    }
}

TEST_F(LayerDrawScript, TheProxyDrawsItsDrawObjectAndNothingForOtherValues)
{
    ASSERT_EQ(Run("::l <- Layer(); ::d <- ProbeDrawObject(\"d\"); ::e <- ProbeDrawObject(\"e\");"
                  "::a <- LayerDraw(l, d); ::b <- LayerDraw(l, \"text\"); ::c <- LayerDraw(l, e.weakref());"
                  "::x <- LayerDraw(l, Layer());"
                  "a.setOpacity(300); c.setOpacity(-4);"),
              "");
    Frame();
    EXPECT_EQ(ProbeEvents(), (std::vector<std::string>{"d:0:300", "e:0:-4"}));
    EXPECT_EQ(Eval("a.getOpacity()"), "300");
    // The proxy holds a strong value; a weak one draws nothing once its object has gone.
    ProbeEvents().clear();
    ASSERT_EQ(Run("::d <- null; ::e <- null;"), "");
    Frame();
    EXPECT_EQ(ProbeEvents(), (std::vector<std::string>{"d:0:300"}));
    ASSERT_EQ(Run("a.setVisible(false);"), "");
    ProbeEvents().clear();
    Frame();
    EXPECT_TRUE(ProbeEvents().empty());
    // Without its layer the object does nothing and answers 255.
    ASSERT_EQ(Run("::l <- null; a.setOpacity(7);"), "");
    EXPECT_EQ(Eval("a.getOpacity()"), "255");
    EXPECT_EQ(Eval("a.getVisible()"), "false");
}

} // namespace
