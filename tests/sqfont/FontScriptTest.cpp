// "Font", "PSBFont" and "SystemFont" through scripts: construction and its errors, the native
// fonts they make, and the font document kept alive for the views made from them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bind/core/font/SQFont.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/font/MFont.h"
#include "src/core/font/MPSBFont.h"
#include "src/core/font/MSystemFont.h"
#include "src/core/psb/PSBObject.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/sqfont/DocumentNative.h"

namespace {

// "psb"(json): a "PSBObject" owning the document our encoder makes of `json`.
// A font document with metrics and no glyphs or sheets.
const char* const kFontDocument = R"(::psb("{\"maxWidth\": 24, \"maxHeight\": 32, \"code\": {}, \"source\": []}"))";

// Every test gets a new ScriptHost. Its VM then gets the "psb" native, for building documents from
// JSON, and the SQPSBFile class, so scripts can make a PSBFile holder with no document in it.
class FontScript : public ::testing::Test {
protected:
    // The host is created before sqobject::GetVM is called, so the natives are bound on the VM of
    // this test's host.
    void SetUp() override
    {
        host = std::make_unique<ScriptHost>();
        HSQUIRRELVM v = sqobject::GetVM();
        BindDocumentNative(v);
        SQPSBFile::Register(v); // the game host's class, for a holder without a document
    }
    // The host is released here explicitly. Each test first drops the native fonts and resource
    // references it took, so nothing it holds outlives the VM.
    void TearDown() override { host.reset(); }

    // The font object in the root slot `name`.
    SQFont* FontAt(const char* name)
    {
        HSQUIRRELVM v = sqobject::GetVM();
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        SQFont* font = nullptr;
        // If there is no such root slot, sq_rawget fails and the result stays nullptr.
        if (SQ_SUCCEEDED(sq_rawget(v, -2)))
            font = SQFont::Get(v, -1);
        // The push and the rawget result are popped together, which leaves the VM stack as the
        // test found it.
        sq_settop(v, top);
        return font;
    }

    std::unique_ptr<ScriptHost> host;
};

TEST_F(FontScript, ConstructionAndItsErrors)
{
    // `result` is what host->Eval prints: the value as text, or "error: " followed by the message.
    // A call with no usable argument or with a wrongly typed one must raise, not return null.
    struct Case {
        std::string expression;
        std::string result;
    } const kCases[] = {
        {"Font() != null", "error: can't create instance"},
        {"PSBFont() != null", "error: invalid argument"},
        {"PSBFont(\"name\") != null", "error: invalid argument"},
        {"PSBFont(5) != null", "error: invalid argument"},
        {"PSBFont(PSBFile()) != null", "error: invalid argument"}, // holds no document yet
        {std::string("PSBFont(") + kFontDocument + ") instanceof Font", "true"},
        {std::string("PSBFont(") + kFontDocument + ", 1, 2) instanceof PSBFont", "true"},
        {"SystemFont() instanceof Font", "true"},
        {"SystemFont(-1) != null", "error: invalid argument"},
        {"SystemFont(-0.5, \"x\") != null", "error: invalid argument"},
        {"SystemFont(0) != null", "true"},
        {"SystemFont(\"x\") != null", "true"},
        {"SystemFont(24, 5) != null", "error: invalid argument"},
        {"SystemFont(24, \"Sans\", 1) != null", "error: invalid argument"},
        {"SystemFont(24, \"Sans\").ready()", "true"},
        {"SystemFont.ready()", "true"}, // called on the class
        {"SystemFont.ready(1, 2)", "true"},
        {"\"ready\" in PSBFont", "false"},
    };
    // The cases share one VM and run in order. SCOPED_TRACE names the expression that failed.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(host->Eval(c.expression), c.result);
    }
}

TEST_F(FontScript, SystemFontKeepsSizeAndFaceAndMakesSystemFonts)
{
    // Run returns "" when the script raised nothing. The five slots cover no argument, a string
    // first, a bool first, a size with a face, and a size alone.
    ASSERT_EQ(host->Run("::a <- SystemFont(); ::b <- SystemFont(\"x\"); ::c <- SystemFont(true);"
                        "::d <- SystemFont(2, \"Serif\"); ::e <- SystemFont(7);"),
              "");
    struct Case {
        const char* slot;
        float size;
        const char* face;
    } const kCases[] = {
        {"a", 1.0f, ""}, {"b", 0.0f, ""}, {"c", 0.0f, ""}, {"d", 2.0f, "Serif"}, {"e", 7.0f, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.slot);
        // dynamic_cast checks that the slot holds a SQSystemFont in particular, not just any
        // SQFont.
        auto* font = dynamic_cast<SQSystemFont*>(FontAt(c.slot));
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->Size(), c.size);
        EXPECT_EQ(font->Face(), c.face);
        // A system font hands over no resources for a view to hold, unlike a PSBFont, which hands
        // over its document.
        std::vector<sqobject::ObjectInfo> resources;
        font->GetResources(resources);
        EXPECT_TRUE(resources.empty());
    }
    SQFont* font = FontAt("d");
    // Each CreateFont call returns a new MFont that the caller owns, so the two pointers must
    // differ.
    std::unique_ptr<MFont> first(font->CreateFont());
    std::unique_ptr<MFont> second(font->CreateFont());
    EXPECT_NE(dynamic_cast<MSystemFont*>(first.get()), nullptr);
    EXPECT_NE(dynamic_cast<MSystemFont*>(second.get()), nullptr);
    EXPECT_NE(first.get(), second.get());
}

TEST_F(FontScript, PSBFontMakesSeparateFontsAndItsResourcesKeepTheDocument)
{
    ASSERT_EQ(host->Run(std::string("::f <- PSBFont(") + kFontDocument + ");"), "");
    SQFont* font = FontAt("f");
    ASSERT_NE(font, nullptr);
    std::unique_ptr<MFont> first(font->CreateFont());
    std::unique_ptr<MFont> second(font->CreateFont());
    ASSERT_NE(dynamic_cast<MPSBFont*>(first.get()), nullptr);
    ASSERT_NE(dynamic_cast<MPSBFont*>(second.get()), nullptr);
    EXPECT_NE(first.get(), second.get());
    // The document's maxHeight of 32 at scale 1.0 gives a maximum height of 32.
    EXPECT_EQ(first->GetMaxSize().height, 32.0f); // scale 1.0

    // A view holds what the font object hands over; the script then drops the font object.
    std::vector<sqobject::ObjectInfo> resources;
    // There is exactly one resource: the holder of the font's document.
    font->GetResources(resources);
    ASSERT_EQ(resources.size(), 1u);
    // Dropping the script's font and collecting garbage leaves the resource list as the only
    // reference to the holder.
    ASSERT_EQ(host->Run("::f <- null; collectgarbage();"), "");
    // NativeOf maps the resource back to its native object, which must be the SQPSBObject holding
    // the document.
    auto* holder = dynamic_cast<SQPSBObject*>(sqobject::Object::NativeOf(resources[0]));
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder->GetDocument(), nullptr);
    // The document is still loaded and readable after the font object is gone.
    EXPECT_EQ(holder->GetDocument()->Root().GetKey("maxHeight").ToFloat(), 32.0f);
    // The fonts and the resource references are released while the host and its VM still exist.
    first.reset();
    second.reset();
    resources.clear();
}

} // namespace
