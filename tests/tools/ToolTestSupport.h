#pragma once
// Inputs the tool tests make for themselves.
#include <cstdint>
#include <filesystem>
#include <fstream>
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
