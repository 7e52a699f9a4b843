// "AffineLayer": properties, the link tree, the matrix hooks, hit tests, drawing through the
// decomposed matrix and the depth order of the affine layer manager.
#include <gtest/gtest.h>

#include <cmath>

#include "bind/core/layer/AffineLayerManager.h"
#include "bind/core/layer/SQAffineLayer.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/value/SQAffineMatrix.h"
#include "tests/sqlayer/LayerScriptSupport.h"

namespace {

class AffineLayerScript : public LayerScriptTest {
protected:
    void SetUp() override
    {
        LayerScriptTest::SetUp();
        // Both belong to the game host's list, which this host does not run.
        SQAffineMatrix::Register(sqobject::GetVM());
        SQAffineLayer::Register(sqobject::GetVM());
    }
    SQAffineLayer* Layer(const std::string& name) { return Native<SQAffineLayer>(name); }
    AffineLayerManager& Manager() { return *AffineLayerManager::Peek(); }
    // Where the point (x, y) of a probe's content was drawn, in the coordinates of a probe on an
    // unplaced layer (`ref`): the root manager's own camera is taken out.
    static void Drawn(const ProbeDraw& d, const ProbeDraw& ref, float x, float y, float& outX, float& outY)
    {
        const auto& m = d.transform.m;
        const auto& r = ref.transform.m;
        const float wx = m[0][0] * x + m[0][1] * y + m[0][3] - r[0][3];
        const float wy = m[1][0] * x + m[1][1] * y + m[1][3] - r[1][3];
        const float det = r[0][0] * r[1][1] - r[0][1] * r[1][0];
        outX = (r[1][1] * wx - r[0][1] * wy) / det;
        outY = (r[0][0] * wy - r[1][0] * wx) / det;
    }
};

TEST_F(AffineLayerScript, PropertiesStoreConvertAndServeAsInstanceProperties)
{
    struct Case {
        const char* script;
        const char* expression;
        const char* result;
    } const kCases[] = {
        {"a.setZoomx(50);", "a.getZoomx()", "50"},
        {"a.setZoom(300);", "a.getZoomy()", "300"},
        {"a.setImagezoom(25);", "a.getImagezoom()", "25"},
        {"a.setLeft(3); a.setTop(4);", "a.getXpos() + a.getYpos()", "7"},
        {"a.setDepth(6);", "a.getZpos()", "6"},
        {"a.xpos = 12;", "a.getLeft()", "12"},
        {"a.setRotate(45);", "a.rotate", "45"},
        {"a.setFlipx(true);", "a.getFlipx()", "true"},
        {"a.setOrder(-3);", "a.getOrder()", "-3"},
        {"a.setCenterx(8); a.setRcenterx(10);", "a.getRcenterx()", "10"},
        {"a.setRcenterx(null);", "a.getRcenterx()", "8"},
        {"a.setZcentery(true);", "a.getZcentery()", "1"},
        {"a.setZcentery(\"x\");", "a.getZcentery()", "0"},
        {"a.setCentery(2); a.setZcentery(null);", "a.getZcentery()", "2"},
        {"", "AffineLayer(1)", "error: invalid argument."},
        {"", "AffineLayer() instanceof Layer", "true"},
    };
    ASSERT_EQ(Run("::a <- AffineLayer();"), "");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expression);
        ASSERT_EQ(Run(c.script), "");
        EXPECT_EQ(Eval(c.expression), c.result);
    }
    EXPECT_FLOAT_EQ(Layer("a")->props.zoomx, 3.0f);
    EXPECT_FLOAT_EQ(Layer("a")->props.imagezoom, 0.25f);
    ASSERT_EQ(Run("a.setZoomx(50);"), "");
    EXPECT_FLOAT_EQ(Layer("a")->props.zoomx, 0.5f);
}

TEST_F(AffineLayerScript, OnlyDepthChangesRequestAResort)
{
    ASSERT_EQ(Run("::a <- AffineLayer(); a.setZpos(3); a.setOrder(2); a.setOriginz(1);"), "");
    Frame();
    ASSERT_FALSE(Manager().NeedsSort());
    struct Case {
        const char* script;
        bool resort;
    } const kCases[] = {
        {"a.setZpos(3);", false},        {"a.setZpos(4);", true},         {"a.setOrder(2);", false},
        {"a.setOrder(5);", true},        {"a.setOriginz(1);", true},      {"a.setOffsetz(9);", false},
        {"a.setXpos(1);", false},        {"a.setAbsoluteBase(0);", true}, {"a.assign(AffineLayer());", true},
        {"a.setZpos(0.0 / 0.0);", true}, {"a.setZpos(0.0 / 0.0);", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        Frame();
        ASSERT_FALSE(Manager().NeedsSort());
        ASSERT_EQ(Run(c.script), "");
        EXPECT_EQ(Manager().NeedsSort(), c.resort);
        EXPECT_TRUE(Layer("a")->IsDirty());
    }
}

TEST_F(AffineLayerScript, LinkTreeFollowsParentsAndRefusesLoops)
{
    ASSERT_EQ(Run("::p <- AffineLayer(); ::c <- AffineLayer(); ::g <- AffineLayer();"
                  "p.setZpos(10); c.setZpos(2); g.setZpos(0.5);"
                  "c.setLink(p); g.setLink(c);"),
              "");
    EXPECT_EQ(Eval("g.getCalczpos()"), "12.5");
    // A chain longer than the look-up keeps inline.
    ASSERT_EQ(Run("local l = AffineLayer(); ::chain <- [l]; l.setZpos(1);"
                  "for (local i = 0; i < 40; i++) { local n = AffineLayer(); n.setZpos(1); n.setLink(::chain.top());"
                  "  ::chain.append(n); }"),
              "");
    EXPECT_EQ(Eval("chain.top().getCalczpos()"), "41");
    ASSERT_EQ(Run("::chain <- null;"), "");
    EXPECT_EQ(Eval("c.getLink() == p"), "true");
    // Loops: to itself, to a child, to a grandchild.
    for (const char* script : {"p.setLink(p);", "p.setLink(c);", "p.setLink(g);", "c.setLink(g);"}) {
        SCOPED_TRACE(script);
        EXPECT_NE(Run(script).find("invalid argument."), std::string::npos);
    }
    EXPECT_EQ(Eval("p.getLink()"), "null");
    EXPECT_EQ(Eval("g.getLink() == c"), "true");
    // Not a layer: unlinks.
    ASSERT_EQ(Run("g.setLink(5);"), "");
    EXPECT_EQ(Eval("g.getLink()"), "null");
    EXPECT_EQ(Layer("c")->GetChildren().size(), 0u);

    // assignLink: takes b's parent and b's children; b keeps its parent and loses its children.
    ASSERT_EQ(Run("::r <- AffineLayer(); ::b <- AffineLayer(); ::c1 <- AffineLayer(); ::c2 <- AffineLayer();"
                  "::x <- AffineLayer(); b.setLink(r); c1.setLink(b); c2.setLink(b); x.assignLink(b);"),
              "");
    EXPECT_EQ(Eval("x.getLink() == r && b.getLink() == r"), "true");
    EXPECT_EQ(Eval("c1.getLink() == x && c2.getLink() == x"), "true");
    EXPECT_EQ(Layer("x")->GetChildren(), (std::vector<SQAffineLayer*>{Layer("c1"), Layer("c2")}));
    EXPECT_TRUE(Layer("b")->GetChildren().empty());
    // assignLink from a layer's own parent would make it its own child; from its child it would
    // hang below its own descendant. Both refused, nothing changed.
    EXPECT_NE(Run("c1.assignLink(x);").find("invalid argument."), std::string::npos);
    ASSERT_EQ(Run("::gc <- AffineLayer(); gc.setLink(c1);"), "");
    EXPECT_NE(Run("x.assignLink(gc);").find("invalid argument."), std::string::npos);
    EXPECT_EQ(Eval("c1.getLink() == x && x.getLink() == r && gc.getLink() == c1"), "true");
    ASSERT_EQ(Run("x.assignLink(null); x.assign(null);"), "");

    // The children of x are held weakly: releasing x leaves them unlinked and not dirty.
    Frame();
    ASSERT_FALSE(Layer("c1")->IsDirty());
    ASSERT_EQ(Run("::x <- null;"), "");
    EXPECT_EQ(Eval("c1.getLink()"), "null");
    EXPECT_FALSE(Layer("c1")->IsDirty());
    EXPECT_EQ(Eval("gc.getLink() == c1"), "true");
}

TEST_F(AffineLayerScript, AssignCopiesEveryPropertyButTheLink)
{
    ASSERT_EQ(Run("::p <- AffineLayer(); ::a <- AffineLayer(); ::b <- AffineLayer(); a.setLink(p);"
                  "a.setXpos(1); a.setZoomx(20); a.setRcentery(4); a.setOrder(7); a.setAbsoluteBase(2);"
                  "a.setImagerotate(30); a.setFlipy(true); b.assign(a);"),
              "");
    EXPECT_EQ(Eval("b.getXpos() + b.getZoomx() + b.getRcentery() + b.getOrder() + b.getAbsoluteBase()"), "34");
    EXPECT_EQ(Eval("b.getImagerotate() == 30 && b.getFlipy()"), "true");
    EXPECT_EQ(Eval("b.getLink()"), "null");
}

TEST_F(AffineLayerScript, ContainsHandsTheLocalPointToTheHook)
{
    ASSERT_EQ(Run("class Hit extends AffineLayer { function containsImage(u, v) { ::got <- [u, v]; return true; } }"
                  "class NotFn extends AffineLayer { containsImage = 5; }"
                  "class Fails extends AffineLayer { function containsImage(u, v) { throw \"no\"; } }"
                  "::plain <- AffineLayer(); ::notfn <- NotFn(); ::fails <- Fails();"),
              "");
    struct Case {
        const char* setup;
        float x, y, u, v;
    } const kCases[] = {
        {"h.setXpos(100); h.setRotate(90);", 100, 10, 10, 0},
        {"h.setXpos(5); h.setYpos(7);", 5, 7, 0, 0},
        {"h.setXpos(5); h.setYpos(7); h.setZoomx(200);", 7, 7, 1, 0},
        {"h.setZoom(0);", 3, 4, 3, 4}, // singular: passed unchanged
        {"h.setOriginx(10); h.setImagex(5); h.setImagezoom(50);", 17, 2, 4, 4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.setup);
        ASSERT_EQ(Run(std::string("::h <- Hit();") + c.setup), "");
        Frame();
        ASSERT_EQ(Eval("h.contains(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")"), "true");
        HSQUIRRELVM v = sqobject::GetVM();
        sq_pushroottable(v);
        sq_pushstring(v, "got", -1);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
        sq_pushinteger(v, 0);
        sq_get(v, -2);
        const float u = sqobject::ReadFloat(v, -1);
        sq_pop(v, 1);
        sq_pushinteger(v, 1);
        sq_get(v, -2);
        const float w = sqobject::ReadFloat(v, -1);
        sq_pop(v, 3);
        EXPECT_NEAR(u, c.u, 1e-4);
        EXPECT_NEAR(w, c.v, 1e-4);
    }
    Frame();
    EXPECT_EQ(Eval("plain.contains(0, 0)"), "false");
    EXPECT_EQ(Eval("notfn.contains(0, 0)"), "false");
    EXPECT_EQ(Eval("fails.contains(0, 0)"), "false");
}

TEST_F(AffineLayerScript, HooksRunOnceWhenDirtyAndScriptMatricesReplaceTheSteps)
{
    ASSERT_EQ(Run("::log <- [];"
                  "class H extends AffineLayer {"
                  "  function onScale(x, y) { ::log.append(\"scale \" + x + \" \" + y); }"
                  "  function onDraw() { ::log.append(\"draw\"); }"
                  "}"
                  "::h <- H();"
                  "class N extends AffineLayer { onScale = 1; onDraw = null; calcMatrix = 3; }"
                  "::n <- N();"),
              "");
    Frame();
    EXPECT_EQ(Eval("::log.len() == 2 && ::log[0] == \"scale 1 1\" && ::log[1] == \"draw\""), "true");
    Frame();
    EXPECT_EQ(Eval("::log.len()"), "2");
    // A move rebuilds without a scale change; a zoom reports the new scale.
    ASSERT_EQ(Run("h.setXpos(4);"), "");
    Frame();
    EXPECT_EQ(Eval("::log.len() == 3 && ::log[2] == \"draw\""), "true");
    ASSERT_EQ(Run("h.setZoom(200);"), "");
    Frame();
    EXPECT_EQ(Eval("::log[3]"), "scale 2 2");
    // Non-function hooks are skipped: calcMatrix = 3 leaves the transform out.
    ASSERT_EQ(Run("n.setXpos(40);"), "");
    Frame();
    EXPECT_FLOAT_EQ(Layer("n")->translation[0], 0.0f);

    // A script calcMatrix replaces the steps; it may still call the native one.
    ASSERT_EQ(Run("class S extends AffineLayer {"
                  "  function calcMatrix(m) { m.translate(1000, 0, 0); AffineLayer.calcMatrix.call(this, m); }"
                  "  function calcImageMatrix(m) { m.translate(0, 50, 0); }"
                  "}"
                  "::s <- S(); s.setXpos(5);"
                  "::m <- AffineMatrix(); ::plain <- AffineLayer(); plain.setYpos(3); plain.setRotate(90);"
                  "plain.calcMatrix(m); plain.calcMatrix(null); plain.calcImageMatrix(7);"),
              "");
    Frame();
    EXPECT_FLOAT_EQ(Layer("s")->translation[0], 1005.0f);
    EXPECT_FLOAT_EQ(Layer("s")->translation[1], 50.0f);
    EXPECT_EQ(Eval("m.transformX(1, 0, 0).tointeger() == 0 && m.transformY(1, 0, 0) == 4"), "true");
}

TEST_F(AffineLayerScript, ContentIsDrawnWhereTheMatrixPutsIt)
{
    ASSERT_EQ(Run("::a <- AffineLayer(); a.setXpos(100); a.setYpos(50); a.setRotate(90); a.setZoom(200);"
                  "::pa <- Probe(a, \"a\");"
                  "::p <- AffineLayer(); p.setXpos(100); p.setRotate(30); ::c <- AffineLayer(); c.setLink(p);"
                  "c.setXpos(10); ::pc <- Probe(c, \"c\"); ::r <- Layer(); ::pr <- Probe(r, \"ref\");"),
              "");
    Frame();
    float x = 0, y = 0;
    bool sawA = false, sawC = false;
    const ProbeDraw* refDraw = nullptr;
    for (const ProbeDraw& d : ProbeDraws())
        if (d.name == "ref")
            refDraw = &d;
    ASSERT_NE(refDraw, nullptr);
    const ProbeDraw& ref = *refDraw;
    for (const ProbeDraw& d : ProbeDraws()) {
        if (d.name == "a") {
            sawA = true;
            // (1, 0) is zoomed to 2 and turned a quarter: (100, 52).
            Drawn(d, ref, 1, 0, x, y);
            EXPECT_NEAR(x, 100.0f, 1e-3);
            EXPECT_NEAR(y, 52.0f, 1e-3);
        } else if (d.name == "c") {
            sawC = true;
            // Follows the parent's position only: at 110, not turned.
            Drawn(d, ref, 1, 0, x, y);
            EXPECT_NEAR(x, 111.0f, 1e-3);
            EXPECT_NEAR(y, 0.0f, 1e-3);
        }
    }
    EXPECT_TRUE(sawA && sawC);
}

TEST_F(AffineLayerScript, DepthOrderGivesPrioritiesAcrossManagers)
{
    ASSERT_EQ(Run("::f <- LayerFolder();"
                  "::a <- AffineLayer(); ::b <- AffineLayer(f); ::c <- AffineLayer();"
                  "a.setZpos(10); b.setZpos(5); c.setZpos(5); b.setOrder(2); c.setOrder(1); b.setAbsoluteBase(100);"),
              "");
    Frame();
    EXPECT_EQ(Eval("a.getPriority()"), "0");
    EXPECT_EQ(Eval("c.getPriority()"), "1");
    EXPECT_EQ(Eval("b.getPriority()"), "102");

    // Equal keys along links: order -1 before the parent, order 0 after it.
    ASSERT_EQ(Run("::p <- AffineLayer(); ::k <- AffineLayer(); ::q <- AffineLayer();"
                  "foreach (l in [a, b, c]) l.setZpos(-50);"
                  "p.setZpos(3); k.setLink(p); k.setOrder(-1); q.setLink(p); q.setOrder(0);"),
              "");
    Frame();
    EXPECT_EQ(Eval("k.getPriority() < p.getPriority() && p.getPriority() < q.getPriority()"), "true");
    EXPECT_EQ(Eval("q.getPriority()"), "2");
    // Equal keys in different trees: the climb reaches the roots, whose orders decide.
    ASSERT_EQ(Run("::r1 <- AffineLayer(); ::r2 <- AffineLayer(); ::x1 <- AffineLayer(); ::x2 <- AffineLayer();"
                  "foreach (l in [r1, r2, x1, x2]) l.setZpos(-20);"
                  "x1.setZpos(0); x2.setZpos(0); x1.setLink(r1); x2.setLink(r2); r1.setOrder(4); r2.setOrder(3);"
                  "x1.setOrder(-9);"),
              "");
    Frame();
    EXPECT_EQ(Eval("x2.getPriority() < x1.getPriority() && r2.getPriority() < r1.getPriority()"), "true");
    ASSERT_EQ(Run("foreach (l in [r1, r2, x1, x2]) l.setLink(null); ::r1 = ::r2 = ::x1 = ::x2 = null;"), "");
    Frame();
    // The offset depth changes the key without a resort of its own.
    ASSERT_EQ(Run("a.setOffsetz(100);"), "");
    Frame();
    EXPECT_EQ(Eval("a.getPriority()"), "3");
    ASSERT_EQ(Run("c.setAbsoluteBase(0);"), "");
    Frame();
    EXPECT_EQ(Eval("a.getPriority()"), "0");
    // NaN keys compare false both ways: the sort still hands out every place once.
    ASSERT_EQ(Run("b.setZpos(0.0 / 0.0); c.setOriginz(0.0 / 0.0);"), "");
    Frame();
    std::vector<float> places;
    for (SQAffineLayer* layer : Manager().GetLayers())
        places.push_back(layer->GetPriority() - layer->props.absoluteBase);
    std::sort(places.begin(), places.end());
    EXPECT_EQ(places, (std::vector<float>{0, 1, 2, 3, 4, 5}));
}

TEST_F(AffineLayerScript, HooksThatReorderOrReleaseLayersDuringTheDrawAreSafe)
{
    // a's onDraw releases b, re-owns c into the same manager and moves d to the front; the walk
    // draws the others once and b not at all.
    ASSERT_EQ(Run("class D extends AffineLayer { function onDraw() { ::b = null; ::c.setOwner(null);"
                  "  ::d.setPriority(-100); ::self = null; } }"
                  "::a <- D(); ::self <- a; ::b <- AffineLayer(); ::c <- AffineLayer(); ::d <- AffineLayer();"
                  "a.setPriority(1); b.setPriority(2); c.setPriority(3); d.setPriority(4);"
                  "::probes <- [Probe(a, \"a\"), Probe(b, \"b\"), Probe(c, \"c\"), Probe(d, \"d\")]; ::a = null;"),
              "");
    host->Frames(1);
    // The depth order reset the priorities; put them back for the walk.
    ASSERT_EQ(Run("self.setPriority(1); b.setPriority(2); c.setPriority(3); d.setPriority(4);"), "");
    ProbeDraws().clear();
    host->Driver().Draw(0);
    EXPECT_EQ(TakeDrawnNames(), "a c d");
    EXPECT_EQ(Eval("self"), "null");
    host->Driver().Draw(0);
    EXPECT_EQ(TakeDrawnNames(), "d c");
}

} // namespace
