// The raw texture object "LayerRawTex" on the fake display: buffer sizes, visibility, restores
// from RawImages and from int8 arrays with their messages, and noise repeatable after "srand".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bind/core/image/SQLayerRawTex.h"
#include "bind/core/image/SQRawTex.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/utility/UtilityTestSupport.h"

namespace {

// Reads script argument 2 as a RawTex first and otherwise as a LayerRawTex, so every helper that
// calls this accepts both classes; nullptr when it is neither.
MRawTex* TextureOf(HSQUIRRELVM v)
{
    if (auto* layer = static_cast<SQRawTex*>(sqobject::Object::Native(v, 2, sqobject::ClassTag<SQRawTex>::Tag())))
        return layer->Texture();
    auto* object =
        static_cast<SQLayerRawTex*>(sqobject::Object::Native(v, 2, sqobject::ClassTag<SQLayerRawTex>::Tag()));
    return object ? object->Texture() : nullptr;
}

// rawColor(t): the colour word in hexadecimal.
SQInteger RawColor(HSQUIRRELVM v)
{
    MRawTex* texture = TextureOf(v);
    if (!texture)
        return sq_throwerror(v, "no raw texture");
    char text[16];
    // %06x pads to at least six digits, and the 16-byte buffer holds the eight digits of any
    // 32-bit value plus the NUL.
    std::snprintf(text, sizeof text, "%06x", texture->color);
    sq_pushstring(v, text, -1);
    return 1;
}

// mipCount(t): the mip count of a RawTex.
SQInteger MipCount(HSQUIRRELVM v)
{
    // Only a RawTex is accepted here; a LayerRawTex makes mipCount throw.
    auto* layer = static_cast<SQRawTex*>(sqobject::Object::Native(v, 2, sqobject::ClassTag<SQRawTex>::Tag()));
    if (!layer)
        return sq_throwerror(v, "no RawTex");
    sq_pushinteger(v, layer->GetMipCount());
    return 1;
}

// rawInfo(t): "bufferWidth x bufferHeight pitch hidden minFilter".
SQInteger RawInfo(HSQUIRRELVM v)
{
    MRawTex* texture = TextureOf(v);
    if (!texture)
        return sq_throwerror(v, "no raw texture");
    // 99 is printed when there is no texture record, which is what the texture with an empty
    // buffer shows in the size tests.
    const std::string text = std::to_string(texture->textureWidth) + "x" + std::to_string(texture->textureHeight) +
                             " " + std::to_string(texture->pitch) + " " + (texture->hidden ? "hidden" : "shown") + " " +
                             std::to_string(texture->texture ? texture->texture->minFilter : 99);
    sq_pushstring(v, text.c_str(), -1);
    return 1;
}

// filters(t): "minifying,magnifying" of the texture record.
SQInteger Filters(HSQUIRRELVM v)
{
    MRawTex* texture = TextureOf(v);
    // The filters live on the texture record, so both the raw texture and its record must exist.
    if (!texture || !texture->texture)
        return sq_throwerror(v, "no texture");
    const std::string text =
        std::to_string(texture->texture->minFilter) + "," + std::to_string(texture->texture->magFilter);
    sq_pushstring(v, text.c_str(), -1);
    return 1;
}

// rawBytes(t, offset, count): bytes of the pixel buffer in hexadecimal.
SQInteger RawBytes(HSQUIRRELVM v)
{
    MRawTex* texture = TextureOf(v);
    if (!texture)
        return sq_throwerror(v, "no raw texture");
    // The pixel words are read byte by byte in memory order, which is the order the expected
    // strings use.
    const auto* bytes = reinterpret_cast<const uint8_t*>(texture->pixels.data());
    const SQInteger offset = sqobject::ReadInt(v, 3), count = sqobject::ReadInt(v, 4);
    std::string text;
    // Bytes the buffer does not hold read as nothing, so an empty texture gives "".
    const SQInteger held = static_cast<SQInteger>(texture->pixels.size() * sizeof(uint32_t));
    // Reading stops at offset + count or at the held byte count, whichever comes first, so
    // rawBytes(t, 4, 4) on a 2 x 1 texture gives bytes 4 to 7, the second pixel.
    for (SQInteger i = offset; i < offset + count && i < held; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    sq_pushstring(v, text.c_str(), -1);
    return 1;
}

// Every test registers LayerRawTex and the five helpers, then builds ::r with arrays of 18000
// bytes (100 * 60 * 3), one byte fewer and 6 bytes (2 * 1 * 3), plus the ints field, and a Layer
// ::layer for the LayerRawTex objects.
class RawTextures : public ::testing::Test {
protected:
    void SetUp() override
    {
        HSQUIRRELVM v = sqobject::GetVM();
        BindTestNatives(v);
        SQLayerRawTex::Register(v);
        sq_pushroottable(v);
        sqobject::BindRaw(v, "rawInfo", &RawInfo);
        sqobject::BindRaw(v, "rawBytes", &RawBytes);
        sqobject::BindRaw(v, "rawColor", &RawColor);
        sqobject::BindRaw(v, "mipCount", &MipCount);
        sqobject::BindRaw(v, "filters", &Filters);
        sq_pop(v, 1);
        ASSERT_EQ(host.Run("::cfg <- psb(@\"{\"\"root\"\": {\"\"rgb\"\": [10, 18000], \"\"short\"\": [10, 17999], "
                           "\"\"small\"\": [10, 6], \"\"ints\"\": [13, 4]}}\");"
                           "::s <- Struct(::cfg); ::r <- ::s.getRoot(); ::layer <- Layer();"),
                  "");
    }
    void Expect(std::initializer_list<ScriptCase> cases) { ExpectValues(host, cases); }

    ScriptHost host{true};
};

TEST_F(RawTextures, SizesVisibilityAndRestores)
{
    // A 100 x 60 object gets a 128 x 64 buffer with a pitch of 128 * 4 = 512 bytes and starts
    // hidden. Restoring 18000 bytes reads three a pixel as red, green, blue and writes blue,
    // green, red, 0xff, so 10 20 30 becomes 30 20 10 ff; one byte short is refused. A RawImage is
    // copied only when its size matches, so 3 x 1 into 2 x 1 leaves the bytes. small[3] is the red
    // of the second pixel and lands at byte 6. Opacity 300 is kept as given.
    Expect({
        {"100 x 60",
         "::t <- LayerRawTex(::layer, 100, 60); ::t.getWidth() + \"x\" + ::t.getHeight() + \" \" + "
         "rawInfo(::t)",
         "100x60 128x64 512 hidden 0"},
        {"shown by setVisible", "::t.setVisible(true); rawInfo(::t)", "128x64 512 shown 0"},
        {"restore 18000 bytes",
         "::r.rgb[0] = 0x10; ::r.rgb[1] = 0x20; ::r.rgb[2] = 0x30; ::t.restore(::r.rgb); "
         "rawBytes(::t, 0, 8)",
         "302010ff000000ff"},
        {"one byte short", "::t.restore(::r.short)", "error: char array size mismatch."},
        {"an int32 array", "::t.restore(::r.ints)", "error: require char array."},
        {"a number", "::t.restore(1)", "error: invalid argument."},
        {"two arguments", "::t.restore(::r.rgb, 1)", "error: invalid argument."},
        {"a RawImage of the size",
         "::small <- LayerRawTex(::layer, 2, 1); local i = RawImage(2, 1); "
         "i.fill(0, 0, 2, 1, 0x11223344); ::small.restore(i); rawBytes(::small, 0, 8)",
         "3322114433221144"},
        {"a RawImage of another size changes nothing",
         "local i = RawImage(3, 1); ::small.restore(i); "
         "rawBytes(::small, 0, 4)",
         "33221144"},
        {"bytes of 2 x 1", "::r.small[3] = 0x7f; ::small.restore(::r.small); rawBytes(::small, 4, 4)", "00007fff"},
        {"no layer", "LayerRawTex(5, 1, 1)", "error: invalid argument."},
        {"too few arguments", "LayerRawTex(::layer, 1)", "error: invalid argument."},
        {"opacity stored", "::t.setOpacity(300); ::t.getOpacity()", "300"},
        {"position", "::t.setCoord(3, 4); ::t.getLeft() + \",\" + ::t.getTop()", "3,4"},
    });
}

TEST_F(RawTextures, NoiseIsGreyAndRepeatable)
{
    // A 4 x 2 texture holds eight pixels, and the first 16 bytes are four of them. For each, the
    // first colour byte written three times over must equal the first three bytes, with alpha ff,
    // so every pixel is grey. Seeding 7 again reproduces the bytes, while seed 8 gives others.
    Expect({
        {"noise",
         "::n <- LayerRawTex(::layer, 4, 2); srand(7); ::n.generateNoise(); ::first <- rawBytes(::n, 0, 16); "
         "local ok = true; for (local i = 0; i < 16; i += 4) ok = ok && ::first.slice(2 * i, 2 * i + 6) == "
         "::first.slice(2 * i, 2 * i + 2) + ::first.slice(2 * i, 2 * i + 2) + ::first.slice(2 * i, 2 * i + 2) "
         "&& ::first.slice(2 * i + 6, 2 * i + 8) == \"ff\"; ok",
         "true"},
        {"repeatable", "srand(7); ::n.generateNoise(); rawBytes(::n, 0, 16) == ::first", "true"},
        {"another seed differs", "srand(8); ::n.generateNoise(); rawBytes(::n, 0, 16) != ::first", "true"},
    });
}

TEST_F(RawTextures, RawTexLayers)
{
    // A RawTex starts shown with one mip level, unlike a LayerRawTex. With mipCount "auto", 300 x
    // 200 gets a 512 x 256 buffer, pitch 2048 and 9 levels; 3.7 is truncated to 3, and a leading
    // null or a true flag is accepted. setColor gives 2.0 as ff, 0.5 as 7f and negatives as 00.
    // RawTex errors end without the full stop that LayerRawTex uses. Size mismatches throw on
    // restore and restoreBackground, while a number given to restoreBackground starts nothing.
    Expect({
        {"shown from the start",
         "::rt <- RawTex(100, 60); ::rt.getWidth() + \"x\" + ::rt.getHeight() + \" \" + "
         "rawInfo(::rt) + \" \" + mipCount(::rt)",
         "100x60 128x64 512 shown 0 1"},
        {"auto mip count", "local t = RawTex(300, 200, {mipCount = \"auto\"}); mipCount(t) + \" \" + rawInfo(t)",
         "9 512x256 2048 shown 2"},
        {"mip count as a number", "mipCount(RawTex(null, 4, 4, {mipCount = 3.7}))", "3"},
        {"flag form", "mipCount(RawTex(4, 4, true))", "1"},
        {"from a RawImage",
         "local i = RawImage(2, 1); i.fill(0, 0, 2, 1, 0x10203040); local t = RawTex(i); "
         "t.getWidth() + \" \" + rawBytes(t, 0, 4)",
         "2 30201040"},
        {"from a RawImage with options",
         "local i = RawImage(2, 1); i.fill(0, 0, 2, 1, 0x10203040); local t = RawTex(null, i, {mipCount = \"auto\"}); "
         "mipCount(t) + \" \" + rawBytes(t, 0, 4)",
         "2 30201040"},
        {"other keys are ignored", "mipCount(RawTex(4, 4, {levels = 3}))", "1"},
        {"not a RawImage", "RawTex(5)", "error: invalid argument"},
        {"four arguments", "RawTex(1, 2, 3, 4)", "error: invalid argument"},
        {"setColor", "::rt.setColor(2.0, 0.5, 0.0); rawColor(::rt)", "ff7f00"},
        {"negative channels", "::rt.setColor(-0.5, -0.001, 1.0); rawColor(::rt)", "ff00ff"},
        {"restore of another size", "::rt.restore(RawImage(3, 3))", "error: image size mismatch."},
        {"restore of bytes",
         "::r.rgb[0] = 0x10; ::r.rgb[1] = 0x20; ::r.rgb[2] = 0x30; ::rt.restore(::r.rgb); "
         "rawBytes(::rt, 0, 4)",
         "302010ff"},
        {"restoreBackground of another size", "::rt.restoreBackground(RawImage(3, 3))", "error: image size mismatch."},
        {"restoreBackground of a number", "::rt.restoreBackground(5); ::rt.getRunning()", "false"},
        {"restoreBackground without argument", "::rt.restoreBackground()", "error: invalid argument."},
    });
    // The copy runs on worker 2; the raw texture is hidden until the main thread shows it again.
    ASSERT_EQ(host.Run("::pic <- RawImage(100, 60); ::pic.fill(0, 0, 100, 60, 0xAABBCCFF); "
                       "::rt.restoreBackground(::pic); ::pic.fill(0, 0, 100, 60, 0); ::pic = null;"),
              "");
    // Right after the call the copy is pending, and the texture stays hidden while it runs.
    EXPECT_EQ(host.Eval("::rt.getRunning()"), "true");
    EXPECT_EQ(host.Eval("rawInfo(::rt)"), "128x64 512 hidden 0");
    // Frames are drawn until the copy has finished, with 2000 as the limit before the test fails.
    ASSERT_TRUE(host.FramesUntil([&] { return host.Eval("::rt.getRunning()") == "false"; }, 2000));
    EXPECT_EQ(host.Eval("rawInfo(::rt)"), "128x64 512 shown 0");
    // The pixels taken when the restore was asked for, not the later fill.
    EXPECT_EQ(host.Eval("rawBytes(::rt, 0, 4)"), "ccbbaaff");
    // Released with a copy pending: nothing is written after the layer has gone.
    ASSERT_EQ(host.Run("::pic <- RawImage(100, 60); ::rt.restoreBackground(::pic); ::rt = null; ::pic = null;"), "");
    // The frames let the pending copy run out with the texture already released; the test only
    // needs them to pass without a crash.
    host.Frames(5);
}

TEST_F(RawTextures, EmptyRawTexturesHoldNothing)
{
    // A zero-width RawTex reports width 0, and noise, both restores and the background restore are
    // all accepted; rawBytes gives the empty string because no bytes are held.
    Expect({
        {"zero width", "::z <- RawTex(0, 5); ::z.getWidth()", "0"},
        {"noise on zero width writes nothing",
         "::n <- LayerRawTex(::layer, 0, 4); ::n.generateNoise(); "
         "rawBytes(::n, 0, 4)",
         ""},
        {"restore of no bytes",
         "::e <- Struct(psb(@\"{\"\"root\"\": {\"\"none\"\": [10, 0]}}\")).getRoot(); "
         "::z.restore(::e.none); ::z.restore(RawImage(0, 5)); ::z.restoreBackground(RawImage(0, 5)); 1",
         "1"},
    });
    // The background restore of a zero-width picture still has to finish before the bytes are
    // read.
    ASSERT_TRUE(host.FramesUntil([&] { return host.Eval("::z.getRunning()") == "false"; }, 2000));
    EXPECT_EQ(host.Eval("rawBytes(::z, 0, 4)"), "");
}

// A negative size makes an empty raw texture; a size whose buffer would pass the device's
// texture limit is refused with the class's argument error before anything is made.
TEST_F(RawTextures, ImpossibleSizesAreEmptyOrRefused)
{
    // Lowering the device limit to 256 lets small sizes pass it.
    host.Device()->maxTextureSide = 256;
    // Counting device textures beforehand shows which of the cases made one.
    const size_t textures = host.Device()->textures.size();
    // Negative sizes are reported back as given, while the buffer is 0 x 0 with pitch 0 and no
    // texture record, hence 99. 257 passes the 256 side, 4 x 200000 passes it in height and
    // RawImage(300, 2) in width. 256 x 1 sits exactly at the limit and gets pitch 1024.
    Expect({
        {"negative object size", "::neg <- LayerRawTex(::layer, -5, -5); ::neg.getWidth() + \" \" + rawInfo(::neg)",
         "-5 0x0 0 hidden 99"},
        {"negative layer size", "::negl <- RawTex(-5, -7); ::negl.getHeight() + \" \" + rawInfo(::negl)",
         "-7 0x0 0 shown 99"},
        {"object beyond the limit", "LayerRawTex(::layer, 257, 1)", "error: invalid argument."},
        {"object whose buffer passes the limit", "LayerRawTex(::layer, 4, 200000)", "error: invalid argument."},
        {"layer beyond the limit", "RawTex(100000, 100000)", "error: invalid argument"},
        {"layer from a picture beyond the limit", "RawTex(RawImage(300, 2))", "error: invalid argument"},
        {"at the limit", "::edge <- RawTex(256, 1); rawInfo(::edge)", "256x1 1024 shown 0"},
    });
    // Only the 256 x 1 layer adds a device texture; the negative sizes and the refused ones add
    // none.
    EXPECT_EQ(host.Device()->textures.size(), textures + 1); // the one at the limit
}

TEST_F(RawTextures, SmoothingChoosesTheFilters)
{
    // One-level and multi-level textures get different filter pairs, and setSmoothing switches
    // each both ways; a LayerRawTex takes its Layer's flag when made and changes when the layer's
    // flag changes.
    Expect({
        {"one level", "::one <- RawTex(4, 4); filters(::one)", "0,0"},
        {"one level, smoothing on", "::one.setSmoothing(true); filters(::one)", "1,1"},
        {"one level, smoothing off", "::one.setSmoothing(false); filters(::one)", "0,0"},
        {"more levels", "::more <- RawTex(4, 4, {mipCount = 3}); filters(::more)", "2,0"},
        {"more levels, smoothing on", "::more.setSmoothing(true); filters(::more)", "5,1"},
        {"more levels, smoothing off", "::more.setSmoothing(false); filters(::more)", "2,0"},
        {"an object takes its layer's flag",
         "::smooth <- Layer(); ::smooth.setSmoothing(true); ::o <- LayerRawTex(::smooth, 4, 4); filters(::o)", "1,1"},
        {"and follows it", "::smooth.setSmoothing(false); filters(::o)", "0,0"},
    });
}

TEST_F(RawTextures, AnObjectWhoseLayerHasGoneDoesNothing)
{
    // Dropping ::gone releases the layer while the LayerRawTex still holds its position and
    // opacity.
    ASSERT_EQ(host.Run("::gone <- Layer(); ::o <- LayerRawTex(::gone, 4, 2); ::o.setCoord(3, 4); ::o.setOpacity(9); "
                       "::gone = null;"),
              "");
    // After that every getter reads 0 or false, the setters are ignored, and restore and
    // generateNoise return without error.
    Expect({
        {"sizes", "::o.getWidth() + \" \" + ::o.getHeight()", "0 0"},
        {"position", "::o.getLeft() + \" \" + ::o.getTop()", "0 0"},
        {"opacity", "::o.setOpacity(5); ::o.getOpacity()", "0"},
        {"visibility", "::o.setVisible(true); ::o.getVisible()", "false"},
        {"restore and noise", "::o.restore(RawImage(4, 2)); ::o.restore(::r.small); ::o.generateNoise(); 1", "1"},
    });
}

TEST_F(RawTextures, RawTexAnimations)
{
    ASSERT_EQ(host.Run("::rt <- RawTex(4, 4); ::rt.animateOpacity(0, 4, 0); ::rt.animateColor(0.0, 1.0, 0.0, 4, 0);"),
              "");
    host.Frames(10);
    EXPECT_EQ(host.Eval("::rt.getOpacity()"), "0");
    // After 10 frames the values read are the ones the animations were given: opacity 0, and
    // colour 0.0, 1.0, 0.0 as 00ff00.
    EXPECT_EQ(host.Eval("rawColor(::rt)"), "00ff00");
}

} // namespace
