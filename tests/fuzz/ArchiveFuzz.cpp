// Fuzz target: a game's script archive as the reader meets it. The input is a 4-byte
// little-endian length, the index file ("script_info.psb.m": a scrambled container holding the
// index document) of that length, then the body file. The index is descrambled, unpacked, loaded
// and registered as a mount; then every entry it names is resolved, cut from the body,
// descrambled and unpacked as the reader does for a request.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/core/file/MArchiveMount.h"
#include "src/core/file/MFileContainer.h"
#include "src/core/file/MFileReadTask.h"
#include "src/core/psb/PSBObject.h"
#include "src/win/Disk/MContainerCodec.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// The key of the default configuration, with which the seeds are packed.
constexpr const char* kKey = "5f3a9c1e7b2d4";
constexpr uint32_t kBlockLength = 128;
constexpr const char* kPrefix = "script/";
constexpr size_t kMaxEntries = 64;

// Descrambles and unpacks one file as the reader does; true when it unpacked.
bool Unpack(std::vector<uint8_t> bytes, const std::string& requestName, std::vector<uint8_t>* out)
{
    DescrambleContainer(bytes.data(), bytes.size(), requestName, kKey, kBlockLength);
    uint8_t* unpacked = nullptr;
    size_t size = 0;
    if (UnpackContainer(bytes.data(), bytes.size(), &unpacked, &size) != kUnpackOk)
        return false;
    FuzzRequire(size == ContainerUnpackedSize(bytes.data(), bytes.size()),
                "a container delivered another size than its header states");
    out->assign(unpacked, unpacked + size);
    std::free(unpacked);
    return true;
}

void ReadEntries(const std::vector<uint8_t>& body)
{
    std::vector<std::string> names;
    {
        std::lock_guard lock(GetArchiveMountMutex());
        ForEachMountedArchiveLocked([&](const std::string&, const MMountedArchive& archive) {
            archive.fileInfo.KeyNames(&names);
            return true;
        });
    }
    if (names.size() > kMaxEntries)
        names.resize(kMaxEntries);
    names.push_back("");
    for (const std::string& name : names) {
        for (const std::string& path : {kPrefix + name + ".m", kPrefix + name}) {
            MFileReadRequest request;
            request.path = path;
            MFileReadTask::ResolveArchivePath(request);
            if (!request.bounded)
                continue;
            FuzzRequire(request.offset + request.size <= request.boundEnd, "a request reaches past its entry");
            // The disk read fails when the body is shorter than the entry.
            if (request.offset > body.size() || request.size > body.size() - request.offset)
                continue;
            const std::vector<uint8_t> entry(body.begin() + static_cast<ptrdiff_t>(request.offset),
                                             body.begin() + static_cast<ptrdiff_t>(request.offset + request.size));
            std::vector<uint8_t> unpacked;
            Unpack(entry, request.name, &unpacked);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint32_t indexSize =
        uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
    if (indexSize > size - 4)
        return 0;
    const std::vector<uint8_t> index(data + 4, data + 4 + indexSize);
    const std::vector<uint8_t> body(data + 4 + indexSize, data + size);

    std::vector<uint8_t> document;
    if (!Unpack(index, "script_info.psb.m", &document))
        return 0;
    auto* loaded = new PSBObject(document.data(), document.size(), kPSBCopied);
    if (!loaded->IsValid()) {
        delete loaded;
        return 0;
    }
    bool mounted = false;
    {
        FuzzThrowingPSBFatal fatal;
        try {
            ParseArchiveIndex(kPrefix, "script_body.bin", loaded, true); // owns the document from here
            mounted = true;
        } catch (const FuzzPSBFatal&) {}
    }
    if (mounted)
        ReadEntries(body);
    ResetArchiveMounts();
    return 0;
}
