// The script class "Image" over a picture document made by our JSON encoder: construction
// arguments, labels, sizes, the "IMAGE" table, and recolouring through the pieces' writable copies
// on the fake display.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bind/core/image/SQImage.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "src/core/config/MAppSettings.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/utility/UtilityTestSupport.h"

namespace {

// firstPixel(image): the first word of the first piece's writable copy in hexadecimal, "none"
// before any operation made it writable.
SQInteger FirstPixel(HSQUIRRELVM v)
{
    // SQImage::Get reads the first script argument. The "none" image, which has no pieces, is
    // refused here as well as non-Images, so front() below always has a piece.
    SQImage* image = SQImage::Get(v, 2);
    if (!image || image->Picture().pieces.empty())
        return sq_throwerror(v, "no piece");
    const MPSBTexture& texture = *image->Picture().pieces.front().texture;
    // The text stays "none" while the piece has no writable CPU copy. The buffer of 16 fits eight
    // hex digits, the dirty mark "*" and the terminator.
    char text[16] = "none";
    // The dirty flag is printed as "*", so every recolouring case's expectation ends with it.
    if (!texture.cpuPixels.empty())
        std::snprintf(text, sizeof text, "%08x%s", texture.cpuPixels.front(), texture.dirty ? "*" : "");
    sq_pushstring(v, text, -1);
    return 1;
}

// Two images: "one" of a single 2 x 2 piece (pixels red 0x30, green 0x20, blue 0x10) and "none"
// without pieces.
constexpr const char* kDocument =
    "::doc <- psb(@\"{\"\"id\"\": \"\"image\"\", \"\"spec\"\": \"\"win\"\", \"\"imageList\"\": ["
    "{\"\"label\"\": \"\"one\"\", \"\"width\"\": 2, \"\"height\"\": 2, \"\"texture\"\": [{\"\"left\"\": 0, "
    "\"\"top\"\": 0, \"\"width\"\": 2, \"\"height\"\": 2, \"\"image\"\": {\"\"width\"\": 2, \"\"height\"\": 2, "
    "\"\"type\"\": \"\"RGBA8\"\", \"\"pixel\"\": {\"\"$resource\"\": "
    "\"\"10203080102030801020308010203080\"\"}}}]}, "
    "{\"\"label\"\": \"\"none\"\", \"\"width\"\": 8, \"\"height\"\": 4, \"\"texture\"\": []}]}\");";

class Images : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The spec is set to "win", matching the document's "spec" field, before each test builds
        // ::doc.
        SetPlatformSpec("win");
        HSQUIRRELVM v = sqobject::GetVM();
        BindTestNatives(v);
        sq_pushroottable(v);
        sqobject::BindRaw(v, "firstPixel", &FirstPixel);
        sq_pop(v, 1);
        ASSERT_EQ(host.Run(kDocument), "");
    }
    void Expect(std::initializer_list<ScriptCase> cases) { ExpectValues(host, cases); }

    ScriptHost host{true};
};

TEST_F(Images, ConstructionLabelsAndSizes)
{
    // The sum 12 puts INT_NTSC at 0, NTSC at 1 and ITU at 2, if each constant is a single digit.
    Expect({
        {"first image", "local i = Image(::doc); i.getValid() + \" \" + i.getWidth() + \"x\" + i.getHeight()",
         "true 2x2"},
        {"by label", "local i = Image(::doc, \"none\"); i.getValid() + \" \" + i.getWidth()", "true 8"},
        {"unknown label constructs", "Image(::doc, \"other\").getValid()", "false"},
        {"no document", "Image(5)", "error: invalid argument."},
        {"label not a string", "Image(::doc, 1)", "error: invalid argument."},
        {"three arguments", "Image(::doc, \"one\", 1)", "error: invalid argument."},
        {"no argument", "Image()", "error: invalid argument."},
        {"constants",
         "IMAGE.GRAYSCALE_METHOD_INT_NTSC * 100 + IMAGE.GRAYSCALE_METHOD_NTSC * 10 + "
         "IMAGE.GRAYSCALE_METHOD_ITU",
         "12"},
    });
}

TEST_F(Images, KeepsItsDocument)
{
    // The Image keeps its document alive after the script drops ::doc and collects garbage. The
    // recolouring that follows still reaches a valid piece.
    Expect({
        {"document dropped",
         "::img <- Image(::doc, \"one\"); ::doc = null; collectgarbage(); ::img.negate(); "
         "firstPixel(::img)",
         "80cfdfef*"},
    });
}

TEST_F(Images, RecoloursThePieces)
{
    // The cases share ::img and run in order. Negate turns each colour byte c into 255 - c and
    // keeps the top byte, so 0x30 becomes 0xcf. Reversed levels give the same word. Reset restores
    // the stored pixels but keeps the copy marked dirty.
    Expect({
        {"untouched", "::img <- Image(::doc, \"one\"); firstPixel(::img)", "none"},
        {"negate", "::img.negate(); firstPixel(::img)", "80cfdfef*"},
        {"reset", "::img.reset(); firstPixel(::img)", "80302010*"},
        {"grayscale 0", "::img.grayscale(IMAGE.GRAYSCALE_METHOD_INT_NTSC); firstPixel(::img)", "80232323*"},
        {"grayscale 5 changes nothing", "::img.reset(); ::img.grayscale(5); firstPixel(::img)", "80302010*"},
        {"level reversed", "::img.adjustLevel(255, 0, 255, 0, 255, 0); firstPixel(::img)", "80cfdfef*"},
        {"gamma 1", "::img.reset(); ::img.adjustGamma(1.0, 1.0, 1.0); firstPixel(::img)", "80302010*"},
    });
}

} // namespace
