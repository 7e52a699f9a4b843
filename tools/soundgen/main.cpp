// orvek-soundgen: writes a sound file and a sound archive holding one synthesised chime, for the
// demo game's build.
//   orvek-soundgen OUT_DIR FILE_NAME ARCHIVE_NAME VOICE_NAME
// writes OUT_DIR/FILE_NAME.psb (offering ARCHIVE_NAME) and OUT_DIR/ARCHIVE_NAME.psb (the voice:
// two notes of 16-bit mono PCM at 22050 frames a second, faded in and out).
//   orvek-soundgen --voices COUNT OUT_DIR FILE_NAME ARCHIVE_NAME
// writes an archive of COUNT compressed voice lines of 5 to 10 seconds, as a game ships them.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/psbjson/PSBJson.h"
#include "tools/soundgen/XwmaEncoder.h"

namespace {

constexpr uint32_t kRate = 22050;

std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Two notes, each with a short attack and an exponential decay.
std::vector<uint8_t> Chime()
{
    std::vector<uint8_t> pcm;
    const double notes[] = {880.0, 1318.5};
    const uint32_t noteFrames = kRate * 3 / 10;
    for (double hz : notes) {
        for (uint32_t i = 0; i < noteFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double envelope = std::min(1.0, i / 200.0) * std::exp(-t * 9.0);
            const double value = std::sin(2.0 * M_PI * hz * t) * envelope * 0.4 * 32767.0;
            Put16(pcm, static_cast<uint16_t>(static_cast<int16_t>(std::lround(value))));
        }
    }
    return pcm;
}

bool Write(const std::string& path, const std::string& json)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!PSBJsonEncode(json, ".", &bytes, &error)) {
        std::fprintf(stderr, "orvek-soundgen: %s\n", error.c_str());
        return false;
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::string(argv[1]) == "--voices") {
        std::string error;
        const auto count = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
        if (!soundgen::WriteVoiceArchive(argv[3], argv[4], argv[5], count, 49, &error)) {
            std::fprintf(stderr, "orvek-soundgen: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (argc != 5) {
        std::fputs(
            "usage: orvek-soundgen OUT_DIR FILE_NAME ARCHIVE_NAME VOICE_NAME\n"
            "       orvek-soundgen --voices COUNT OUT_DIR FILE_NAME ARCHIVE_NAME\n",
            stderr);
        return 2;
    }
    const std::string dir = argv[1], file = argv[2], archive = argv[3], voice = argv[4];
    std::vector<uint8_t> fmt;
    Put16(fmt, 1);         // PCM
    Put16(fmt, 1);         // mono
    Put16(fmt, kRate);     // rate, low half
    Put16(fmt, 0);         // rate, high half
    Put16(fmt, kRate * 2); // bytes a second, low half
    Put16(fmt, 0);
    Put16(fmt, 2);  // block align
    Put16(fmt, 16); // bits
    Put16(fmt, 0);  // no extra bytes
    const std::string head = "{\"spec\": \"win\", \"version\": 1.02, ";
    const std::string soundFile = "{\"id\": \"sound\", " + head.substr(1) + "\"archive\": {\"" + archive + "\": {}}}";
    const std::string soundArchive = "{\"id\": \"sound_archive\", " + head.substr(1) + "\"label\": \"" + archive +
                                     "\", \"voice\": {\"" + voice +
                                     "\": {\"device\": 0, \"group\": \"se\", \"channelList\": [{\"archData\": "
                                     "{\"fmt\": {\"$resource\": \"" +
                                     Hex(fmt) + "\"}, \"data\": {\"$resource\": \"" + Hex(Chime()) + "\"}}}]}}}";
    if (!Write(dir + "/" + file + ".psb", soundFile) || !Write(dir + "/" + archive + ".psb", soundArchive))
        return 1;
    return 0;
}
