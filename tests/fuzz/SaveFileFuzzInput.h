#pragma once
// The input of the save-file fuzz target and of its seed maker: one slot as a load finds it.
//   byte 0      bit 0: EnableMetaData on; bit 1: a secure file id is set
//   bytes 1-2   the record size, little-endian (below 4096)
//   bytes 3-6   n, the meta file's length, little-endian (no meta file when above the rest)
//   n bytes     the meta file
//   the rest    the data file
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace save_fuzz {

inline const char kFolder[] = "/save";
inline const char kKey[] = "fuzz key";
inline const char kDataPath[] = "/save/data_000_0000.bin";
inline const char kMetaPath[] = "/save/meta_000_0000.bin";

struct Slot {
    bool meta = false;
    bool keyed = false;
    uint32_t recordSize = 0;
    bool hasMeta = false;
    std::vector<uint8_t> metaFile;
    std::vector<uint8_t> dataFile;
};

inline bool Unpack(const uint8_t* data, size_t size, Slot* slot)
{
    if (size < 7)
        return false;
    slot->meta = data[0] & 1;
    slot->keyed = data[0] & 2;
    slot->recordSize = (uint32_t(data[1]) | uint32_t(data[2]) << 8) % 4096;
    const uint32_t metaLength =
        uint32_t(data[3]) | uint32_t(data[4]) << 8 | uint32_t(data[5]) << 16 | uint32_t(data[6]) << 24;
    const uint8_t* rest = data + 7;
    size_t restSize = size - 7;
    slot->hasMeta = metaLength <= restSize;
    if (slot->hasMeta) {
        slot->metaFile.assign(rest, rest + metaLength);
        rest += metaLength;
        restSize -= metaLength;
    }
    slot->dataFile.assign(rest, rest + restSize);
    return true;
}

inline std::vector<uint8_t> Pack(const Slot& slot)
{
    std::vector<uint8_t> out;
    out.push_back(uint8_t((slot.meta ? 1 : 0) | (slot.keyed ? 2 : 0)));
    out.push_back(uint8_t(slot.recordSize));
    out.push_back(uint8_t(slot.recordSize >> 8));
    const uint32_t metaLength = slot.hasMeta ? uint32_t(slot.metaFile.size()) : 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(metaLength >> (8 * i)));
    out.insert(out.end(), slot.metaFile.begin(), slot.metaFile.end());
    out.insert(out.end(), slot.dataFile.begin(), slot.dataFile.end());
    return out;
}

} // namespace save_fuzz
