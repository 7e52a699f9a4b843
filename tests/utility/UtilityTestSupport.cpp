/*
 * Test helpers for the utility class tests. Loading this file sets the process's local zone to a
 * fixed nine hours east of UTC with no daylight saving, so every calendar field the tests read is
 * the same on any machine. BindTestNatives puts three natives on the root table: psb makes a
 * document, binary makes a byte buffer and hex prints one. Value and ExpectValues turn a script
 * into comparable text. TestFolder makes a temporary directory, registers it as the first search
 * directory and its "web" subfolder as the web data folder, and undoes both on destruction.
 */
#include "tests/utility/UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQBinary.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/psb/PSBObject.h"
#include "tools/pack/MArchivePacker.h"
#include "tests/host/ScriptHostHarness.h"
#include "tools/psbjson/PSBJson.h"

namespace fs = std::filesystem;

namespace {

// Local time is Japan's for every test here (a fixed zone east of UTC without daylight saving), so
// calendar fields read the same on every machine, whether run by CTest or by hand.
const bool kJapanTime = [] {
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    return true;
}();

// Native psb(json): argument 2 is the JSON text, since slot 1 holds the receiver. An encoding
// failure raises "bad test document: " followed by the encoder's message. Otherwise the bytes are
// loaded as a copied document and pushed as a PSBObject that owns it, and returning 1 hands that
// one value back to the script.
SQInteger MakeDocument(HSQUIRRELVM v)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!PSBJsonEncode(sqobject::ReadString(v, 2), ".", &bytes, &error))
        return sqobject::ThrowError(v, "bad test document: " + error);
    SQPSBObject::PushOwned(v, PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied));
    return 1;
}

SQInteger MakeBinary(HSQUIRRELVM v)
{
    std::vector<uint8_t> bytes;
    // Any argument that is not an array counts as zero elements, so binary(5) makes an empty
    // Binary instead of raising.
    const SQInteger n = sq_gettype(v, 2) == OT_ARRAY ? sq_getsize(v, 2) : 0;
    for (SQInteger i = 0; i < n; ++i) {
        sq_pushinteger(v, i);
        sq_rawget(v, 2);
        // The cast keeps only the low 8 bits of each element, so 256 becomes 0 and -1 becomes 255.
        bytes.push_back(static_cast<uint8_t>(sqobject::ReadInt(v, -1)));
        // Popping the element keeps the array at index 2 for the next sq_rawget.
        sq_pop(v, 1);
    }
    SQBinary::PushOwned(v, std::move(bytes));
    return 1;
}

SQInteger BinaryHex(HSQUIRRELVM v)
{
    // Get gives null for anything that is not a Binary, which raises "not a Binary" in the script.
    const SQBinary* binary = SQBinary::Get(v, 2);
    if (!binary)
        return sq_throwerror(v, "not a Binary");
    std::string text;
    for (uint32_t i = 0; i < binary->Size(); ++i) {
        char digits[3];
        // Each byte becomes two lower-case hex digits, for example 10 becomes "0a". The
        // three-character buffer holds the two digits and the terminator.
        std::snprintf(digits, sizeof digits, "%02x", binary->Data()[i]);
        text += digits;
    }
    sq_pushstring(v, text.c_str(), static_cast<SQInteger>(text.size()));
    return 1;
}

} // namespace

void BindTestNatives(HSQUIRRELVM v)
{
    // The root table is pushed only as the target of BindRaw and popped afterwards, so the
    // caller's stack is left unchanged.
    sq_pushroottable(v);
    sqobject::BindRaw(v, "psb", &MakeDocument);
    sqobject::BindRaw(v, "binary", &MakeBinary);
    sqobject::BindRaw(v, "hex", &BinaryHex);
    sq_pop(v, 1);
}

// sq_tostring pushes the text form of the value, and restoring the saved top removes it again. The
// length comes from sq_getsize, so embedded zero bytes are kept. If no string can be read the
// result is "?".
std::string TextAt(HSQUIRRELVM v, SQInteger idx)
{
    if (sq_gettype(v, idx) == OT_NULL)
        return "null";
    const SQInteger top = sq_gettop(v);
    sq_tostring(v, idx);
    const SQChar* s = nullptr;
    sq_getstring(v, -1, &s);
    std::string text = s ? std::string(s, static_cast<size_t>(sq_getsize(v, -1))) : "?";
    sq_settop(v, top);
    return text;
}

// A script with no ";" is evaluated as it is. Otherwise it is split at its last ";". For example
// "local t = Time.at(0); t.getHour()" becomes "(function() { local t = Time.at(0); return (
// t.getHour()); })()", so the locals are in scope and the final expression is what gets returned.
// A ";" inside a string literal would split in the wrong place.
std::string Value(ScriptHost& host, const std::string& script)
{
    const size_t last = script.rfind(';');
    if (last == std::string::npos)
        return host.Eval(script);
    return host.Eval("(function() { " + script.substr(0, last + 1) + " return (" + script.substr(last + 1) + "); })()");
}

// Every case runs on the same host. A failure is reported with the case's name and does not stop
// the rest.
void ExpectValues(ScriptHost& host, std::initializer_list<ScriptCase> cases)
{
    for (const ScriptCase& c : cases)
        EXPECT_EQ(Value(host, c.script), c.result) << c.name;
}

std::vector<uint8_t> EncodeDocument(const std::string& json)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // EXPECT rather than ASSERT: a bad description marks the test as failed but still returns
    // whatever bytes were made.
    EXPECT_TRUE(PSBJsonEncode(json, ".", &bytes, &error)) << error;
    return bytes;
}

// The process id plus a counter shared by every TestFolder makes the directory name unique within
// one run and between parallel runs. remove_all clears anything left over from an earlier run
// before the folder is recreated. The directory settings are reset before the new ones are set,
// and the trailing "/" is added to both paths.
TestFolder::TestFolder()
{
    static int serial = 0;
    m_dir =
        fs::temp_directory_path() / ("orvek-utility-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "web");
    ResetSearchDirectories();
    SetFirstSearchDirectory(m_dir.string() + "/");
    SetWebDataDirectory((m_dir / "web").string() + "/");
}

TestFolder::~TestFolder()
{
    // The directory settings are reset before the folder is deleted, so none of them points at a
    // removed path.
    ResetSearchDirectories();
    fs::remove_all(m_dir);
}

void TestFolder::WritePacked(const std::string& name, const std::vector<uint8_t>& bytes)
{
    // The ".m" name is used both for the file written and as the name passed to the packer.
    const std::string fileName = name + ".m";
    const std::vector<uint8_t> packed = PackFileBytes(bytes, fileName, {});
    std::ofstream(m_dir / fileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
}

void TestFolder::WritePlain(const std::string& relative, const std::string& text)
{
    const fs::path path = m_dir / relative;
    // The parent directories are created first, so `relative` may name a file inside subfolders.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}
