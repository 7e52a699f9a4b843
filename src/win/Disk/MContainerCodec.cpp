#include "src/win/Disk/MContainerCodec.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <zlib.h>

#include "src/core/file/MFileContainer.h"

namespace {

// Below this, a buffer comes from the heap's free memory more often than not.
constexpr size_t kFillPopulateFrom = 1u << 20;
constexpr uintptr_t kPage = 4096;

// The whole pages inside [at, at + length).
void AdviseWholePages(uint8_t* at, size_t length, int advice)
{
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(at) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(at) + length) & ~(kPage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

// zlib's deflate cannot expand data by more than about 1032:1, so a header that claims more than
// that is damaged; refusing it early keeps a corrupt header from reserving gigabytes.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 64;

} // namespace

uint8_t* MallocForFill(size_t size)
{
    auto* buffer = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    // A page table entry for 2 MiB rather than for 4 KiB: far fewer to make and to look up.
    if (buffer != nullptr && size >= kFillPopulateFrom)
        AdviseWholePages(buffer, size, MADV_HUGEPAGE);
    return buffer;
}

void PopulateForFill(uint8_t* at, size_t length)
{
    // A kernel without MADV_POPULATE_WRITE (before 5.14) leaves the pages to the faults; the
    // writing is the same either way.
    if (length >= kFillPopulateFrom)
        AdviseWholePages(at, length, MADV_POPULATE_WRITE);
}

int UnpackContainer(const uint8_t* bytes, size_t size, uint8_t** out, size_t* outSize,
                    const std::function<bool()>& stop)
{
    *out = nullptr;
    *outSize = 0;
    if (!IsContainerBytes(bytes, size) || size < kContainerHeaderSize)
        return kUnpackDamaged;
    const uint32_t unpackedSize = ContainerUnpackedSize(bytes, size);
    const uint64_t streamSize = size - kContainerHeaderSize;
    if (unpackedSize > streamSize * kMaxInflateRatio + kInflateSlack)
        return kUnpackDamaged;

    uint8_t* buffer = MallocForFill(unpackedSize);
    if (buffer == nullptr)
        return kUnpackOutOfMemory;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        std::free(buffer);
        return kUnpackOutOfMemory;
    }
    // Piece by piece, each within zlib's 32-bit counts. Room for one byte more than the header
    // states: a stream that holds more is damaged, and shows it by filling that byte.
    const uint8_t* input = bytes + kContainerHeaderSize;
    uint64_t inputLeft = streamSize;
    uint8_t spare = 0;
    uint64_t outputLeft = unpackedSize;
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (stop && stop()) {
            rc = Z_ERRNO;
            break;
        }
        if (stream.avail_in == 0 && inputLeft > 0) {
            stream.next_in = const_cast<uint8_t*>(input);
            stream.avail_in = static_cast<uInt>(std::min<uint64_t>(inputLeft, kUnpackPiece));
            input += stream.avail_in;
            inputLeft -= stream.avail_in;
        }
        if (stream.avail_out == 0) {
            if (outputLeft > 0) {
                stream.next_out = buffer + stream.total_out;
                stream.avail_out = static_cast<uInt>(std::min<uint64_t>(outputLeft, kUnpackPiece));
                outputLeft -= stream.avail_out;
                PopulateForFill(stream.next_out, stream.avail_out);
            } else if (stream.total_out == unpackedSize) {
                stream.next_out = &spare;
                stream.avail_out = 1;
            } else {
                break; // the spare byte was filled: more bytes than the header states
            }
        }
        rc = inflate(&stream, Z_NO_FLUSH);
    }
    const uint64_t produced = stream.total_out;
    inflateEnd(&stream);
    if (rc == Z_ERRNO) {
        std::free(buffer);
        return kUnpackStopped;
    }
    // A stream that ends before the size the header states is as damaged as a broken one: the
    // entry would otherwise be delivered short without a sign.
    if (rc != Z_STREAM_END || produced != unpackedSize) {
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

bool PackContainerPieces(uint32_t size, const std::function<long(uint8_t*, size_t)>& read, std::vector<uint8_t>* out)
{
    // Room for the most a stream of `size` bytes packs into, taken as it is written: a page is
    // held only once packed bytes reach it, and the bytes never move.
    out->clear();
    out->reserve(kContainerHeaderSize + compressBound(static_cast<uLong>(size)) + (1u << 20));
    out->assign({'m', 'd', 'f', 0});
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(size >> (8 * i)));
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK)
        return false;
    constexpr size_t kPiece = 1u << 20;
    std::vector<uint8_t> piece(kPiece);
    uint64_t given = 0;
    int rc = Z_OK;
    for (bool end = false; rc != Z_STREAM_END;) {
        if (!end && stream.avail_in == 0) {
            const long got = read(piece.data(), piece.size());
            if (got < 0) {
                deflateEnd(&stream);
                return false;
            }
            end = got == 0;
            given += static_cast<uint64_t>(got);
            stream.next_in = piece.data();
            stream.avail_in = static_cast<uInt>(got);
        }
        // Room for what this piece may give; the packed bytes grow as they come.
        const size_t at = out->size();
        out->resize(at + kPiece / 2 + 64);
        stream.next_out = out->data() + at;
        stream.avail_out = static_cast<uInt>(out->size() - at);
        rc = deflate(&stream, end ? Z_FINISH : Z_NO_FLUSH);
        out->resize(out->size() - stream.avail_out);
        if (rc == Z_STREAM_ERROR || given > size) {
            deflateEnd(&stream);
            return false;
        }
    }
    deflateEnd(&stream);
    return given == size;
}
