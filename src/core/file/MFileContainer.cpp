#include "src/core/file/MFileContainer.h"

#include <algorithm>
#include <cstring>

#include "src/core/base/MD5.h"
#include "src/core/random/MT19937.h"

bool IsContainerBytes(const uint8_t* bytes, size_t size)
{
    return size >= 4 && bytes[0] == 'm' && bytes[1] == 'd' && bytes[2] == 'f' && bytes[3] == 0;
}

uint32_t ContainerUnpackedSize(const uint8_t* bytes, size_t size)
{
    if (size < kContainerHeaderSize)
        return 0;
    return uint32_t{bytes[4]} | uint32_t{bytes[5]} << 8 | uint32_t{bytes[6]} << 16 | uint32_t{bytes[7]} << 24;
}

namespace {

std::string ScrambleSeedText(std::string_view requestName, std::string_view archiveKey)
{
    const size_t slash = requestName.find_last_of("/\\");
    std::string text(slash == std::string_view::npos ? requestName : requestName.substr(slash + 1));
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    text.append(archiveKey);
    return text;
}

} // namespace

std::vector<uint8_t> MakeScrambleKeyBlock(std::string_view requestName, std::string_view archiveKey,
                                          uint32_t blockLength)
{
    const std::string seedText = ScrambleSeedText(requestName, archiveKey);
    uint8_t digest[16];
    MD5Context context;
    MD5Init(context);
    MD5Update(context, seedText.data(), seedText.size());
    MD5Final(context, digest);
    uint32_t key[4];
    for (int i = 0; i < 4; ++i) {
        key[i] = uint32_t{digest[i * 4]} | uint32_t{digest[i * 4 + 1]} << 8 | uint32_t{digest[i * 4 + 2]} << 16 |
                 uint32_t{digest[i * 4 + 3]} << 24;
    }
    MT19937 generator;
    generator.InitByKey4(key);

    std::vector<uint8_t> block(blockLength);
    for (uint32_t i = 0; i < blockLength; i += 4) {
        const uint32_t word = generator.Next();
        for (uint32_t b = 0; b < 4 && i + b < blockLength; ++b)
            block[i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    return block;
}

void DescrambleContainer(uint8_t* bytes, size_t size, std::string_view requestName, std::string_view archiveKey,
                         uint32_t blockLength)
{
    if (blockLength == 0 || !IsContainerBytes(bytes, size) || size <= kContainerHeaderSize)
        return;
    const size_t payload = size - kContainerHeaderSize;
    // Only as much of the block as the payload uses is generated: the later words of a long
    // block never reach the data.
    const uint32_t used = static_cast<uint32_t>(std::min<size_t>(blockLength, payload));
    const std::vector<uint8_t> block = MakeScrambleKeyBlock(requestName, archiveKey, used);
    // Block by block, the inner loop without a division per byte: it runs at the speed of memory,
    // where a remainder per byte made the descrambling of a large file take longer than its read.
    uint8_t* data = bytes + kContainerHeaderSize;
    const uint8_t* key = block.data();
    for (size_t at = 0; at < payload; at += used) {
        const size_t run = std::min<size_t>(used, payload - at);
        uint8_t* bytesOfRun = data + at;
        for (size_t i = 0; i < run; ++i)
            bytesOfRun[i] ^= key[i];
    }
}
