#pragma once
// The "mdf" container that wraps every packed file (loose ".m" files and archive entries):
//   offset 0: the bytes 'm' 'd' 'f' 0
//   offset 4: u32 little-endian, the size of the unpacked data
//   offset 8: a zlib stream holding the data, scrambled per file when the archive key is set.
// Inflating lives with the disk reader; the test of the header and the per-file scrambling are
// platform-independent and shared with the packer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kContainerHeaderSize = 8;

// True when the first four bytes are "mdf" and a zero byte ("mdf\x01" is not a container).
bool IsContainerBytes(const uint8_t* bytes, size_t size);

// The unpacked size stored in a container's header; 0 when the bytes are shorter than the header.
uint32_t ContainerUnpackedSize(const uint8_t* bytes, size_t size);

// The key block for one file: the part of the requested name after its last slash or backslash,
// with A-Z lowered, followed by the archive key, is hashed with MD5; the digest read as four
// little-endian words seeds MT19937 by array, and each output word gives four bytes, least
// significant first.
std::vector<uint8_t> MakeScrambleKeyBlock(std::string_view requestName, std::string_view archiveKey,
                                          uint32_t blockLength);

// XORs the bytes after the 8-byte header with the file's key block, restarting the block every
// blockLength bytes. Does nothing when blockLength is 0 or the bytes are not a container. The
// operation is its own inverse: the packer scrambles with it too.
void DescrambleContainer(uint8_t* bytes, size_t size, std::string_view requestName, std::string_view archiveKey,
                         uint32_t blockLength);
