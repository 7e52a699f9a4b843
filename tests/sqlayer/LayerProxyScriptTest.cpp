// "LayerProxy": a layer drawn a second time, and the loops it must refuse.
#include <gtest/gtest.h>

#include "bind/core/layer/SQLayerProxy.h"
#include "tests/sqlayer/LayerScriptSupport.h"

namespace {

using LayerProxyScript = LayerScriptTest;

TEST_F(LayerProxyScript, AFolderIsDrawnTwiceAndHiddenInBothPlaces)
{
    ASSERT_EQ(Run("::f <- LayerFolder(); ::a <- Layer(f); ::pa <- Probe(a, \"a\");"
                  "::p <- LayerProxy(f); p.setPriority(1); p.setOffset(5, 0);"),
              "");
    Frame();
    ASSERT_EQ(ProbeDraws().size(), 2u);
    EXPECT_FLOAT_EQ(ProbeDraws()[1].transform.m[0][3] - ProbeDraws()[0].transform.m[0][3],
                    -5.0f * ProbeDraws()[0].transform.m[0][0]);
    EXPECT_EQ(TakeDrawnNames(), "a a");
    ASSERT_EQ(Run("f.setVisible(false);"), "");
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "");
    ASSERT_EQ(Run("f.setVisible(true); p.setVisible(false);"), "");
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "a");
    // The proxy holds its source: released by the script, the folder still draws in both places.
    ASSERT_EQ(Run("p.setVisible(true); ::f <- null;"), "");
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "a a");
    ASSERT_EQ(Run("::p <- null;"), "");
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "");
}

TEST_F(LayerProxyScript, ConstructorShapes)
{
    ASSERT_EQ(Run("::f <- LayerFolder(); ::l <- Layer(); ::s <- Screen(8, 8);"), "");
    struct Case {
        const char* expression;
        const char* result;
    } const kCases[] = {
        {"LayerProxy()", "error: invalid argument."},         {"LayerProxy(1)", "error: invalid argument."},
        {"LayerProxy(s)", "error: invalid argument."},        {"LayerProxy(f, l, l)", "error: invalid argument."},
        {"LayerProxy(l, l)", "error: invalid argument."},     {"LayerProxy(l) instanceof LayerBase", "true"},
        {"LayerProxy(null, l) instanceof LayerBase", "true"}, {"LayerProxy(s, f) instanceof LayerBase", "true"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Eval(c.expression), c.result);
    }
    // A single folder argument is the source, not the owner.
    ASSERT_EQ(Run("::p <- LayerProxy(f);"), "");
    EXPECT_EQ(Native<SQLayerProxy>("p")->GetManager(), host->Driver().GetDefaultLayerManager());
    EXPECT_EQ(Native<SQLayerProxy>("p")->GetSourceLayer(), Native<SQLayerBase>("f"));
}

TEST_F(LayerProxyScript, ProxiesThatWouldDrawThemselvesAreRefused)
{
    ASSERT_EQ(Run("::f <- LayerFolder(); ::g <- LayerFolder(f); ::q <- LayerProxy(f); ::h <- LayerFolder();"
                  "::r <- LayerProxy(h, q);"),
              "");
    for (const char* call : {"LayerProxy(f, f)", "LayerProxy(g, f)", "LayerProxy(g, q)", "LayerProxy(g, r)"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Eval(call), "error: invalid argument.");
    }
    // A loop made afterwards through "setOwner" ends where a proxy is entered again: the folder
    // draws "a", then q draws the folder once more, then r draws q.
    ASSERT_EQ(Run("::a <- Layer(g); ::pa <- Probe(a, \"a\"); q.setOwner(g);"), "");
    Frame();
    EXPECT_EQ(TakeDrawnNames(), "a a a");
}

} // namespace
