// "Image" pictures registered on a "Layer" as motion source icons: both planes, the default
// origin, the counted slots, and the arguments refused.
#include <gtest/gtest.h>

#include <string>

#include "bind/core/image/SQImage.h"
#include "bind/core/layer/SQLayer.h"
#include "bind/core/sqbind/SQBind.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/motion/MMotionLayer.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/utility/UtilityTestSupport.h"

namespace {

// "odd": 101 x 51 with one 2 x 2 piece; "none": no pieces.
constexpr const char* kDocument =
    "::doc <- psb(@\"{\"\"id\"\": \"\"image\"\", \"\"spec\"\": \"\"win\"\", \"\"imageList\"\": ["
    "{\"\"label\"\": \"\"odd\"\", \"\"width\"\": 101, \"\"height\"\": 51, \"\"texture\"\": [{\"\"left\"\": 0, "
    "\"\"top\"\": 0, \"\"width\"\": 2, \"\"height\"\": 2, \"\"image\"\": {\"\"width\"\": 2, \"\"height\"\": 2, "
    "\"\"type\"\": \"\"RGBA8\"\", \"\"pixel\"\": {\"\"$resource\"\": "
    "\"\"10203080102030801020308010203080\"\"}}}]}, "
    "{\"\"label\"\": \"\"none\"\", \"\"width\"\": 8, \"\"height\"\": 4, \"\"texture\"\": []}]}\");"
    "::img <- Image(::doc, \"odd\"); ::l <- Layer();";

class MotionIconImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPlatformSpec("win");
        BindTestNatives(sqobject::GetVM());
        ASSERT_EQ(host.Run(kDocument), "");
    }

    // Looks up a global by name in the root table and returns its native object, or null when the
    // name is missing or its value has another class tag.
    template <class T>
    T* Native(const char* name)
    {
        HSQUIRRELVM v = sqobject::GetVM();
        // The top is saved so the stack can be put back on both the found and the missing path.
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        T* native = nullptr;
        if (SQ_SUCCEEDED(sq_get(v, -2)))
            native = static_cast<T*>(sqobject::Object::Native(v, -1, sqobject::ClassTag<T>::Tag()));
        // Restoring the saved top drops the root table and any fetched value; the native pointer
        // stays valid only while the script still holds that object.
        sq_settop(v, top);
        return native;
    }

    ScriptHost host{true};
};

TEST_F(MotionIconImages, BothPlanesResolveTheIconWithTheMiddleAsDefaultOrigin)
{
    // The image is registered three times under source "s": once with no origin, once with only
    // the x origin 7, and once with both 7 and 8.5.
    ASSERT_EQ(host.Run("::s <- l.registerMotionSourceIconImage(img, \"s\", \"i\");"
                       "::t <- l.registerMotionSourceIconImage(img, \"s\", \"j\", 7);"
                       "::u <- l.registerMotionSourceIconImage(img, \"s\", \"k\", 7, 8.5);"),
              "");
    SQLayer* layer = Native<SQLayer>("l");
    SQImage* image = Native<SQImage>("img");
    ASSERT_TRUE(layer && image);
    // The default origin is half the image's size rounded down, 101 giving 50 and 51 giving 25,
    // while any origin that was passed is kept as given.
    const struct {
        const char* icon;
        float originX, originY;
    } cases[] = {{"i", 50.0f, 25.0f}, {"j", 7.0f, 25.0f}, {"k", 7.0f, 8.5f}};
    for (MMotionLayer* plane : {layer->GetFore(), layer->GetBack()}) {
        for (const auto& c : cases) {
            MMotionSourceIcon icon;
            // Both planes must resolve the icon, with an empty PSB value as the last argument.
            ASSERT_TRUE(plane->ResolveSourceIcon("s", c.icon, &icon, PSBValueRef())) << c.icon;
            EXPECT_EQ(icon.width, 101);
            EXPECT_EQ(icon.height, 51);
            EXPECT_EQ(icon.originX, c.originX) << c.icon;
            EXPECT_EQ(icon.originY, c.originY) << c.icon;
            // The slot must lead to the image's own first piece texture, the same pointer, not a
            // copy of it.
            EXPECT_EQ(plane->GetTexture(icon.textureSlot), image->Picture().pieces.front().texture.get());
        }
    }
    // The slots handed out are FORE's; BACK numbered them alike.
    MMotionSourceIcon back;
    ASSERT_TRUE(layer->GetBack()->ResolveSourceIcon("s", "k", &back, PSBValueRef()));
    // The number returned to the script for ::u is the slot that BACK resolves "k" to.
    EXPECT_EQ(host.Eval("u"), std::to_string(back.textureSlot));
    // Three registrations of the same image give three entries.
    EXPECT_EQ(layer->IconPictures().size(), 3u);

    // Unregistering forgets the icon on both planes and leaves the image's texture alone; the
    // held image goes with its last slot.
    ASSERT_EQ(host.Run("l.unregisterMotionSourceIconImage(s);"), "");
    MMotionSourceIcon gone;
    EXPECT_FALSE(layer->GetFore()->ResolveSourceIcon("s", "i", &gone, PSBValueRef()));
    EXPECT_FALSE(layer->GetBack()->ResolveSourceIcon("s", "i", &gone, PSBValueRef()));
    // The same id unregistered twice is refused the second time.
    EXPECT_EQ(host.Run("l.unregisterMotionSourceIconImage(s);"), "invalid resource id");
    // The script drops ::img first, so the layer's entries are the only holders until the last
    // slot goes.
    ASSERT_EQ(host.Run("::img = null; l.unregisterMotionSourceIconImage(t); l.unregisterMotionSourceIconImage(u);"),
              "");
    EXPECT_TRUE(layer->IconPictures().empty());
}

TEST_F(MotionIconImages, WrongArgumentsAreRefused)
{
    // In order, the calls have too few arguments, too many, a document instead of an Image, a
    // non-string source, a null icon, an Image without pieces, and unregister with no argument or
    // with two.
    const char* calls[] = {
        "l.registerMotionSourceIconImage(img, \"s\");",
        "l.registerMotionSourceIconImage(img, \"s\", \"i\", 1, 2, 3);",
        "l.registerMotionSourceIconImage(doc, \"s\", \"i\");",
        "l.registerMotionSourceIconImage(img, 1, \"i\");",
        "l.registerMotionSourceIconImage(img, \"s\", null);",
        "l.registerMotionSourceIconImage(Image(doc, \"none\"), \"s\", \"i\");",
        "l.unregisterMotionSourceIconImage();",
        "l.unregisterMotionSourceIconImage(1, 2);",
    };
    for (const char* call : calls)
        EXPECT_EQ(host.Run(call), "invalid argument") << call;
    // No refused call may leave an entry behind.
    EXPECT_TRUE(Native<SQLayer>("l")->IconPictures().empty());
    // A well-formed id that was never handed out gets a different message than a bad argument.
    EXPECT_EQ(host.Run("l.unregisterMotionSourceIconImage(0);"), "invalid resource id");
}

TEST_F(MotionIconImages, ALayerReleasedWithRegisteredIconsGoesCleanly)
{
    // The layer is dropped while an icon is still registered and its image is held only through
    // it. The following frame must run without touching the released objects.
    ASSERT_EQ(host.Run("l.registerMotionSourceIconImage(img, \"s\", \"i\"); ::img = null; ::l = null;"), "");
    host.Frames(1);
}

} // namespace
