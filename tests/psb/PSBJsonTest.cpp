// The JSON description of documents (psbjson): encoding, markers, errors,
// decoding and the command itself.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "src/core/psb/PSBObject.h"
#include "tests/psb/PSBTestSupport.h"
#include "tools/psbjson/PSBJson.h"

namespace {

// Tests psbjson, which turns a JSON description (plain JSON plus single-key "$" marker objects)
// into a PSB document and back. EncodedValues and the tests call PSBJsonEncode, reload the bytes
// with PSBObject::Load and compare them with expected hex or with PSBJsonDecode output. The tests
// cover accepted inputs, located error messages, exact decode round trips, random damage to a
// sample description, the psbjson command run through a shell, and a fixture built at build time.
// Resource files named by "$resource_file" are resolved against kDataDir, which every encode call
// here passes except one that needs no files.
const std::string kDataDir = std::string(ORVEK_SOURCE_DIR) + "/tests/psb/data";

// Binary mode keeps CR and BOM bytes as they are; a file that cannot be opened gives an empty
// string, which the fuzz test rejects with ASSERT_FALSE.
std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Value area bytes of the document described by `json`, or "error: ...".
std::string EncodedValues(const std::string& json)
{
    // The "error: " prefix lets callers tell a failure from a hex result by its first characters,
    // as the error test does with rfind.
    std::vector<uint8_t> document;
    std::string error;
    if (!PSBJsonEncode(json, kDataDir, &document, &error))
        return "error: " + error;
    // Only the value area is compared, so the expected strings cover the encoded values and not
    // the rest of the document.
    return Hex(ValueArea(document));
}

TEST(PSBJsonTest, PlainJsonAndMarkersEncode)
{
    struct Case {
        const char* json;
        const char* values;
    };
    const Case kCases[] = {
        {"0", "04"},
        {"-1", "05 FF"},
        {"128", "06 80 00"},
        {"2147483648", "09 00 00 00 80 00"},
        {"-9223372036854775808", "0C 00 00 00 00 00 00 00 80"},
        {"1.5", "1E 00 00 C0 3F"},
        {"1.0", "1E 00 00 80 3F"},
        {"1e2", "1E 00 00 C8 42"},
        {"-0.0", "1D"},
        {"true", "02"},
        {"false", "03"},
        {"null", "01"},
        {"\"s\"", "15 00"},
        {"[]", "20 0D 00 0D"},
        {"{}", "21 0D 00 0D 0D 00 0D"},
        {"{\"a\": 0}", "21 0D 01 0D 00 0D 01 0D 00 04"},
        {"{\"$int64\": 5}", "05 05"},
        {"{\"$int64\": \"-4294967296\"}", "09 00 00 00 00 FF"},
        {"{\"$float\": 2}", "1E 00 00 00 40"},
        {"{\"$float\": \"-inf\"}", "1E 00 00 80 FF"},
        {"{\"$double\": 1.5}", "1F 00 00 00 00 00 00 F8 3F"},
        {"{\"$double\": 0}", "1D"},
        {"{\"$resource\": \"00ff\"}", "19 00"},
        {"{\"$extra\": \"\"}", "22 00"},
        {"{\"$resource_file\": \"pixels.bin\"}", "19 00"},
        {" [ {\"$int64\" : 1} , {\"$int64\":1} ] ", "20 0D 02 0D 00 00 05 01"},
        {"{\"$other\": 1}", "21 0D 01 0D 00 0D 01 0D 00 05 01"}, // not a marker: a plain key
        {"\xEF\xBB\xBF\r\n[true]\r\n", "20 0D 01 0D 00 02"},     // byte order mark, CRLF
    };
    // The JSON text is streamed after a failure so the failing case can be identified.
    for (const Case& c : kCases)
        EXPECT_EQ(EncodedValues(c.json), c.values) << c.json;

    // Resource contents, alignment and the extra tables.
    std::vector<uint8_t> document;
    std::string error;
    ASSERT_TRUE(
        PSBJsonEncode("[{\"$resource_file\": \"pixels.bin\"}, {\"$extra\": \"cafe\"}]", kDataDir, &document, &error))
        << error;
    // The loaded document is checked through the reader rather than as hex, because the resource
    // bytes and extra tables lie outside the value area.
    const auto loaded = PSBObject::Load(document.data(), document.size(), kPSBBorrowed);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Version(), 4u);
    const PSBValueRef file = loaded->Root().Item(0);
    // The length 8 keeps the embedded NUL and the 0x01 byte, which a plain C string literal would
    // cut off at the NUL.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.ResourceData()), file.ResourceSize()),
              std::string("PIXELS\0\1", 8));
    EXPECT_EQ(Hex(loaded->Root().Item(1).ResourceData(), 2), "CA FE");
    // Both items read back through ResourceData, but only "$extra" is flagged as an extra
    // resource.
    EXPECT_TRUE(loaded->Root().Item(1).IsExtraResource());
}

TEST(PSBJsonTest, BadInputIsReportedWithItsPlace)
{
    struct Case {
        const char* json;
        const char* error;
    };
    // Each expected error is matched as a substring, so some cases pin the full "line, column"
    // prefix and others only the message text.
    const Case kCases[] = {
        {"", "line 1, column 1: unexpected end of input"},
        {"[1, 2,]", "line 1, column 7: unexpected character ']'"},
        {"{\"a\": 1,\n \"a\": 2}", "line 2, column 2: duplicate key \"a\""},
        {"{\"a\" 1}", "expected ':'"},
        {"[1 2]", "expected ',' or ']'"},
        {"\"open", "unterminated string"},
        {"\"a\\u0000b\"", "zero character"},
        {"\"\\ud800\"", "unpaired surrogate"},
        {"\"\\q\"", "bad escape"},
        {"01", "leading zero"},
        {"1.", "bad number"},
        {"99999999999999999999", "outside the 64-bit range"},
        {"1e39", "outside the float range"},
        {"[1] x", "unexpected text after the value"},
        {"nul", "unexpected character 'n'"},
        {"{\"$int64\": 1.5}", "$int64 needs an integer"},
        {"{\"$int64\": \"12x\"}", "$int64 needs an integer"},
        {"{\"$float\": \"big\"}", "$float text must be"},
        {"{\"$double\": true}", "$double needs a number"},
        {"{\"$resource\": \"abc\"}", "even number of hexadecimal digits"},
        {"{\"$resource\": \"zz\"}", "even number of hexadecimal digits"},
        {"{\"$resource\": 5}", "$resource needs a string"},
        {"{\"$resource_file\": \"missing.bin\"}", "cannot read $resource_file"},
        {"{\"$resource_file\": \"../psb/data/pixels.bin\"}", "must not contain '..'"},
        {"{\"$resource_file\": \"/etc/passwd\"}", "must be relative"},
        {"{\"$int64\": 1, \"b\": 2}", "must have no other key"},
        {"{\"a\": 1, \"$float\": 2}", "must have no other key"},
        {"\"tab\there\"", "control character"},
    };
    for (const Case& c : kCases) {
        const std::string result = EncodedValues(c.json);
        EXPECT_NE(result.find(c.error), std::string::npos) << c.json << " -> " << result;
        // rfind with position 0 is a prefix test: it confirms encoding failed rather than the
        // message text turning up by chance.
        EXPECT_EQ(result.rfind("error: ", 0), 0u) << c.json;
    }
    // 2000 unclosed brackets must hit the depth limit before the parser reports the end of input.
    std::string deep(2000, '[');
    EXPECT_NE(EncodedValues(deep).find("nested too deeply"), std::string::npos);
}

TEST(PSBJsonTest, DecodeWritesTheDescriptionBack)
{
    std::vector<uint8_t> document;
    std::string error;
    ASSERT_TRUE(PSBJsonEncode(ReadText(kDataDir + "/sample.json"), kDataDir, &document, &error)) << error;
    const auto loaded = PSBObject::Load(document.data(), document.size(), kPSBBorrowed);
    ASSERT_TRUE(loaded);
    std::string json;
    ASSERT_TRUE(PSBJsonDecode(loaded->Root(), &json, &error)) << error;
    // The expected text fixes the decoder's layout: two-space indentation, each marker object on
    // one line, empty containers as {} and [], escaped quotes, UTF-8 passed through, and a
    // trailing newline.
    EXPECT_EQ(json,
              "{\n"
              "  \"count\": 3,\n"
              "  \"exact\": {\"$double\": 0.1},\n"
              "  \"flags\": [\n"
              "    true,\n"
              "    false,\n"
              "    null\n"
              "  ],\n"
              "  \"huge\": {\"$int64\": 5000000000},\n"
              "  \"image\": {\"$resource\": \"504958454c530001\"},\n"
              "  \"nested\": {\n"
              "    \"empty\": {},\n"
              "    \"list\": [],\n"
              "    \"text\": \"\xE3\x81\x82\"\n"
              "  },\n"
              "  \"scale\": 0.5,\n"
              "  \"stream\": {\"$extra\": \"cafe\"},\n"
              "  \"tiny\": {\"$resource\": \"0001ff\"},\n"
              "  \"title\": \"Sample \\\"document\\\"\"\n"
              "}\n");

    // Encoding the description again rebuilds the same bytes.
    std::vector<uint8_t> again;
    ASSERT_TRUE(PSBJsonEncode(json, kDataDir, &again, &error)) << error;
    // Byte equality with the first document shows the decoded description loses nothing the
    // encoder needs.
    EXPECT_EQ(again, document);
}

TEST(PSBJsonTest, DecodeKeepsEveryValueExact)
{
    // Values whose text form is delicate: float and double precision, integral
    // floats, special floats, control characters, bytes that are not UTF-8.
    PSBWriterValue root;
    root.Append().SetFloat(0.1f);
    root.Append().SetFloat(3.0f);
    root.Append().SetFloat(1e-45f);
    root.Append().SetFloat(-3.4028235e38f);
    root.Append().SetFloat(INFINITY);
    root.Append().SetDouble(0.1);
    root.Append().SetDouble(-INFINITY);
    root.Append().SetDouble(std::nan(""));
    root.Append().SetLong(-(int64_t(1) << 40));
    root.Append().SetString("tab\tline\nctl\x01 quote\" back\\");
    const std::vector<uint8_t> document = WritePSB(root);
    const auto loaded = PSBObject::Load(document.data(), document.size(), kPSBBorrowed);
    ASSERT_TRUE(loaded);
    std::string json, error;
    ASSERT_TRUE(PSBJsonDecode(loaded->Root(), &json, &error));
    // An integral float is written with ".0" so it reads back as a float; bare "0" encodes as an
    // integer.
    EXPECT_NE(json.find("  3.0,\n"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"$float\": \"inf\"}"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"$double\": \"nan\"}"), std::string::npos) << json;
    EXPECT_NE(json.find("\"tab\\tline\\nctl\\u0001 quote\\\" back\\\\\""), std::string::npos) << json;
    std::vector<uint8_t> again;
    // An empty resource directory is enough because this tree has no "$resource_file" entries.
    ASSERT_TRUE(PSBJsonEncode(json, "", &again, &error)) << error;
    EXPECT_EQ(again, document);

    // The same tree as a version 1 document describes itself identically.
    const std::vector<uint8_t> v1 = WritePSBVersion1(root);
    const auto loadedV1 = PSBObject::Load(v1.data(), v1.size(), kPSBBorrowed);
    ASSERT_TRUE(loadedV1);
    std::string jsonV1;
    ASSERT_TRUE(PSBJsonDecode(loadedV1->Root(), &jsonV1, &error));
    // Decoding depends only on the values, not on the document version, so the text must match
    // exactly.
    EXPECT_EQ(jsonV1, json);

    // Strings that are not UTF-8 come out as valid JSON with U+FFFD.
    PSBWriterValue bad;
    bad.SetString(
        "a\xFF"
        "b\xC3");
    const std::vector<uint8_t> badDocument = WritePSB(bad);
    const auto loadedBad = PSBObject::Load(badDocument.data(), badDocument.size(), kPSBBorrowed);
    ASSERT_TRUE(PSBJsonDecode(loadedBad->Root(), &json, &error));
    // Each invalid byte, including the truncated sequence at the end, becomes one U+FFFD.
    EXPECT_EQ(json,
              "\"a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\"\n");

    // An object whose only key is a marker name cannot be described.
    PSBWriterValue ambiguous;
    ambiguous.Member("$int64").SetInt(1);
    const std::vector<uint8_t> ambiguousDocument = WritePSB(ambiguous);
    const auto loadedAmbiguous = PSBObject::Load(ambiguousDocument.data(), ambiguousDocument.size(), kPSBBorrowed);
    // A one-member object whose key is "$int64" would be read back as a marker, so decoding must
    // refuse it rather than write text that encodes differently.
    EXPECT_FALSE(PSBJsonDecode(loadedAmbiguous->Root(), &json, &error));
    EXPECT_NE(error.find("reads as a marker"), std::string::npos) << error;
}

TEST(PSBJsonTest, DamagedDescriptionsFailCleanly)
{
    // Mutations of a valid description either encode (and then decode) or fail
    // with a located message; none may crash or hang.
    const std::string source = ReadText(kDataDir + "/sample.json");
    ASSERT_FALSE(source.empty());
    // A fixed seed makes every run apply the same 3000 mutations, so a failure can be reproduced.
    uint32_t state = 77;
    // The comma operator advances the state first and then returns its upper 24 bits.
    auto next = [&] { return state = state * 1664525u + 1013904223u, state >> 8; };
    // The bytes are JSON punctuation, number and literal characters, escape starts, the marker
    // sign, whitespace and two bytes that are not valid UTF-8.
    const char kBytes[] = "{}[]\",:.-+eE0159tfn\\u$ \n\x80\xFF";
    int failures = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = source;
        const uint32_t edits = 1 + next() % 3;
        for (uint32_t e = 0; e < edits; ++e) {
            const size_t at = next() % text.size();
            switch (next() % 3) {
            // Subtracting 1 from sizeof leaves out the terminating NUL, so only the listed bytes
            // are picked.
            case 0: text[at] = kBytes[next() % (sizeof kBytes - 1)]; break;
            case 1: text.erase(at, 1 + next() % 4); break;
            default: text.insert(at, 1, kBytes[next() % (sizeof kBytes - 1)]); break;
            }
            // An erase can empty the text, and the next edit's modulo by text.size() would then
            // divide by zero.
            if (text.empty())
                text.push_back('x');
        }
        std::vector<uint8_t> document;
        std::string error;
        // When damaged text still encodes, the document must load; the decode result is ignored
        // because only crashes and hangs count here.
        if (PSBJsonEncode(text, kDataDir, &document, &error)) {
            const auto loaded = PSBObject::Load(document.data(), document.size(), kPSBBorrowed);
            ASSERT_TRUE(loaded) << text;
            std::string json;
            PSBJsonDecode(loaded->Root(), &json, &error);
        } else {
            ++failures;
            // Every encode failure must start with its "line " location.
            EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
        }
    }
    // At least one failure shows the mutations really produce invalid input and the loop did not
    // pass vacuously.
    EXPECT_GT(failures, 0);
}

// Runs a command line; returns its exit status and standard output.
int RunCommand(const std::string& command, std::string* output)
{
    output->clear();
    // popen runs the command through the shell; stderr is discarded so only the tool's standard
    // output is captured.
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output->append(buffer, n);
    const int status = pclose(pipe);
    // A tool killed by a signal reports -1, which no expected exit status matches.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PSBJsonTest, CommandEncodesAndDecodesFiles)
{
    const std::string tool = PSBJSON_EXECUTABLE;
    const std::string out = std::string(ORVEK_BINARY_DIR) + "/psbjson_test_sample.psb";
    const std::string bad = std::string(ORVEK_BINARY_DIR) + "/psbjson_test_bad.json";
    // The one invalid file serves both as bad encode input and as a file that is not a document
    // for decode.
    std::ofstream(bad) << "{\"a\": }";
    std::string output;

    // The command's output file must equal, byte for byte, what the library encodes in-process
    // from the same description.
    ASSERT_EQ(RunCommand(tool + " encode " + kDataDir + "/sample.json " + out, &output), 0);
    const std::string written = ReadText(out);
    std::vector<uint8_t> expected;
    std::string error;
    ASSERT_TRUE(PSBJsonEncode(ReadText(kDataDir + "/sample.json"), kDataDir, &expected, &error));
    EXPECT_EQ(written, std::string(expected.begin(), expected.end()));

    // The decode output is compared with PSBJsonDecode of the in-process bytes, which the previous
    // check showed equal the written file.
    ASSERT_EQ(RunCommand(tool + " decode " + out, &output), 0);
    const auto loaded = PSBObject::Load(expected.data(), expected.size(), kPSBBorrowed);
    std::string json;
    ASSERT_TRUE(PSBJsonDecode(loaded->Root(), &json, &error));
    EXPECT_EQ(output, json);

    struct Case {
        const char* name;
        std::string arguments;
        int status;
    };
    // Exit status 1 marks input and content failures; 2 marks usage errors such as no arguments or
    // an unknown command.
    const Case kCases[] = {
        {"bad JSON", "encode " + bad + " " + out + ".bad", 1},
        {"missing input", "encode " + kDataDir + "/missing.json " + out, 1},
        {"decode of a non-document", "decode " + bad, 1},
        {"decode of a missing file", "decode " + kDataDir + "/missing.psb", 1},
        {"no arguments", "", 2},
        {"unknown command", "dump " + out, 2},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(RunCommand(tool + " " + c.arguments, &output), c.status) << c.name;
    // The bad-JSON case alone writes to out + ".bad", so the file's absence shows a failed encode
    // leaves no output behind.
    EXPECT_FALSE(std::ifstream(out + ".bad").good()); // nothing written on failure
    // Cleanup only runs if no earlier ASSERT returned first.
    std::remove(out.c_str());
    std::remove(bad.c_str());
}

TEST(PSBJsonTest, BuildTimeFixtureMatchesTheDescription)
{
    // The fixture produced at build time must equal a fresh encode of sample.json, which keeps the
    // build step and the library in step.
    const std::string built = ReadText(std::string(PSB_TEST_FIXTURE_DIR) + "/sample.psb");
    std::vector<uint8_t> expected;
    std::string error;
    ASSERT_TRUE(PSBJsonEncode(ReadText(kDataDir + "/sample.json"), kDataDir, &expected, &error)) << error;
    EXPECT_EQ(built, std::string(expected.begin(), expected.end()));
}

} // namespace
