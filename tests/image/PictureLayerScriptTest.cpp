// The picture layers "LayerPicture" and "Picture" through scripts: constructor arguments, image
// ranges, hit tests with scale and offset, opacity and blend, the modulator list with its
// messages, mesh sizes and an opacity animation replaced by a second one.
#include <gtest/gtest.h>

#include <string>

#include "bind/core/image/SQPictureLayers.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/utility/UtilityTestSupport.h"

namespace {

// Returns null unless the first script argument is a LayerRaster whose native object is an
// MRasterLayer.
MRasterLayer* RasterOf(HSQUIRRELVM v)
{
    auto* object =
        static_cast<SQLayerRaster*>(sqobject::Object::Native(v, 2, sqobject::ClassTag<SQLayerRaster>::Tag()));
    return object ? dynamic_cast<MRasterLayer*>(object->GetNative()) : nullptr;
}

// rowParts(raster, y): the destination spans "left-right" of the parts drawn at row y, in order.
SQInteger RowParts(HSQUIRRELVM v)
{
    MRasterLayer* raster = RasterOf(v);
    if (!raster)
        return sq_throwerror(v, "not a raster");
    // The row is compared exactly with each part's destTop, so y must equal a row top such as 0 or
    // 5.
    const float y = static_cast<float>(sqobject::ReadFloat(v, 3));
    std::string text;
    // Parts are listed in stored order. A shifted row yields two parts and both appear, as in
    // "0-5,5-105".
    for (const MPictureLayer::Part& part : raster->parts) {
        if (part.destTop == y) {
            if (!text.empty())
                text += ",";
            text += std::to_string(static_cast<int>(part.destLeft)) + "-" +
                    std::to_string(static_cast<int>(part.destRight));
        }
    }
    sq_pushstring(v, text.c_str(), -1);
    return 1;
}

// filters(picture): "minifying,magnifying" of a LayerPicture's picture task.
SQInteger PictureFilters(HSQUIRRELVM v)
{
    auto* object =
        static_cast<SQLayerPicture*>(sqobject::Object::Native(v, 2, sqobject::ClassTag<SQLayerPicture>::Tag()));
    auto* task = object ? dynamic_cast<MPictureLayer*>(object->GetNative()) : nullptr;
    if (!task)
        return sq_throwerror(v, "not a picture");
    const std::string text = std::to_string(task->minFilter) + "," + std::to_string(task->magFilter);
    sq_pushstring(v, text.c_str(), -1);
    return 1;
}

// rebuild(raster): remakes the parts from the ranges at the current time.
SQInteger RebuildRaster(HSQUIRRELVM v)
{
    // The visible pieces are cleared before Rebuild so that the answer counts only parts made from
    // the current ranges and time.
    MRasterLayer* raster = RasterOf(v);
    if (!raster)
        return sq_throwerror(v, "not a raster");
    raster->ClearVisiblePieces();
    raster->Rebuild();
    sq_pushinteger(v, static_cast<SQInteger>(raster->parts.size()));
    return 1;
}

// One 100 x 100 image of one piece (a 2 x 2 texture spread over it).
constexpr const char* kDocument =
    "::doc <- psb(@\"{\"\"id\"\": \"\"image\"\", \"\"spec\"\": \"\"win\"\", \"\"imageList\"\": ["
    "{\"\"label\"\": \"\"big\"\", \"\"width\"\": 100, \"\"height\"\": 100, \"\"texture\"\": [{\"\"left\"\": 0, "
    "\"\"top\"\": 0, \"\"width\"\": 100, \"\"height\"\": 100, \"\"image\"\": {\"\"width\"\": 2, \"\"height\"\": 2, "
    "\"\"type\"\": \"\"RGBA8\"\", \"\"pixel\"\": {\"\"$resource\"\": "
    "\"\"10203080102030801020308010203080\"\"}}}]}]}\");"
    "::img <- Image(::doc); ::layer <- Layer();";

// Besides the test natives, each test registers the LayerPicture and LayerRaster classes and
// builds ::doc, ::img (100 x 100) and ::layer.
class PictureLayers : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPlatformSpec("win");
        HSQUIRRELVM v = sqobject::GetVM();
        BindTestNatives(v);
        SQLayerPicture::Register(v);
        SQLayerRaster::Register(v);
        sq_pushroottable(v);
        sqobject::BindRaw(v, "rowParts", &RowParts);
        sqobject::BindRaw(v, "rebuild", &RebuildRaster);
        sqobject::BindRaw(v, "filters", &PictureFilters);
        sq_pop(v, 1);
        ASSERT_EQ(host.Run(kDocument), "");
    }
    void Expect(std::initializer_list<ScriptCase> cases) { ExpectValues(host, cases); }

    ScriptHost host{true};
};

// Widths follow the ranges. assignImageRange(0, 0, 50, 50, 200, 0) places 50 x 50 at x 200, giving
// 250 x 50. A second range of 10 x 80 extends the height to 80 and leaves the width at 250.
TEST_F(PictureLayers, ConstructorsAndRanges)
{
    Expect({
        {"whole picture", "local p = LayerPicture(::layer, ::img); p.getWidth() + \"x\" + p.getHeight()", "100x100"},
        {"a part larger than the picture",
         "local p = LayerPicture(::layer, ::img, 0, 0, 5000, 5000); "
         "p.getWidth() + \"x\" + p.getHeight()",
         "5000x5000"},
        {"range moved right",
         "::p <- LayerPicture(::layer, ::img); ::p.clearImageRange(); "
         "local cleared = ::p.getWidth(); ::p.assignImageRange(0, 0, 50, 50, 200, 0); "
         "cleared + \" \" + ::p.getWidth() + \"x\" + ::p.getHeight()",
         "0 250x50"},
        {"ranges add up", "::p.assignImageRange(0, 0, 10, 80); ::p.getWidth() + \"x\" + ::p.getHeight()", "250x80"},
        {"three numbers", "::p.assignImageRange(0, 0, 10)", "error: invalid argument."},
        {"no image", "LayerPicture(::layer, 5)", "error: invalid argument."},
        {"no layer", "LayerPicture(5, ::img)", "error: invalid argument"},
        {"one argument", "LayerPicture(::layer)", "error: invalid argument"},
        {"four arguments", "LayerPicture(::layer, ::img, 1, 2)", "error: invalid argument"},
        {"Picture", "local p = Picture(::img); p.getWidth() + \"x\" + p.getHeight() + \" \" + p.getMeshSize()",
         "100x100 16"},
        {"Picture with an owner and a part",
         "local p = Picture(null, ::img, 10, 10, 20, 30); p.getWidth() + \"x\" + "
         "p.getHeight()",
         "20x30"},
        {"Picture is a layer", "Picture(::img) instanceof LayerBase", "true"},
        {"Picture without image", "Picture()", "error: invalid argument."},
        {"Picture with two arguments after the owner", "Picture(null, ::img, 1)", "error: invalid argument."},
        {"Picture of a number", "Picture(3)", "error: invalid argument."},
        {"Picture mesh size below 1", "local p = Picture(::img); p.setMeshSize(0.25); p.getMeshSize()", "1"},
    });
}

TEST_F(PictureLayers, HitTestsPropertiesAndModulators)
{
    // The cases share ::p in order. The point is divided by the scale after the offset is added
    // and the position taken away. With scale 2, x 150 becomes 75 and lies inside while 210
    // becomes 105 and lies outside. With offset -20, x 110 becomes 90. With position 50, x 120
    // becomes 70.
    Expect({
        {"inside", "::p <- LayerPicture(::layer, ::img); ::p.contains(99.5, 0)", "true"},
        {"right edge outside", "::p.contains(100, 5)", "false"},
        {"scaled by 2", "::p.setScale(2, 2); ::p.contains(150, 10) + \" \" + ::p.contains(210, 10)", "true false"},
        {"offset", "::p.setScale(1, 1); ::p.setOffset(-20, 0); ::p.contains(110, 10) + \" \" + ::p.contains(10, 10)",
         "true false"},
        {"scale 0 leaves x undivided",
         "::p.setOffset(0, 0); ::p.setScale(0, 1); ::p.contains(99, 1) + \" \" + "
         "::p.contains(100, 1)",
         "true false"},
        {"moved by the position",
         "::p.setScale(1, 1); ::p.setCoord(50, 0); ::p.contains(120, 1) + \" \" + "
         "::p.getLeft()",
         "true 50"},
        {"opacity stored unchanged", "::p.setOpacity(300); ::p.getOpacity()", "300"},
        {"blend word", "::p.setBlendMode(0x1234); ::p.getBlendMode()", "4660"},
        {"register", "::m <- RasterVertexModulator(); ::p.registerVertexModulator(::m); 1", "1"},
        {"register twice", "::p.registerVertexModulator(::m)", "error: multiply register same object."},
        {"register a number", "::p.registerVertexModulator(3)", "error: invalid argument."},
        {"unregister", "::p.unregisterVertexModulator(::m); 1", "1"},
        {"unregister again", "::p.unregisterVertexModulator(::m)",
         "error: try to unregister not registered vertex modulator."},
        {"Picture unregister", "Picture(::img).unregisterVertexModulator(DistortionVertexModulator())",
         "error: try to unregister not registered vertex modulator."},
    });
}

TEST_F(PictureLayers, ASecondOpacityAnimationReplacesTheFirst)
{
    // The first animation toward 0 runs for five frames only, so the opacity must be caught
    // partway.
    ASSERT_EQ(host.Run("::p <- LayerPicture(::layer, ::img); ::p.animateOpacity(0, 10, 0);"), "");
    host.Frames(5);
    const int reached = std::stoi(host.Eval("::p.getOpacity()"));
    EXPECT_LT(reached, 255);
    EXPECT_GT(reached, 0);
    // The replacing animation starts from the reached value; it must never drop below it and must
    // end at 255.
    ASSERT_EQ(host.Run("::p.animateOpacity(255, 4, 0);"), "");
    host.Frames(1);
    EXPECT_GE(std::stoi(host.Eval("::p.getOpacity()")), reached);
    host.Frames(10);
    EXPECT_EQ(host.Eval("::p.getOpacity()"), "255");
    // The picture layer's handler works the same way.
    ASSERT_EQ(host.Run("::q <- Picture(::img); ::q.animateOpacity(0, 4, 0);"), "");
    host.Frames(10);
    EXPECT_EQ(host.Eval("::q.getOpacity()"), "0");
}

TEST_F(PictureLayers, RasterRowsFollowTheWave)
{
    // The case order matters because ::r carries on between cases. At time 0 with amplitude 10 and
    // 60 lines, rows 0, 5, 15, 30 and 45 shift by 0, 5, 10, 0 and -10, which fits 10 times a sine
    // over 60 rows. In the cleared-range case, a range of width 50 placed at x 20 draws 20-70.
    Expect({
        {"clamped range, nothing until a rebuild",
         "local r = LayerRaster(::layer, ::img, 0, 0, 5000, 5000); "
         "r.getWidth() + \" \" + rebuild(r) + \" \" + r.getWidth()",
         "0 1 100"},
        {"wave at time 0",
         "::r <- LayerRaster(::layer, ::img); ::r.setRaster(10); ::r.setRasterLines(60); "
         "::r.setRasterCycle(1000); rebuild(::r); rowParts(::r, 0) + \" \" + rowParts(::r, 5) + "
         "\" \" + rowParts(::r, 15) + \" \" + rowParts(::r, 30) + \" \" + rowParts(::r, 45)",
         "0-100 0-5,5-105 0-10,10-110 0-100 -10-90,90-100"},
        {"getters",
         "::r.getRaster() + \" \" + ::r.getRasterLines() + \" \" + ::r.getRasterCycle() + \" \" + "
         "::r.getRasterTime()",
         "10 60 1000 0"},
        {"setRaster(0) shows the ranges once, without the wave",
         "::r.setRasterTime(7); ::r.setRaster(0); "
         "::r.getRasterTime() + \" \" + "
         "rowParts(::r, 0) + \" \" + ::r.getHeight()",
         "0 0-100 100"},
        {"a range cleared and assigned",
         "::r.clearImageRange(); ::r.assignImageRange(-5, 0, 50, 10, 20, 0); "
         "::r.getWidth() + \" \" + rebuild(::r) + \" \" + rowParts(::r, 0)",
         "0 1 20-70"},
        {"zero lines: no shift", "::r.setRaster(10); ::r.setRasterLines(0); rebuild(::r); rowParts(::r, 5)", "20-70"},
        // With no cycle time the wave does not travel: any time draws the rows of time 0.
        {"zero cycle time: rows of time 0",
         "local z = LayerRaster(::layer, ::img); z.setRaster(10); z.setRasterLines(60); z.setRasterCycle(0); "
         "z.setRasterTime(500); rebuild(z); rowParts(z, 5) + \" \" + rowParts(z, 15) + \" \" + rowParts(z, 45)",
         "0-5,5-105 0-10,10-110 -10-90,90-100"},
        {"three arguments", "::r.assignImageRange(1, 2, 3)", "error: invalid argument."},
        {"no image", "LayerRaster(::layer, null)", "error: invalid argument."},
    });
    // A negative amplitude stops the updates and keeps the rows.
    ASSERT_EQ(host.Run("::r.setRasterLines(60); ::r.setRasterCycle(1000); ::r.setRaster(-5);"), "");
    // With the amplitude negative, three frames leave the raster time as it was. Setting 10 again
    // lets the time move.
    const std::string before = host.Eval("::r.getRasterTime()");
    host.Frames(3);
    EXPECT_EQ(host.Eval("::r.getRasterTime()"), before);
    ASSERT_EQ(host.Run("::r.setRaster(10);"), "");
    host.Frames(3);
    EXPECT_NE(host.Eval("::r.getRasterTime()"), before);
}

TEST_F(PictureLayers, SmoothingSetsBothFilters)
{
    // LayerPicture reads its filters from the owner layer's smoothing, both at construction and
    // after the owner changes.
    Expect({
        {"from the owner at construction",
         "::smooth <- Layer(); ::smooth.setSmoothing(true); ::sp <- LayerPicture(::smooth, ::img); filters(::sp)",
         "1,1"},
        {"following the owner", "::smooth.setSmoothing(false); filters(::sp)", "0,0"},
        {"a plain owner", "filters(LayerPicture(::layer, ::img))", "0,0"},
    });
    // "Picture" starts without smoothing and follows its own flag: the drawn piece texture shows it.
    ASSERT_EQ(host.Run("::sp <- null; ::smooth <- null; ::q <- Picture(::img);"), "");
    // The first pass sets nothing, to check the default; the next two set the flag to true and
    // then false.
    for (const char* flag : {"", "true", "false"}) {
        SCOPED_TRACE(flag);
        if (*flag) {
            ASSERT_EQ(host.Run(std::string("::q.setSmoothing(") + flag + ");"), "");
        }
        // Clearing the record makes back() this frame's last textured quad, the Picture's piece.
        host.Device()->texturedQuads.clear();
        host.Frames(1);
        host.Driver().Draw(0);
        ASSERT_FALSE(host.Device()->texturedQuads.empty());
        // The minifying and magnifying filters recorded by the fake device must both be 1 with
        // smoothing and 0 without.
        const MTextureRecord* texture = host.Device()->texturedQuads.back().texture;
        const int want = std::string(flag) == "true" ? 1 : 0;
        EXPECT_EQ(texture->minFilter, want);
        EXPECT_EQ(texture->magFilter, want);
    }
}

TEST_F(PictureLayers, ReleasedInAnyOrder)
{
    ASSERT_EQ(host.Run("::l2 <- Layer(); ::p2 <- LayerPicture(::l2, ::img); "
                       "::p2.registerVertexModulator(RasterVertexModulator());"),
              "");
    EXPECT_EQ(host.Eval("::p2.contains(1, 1)"), "true");
    // The layer goes first: the object's methods then do nothing and answer 0.
    ASSERT_EQ(host.Run("::l2 <- null;"), "");
    // With its layer gone the object answers 0 or false instead of failing.
    EXPECT_EQ(host.Eval("::p2.getWidth()"), "0");
    EXPECT_EQ(host.Eval("::p2.contains(1, 1)"), "false");
    EXPECT_EQ(host.Eval("::p2.getLeft()"), "0");
    ASSERT_EQ(host.Run("::p2 <- null;"), "");
    // The script lets the image go; the object still holds it.
    ASSERT_EQ(host.Run("::p3 <- LayerPicture(::layer, ::img); ::img <- null; ::doc <- null;"), "");
    EXPECT_EQ(host.Eval("::p3.getWidth()"), "100");
    host.Frames(2);
    ASSERT_EQ(host.Run("::p3 <- null;"), "");
    // Frames run after the last holder is released, to check that the release left nothing behind
    // that drawing would touch.
    host.Frames(2);
}

} // namespace
