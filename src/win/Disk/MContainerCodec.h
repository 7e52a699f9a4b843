#pragma once
// zlib side of the "mdf" container: unpacking for the disk reader, packing for the packer tool.

#include <cstddef>
#include <cstdint>
#include <vector>

// Results of UnpackContainer, as the reader reports them.
enum MUnpackResult : int {
    kUnpackOk = 0,
    kUnpackOutOfMemory = 1,
    kUnpackDamaged = 2, // not a container, shorter than its header, a damaged stream, or a stream that
                        // holds fewer or more bytes than the header states
};

// Inflates the zlib stream after the 8-byte header into a new buffer of the header's size
// (allocated with malloc; the caller frees it with free). On success *out and *outSize hold the
// buffer and its size, which is always the header's.
int UnpackContainer(const uint8_t* bytes, size_t size, uint8_t** out, size_t* outSize);

// Builds a container around data: header plus the zlib stream at the best compression.
std::vector<uint8_t> PackContainer(const uint8_t* data, size_t size);
