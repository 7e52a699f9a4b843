#pragma once
// zlib side of the "mdf" container: unpacking for the disk reader, packing for the packer tool.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Results of UnpackContainer, as the reader reports them.
enum MUnpackResult : int {
    kUnpackOk = 0,
    kUnpackOutOfMemory = 1,
    kUnpackDamaged = 2, // not a container, shorter than its header, a damaged stream, or a stream that
                        // holds fewer or more bytes than the header states
    kUnpackStopped = 3, // `stop` answered true: nobody takes the result any more
};

// Inflates the zlib stream after the 8-byte header into a new buffer of the header's size
// (allocated with malloc; the caller frees it with free). On success *out and *outSize hold the
// buffer and its size, which is always the header's. `stop`, when given, is asked between pieces
// of kUnpackPiece bytes: a large container is given up within one piece once nobody wants it.
inline constexpr size_t kUnpackPiece = 16u << 20;
int UnpackContainer(const uint8_t* bytes, size_t size, uint8_t** out, size_t* outSize,
                    const std::function<bool()>& stop = {});

// A large buffer about to be written whole, piece by piece: malloc(size) (at least one byte), a
// large one asked to be made of large pages where the system has them; then, before each piece is
// written, PopulateForFill makes the pages of that piece in one call rather than one fault at a
// time as the writing reaches them, which costs several times the copy itself (most of all in a
// virtual machine: reading 1.5 GB into a new buffer took 10 to 15 s there, against 2 to 5 s so).
// Piece by piece, so that the process's mappings, locked while pages are made, are never locked
// for long, and a read given up stops before making the rest. MallocForFill is null when there is
// no memory.
uint8_t* MallocForFill(size_t size);
void PopulateForFill(uint8_t* at, size_t length);

// Builds a container around data: header plus the zlib stream at the best compression.
std::vector<uint8_t> PackContainer(const uint8_t* data, size_t size);

// Builds the same container around `size` bytes that `read` gives piece by piece (it fills at most
// the count asked and answers how many it gave; 0 at the end, below 0 on a failure), compressing
// each piece as it comes: what is held is the packed bytes and one piece, never the whole input.
// False when `read` fails or gives other than `size` bytes in all; `out` is then undefined.
bool PackContainerPieces(uint32_t size, const std::function<long(uint8_t*, size_t)>& read, std::vector<uint8_t>* out);
