// orvek-convert: turns common files into the engine's documents.
//   orvek-convert picture IN.png OUT.psb LABEL
//     a picture document with one image LABEL: the PNG cut into pieces of at most 512 x 512, each
//     stored as documents store pictures, at power-of-two sides (rows a power of two apart, the
//     rest transparent) with its used size as "truncated_width" and "truncated_height".
//   orvek-convert sound OUT_DIR FILE_NAME ARCHIVE_NAME VOICE=IN.wav[,loop] ...
//     a sound file OUT_DIR/FILE_NAME.psb offering the archive ARCHIVE_NAME and the archive
//     OUT_DIR/ARCHIVE_NAME.psb with one voice per argument, read from 16-bit PCM WAV files; ",loop"
//     makes the voice loop over its whole length (music).
// Both write plain documents: pack them with `orvek-pack file` as the game's archive key wants.

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/psbjson/PSBJson.h"

namespace {

constexpr uint32_t kPieceSide = 512;

std::string Hex(const uint8_t* bytes, size_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

uint32_t PowerOfTwoAtLeast(uint32_t n)
{
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

bool WriteDocument(const std::string& path, const std::string& json)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!PSBJsonEncode(json, ".", &bytes, &error)) {
        std::fprintf(stderr, "orvek-convert: %s\n", error.c_str());
        return false;
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        std::fprintf(stderr, "orvek-convert: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

int Picture(const std::string& in, const std::string& out, const std::string& label)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, in.c_str())) {
        std::fprintf(stderr, "orvek-convert: %s: %s\n", in.c_str(), image.message);
        return 1;
    }
    // Documents hold each pixel as the bytes blue, green, red, alpha.
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "orvek-convert: %s: %s\n", in.c_str(), image.message);
        png_image_free(&image);
        return 1;
    }
    const uint32_t width = image.width, height = image.height;
    std::ostringstream json;
    json << "{\"id\": \"image\", \"spec\": \"win\", \"imageList\": [{\"label\": \"" << label
         << "\", \"width\": " << width << ", \"height\": " << height << ", \"texture\": [";
    bool first = true;
    for (uint32_t top = 0; top < height; top += kPieceSide) {
        for (uint32_t left = 0; left < width; left += kPieceSide) {
            const uint32_t w = std::min(kPieceSide, width - left), h = std::min(kPieceSide, height - top);
            const uint32_t storedW = PowerOfTwoAtLeast(w), storedH = PowerOfTwoAtLeast(h);
            std::vector<uint8_t> stored(size_t{storedW} * storedH * 4, 0);
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(&stored[size_t{y} * storedW * 4], &pixels[(size_t{top + y} * width + left) * 4],
                            size_t{w} * 4);
            json << (first ? "" : ", ") << "{\"left\": " << left << ", \"top\": " << top << ", \"width\": " << w
                 << ", \"height\": " << h << ", \"image\": {\"width\": " << storedW << ", \"height\": " << storedH
                 << ", \"truncated_width\": " << w << ", \"truncated_height\": " << h
                 << ", \"type\": \"RGBA8\", \"pixel\": {\"$resource\": \"" << Hex(stored.data(), stored.size())
                 << "\"}}}";
            first = false;
        }
    }
    json << "]}]}";
    return WriteDocument(out, json.str()) ? 0 : 1;
}

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The "fmt " chunk (as the 18 bytes of the document's "fmt") and the "data" chunk of a PCM WAV.
bool ReadWav(const std::string& path, std::vector<uint8_t>& fmt, std::vector<uint8_t>& data)
{
    // A file that cannot be read is named with the system's reason ("No such file or directory"),
    // as the picture form names a PNG's: it is not the WAV that is wrong.
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    int readError = file ? 0 : errno;
    if (file) {
        uint8_t buffer[65536];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
        if (std::ferror(file))
            readError = errno;
        std::fclose(file);
    }
    if (readError != 0) {
        std::fprintf(stderr, "orvek-convert: %s: %s\n", path.c_str(), std::strerror(readError));
        return false;
    }
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0) {
        std::fprintf(stderr, "orvek-convert: %s: not a WAV file\n", path.c_str());
        return false;
    }
    fmt.clear();
    data.clear();
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = U32(&bytes[at + 4]);
        if (size > bytes.size() - at - 8)
            break;
        const uint8_t* body = &bytes[at + 8];
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
            fmt.assign(body, body + 16);
            fmt.push_back(0); // no extra format bytes
            fmt.push_back(0);
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            data.assign(body, body + size);
        }
        at += 8 + size + (size & 1);
    }
    if (fmt.empty() || data.empty()) {
        std::fprintf(stderr, "orvek-convert: %s: no \"fmt \" or \"data\" chunk\n", path.c_str());
        return false;
    }
    if (U16(fmt.data()) != 1 || U16(&fmt[14]) != 16) {
        std::fprintf(stderr, "orvek-convert: %s: only 16-bit PCM is converted\n", path.c_str());
        return false;
    }
    return true;
}

int Sound(int count, char** arguments)
{
    const std::string dir = arguments[0], file = arguments[1], archive = arguments[2];
    const std::string head = "\"spec\": \"win\", \"version\": 1.02, ";
    std::ostringstream voices;
    for (int i = 3; i < count; ++i) {
        std::string spec = arguments[i];
        const size_t equals = spec.find('=');
        if (equals == std::string::npos || equals == 0) {
            std::fprintf(stderr, "orvek-convert: \"%s\" is not VOICE=FILE.wav\n", spec.c_str());
            return 2;
        }
        std::string path = spec.substr(equals + 1);
        bool loop = false;
        if (path.size() > 5 && path.compare(path.size() - 5, 5, ",loop") == 0) {
            loop = true;
            path.resize(path.size() - 5);
        }
        std::vector<uint8_t> fmt, data;
        if (!ReadWav(path, fmt, data))
            return 1;
        voices << (i > 3 ? ", " : "") << "\"" << spec.substr(0, equals)
               << "\": {\"device\": 0, \"group\": \"se\", \"channelList\": [{\"archData\": {\"fmt\": {\"$resource\": \""
               << Hex(fmt.data(), fmt.size()) << "\"}, \"data\": {\"$resource\": \"" << Hex(data.data(), data.size())
               << "\"}" << (loop ? ", \"loop\": [0, 0]" : "") << "}}]}";
    }
    const std::string soundFile = "{\"id\": \"sound\", " + head + "\"archive\": {\"" + archive + "\": {}}}";
    const std::string soundArchive =
        "{\"id\": \"sound_archive\", " + head + "\"label\": \"" + archive + "\", \"voice\": {" + voices.str() + "}}";
    return WriteDocument(dir + "/" + file + ".psb", soundFile) &&
                   WriteDocument(dir + "/" + archive + ".psb", soundArchive)
               ? 0
               : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "picture" && argc == 5)
        return Picture(argv[2], argv[3], argv[4]);
    if (command == "sound" && argc >= 6)
        return Sound(argc - 2, argv + 2);
    std::fputs(
        "usage: orvek-convert picture IN.png OUT.psb LABEL\n"
        "       orvek-convert sound OUT_DIR FILE_NAME ARCHIVE_NAME VOICE=IN.wav[,loop] ...\n",
        stderr);
    return 2;
}
