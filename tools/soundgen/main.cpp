// orvek-soundgen: synthesises the demo game's sounds as WAV files (16-bit mono PCM at 22050 frames
// a second), which orvek-convert turns into the demo's sound documents at build time.
//   orvek-soundgen OUT_DIR
// writes OUT_DIR/chime.wav (two notes, faded in and out) and OUT_DIR/music.wav (a four-bar phrase
// of soft notes that ends where it began, for a seamless loop).
//   orvek-soundgen --voices COUNT OUT_DIR FILE_NAME ARCHIVE_NAME
// writes OUT_DIR/FILE_NAME.psb and OUT_DIR/ARCHIVE_NAME.psb: an archive of COUNT compressed voice
// lines of 5 to 10 seconds, as a game ships them.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/core/base/DebugLog.h"
#include "src/core/base/ShownShortInLog.h"
#include "tools/files/ToolFiles.h"
#include "tools/soundgen/XwmaEncoder.h"

namespace {

constexpr uint32_t kRate = 22050;

// One note with a short attack and an exponential decay, added to `pcm` as 16-bit samples.
void Note(std::vector<int16_t>& pcm, double hz, uint32_t frames, double loudness, double decay)
{
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double envelope = std::min(1.0, i / 200.0) * std::exp(-t * decay) * std::min(1.0, (frames - i) / 200.0);
        pcm.push_back(static_cast<int16_t>(std::lround(std::sin(2.0 * M_PI * hz * t) * envelope * loudness * 32767.0)));
    }
}

// A 16-bit mono PCM WAV file of the samples.
std::vector<uint8_t> WavBytes(const std::vector<int16_t>& pcm)
{
    std::vector<uint8_t> bytes;
    const uint32_t dataSize = static_cast<uint32_t>(pcm.size() * 2);
    for (char c : std::string("RIFF"))
        bytes.push_back(static_cast<uint8_t>(c));
    soundgen::Put32(bytes, 36 + dataSize);
    for (char c : std::string("WAVEfmt "))
        bytes.push_back(static_cast<uint8_t>(c));
    soundgen::Put32(bytes, 16);
    soundgen::Put16(bytes, 1); // PCM
    soundgen::Put16(bytes, 1); // mono
    soundgen::Put32(bytes, kRate);
    soundgen::Put32(bytes, kRate * 2);
    soundgen::Put16(bytes, 2);  // block align
    soundgen::Put16(bytes, 16); // bits
    for (char c : std::string("data"))
        bytes.push_back(static_cast<uint8_t>(c));
    soundgen::Put32(bytes, dataSize);
    for (int16_t s : pcm)
        soundgen::Put16(bytes, static_cast<uint16_t>(s));
    return bytes;
}

} // namespace

static int Main(int argc, char** argv)
{
    constexpr const char* kUsage =
        "usage: orvek-soundgen OUT_DIR\n"
        "       orvek-soundgen --voices COUNT OUT_DIR FILE_NAME ARCHIVE_NAME\n";
    if (PrintedHelp(argc, argv, kUsage,
                    "\nOUT_DIR/chime.wav and OUT_DIR/music.wav, the demo's sounds; with --voices, the sound file\n"
                    "OUT_DIR/FILE_NAME.psb and the archive OUT_DIR/ARCHIVE_NAME.psb of COUNT voice lines.\n"))
        return 0;
    if (argc == 6 && std::string(argv[1]) == "--voices") {
        std::string error;
        // The voices are named v0000 to v9999, each of 5 to 10 seconds encoded in memory.
        const std::string given = argv[2];
        constexpr uint32_t kMostVoices = 10000;
        uint32_t count = 0;
        const bool whole =
            !given.empty() && given.size() <= 5 && given.find_first_not_of("0123456789") == std::string::npos;
        if (whole)
            count = static_cast<uint32_t>(std::stoul(given));
        if (!whole || count == 0 || count > kMostVoices) {
            std::fprintf(stderr, "orvek-soundgen: --voices %s: give a count of voice lines from 1 to %u\n",
                         ShownShortInLog(given).c_str(), kMostVoices);
            return 2;
        }
        if (!soundgen::WriteVoiceArchive(argv[3], argv[4], argv[5], count, 49, &error)) {
            std::fprintf(stderr, "orvek-soundgen: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<int16_t> chime;
    for (double hz : {880.0, 1318.5})
        Note(chime, hz, kRate * 3 / 10, 0.4, 9.0);
    // C major, A minor, F major, G major: a quiet arpeggio of quarter notes at 120 beats a minute.
    std::vector<int16_t> music;
    const double bars[4][4] = {{261.6, 329.6, 392.0, 329.6},
                               {220.0, 261.6, 329.6, 261.6},
                               {174.6, 220.0, 261.6, 220.0},
                               {196.0, 246.9, 293.7, 246.9}};
    for (const auto& bar : bars) {
        for (double hz : bar)
            Note(music, hz, kRate / 2, 0.15, 3.0);
    }
    // Both or neither: a run that fails leaves no output behind.
    std::string error;
    if (WriteOutputs({{dir + "/chime.wav", WavBytes(chime)}, {dir + "/music.wav", WavBytes(music)}}, &error))
        return 0;
    std::fprintf(stderr, "orvek-soundgen: %s\n", error.c_str());
    return 1;
}

int main(int argc, char** argv) { return RunGuarded("orvek-soundgen", Main, argc, argv); }
