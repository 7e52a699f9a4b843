// psbjson: turns a JSON description into a PSB document and back.
//   psbjson encode IN.json OUT.psb
//   psbjson decode IN.psb          (JSON on standard output)

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/psbjson/PSBJson.h"

namespace {

int Usage()
{
    std::fputs("usage: psbjson encode IN.json OUT.psb\n       psbjson decode IN.psb\n", stderr);
    return 2;
}

bool ReadFile(const std::string& path, std::string* bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

int Fail(const std::string& path, const std::string& message)
{
    std::fprintf(stderr, "psbjson: %s: %s\n", path.c_str(), message.c_str());
    return 1;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

int Encode(const std::string& in, const std::string& out)
{
    std::string json;
    if (!ReadFile(in, &json))
        return Fail(in, "cannot read the file");
    std::vector<uint8_t> document;
    std::string error;
    if (!PSBJsonEncode(json, FolderOf(in), &document, &error))
        return Fail(in, error);
    // Written whole to a temporary name first, so a failed write never leaves
    // a truncated document under the real name.
    const std::string temporary = out + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(document.data()), static_cast<std::streamsize>(document.size()));
        if (!file.flush()) {
            std::remove(temporary.c_str());
            return Fail(out, "cannot write the file");
        }
    }
    if (std::rename(temporary.c_str(), out.c_str()) != 0) {
        std::remove(temporary.c_str());
        return Fail(out, "cannot write the file");
    }
    return 0;
}

int Decode(const std::string& in)
{
    std::string bytes;
    if (!ReadFile(in, &bytes))
        return Fail(in, "cannot read the file");
    std::string error;
    const auto document = PSBObject::Load(bytes.data(), bytes.size(), kPSBBorrowed, &error);
    if (!document)
        return Fail(in, error);
    std::string json;
    if (!PSBJsonDecode(document->Root(), &json, &error))
        return Fail(in, error);
    std::fwrite(json.data(), 1, json.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "encode")
        return Encode(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "decode")
        return Decode(argv[2]);
    return Usage();
}
