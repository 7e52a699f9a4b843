#pragma once
// Inputs the tool tests make for themselves.
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A WAV of `frames` silent 16-bit PCM frames of `channels` channels at 22050 Hz.
inline void WriteWav(const std::filesystem::path& path, uint16_t channels = 1, uint32_t frames = 200)
{
    std::vector<uint8_t> bytes;
    const auto put = [&](uint32_t v, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const uint32_t data = frames * 2u * channels;
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    put(36 + data, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(22050, 4);
    put(22050u * 2 * channels, 4);
    put(2u * channels, 2);
    put(16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    put(data, 4);
    bytes.resize(bytes.size() + data, 0);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A PNG stating `width` x `height` pixels of 8-bit RGBA, made with zlib. Its data holds every row
// (transparent) when `rows` is true, and otherwise one row only: a picture that claims more than
// it holds, in a file of a few kilobytes.
inline std::string PngBytes(uint32_t width, uint32_t height, bool rows = true)
{
    std::string png = "\x89PNG\r\n\x1a\n";
    const auto put32 = [](std::string& to, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            to.push_back(static_cast<char>(v >> shift));
    };
    const auto chunk = [&](const char* type, const std::string& body) {
        put32(png, static_cast<uint32_t>(body.size()));
        const std::string typed = type + body;
        png += typed;
        put32(png, static_cast<uint32_t>(
                       crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
    };
    std::string header;
    put32(header, width);
    put32(header, height);
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, no interlace
    chunk("IHDR", header);
    // Each row is a filter byte and the pixels, all zero.
    const std::vector<uint8_t> raw((size_t{width} * 4 + 1) * (rows ? height : 1), 0);
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    chunk("IDAT", packed);
    chunk("IEND", "");
    return png;
}
