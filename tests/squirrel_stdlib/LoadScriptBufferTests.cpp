// Loading scripts from memory: compiled closures, text with and without byte-order marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bind/core/script/LoadScriptBuffer.h"
#include "bind/core/script/ScriptRuntime.h"
#include "tests/squirrel_stdlib/ScriptTestVM.h"

using scripttest::ErrorOutput;
using scripttest::ScriptVM;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the string's bytes exactly, without a terminating zero, so the buffer size is the
// script's own length.
Bytes Ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The prefix is taken by value and extended in place, so a caller can write a literal mark such as
// {0xEF, 0xBB, 0xBF} before the text without building a vector first.
Bytes WithPrefix(Bytes prefix, const std::string& s)
{
    prefix.insert(prefix.end(), s.begin(), s.end());
    return prefix;
}

// UCS-2 units of `units`, after the mark of the chosen byte order.
Bytes Ucs2(const std::u16string& units, bool bigEndian)
{
    // The mark leads the buffer: FF FE for little-endian, FE FF for big-endian.
    Bytes out = bigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
    for (char16_t u : units) {
        // Each unit is split into its low and high byte. For example, u = 0x3042 gives lo 0x42 and
        // hi 0x30, written as 30 42 big-endian or 42 30 little-endian. A character outside the
        // 16-bit range is already two surrogate units in the u16string, and each unit is written
        // on its own.
        const uint8_t lo = static_cast<uint8_t>(u & 0xFF), hi = static_cast<uint8_t>(u >> 8);
        if (bigEndian) {
            out.push_back(hi);
            out.push_back(lo);
        } else {
            out.push_back(lo);
            out.push_back(hi);
        }
    }
    return out;
}

class LoadScriptBufferTest : public ::testing::Test {
protected:
    // Loads and runs the buffer; gives the hex of the bytes of the script's result string, its
    // text for other results, or "error: ..." / "load error: ...".
    std::string LoadAndRun(const Bytes& bytes)
    {
        // The top is recorded first so that both paths can be checked for balance. A failed load
        // must leave the stack as it was. A successful load must add exactly one closure.
        HSQUIRRELVM v = vm.vm();
        const SQInteger top = sq_gettop(v);
        // The last argument asks for compile errors to go to the error function. On failure the
        // VM's last error gets "load " in front, which gives the "load error: ..." texts in the
        // tables.
        if (LoadScriptBuffer(v, bytes.data(), static_cast<SQInteger>(bytes.size()), "buf.nut", SQTrue) != 0) {
            EXPECT_EQ(sq_gettop(v), top);
            return "load " + vm.LastError();
        }
        EXPECT_EQ(sq_gettop(v), top + 1);
        EXPECT_EQ(sq_gettype(v, -1), OT_CLOSURE);
        // The root table is the one argument, the call's this. With retval SQTrue the call leaves
        // its result on top, where the type checks below read it.
        sq_pushroottable(v);
        std::string out;
        // A runtime failure yields the VM's last error text as it stands, with no "load " prefix.
        if (SQ_FAILED(sq_call(v, 1, SQTrue, SQFalse))) {
            out = vm.LastError();
        } else if (sq_gettype(v, -1) == OT_NULL) {
            out = "null";
        } else if (sq_gettype(v, -1) == OT_STRING) {
            const SQChar* s = nullptr;
            sq_getstring(v, -1, &s);
            // Each byte becomes two hex digits, high nibble first, so "Ab" gives 41 then 62, which
            // is "4162". The cast to uint8_t keeps a byte such as 0xE3 from turning negative and
            // indexing before kHex. The length comes from sq_getsize, so bytes after a zero byte
            // are still counted.
            static const char kHex[] = "0123456789ABCDEF";
            for (SQInteger i = 0; i < sq_getsize(v, -1); ++i) {
                const auto b = static_cast<uint8_t>(s[i]);
                out += kHex[b >> 4];
                out += kHex[b & 15];
            }
        } else {
            // Any other result, such as the integer 7, is shown by its text form. sq_tostring
            // pushes that form above the result.
            sq_tostring(v, -1);
            const SQChar* s = nullptr;
            sq_getstring(v, -1, &s);
            out = s;
        }
        // Drops the closure, the result and any tostring copy together, so every case starts on
        // the same stack.
        sq_settop(v, top);
        return out;
    }

    // Each test gets a fresh VM with the script runtime registered.
    ScriptVM vm{RegisterScriptRuntime};
};

TEST_F(LoadScriptBufferTest, ChoosesTheFeedByTheFirstBytes)
{
    struct Case {
        const char* name;
        Bytes bytes;
        const char* expected;
    };
    const Case cases[] = {
        {"empty buffer", Bytes{}, "null"},
        {"one byte is text", Ascii("}"), "load error: expression expected"},
        {"ascii", Ascii("return \"Ab\";"), "4162"},
        {"utf8 without mark, byte by byte", Ascii("return \"\xE3\x81\x82\";"), "E38182"},
        {"utf8 mark only two bytes", Bytes{0xEF, 0xBB}, "load error: io error"},
        {"utf8 mark wrong third byte", Bytes{0xEF, 0xBB, 0xBE, 'x'}, "load error: Unrecognozed ecoding"},
        {"utf8 after mark keeps its bytes", WithPrefix({0xEF, 0xBB, 0xBF}, "return \"\xE3\x81\x82z\";"), "E381827A"},
        {"utf8 after mark, four-byte character", WithPrefix({0xEF, 0xBB, 0xBF}, "return \"\xF0\x9F\x98\x80\";"),
         "F09F9880"},
        // 0xFF has the character code -1 like nothing at all: it must still come through
        {"utf8 after mark, byte 0xFF inside a sequence", WithPrefix({0xEF, 0xBB, 0xBF}, "return \"A\xC3\xFFXYZ\";"),
         "41C3FF58595A"},
        {"utf8 ends at an invalid lead byte", WithPrefix({0xEF, 0xBB, 0xBF}, "return 7;\x80 garbage"), "7"},
        {"ucs2 little-endian ascii", Ucs2(u"return \"Ab\";", false), "4162"},
        {"ucs2 big-endian ascii", Ucs2(u"return \"Ab\";", true), "4162"},
        {"ucs2 little-endian converted to utf8", Ucs2(u"return \"\u3042\u00E9\";", false), "E38182C3A9"},
        {"ucs2 big-endian surrogate pair", Ucs2(u"return \"\U0001F600\";", true), "F09F9880"},
        {"ucs2 lone surrogate", Ucs2(std::u16string(u"return \"") + char16_t(0xD800) + u"\";", false), "EFBFBD"},
        {"ucs2 odd length ends before the last byte",
         [] {
             // One byte after complete little-endian units leaves half a unit at the end. The
             // expected "5" shows that the text is read up to the last whole unit and runs as
             // "return 5;".
             Bytes b = Ucs2(u"return 5;", false);
             b.push_back('9');
             return b;
         }(),
         "5"},
        {"closure tag without a closure", Bytes{0xFA, 0xFA, 0x01},
         "load error: io error, read function failure, the origin stream could be corrupted/trucated"},
    };
    // The case name goes with each failure so the failing row can be found in the table.
    for (const Case& c : cases)
        EXPECT_EQ(LoadAndRun(c.bytes), c.expected) << c.name;
}

// Writer callback for sq_writeclosure. up is the Bytes vector to fill. The callback appends all
// size bytes and returns size, which reports the whole chunk as written.
SQInteger AppendBytes(SQUserPointer up, SQUserPointer data, SQInteger size)
{
    auto* out = static_cast<Bytes*>(up);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
    return size;
}

TEST_F(LoadScriptBufferTest, LoadsCompiledClosures)
{
    HSQUIRRELVM v = vm.vm();
    const std::string src = "local s = \"x\"; return s + 41;";
    // Compiling leaves the closure on top, sq_writeclosure serializes that top value, and
    // sq_poptop removes it again.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), "c.nut", SQTrue)));
    Bytes closure;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, AppendBytes, &closure)));
    sq_poptop(v);
    // A serialized closure starts with the two bytes 0xFA 0xFA. LoadScriptBuffer uses this tag to
    // choose the closure reader over the compiler.
    ASSERT_GE(closure.size(), 2u);
    EXPECT_EQ(closure[0], 0xFA);
    EXPECT_EQ(closure[1], 0xFA);
    // "x" + 41 is "x41", whose bytes are 78 34 31.
    EXPECT_EQ(LoadAndRun(closure), "783431"); // "x41"
    // a damaged closure fails with the closure reader's error, not a compile error
    Bytes truncated(closure.begin(), closure.begin() + static_cast<std::ptrdiff_t>(closure.size() / 2));
    // Cutting the stream at half its length stops the reader partway through. The result must
    // start with "load error: " and must not contain "expected", the word the compiler's errors
    // use.
    const std::string err = LoadAndRun(truncated);
    EXPECT_EQ(err.rfind("load error: ", 0), 0u) << err;
    EXPECT_EQ(err.find("expected"), std::string::npos) << err;
}

TEST_F(LoadScriptBufferTest, CompileErrorsReportThroughTheHandlerWhenAsked)
{
    HSQUIRRELVM v = vm.vm();
    const Bytes bad = Ascii("local = 1;");
    ErrorOutput().clear();
    // With SQFalse the failure returns -1 and writes nothing to the error function. With SQTrue it
    // returns -1 and reports the file name, line and column through that function.
    EXPECT_EQ(LoadScriptBuffer(v, bad.data(), static_cast<SQInteger>(bad.size()), "bad.nut", SQFalse), -1);
    EXPECT_EQ(ErrorOutput(), "");
    EXPECT_EQ(LoadScriptBuffer(v, bad.data(), static_cast<SQInteger>(bad.size()), "bad.nut", SQTrue), -1);
    EXPECT_EQ(ErrorOutput().rfind("bad.nut line = (1) column = (", 0), 0u) << ErrorOutput();
    // Neither failed load leaves anything on the stack.
    EXPECT_EQ(sq_gettop(v), 0);
}

} // namespace
