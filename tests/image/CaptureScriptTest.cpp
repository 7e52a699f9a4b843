// The screen captures "Capture" and "Captured" on the fake display: sizes, opacity and map
// clamps, constructor messages, and "storeThumbnail" in its four forms with their messages.
#include <gtest/gtest.h>

#include <string>

#include "bind/core/image/SQCapture.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "src/core/config/MAppSettings.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/utility/UtilityTestSupport.h"

namespace {

// capturedInfo(c): "vague mapFilter mapWidth x mapHeight repeatX,repeatY viewFilter", or "no map".
SQInteger CapturedInfo(HSQUIRRELVM v)
{
    // Object::Native reads the first script argument (stack slot 2, after the environment) and
    // returns null unless that value carries SQCaptured's class tag, so a wrong type takes the "no
    // Captured" error.
    auto* captured = static_cast<SQCaptured*>(sqobject::Object::Native(v, 2, sqobject::ClassTag<SQCaptured>::Tag()));
    if (!captured)
        return sq_throwerror(v, "no Captured");
    const MCaptured* view = captured->View();
    // Whether an opacity map is set chooses the text. With a map, its vague width, its minifying
    // filter and its size as whole numbers come first. Without one, the words "no map" stand
    // there. Both forms then get the same tail, so a fresh view reads "no map 1,1 0".
    std::string text = view->opacityMap ? std::to_string(view->vague) + " " + std::to_string(view->mapMinFilter) + " " +
                                              std::to_string(static_cast<int>(view->mapWidth)) + "x" +
                                              std::to_string(static_cast<int>(view->mapHeight))
                                        : std::string("no map");
    text += " ";
    // The repeat counts are cut to whole numbers, so setOpacityMapRepeat(2, 3) reads "2,3". The
    // last field is the view's own filter, which setSmoothing on the Captured changes.
    text += std::to_string(static_cast<int>(view->mapScaleX)) + "," +
            std::to_string(static_cast<int>(view->mapScaleY)) + " " + std::to_string(view->minFilter);
    // A length of -1 makes Squirrel measure the C string itself.
    sq_pushstring(v, text.c_str(), -1);
    return 1;
}

// mapRect(c): the part of the map spread over the view, "width x height", or "none".
SQInteger MapRect(HSQUIRRELVM v)
{
    auto* captured = static_cast<SQCaptured*>(sqobject::Object::Native(v, 2, sqobject::ClassTag<SQCaptured>::Tag()));
    if (!captured)
        return sq_throwerror(v, "no Captured");
    const MCaptured* view = captured->View();
    // The spread width and height are the rectangle's right minus left and bottom minus top, cut
    // to int; an Image map of 6 x 3 reads "6x3". Without a map the rectangle is not read at all.
    const std::string text = view->opacityMap
                                 ? std::to_string(static_cast<int>(view->mapRect.right - view->mapRect.left)) + "x" +
                                       std::to_string(static_cast<int>(view->mapRect.bottom - view->mapRect.top))
                                 : std::string("none");
    sq_pushstring(v, text.c_str(), -1);
    return 1;
}

// drawCapture(c): the capture view takes its picture, as when its layer is drawn.
SQInteger DrawCapture(HSQUIRRELVM v)
{
    auto* capture = static_cast<SQCapture*>(sqobject::Object::Native(v, 2, sqobject::ClassTag<SQCapture>::Tag()));
    if (!capture)
        return sq_throwerror(v, "no Capture");
    // Draw(0) makes the capture take its picture outside a frame. The answer reports whether a
    // texture exists afterwards, and the thumbnail tests require "true" before they expect bytes
    // to be written.
    capture->View()->Draw(0);
    sq_pushbool(v, capture->View()->GetTexture() != nullptr);
    return 1;
}

// Each test gets its own fixture. By the time a test body runs, SetUp has already made the script
// globals ::r (the byte arrays), ::c (a 320 x 180 capture) and ::d (its Captured view).
class Captures : public ::testing::Test {
protected:
    void SetUp() override
    {
        HSQUIRRELVM v = sqobject::GetVM();
        BindTestNatives(v);
        // The natives are bound into the root table pushed here, and the pop returns the stack to
        // the height it had before.
        sq_pushroottable(v);
        sqobject::BindRaw(v, "capturedInfo", &CapturedInfo);
        sqobject::BindRaw(v, "drawCapture", &DrawCapture);
        sqobject::BindRaw(v, "mapRect", &MapRect);
        sq_pop(v, 1);
        // Array "thumb" holds 4 x 2 x 3 = 24 bytes, which is exactly storeThumbnail(…, 4, 2).
        // Array "short" has 23, one too few, and gives the size mismatch message. Array "none" is
        // empty. Array "ints" is the one the cases use as the int32 array.
        ASSERT_EQ(host.Run("::cfg <- psb(@\"{\"\"root\"\": {\"\"thumb\"\": [10, 24], \"\"short\"\": [10, 23], "
                           "\"\"none\"\": [10, 0], \"\"ints\"\": [13, 6]}}\");"
                           "::r <- Struct(::cfg).getRoot(); ::c <- Capture(320, 180); ::d <- Captured(::c);"),
                  "");
    }
    // Runs each case's script through the host and compares its result text with the expected
    // value, one case at a time.
    void Expect(std::initializer_list<ScriptCase> cases) { ExpectValues(host, cases); }

    ScriptHost host{true};
};

TEST_F(Captures, SizesOpacityAndMaps)
{
    // All cases share ::d and run in order, so each expectation builds on the one before. "map
    // smoothing" still sees the 765 set just above it, and "reset" drops only the map, keeping the
    // repeat 2,3 and the view filter 1.
    Expect({
        {"size of the capture", "::d.getWidth() + \"x\" + ::d.getHeight()", "320x180"},
        {"with a null owner", "Captured(null, Capture(null, 16, 8)).getWidth()", "16"},
        {"opacity at start", "::d.getOpacity()", "255"},
        {"opacity clamped high", "::d.setOpacity(300); ::d.getOpacity()", "255"},
        {"opacity clamped low", "::d.setOpacity(-5); ::d.getOpacity()", "0"},
        {"opacity kept", "::d.setOpacity(100); ::d.getOpacity()", "100"},
        {"no map", "capturedInfo(::d)", "no map 1,1 0"},
        {"raw map, width clamped to 1", "::d.setOpacityMapRaw(RawImage(4, 2), 0); capturedInfo(::d)", "1 0 4x2 1,1 0"},
        {"raw map, width clamped to 765", "::d.setOpacityMapRaw(RawImage(4, 2), 1000); capturedInfo(::d)",
         "765 0 4x2 1,1 0"},
        {"map smoothing", "::d.setOpacityMapSmoothing(true); ::d.getOpacityMapSmoothing() + \" \" + capturedInfo(::d)",
         "true 765 1 4x2 1,1 0"},
        {"repeat", "::d.setOpacityMapRepeat(2, 3); capturedInfo(::d)", "765 1 4x2 2,3 0"},
        {"layer smoothing reaches the view", "::d.setSmoothing(true); capturedInfo(::d)", "765 1 4x2 2,3 1"},
        {"reset", "::d.resetOpacityMap(); capturedInfo(::d)", "no map 2,3 1"},
        {"empty raw map", "::d.setOpacityMapRaw(RawImage(0, 0), 5)", "error: invalid argument."},
        {"not an Image", "::d.setOpacityMap(RawImage(2, 2), 5)", "error: invalid argument."},
        {"no Captured argument", "Captured()", "error: screen not found."},
        {"two Captured arguments", "Captured(::c, 1)", "error: screen not found."},
        {"not a Capture", "Captured(5)", "error: invalid argument."},
        {"one Capture argument", "Capture(5)", "error: invalid argument"},
        {"non-integer sizes count as 0", "Captured(Capture(2.5, \"x\")).getWidth()", "0"},
    });
    // Replaced by a second animation; clamped to the range.
    ASSERT_EQ(host.Run("::d.setOpacity(0); ::d.animateOpacity(400, 10, 0); ::d.animateOpacity(50, 2, 0);"), "");
    // After five frames the value must be the second animation's target, 50, with nothing left of
    // the first animation toward 400.
    host.Frames(5);
    EXPECT_EQ(host.Eval("::d.getOpacity()"), "50");
}

// An image "wide" of 6 x 3 drawn from one 2 x 2 stored piece, and an image "none" without pieces.
constexpr const char* kMapDocument =
    "::doc <- psb(@\"{\"\"id\"\": \"\"image\"\", \"\"spec\"\": \"\"win\"\", \"\"imageList\"\": ["
    "{\"\"label\"\": \"\"wide\"\", \"\"width\"\": 6, \"\"height\"\": 3, \"\"texture\"\": [{\"\"left\"\": 0, "
    "\"\"top\"\": 0, \"\"width\"\": 6, \"\"height\"\": 3, \"\"image\"\": {\"\"width\"\": 2, \"\"height\"\": 2, "
    "\"\"type\"\": \"\"RGBA8\"\", \"\"pixel\"\": {\"\"$resource\"\": "
    "\"\"10203080102030801020308010203080\"\"}}}]}, "
    "{\"\"label\"\": \"\"none\"\", \"\"width\"\": 8, \"\"height\"\": 4, \"\"texture\"\": []}]}\");";

TEST_F(Captures, AnImageMapIsHeldUntilReplacedOrReset)
{
    // The platform spec is set to "win", the same value as the document's "spec" field, before the
    // document is built.
    SetPlatformSpec("win");
    ASSERT_EQ(host.Run(kMapDocument), "");
    // A failed setOpacityMap must leave the view without a map, and the later "held" case proves
    // ownership. It drops the script's last references and collects garbage, yet the weak
    // reference survives because the Captured holds the Image.
    Expect({
        {"an Image without pieces", "::d.setOpacityMap(Image(::doc, \"none\"), 5)", "error: invalid argument."},
        {"nothing changed by the failure", "mapRect(::d)", "none"},
        {"one argument", "::d.setOpacityMap(Image(::doc, \"wide\"))", "error: invalid argument."},
        {"spread over the picture's size", "::img <- Image(::doc, \"wide\"); ::d.setOpacityMap(::img, 0); mapRect(::d)",
         "6x3"},
        // The script lets the Image go; the Captured keeps it, so its texture stays valid.
        {"held", "::w <- ::img.weakref(); ::img = null; ::doc = null; collectgarbage(); ::w != null", "true"},
    });
    // Frames draw the Captured through the held Image's texture.
    host.Frames(2);
    // Once the map is reset the Captured no longer holds the Image, so the same collection clears
    // the weak reference and no rectangle remains.
    Expect({
        {"reset lets it go", "::d.resetOpacityMap(); collectgarbage(); (::w == null) + \" \" + mapRect(::d)",
         "true none"},
    });
    // A raw map replaces an Image map and lets the Image go.
    ASSERT_EQ(host.Run(kMapDocument), "");
    // The document is run again first because the earlier case set ::doc to null. Here a raw map
    // replaces the Image map, and its 4 x 2 size becomes the new spread.
    Expect({
        {"replaced by a raw map",
         "::img <- Image(::doc, \"wide\"); ::d.setOpacityMap(::img, 3); ::w <- ::img.weakref(); ::img = null; "
         "::doc = null; ::d.setOpacityMapRaw(RawImage(4, 2), 3); collectgarbage(); (::w == null) + \" \" + "
         "mapRect(::d)",
         "true 4x2"},
    });
    // Two more frames draw the Captured with the raw map after the Image is gone.
    host.Frames(2);
}

TEST_F(Captures, Thumbnails)
{
    // These cases run before the capture has taken any picture. Note that an empty RawImage is
    // accepted even with scale 0, while the same scale with an array is refused.
    Expect({
        {"five arguments", "::c.storeThumbnail(::r.thumb, 4, 2, 1.0, 1)", "error: invalid argument."},
        {"no arguments", "::c.storeThumbnail()", "error: invalid argument."},
        {"not a RawImage", "::c.storeThumbnail(5)", "error: invalid argument."},
        {"no array", "::c.storeThumbnail(null, 4, 2)", "error: invalid argument."},
        {"an int32 array", "::c.storeThumbnail(::r.ints, 4, 2)", "error: require char array."},
        {"one byte short", "::c.storeThumbnail(::r.short, 4, 2)", "error: char array size mismatch."},
        {"empty size", "::c.storeThumbnail(::r.none, 0, 2)", "error: invalid argument."},
        {"scale 0", "::c.storeThumbnail(::r.thumb, 4, 2, 0)", "error: invalid argument."},
        {"negative scale", "::c.storeThumbnail(RawImage(4, 2), -1.0)", "error: invalid argument."},
        {"a RawImage without pixels", "::c.storeThumbnail(RawImage(0, 3), 0)", "0"},
    });
    // Once the capture has taken its picture, each form writes every byte (the fake reads back zeros).
    ASSERT_EQ(host.Eval("drawCapture(::c)"), "true");
    // Each array is filled with 0x7f before the call, so a sum of 0 proves every byte was
    // overwritten with the fake display's zeros rather than left as it was.
    Expect({
        {"array of exact size",
         "for (local i = 0; i < 24; ++i) ::r.thumb[i] = 0x7f; ::c.storeThumbnail(::r.thumb, 4, 2); "
         "local sum = 0; for (local i = 0; i < 24; ++i) sum += ::r.thumb[i]; sum",
         "0"},
        {"array at scale 2",
         "for (local i = 0; i < 24; ++i) ::r.thumb[i] = 0x7f; ::c.storeThumbnail(::r.thumb, 4, 2, 2.0); "
         "local sum = 0; for (local i = 0; i < 24; ++i) sum += ::r.thumb[i]; sum",
         "0"},
        {"RawImage", "local i = RawImage(4, 2); i.fill(0, 0, 4, 2, 0x7f7f7f7f); ::c.storeThumbnail(i)", "0"},
        {"RawImage at scale 0.5", "local i = RawImage(4, 2); ::c.storeThumbnail(i, 0.5)", "0"},
    });
}

} // namespace
