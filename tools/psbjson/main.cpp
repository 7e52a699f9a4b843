// psbjson: turns a JSON description into a PSB document and back.
//   psbjson encode IN.json OUT.psb
//   psbjson decode IN.psb          (JSON on standard output)

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/core/base/DebugLog.h"
#include "src/core/base/ShownShortInLog.h"
#include "src/core/file/MFileContainer.h"
#include "tools/files/ToolFiles.h"
#include "tools/psbjson/PSBJson.h"

namespace {

// A description is read whole and parsed into a tree of values several times its size: what a
// maker's machine gives a tool. The bytes a document holds in bulk (pictures, sounds) go in
// $resource_file files, which are read as they are.
constexpr uint64_t kLargestDescription = 64u << 20;

// A document's offsets are 32-bit.
constexpr uint64_t kLargestDocument = 0xFFFFFFFFu;

constexpr const char* kUsage = "usage: psbjson encode IN.json OUT.psb\n       psbjson decode IN.psb\n";

constexpr const char* kHelp =
    "\n"
    "encode: the JSON description IN.json into the document OUT.psb (objects, arrays, strings, numbers,\n"
    "true, false and null, and the markers {\"$int64\": n}, {\"$float\": x}, {\"$double\": x},\n"
    "{\"$resource\": \"hex\"}, {\"$resource_file\": \"path\"} and {\"$extra\": \"hex\"}; a\n"
    "$resource_file path is relative to the JSON file's folder, without a \"..\" part).\n"
    "decode: the document IN.psb as JSON on standard output.\n"
    "\n"
    "  --help        print this and exit\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

int Fail(const std::string& line)
{
    std::fprintf(stderr, "psbjson: %s\n", line.c_str());
    return 1;
}

int Fail(const std::string& path, const std::string& message) { return Fail(ShownShortInLog(path) + ": " + message); }

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

int Encode(const std::string& in, const std::string& out)
{
    if (SameExistingFile(in, out)) {
        std::fprintf(stderr,
                     "psbjson: OUT.psb %s is IN.json itself: the document would replace its description; give "
                     "OUT.psb a path of its own\n",
                     ShownShortInLog(out).c_str());
        return 2;
    }
    std::string json;
    std::string error;
    const InputBound bound{kLargestDescription, "more than the " + std::to_string(kLargestDescription) +
                                                    " a description may have: put large bytes in $resource_file files"};
    if (!ReadInputFile(in, &json, &error, bound))
        return Fail(error);
    std::vector<uint8_t> document;
    std::vector<std::string> resourceFiles;
    if (!PSBJsonEncode(json, FolderOf(in), &document, &error, &resourceFiles))
        return Fail(in, error);
    // The files the description takes bytes from are inputs of the run as much as it is.
    for (const std::string& resource : resourceFiles) {
        if (SameExistingFile(resource, out)) {
            std::fprintf(stderr,
                         "psbjson: OUT.psb %s is %s, a $resource_file of IN.json: the document would replace bytes "
                         "it holds; give OUT.psb a path of its own\n",
                         ShownShortInLog(out).c_str(), ShownShortInLog(resource).c_str());
            return 2;
        }
    }
    // Written whole under another name first, so a failed write never leaves a truncated
    // document under the real name.
    if (!WriteOutputs({{out, std::move(document)}}, &error))
        return Fail(error);
    return 0;
}

int Decode(const std::string& in)
{
    std::string bytes;
    std::string error;
    const InputBound bound{kLargestDocument,
                           "more than the " + std::to_string(kLargestDocument) + " a document can have"};
    if (!ReadInputFile(in, &bytes, &error, bound))
        return Fail(error);
    // A packed file (orvek-pack) holds a document only once unpacked, which takes the game's key.
    if (IsContainerBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        return Fail(in,
                    "it is packed (it starts with the \"mdf\" mark of a packed file), not a plain document; "
                    "decode the file orvek-pack was given");
    const auto document = PSBObject::Load(bytes.data(), bytes.size(), kPSBBorrowed, &error);
    if (!document)
        return Fail(in, error);
    std::string json;
    if (!PSBJsonDecode(document->Root(), &json, &error))
        return Fail(in, error);
    // Standard output may be a full disk or a closed reader (head): said in one line, as an output
    // file is, never an end by SIGPIPE without a word.
    signal(SIGPIPE, SIG_IGN);
    const size_t wrote = std::fwrite(json.data(), 1, json.size(), stdout);
    if (std::fflush(stdout) != 0 || wrote != json.size())
        return Fail("cannot write the JSON of " + ShownShortInLog(in) + " to standard output: " + std::strerror(errno));
    return 0;
}

} // namespace

int Main(int argc, char** argv)
{
    if (PrintedHelp(argc, argv, kUsage, kHelp))
        return 0;
    if (argc == 4 && std::string(argv[1]) == "encode")
        return Encode(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "decode")
        return Decode(argv[2]);
    return Usage();
}

int main(int argc, char** argv) { return RunGuarded("psbjson", Main, argc, argv); }
