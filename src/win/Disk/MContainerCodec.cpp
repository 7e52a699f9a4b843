#include "src/win/Disk/MContainerCodec.h"

#include <cstdlib>
#include <zlib.h>

#include "src/core/file/MFileContainer.h"

namespace {

// zlib's deflate cannot expand data by more than about 1032:1, so a header that claims more than
// that is damaged; refusing it early keeps a corrupt header from reserving gigabytes.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 64;

} // namespace

int UnpackContainer(const uint8_t* bytes, size_t size, uint8_t** out, size_t* outSize)
{
    *out = nullptr;
    *outSize = 0;
    if (!IsContainerBytes(bytes, size) || size < kContainerHeaderSize)
        return kUnpackDamaged;
    const uint32_t unpackedSize = ContainerUnpackedSize(bytes, size);
    const uint64_t streamSize = size - kContainerHeaderSize;
    if (unpackedSize > streamSize * kMaxInflateRatio + kInflateSlack)
        return kUnpackDamaged;

    auto* buffer = static_cast<uint8_t*>(std::malloc(unpackedSize == 0 ? 1 : unpackedSize));
    if (buffer == nullptr)
        return kUnpackOutOfMemory;
    uLongf produced = unpackedSize;
    uLong consumed = static_cast<uLong>(streamSize);
    const int rc = uncompress2(buffer, &produced, bytes + kContainerHeaderSize, &consumed);
    // A stream that ends before the size the header states is as damaged as a broken one: the
    // entry would otherwise be delivered short without a sign.
    if (rc != Z_OK || produced != unpackedSize) {
        std::free(buffer);
        return kUnpackDamaged;
    }
    *out = buffer;
    *outSize = produced;
    return kUnpackOk;
}

std::vector<uint8_t> PackContainer(const uint8_t* data, size_t size)
{
    uLongf bound = compressBound(static_cast<uLong>(size));
    std::vector<uint8_t> out(kContainerHeaderSize + bound);
    out[0] = 'm';
    out[1] = 'd';
    out[2] = 'f';
    out[3] = 0;
    const auto unpacked = static_cast<uint32_t>(size);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(unpacked >> (8 * i));
    compress2(out.data() + kContainerHeaderSize, &bound, data, static_cast<uLong>(size), Z_BEST_COMPRESSION);
    out.resize(kContainerHeaderSize + bound);
    return out;
}
