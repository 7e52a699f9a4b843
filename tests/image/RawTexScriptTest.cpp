// The raw texture object "LayerRawTex" on the fake display: buffer sizes, visibility, restores
// from RawImages and from int8 arrays with their messages, and noise repeatable after "srand".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bind/core/image/SQLayerRawTex.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/utility/UtilityTestSupport.h"

namespace {

MRawTex* TextureOf(HSQUIRRELVM v)
{
    auto* object =
        static_cast<SQLayerRawTex*>(sqobject::Object::Native(v, 2, sqobject::ClassTag<SQLayerRawTex>::Tag()));
    return object ? object->Texture() : nullptr;
}

// rawInfo(t): "bufferWidth x bufferHeight pitch hidden minFilter".
SQInteger RawInfo(HSQUIRRELVM v)
{
    MRawTex* texture = TextureOf(v);
    if (!texture)
        return sq_throwerror(v, "no raw texture");
    const std::string text = std::to_string(texture->textureWidth) + "x" + std::to_string(texture->textureHeight) +
                             " " + std::to_string(texture->pitch) + " " + (texture->hidden ? "hidden" : "shown") + " " +
                             std::to_string(texture->texture ? texture->texture->minFilter : 99);
    sq_pushstring(v, text.c_str(), -1);
    return 1;
}

// rawBytes(t, offset, count): bytes of the pixel buffer in hexadecimal.
SQInteger RawBytes(HSQUIRRELVM v)
{
    MRawTex* texture = TextureOf(v);
    if (!texture)
        return sq_throwerror(v, "no raw texture");
    const auto* bytes = reinterpret_cast<const uint8_t*>(texture->pixels.data());
    const SQInteger offset = sqobject::ReadInt(v, 3), count = sqobject::ReadInt(v, 4);
    std::string text;
    for (SQInteger i = offset; i < offset + count; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    sq_pushstring(v, text.c_str(), -1);
    return 1;
}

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

} // namespace
