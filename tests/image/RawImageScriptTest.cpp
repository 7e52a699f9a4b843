// The script class "RawImage": every method on small pictures checked byte by byte, the argument
// and size checks with their messages, copies within one picture, and store and restore through
// the int8 arrays of a StructValue.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bind/core/image/SQRawImage.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/utility/UtilityTestSupport.h"

namespace {

// pixels(image): the bytes of a RawImage as lower-case hexadecimal text.
SQInteger PixelsHex(HSQUIRRELVM v)
{
    // Argument 2 is the first script argument, since slot 1 of a Squirrel native call holds the
    // environment; anything that is not a RawImage ends the call with a script error.
    SQRawImage* image = SQRawImage::Get(v, 2);
    if (!image)
        return sq_throwerror(v, "not a RawImage");
    std::string text;
    // Each byte becomes two digits in buffer order, so a 2 x 1 picture of four bytes a pixel gives
    // 16 characters, and an empty picture gives the empty string.
    for (uint8_t byte : image->Buffer().bytes) {
        char digits[3];
        // Three chars hold the two digits and the terminating NUL; %02x keeps a leading zero, so
        // every byte takes exactly two characters and slices at even offsets line up with bytes.
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    sq_pushstring(v, text.c_str(), static_cast<SQInteger>(text.size()));
    // Returning 1 hands the string pushed above back to the script as the call's value.
    return 1;
}

// setPixels(image, [bytes]): writes the bytes at the start of the buffer.
SQInteger SetPixels(HSQUIRRELVM v)
{
    SQRawImage* image = SQRawImage::Get(v, 2);
    if (!image)
        return sq_throwerror(v, "not a RawImage");
    const SQInteger size = sq_getsize(v, 3);
    // Writing stops at whichever ends first, the array or the buffer, so a longer array is cut off
    // and a shorter one leaves the remaining bytes as they were.
    for (SQInteger i = 0; i < size && static_cast<size_t>(i) < image->Buffer().bytes.size(); ++i) {
        sq_pushinteger(v, i);
        // sq_get replaces the pushed index with the element, and the pop below removes that
        // element, so the stack is the same on every pass.
        sq_get(v, 3);
        SQInteger value = 0;
        // If the element cannot be read as an integer, value stays 0 and a zero byte is written.
        sq_getinteger(v, -1, &value);
        sq_pop(v, 1);
        // Only the low 8 bits are kept: 256 writes 0 and -1 writes 0xff.
        image->Buffer().bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
    }
    // Returning 0 gives the script null.
    return 0;
}

// Every test gets a fresh ScriptHost with pixels and setPixels bound as globals and ::r pointing
// at the root of a small Struct whose arrays are the targets of store and restore.
class RawImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        HSQUIRRELVM v = sqobject::GetVM();
        BindTestNatives(v);
        // The natives become root-table slots, so scripts see them as globals; the pop afterwards
        // leaves the stack as it was.
        sq_pushroottable(v);
        sqobject::BindRaw(v, "pixels", &PixelsHex);
        sqobject::BindRaw(v, "setPixels", &SetPixels);
        sq_pop(v, 1);
        // int8 arrays of 24, 18, 20, 4 and 0 bytes, and an int32.
        ASSERT_EQ(host.Run("::cfg <- psb(@\"{\"\"root\"\": {\"\"p24\"\": [10, 24], \"\"p18\"\": [10, 18], "
                           "\"\"p20\"\": [10, 20], \"\"p4\"\": [10, 4], \"\"p3\"\": [10, 3], \"\"n\"\": [4]}}\");"
                           "::s <- Struct(::cfg); ::r <- ::s.getRoot();"),
                  "");
    }
    // Each case is a label, a script and the expected text; an expected text starting with "error:
    // " carries the message the script throws.
    void Expect(std::initializer_list<ScriptCase> cases) { ExpectValues(host, cases); }

    ScriptHost host;
};

// Each name is looked up with Squirrel's in operator on the class itself, and a failure streams
// the name so the missing method is shown.
TEST_F(RawImages, MethodsAreRegistered)
{
    // Every method is reachable on the class.
    for (const char* name : {"getWidth", "getHeight", "fill", "trim", "copy", "stretchCopy", "boxBlur", "grayscale",
                             "adjustGamma", "adjustSShape", "adjustLevel", "negate", "store", "restore"})
        EXPECT_EQ(Value(host, std::string("\"") + name + "\" in RawImage"), "true") << name;
}

TEST_F(RawImages, ConstructionAndSizes)
{
    // RawImage(3, 2) gives 3 * 10 + 2 = 32, and a 2 x 1 picture is eight zero bytes, four a pixel.
    // The overflow cases are 65536 * 65536 * 4 = 2^34 bytes and 1073741824 * 4 = 2^32 pixels, a
    // count that would wrap to 0 in 32 bits; both are refused like a negative side, while a zero
    // side is accepted.
    Expect({
        {"size", "local i = RawImage(3, 2); i.getWidth() * 10 + i.getHeight()", "32"},
        {"zero-filled", "pixels(RawImage(2, 1))", "0000000000000000"},
        {"float sizes are truncated", "RawImage(2.9, 1.5).getWidth()", "2"},
        {"a string counts as 0", "RawImage(\"x\", 4).getWidth()", "0"},
        {"one argument", "RawImage(3)", "error: invalid argument."},
        {"negative width", "RawImage(-1, 2)", "error: invalid size."},
        {"negative height", "RawImage(2, -1)", "error: invalid size."},
        {"bytes beyond 32 bits", "RawImage(65536, 65536)", "error: invalid size."},
        {"bytes that would wrap", "RawImage(1073741824, 4)", "error: invalid size."},
        {"zero width is allowed", "RawImage(0, 5).getHeight()", "5"},
        {"getWidth with an argument", "RawImage(1, 1).getWidth(1)", "error: invalid argument."},
    });
}

TEST_F(RawImages, FillWritesTheColourAsBlueGreenRedAlpha)
{
    // The colour 0x11223344 lands as bytes 33 22 11 44, so a pixel sits in memory as blue, green,
    // red, alpha. store writes red first, so p4 holds 0x11, 0x22, 0x33, 0x44, and 17 * 1000000 +
    // 34 * 1000 + 68 gives 17034068. Negative or zero arguments are invalid arguments, a rectangle
    // leaving the picture is an invalid size, and x 1 plus width 2147483647 reaches 2^31 and is
    // refused although it would wrap in 32 bits.
    Expect({
        {"fill", "::a <- RawImage(2, 1); ::a.fill(0, 0, 1, 1, 0x11223344); pixels(::a)", "3322114400000000"},
        {"store gives red green blue alpha",
         "::b <- RawImage(1, 1); ::b.fill(0, 0, 1, 1, 0x11223344); "
         "::b.store(::r.p4); ::r.p4[0] * 1000000 + ::r.p4[1] * 1000 + ::r.p4[3]",
         "17034068"},
        {"negative x", "RawImage(2, 2).fill(-1, 0, 1, 1, 0)", "error: invalid argument."},
        {"zero width", "RawImage(2, 2).fill(0, 0, 0, 1, 0)", "error: invalid argument."},
        {"past the right edge", "RawImage(2, 2).fill(0, 0, 3, 1, 0)", "error: invalid size."},
        {"past the bottom", "RawImage(2, 2).fill(0, 1, 1, 2, 0)", "error: invalid size."},
        {"sums in 64 bits", "RawImage(2, 2).fill(1, 0, 2147483647, 1, 0)", "error: invalid size."},
        {"on an empty picture", "RawImage(0, 0).fill(0, 0, 1, 1, 0)", "error: invalid size."},
        {"four arguments", "RawImage(2, 2).fill(0, 0, 1, 1)", "error: invalid argument."},
    });
}

TEST_F(RawImages, TrimKeepsThePart)
{
    // The 3 x 2 picture holds pixel values 0 to 5 in row order. trim(1, 0, 2, 2) keeps columns 1
    // and 2 of both rows, so pixels 1, 2, 4 and 5 remain in a 2 x 2 picture. Starting at x 1, a
    // width of 2 passes the right edge of a 2-wide picture.
    Expect({
        {"trim",
         "::t <- RawImage(3, 2); setPixels(::t, [0,0,0,0, 1,1,1,1, 2,2,2,2, 3,3,3,3, 4,4,4,4, 5,5,5,5]); "
         "::t.trim(1, 0, 2, 2); ::t.getWidth() + \"x\" + ::t.getHeight() + \" \" + pixels(::t)",
         "2x2 01010101020202020404040405050505"},
        {"too wide", "RawImage(2, 2).trim(1, 0, 2, 1)", "error: invalid size."},
        {"negative y", "RawImage(2, 2).trim(0, -1, 1, 1)", "error: invalid argument."},
        {"zero height", "RawImage(2, 2).trim(0, 0, 1, 0)", "error: invalid argument."},
    });
}

TEST_F(RawImages, CopyChecksAndCopiesBlocks)
{
    // Source pixel (1, 0), of value 2, goes to the middle of the 3 x 1 destination, and the rest
    // stays zero. A block at x 2 with width 2 passes the 3-wide destination, and a source block
    // from x 1 with width 2 passes the 2-wide source, each with its own message. Within one
    // picture, shifting 1, 2, 3, 4 right by one gives 1, 1, 2, 3, and shifting left gives 2, 3, 4,
    // 4.
    Expect({
        {"copy",
         "::src <- RawImage(2, 2); setPixels(::src, [1,1,1,1, 2,2,2,2, 3,3,3,3, 4,4,4,4]); "
         "::dst <- RawImage(3, 1); ::dst.copy(1, 0, ::src, 1, 0, 1, 1); pixels(::dst)",
         "000000000202020200000000"},
        {"no picture", "::dst.copy(0, 0, 5, 0, 0, 1, 1)", "error: invalid argument."},
        {"negative source x", "::dst.copy(0, 0, ::src, -1, 0, 1, 1)", "error: invalid argument."},
        {"destination too small", "::dst.copy(2, 0, ::src, 0, 0, 2, 1)", "error: invalid dst size."},
        {"source too small", "::dst.copy(0, 0, ::src, 1, 0, 2, 1)", "error: invalid src size."},
        {"empty destination", "RawImage(0, 0).copy(0, 0, ::src, 0, 0, 1, 1)", "error: invalid dst size."},
        {"empty source", "::dst.copy(0, 0, RawImage(0, 0), 0, 0, 1, 1)", "error: invalid src size."},
        {"six arguments", "::dst.copy(0, 0, ::src, 0, 0, 1)", "error: invalid argument."},
        // Overlapping blocks of one picture: the result of copying from an unchanged source.
        {"overlap to the right",
         "::o <- RawImage(4, 1); setPixels(::o, [1,1,1,1, 2,2,2,2, 3,3,3,3, 4,4,4,4]); "
         "::o.copy(1, 0, ::o, 0, 0, 3, 1); pixels(::o)",
         "01010101010101010202020203030303"},
        {"overlap to the left",
         "setPixels(::o, [1,1,1,1, 2,2,2,2, 3,3,3,3, 4,4,4,4]); "
         "::o.copy(0, 0, ::o, 1, 0, 3, 1); pixels(::o)",
         "02020202030303030404040404040404"},
    });
}

TEST_F(RawImages, StretchCopyAveragesDownAndPicksNearestUp)
{
    // The source pixels are 1..4, 5..8, 9..12 and 13..16. Halving averages pairs channel by
    // channel: (1 + 5) / 2 = 3 starts the first result and (9 + 13) / 2 = 11, 0x0b, the second.
    // Doubling repeats each of the first two source pixels twice, and a 1 x 1 source at x 3 spread
    // over 2 repeats 13..16. In the self copy, pixels 2 and 3 spread over four give 2, 2, 3, 3,
    // taken from the values before any write.
    Expect({
        {"equal size is exact",
         "::s4 <- RawImage(4, 1); setPixels(::s4, [1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16]); "
         "::e <- RawImage(4, 1); ::e.stretchCopy(0, 0, 4, 1, ::s4, 0, 0, 4, 1); pixels(::e)",
         "0102030405060708090a0b0c0d0e0f10"},
        {"halved: truncated means of pairs",
         "::h <- RawImage(2, 1); ::h.stretchCopy(0, 0, 2, 1, ::s4, 0, 0, 4, 1); "
         "pixels(::h)",
         "03040506"
         "0b0c0d0e"},
        {"doubled: nearest", "::d <- RawImage(4, 1); ::d.stretchCopy(0, 0, 4, 1, ::s4, 0, 0, 2, 1); pixels(::d)",
         "01020304010203040506070805060708"},
        {"wider but shorter picks nearest",
         "::w <- RawImage(2, 1); ::w.stretchCopy(0, 0, 2, 1, ::s4, 3, 0, 1, 1); "
         "pixels(::w)",
         "0d0e0f100d0e0f10"},
        {"zero source height", "::e.stretchCopy(0, 0, 1, 1, ::s4, 0, 0, 1, 0)", "error: invalid argument."},
        {"destination too small", "::e.stretchCopy(0, 0, 5, 1, ::s4, 0, 0, 1, 1)", "error: invalid dst size."},
        {"source too small", "::e.stretchCopy(0, 0, 1, 1, ::s4, 0, 0, 5, 1)", "error: invalid src size."},
        {"not a picture", "::e.stretchCopy(0, 0, 1, 1, null, 0, 0, 1, 1)", "error: invalid argument."},
        {"onto itself, overlapping",
         "setPixels(::s4, [1,1,1,1, 2,2,2,2, 3,3,3,3, 4,4,4,4]); "
         "::s4.stretchCopy(0, 0, 4, 1, ::s4, 1, 0, 2, 1); pixels(::s4)",
         "02020202020202020303030303030303"},
    });
}

TEST_F(RawImages, BoxBlur)
{
    // With radius 1 on the all-200 picture, only the four corners keep 0xc8 and the other five
    // pixels become 0xc7 in every channel. On the 2 x 1 picture of 1..4 and 5..8, xblur 1 gives
    // both pixels the mean, (1 + 5) / 2 = 3 and so on. xblur 1 is accepted on width 2 but 2 is
    // not, yblur 1 is refused on height 1, a negative radius gets the too large message, and
    // radius 0 on an empty picture runs.
    Expect({
        {"all 200, radius 1: corners keep 200, the rest 199",
         "::u <- RawImage(3, 3); ::u.fill(0, 0, 3, 3, 0xC8C8C8C8); ::u.boxBlur(1, 1); pixels(::u)",
         "c8c8c8c8c7c7c7c7c8c8c8c8"
         "c7c7c7c7c7c7c7c7c7c7c7c7"
         "c8c8c8c8c7c7c7c7c8c8c8c8"},
        {"radius 0 changes nothing",
         "::z <- RawImage(2, 1); setPixels(::z, [1,2,3,4,5,6,7,8]); ::z.boxBlur(0, 0); "
         "pixels(::z)",
         "0102030405060708"},
        {"radius 1 on 2 wide", "::z.boxBlur(1, 0); pixels(::z)", "0304050603040506"},
        {"xblur too large", "::z.boxBlur(2, 0)", "error: xblur too large."},
        {"negative xblur", "::z.boxBlur(-1, 0)", "error: xblur too large."},
        {"yblur too large", "::z.boxBlur(0, 1)", "error: yblur too large."},
        {"radius 0 on an empty picture", "RawImage(0, 0).boxBlur(0, 0); 1", "1"},
        {"one argument", "::z.boxBlur(1)", "error: invalid argument."},
    });
}

TEST_F(RawImages, Recolouring)
{
    // 0xFF000080 is stored as 00 00 ff 80, red with alpha 0x80; grayscale with no argument, 0 or 1
    // sets the three colour bytes to 0x4c and keeps alpha, while 3 leaves the pixel alone.
    // 0x10203040 is 30 20 10 40, and negate gives 0xff minus each colour byte, cf df ef, keeping
    // alpha; adjustLevel with every range reversed gives the same. In the s-shape case green 0xc0
    // must rise and red 0x40 must fall, and two-digit lower-case hex compares as strings in
    // numeric order. Gamma 2 on red changes only the third byte, 0x10 to 0x3f.
    Expect({
        {"grayscale 0 of red", "::g <- RawImage(1, 1); ::g.fill(0, 0, 1, 1, 0xFF000080); ::g.grayscale(); pixels(::g)",
         "4c4c4c80"},
        {"grayscale 1 of red", "::g.fill(0, 0, 1, 1, 0xFF000080); ::g.grayscale(1); pixels(::g)", "4c4c4c80"},
        {"grayscale 3 changes nothing", "::g.fill(0, 0, 1, 1, 0xFF000080); ::g.grayscale(3); pixels(::g)", "0000ff80"},
        {"grayscale with two arguments", "::g.grayscale(0, 1)", "error: invalid argument."},
        {"negate", "::g.fill(0, 0, 1, 1, 0x10203040); ::g.negate(); pixels(::g)", "cfdfef40"},
        {"level identity", "::g.fill(0, 0, 1, 1, 0x10203040); ::g.adjustLevel(0, 255, 0, 255, 0, 255); pixels(::g)",
         "30201040"},
        {"level reversed negates", "::g.adjustLevel(255, 0, 255, 0, 255, 0); pixels(::g)", "cfdfef40"},
        {"level with five arguments", "::g.adjustLevel(0, 255, 0, 255, 0)", "error: invalid argument."},
        {"s-shape 0 is the identity", "::g.fill(0, 0, 1, 1, 0x10C03040); ::g.adjustSShape(0); pixels(::g)", "30c01040"},
        {"s-shape steepens the middle",
         "::g.fill(0, 0, 1, 1, 0x40C08040); ::g.adjustSShape(5.0); "
         "local p = pixels(::g); p.slice(2, 4) > \"c0\" && p.slice(4, 6) < \"40\"",
         "true"},
        {"gamma 1 is the identity", "::g.fill(0, 0, 1, 1, 0x10C03040); ::g.adjustGamma(1.0, 1.0, 1.0); pixels(::g)",
         "30c01040"},
        {"gamma 2 brightens red only", "::g.adjustGamma(2.0, 1.0, 1.0); pixels(::g)", "30c03f40"},
        {"on an empty picture", "local e = RawImage(0, 3); e.negate(); e.grayscale(2); e.adjustSShape(10.0); 1", "1"},
    });
}

TEST_F(RawImages, StoreAndRestore)
{
    // The 3 x 2 picture filled with 0x01020304 holds 04 03 02 01 per pixel; store into 24 bytes
    // writes red, green, blue, alpha, so the last pixel at 20..23 gives 1 * 1000 + 4. Into 18
    // bytes alpha is dropped, leaving 1, 2, 3 at 15..17. The array must hold width * height * 4 or
    // * 3 bytes, and 20 matches neither. Restoring 0, 1, 2, 3 gives 02 01 00 03, blue first; from
    // 3 bytes a pixel alpha becomes 0xff. An empty picture needs 0 bytes, so a 3-byte array
    // mismatches.
    Expect({
        {"store 4 bytes a pixel",
         "::p <- RawImage(3, 2); ::p.fill(0, 0, 3, 2, 0x01020304); ::p.store(::r.p24); "
         "::r.p24[20] * 1000 + ::r.p24[23]",
         "1004"},
        {"store 3 bytes a pixel", "::p.store(::r.p18); ::r.p18[15] * 100 + ::r.p18[16] * 10 + ::r.p18[17]", "123"},
        {"20 bytes", "::p.store(::r.p20)", "error: char array size mismatch."},
        {"restore 20 bytes", "::p.restore(::r.p20)", "error: char array size mismatch."},
        {"an int field reads as a number", "::p.store(::r.n)", "error: invalid argument."},
        {"a StructValue that is not an array", "::p.restore(::r)", "error: require char array."},
        {"not a StructValue", "::p.store(5)", "error: invalid argument."},
        {"no argument", "::p.store()", "error: invalid argument."},
        {"restore 4 bytes a pixel",
         "for (local i = 0; i < 24; ++i) ::r.p24[i] = i; ::p.restore(::r.p24); "
         "pixels(::p).slice(0, 16)",
         "0201000306050407"},
        {"restore 3 bytes a pixel sets alpha 255",
         "for (local i = 0; i < 18; ++i) ::r.p18[i] = i + 1; "
         "::p.restore(::r.p18); pixels(::p).slice(0, 16)",
         "030201ff060504ff"},
        {"empty picture, 3 bytes", "RawImage(0, 1).store(::r.p3)", "error: char array size mismatch."},
    });
}

} // namespace
