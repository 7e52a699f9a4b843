// orvek-convert: turns common files into the engine's documents.
//   orvek-convert picture IN.png OUT.psb LABEL
//     a picture document with one image LABEL: the PNG cut into pieces of at most 512 x 512, each
//     stored as documents store pictures, at power-of-two sides (rows a power of two apart, the
//     rest transparent) with its used size as "truncated_width" and "truncated_height".
//   orvek-convert sound OUT_DIR FILE_NAME ARCHIVE_NAME VOICE=IN.wav[,loop] ...
//     a sound file OUT_DIR/FILE_NAME.psb offering the archive ARCHIVE_NAME and the archive
//     OUT_DIR/ARCHIVE_NAME.psb with one voice per argument, read from 16-bit PCM WAV files, mono
//     or stereo; ",loop" makes the voice loop over its whole length (music).
// Both write plain documents: pack them with `orvek-pack file` as the game's archive key wants.
// Every argument is checked before anything is read, and every input read before anything is
// written; the outputs of a run are put in place together or not at all (tools/files).

#include <png.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "src/core/base/DebugLog.h"
#include "src/core/base/ShownShortInLog.h"
#include "src/core/psb/PSBWriter.h"
#include "tools/files/SoundDocuments.h"
#include "tools/files/ToolFiles.h"

namespace {

constexpr uint32_t kPieceSide = 512;

// The largest picture converted: a side as long as the largest texture the engine makes, and at
// most 4096 x 4096 pixels in all (64 MiB of them, several times that while converting), which
// covers a screen of any size and a long scrolling strip. A PNG states its size in its first
// bytes: one stating more is refused before any pixel is held.
constexpr uint32_t kLargestSide = 16384;
constexpr uint64_t kLargestPixels = uint64_t{4096} * 4096;

// A PNG's pixels are read whole and held three times (the picture, its pieces, the document):
// its file is refused past what such a picture could take.
constexpr uint64_t kLargestPng = 1u << 30;

constexpr const char* kUsage =
    "usage: orvek-convert picture IN.png OUT.psb LABEL\n"
    "       orvek-convert sound OUT_DIR FILE_NAME ARCHIVE_NAME VOICE=IN.wav[,loop] ...\n";

constexpr const char* kHelp =
    "\n"
    "picture: IN.png into the picture document OUT.psb holding one image named LABEL (scripts show\n"
    "it with Image(document, \"LABEL\")).\n"
    "sound: the sound file OUT_DIR/FILE_NAME.psb, which offers the archive ARCHIVE_NAME, and the\n"
    "archive OUT_DIR/ARCHIVE_NAME.psb with one voice VOICE per WAV file (16-bit PCM, mono or\n"
    "stereo); \",loop\" after a file makes its voice loop over its whole length (music). FILE_NAME and\n"
    "ARCHIVE_NAME differ, and so do the voices' names.\n"
    "Both write plain documents: pack each with orvek-pack file --name NAME, NAME being the path the\n"
    "scripts read it by.\n"
    "\n"
    "  --help        print this and exit\n";

uint32_t PowerOfTwoAtLeast(uint32_t n)
{
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

bool DocumentBytes(const PSBWriterValue& root, ToolOutput& output)
{
    std::string error;
    if (DocumentOutput(root, output, &error))
        return true;
    std::fprintf(stderr, "orvek-convert: %s\n", error.c_str());
    return false;
}

int WriteAll(const std::vector<ToolOutput>& outputs)
{
    std::string error;
    if (WriteOutputs(outputs, &error))
        return 0;
    std::fprintf(stderr, "orvek-convert: %s\n", error.c_str());
    return 1;
}

int Picture(const std::string& in, const std::string& out, const std::string& label)
{
    if (SameExistingFile(in, out)) {
        std::fprintf(stderr,
                     "orvek-convert: OUT.psb %s is IN.png itself: the document would replace the picture; give "
                     "OUT.psb a path of its own\n",
                     ShownShortInLog(out).c_str());
        return 2;
    }
    std::vector<uint8_t> file;
    std::string error;
    const InputBound bound{kLargestPng,
                           "more than the " + std::to_string(kLargestPng) + " a PNG of the largest picture takes"};
    if (!ReadInputFile(in, &file, &error, bound)) {
        std::fprintf(stderr, "orvek-convert: %s\n", error.c_str());
        return 1;
    }
    // libpng says no more of an empty file than that its argument is invalid.
    if (file.empty()) {
        std::fprintf(stderr, "orvek-convert: %s: the file is empty (0 bytes), not a PNG picture\n",
                     ShownShortInLog(in).c_str());
        return 1;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        std::fprintf(stderr, "orvek-convert: %s: %s\n", ShownShortInLog(in).c_str(), image.message);
        return 1;
    }
    if (image.width > kLargestSide || image.height > kLargestSide ||
        uint64_t{image.width} * image.height > kLargestPixels) {
        std::fprintf(stderr,
                     "orvek-convert: %s: the picture is %u x %u pixels; a picture converted has sides of at most %u "
                     "and at most %llu pixels (4096 x 4096) in all: cut it into smaller pictures\n",
                     ShownShortInLog(in).c_str(), image.width, image.height, kLargestSide,
                     static_cast<unsigned long long>(kLargestPixels));
        png_image_free(&image);
        return 1;
    }
    // Documents hold each pixel as the bytes blue, green, red, alpha.
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "orvek-convert: %s: %s\n", ShownShortInLog(in).c_str(), image.message);
        png_image_free(&image);
        return 1;
    }
    const uint32_t width = image.width, height = image.height;
    PSBWriterValue root;
    root.SetObject();
    root.Member("id").SetString("image");
    root.Member("spec").SetString("win");
    PSBWriterValue& list = root.Member("imageList");
    list.SetList();
    PSBWriterValue& entry = list.Append();
    entry.SetObject();
    entry.Member("label").SetString(label);
    entry.Member("width").SetInt(static_cast<int32_t>(width));
    entry.Member("height").SetInt(static_cast<int32_t>(height));
    PSBWriterValue& pieces = entry.Member("texture");
    pieces.SetList();
    for (uint32_t top = 0; top < height; top += kPieceSide) {
        for (uint32_t left = 0; left < width; left += kPieceSide) {
            const uint32_t w = std::min(kPieceSide, width - left), h = std::min(kPieceSide, height - top);
            const uint32_t storedW = PowerOfTwoAtLeast(w), storedH = PowerOfTwoAtLeast(h);
            std::vector<uint8_t> stored(size_t{storedW} * storedH * 4, 0);
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(&stored[size_t{y} * storedW * 4], &pixels[(size_t{top + y} * width + left) * 4],
                            size_t{w} * 4);
            PSBWriterValue& piece = pieces.Append();
            piece.SetObject();
            piece.Member("left").SetInt(static_cast<int32_t>(left));
            piece.Member("top").SetInt(static_cast<int32_t>(top));
            piece.Member("width").SetInt(static_cast<int32_t>(w));
            piece.Member("height").SetInt(static_cast<int32_t>(h));
            PSBWriterValue& texture = piece.Member("image");
            texture.SetObject();
            texture.Member("width").SetInt(static_cast<int32_t>(storedW));
            texture.Member("height").SetInt(static_cast<int32_t>(storedH));
            texture.Member("truncated_width").SetInt(static_cast<int32_t>(w));
            texture.Member("truncated_height").SetInt(static_cast<int32_t>(h));
            texture.Member("type").SetString("RGBA8");
            texture.Member("pixel").SetResource(stored.data(), stored.size());
        }
    }
    std::vector<ToolOutput> outputs = {{out, {}}};
    if (!DocumentBytes(root, outputs[0]))
        return 1;
    return WriteAll(outputs);
}

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// The "fmt " chunk (as the 18 bytes of the document's "fmt", a plain PCM format) and the "data"
// chunk of a 16-bit PCM WAV of one or two channels; false with one line naming what it is else.
bool ReadWav(const std::string& path, std::vector<uint8_t>& fmt, std::vector<uint8_t>& data)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // A WAV states its sizes in 32 bits, and its sound goes into a document of at most as many bytes.
    const InputBound bound{0xFFFFFFFFu, "more than the 4294967295 a WAV file and a document can hold"};
    if (!ReadInputFile(path, &bytes, &error, bound)) {
        std::fprintf(stderr, "orvek-convert: %s\n", error.c_str());
        return false;
    }
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0) {
        std::fprintf(stderr, "orvek-convert: %s: not a WAV file\n", ShownShortInLog(path).c_str());
        return false;
    }
    const auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "orvek-convert: %s: %s\n", ShownShortInLog(path).c_str(), why.c_str());
        return false;
    };
    std::vector<uint8_t> format;
    bool haveData = false;
    data.clear();
    for (size_t at = 12; at + 8 <= bytes.size() && !(haveData && !format.empty());) {
        const std::string id(reinterpret_cast<const char*>(&bytes[at]), 4);
        const uint32_t size = U32(&bytes[at + 4]);
        const size_t left = bytes.size() - at - 8;
        if (size > left)
            return refuse("the file is cut short: its \"" + ShownShortInLog(id) + "\" chunk says it holds " +
                          std::to_string(size) + " bytes, and only " + std::to_string(left) + " follow");
        const uint8_t* body = &bytes[at + 8];
        if (id == "fmt " && size >= 16) {
            format.assign(body, body + size);
        } else if (id == "data") {
            data.assign(body, body + size);
            haveData = true;
        }
        at += 8 + size + (size & 1);
    }
    if (format.empty())
        return refuse("no \"fmt \" chunk, which says how the sound is stored");
    if (!haveData)
        return refuse("no \"data\" chunk, which holds the sound");
    if (data.empty())
        return refuse("its \"data\" chunk is empty: the file holds no sound");
    // A WAV of more than two channels or more than 16 bits is written in the extensible form, whose
    // sample kind is the first two bytes of its sub-format.
    uint16_t tag = U16(format.data());
    if (tag == kFormatExtensible && format.size() >= 26)
        tag = U16(&format[24]);
    const uint16_t channels = U16(&format[2]);
    const uint16_t bits = U16(&format[14]);
    if (channels != 1 && channels != 2) {
        std::fprintf(stderr, "orvek-convert: %s has %u channels; only mono and stereo sound is converted\n",
                     ShownShortInLog(path).c_str(), channels);
        return false;
    }
    if (tag != kFormatPcm) {
        std::fprintf(stderr, "orvek-convert: %s is not PCM (format %u); only 16-bit PCM sound is converted\n",
                     ShownShortInLog(path).c_str(), tag);
        return false;
    }
    if (bits != 16) {
        std::fprintf(stderr, "orvek-convert: %s has %u-bit samples; only 16-bit PCM sound is converted\n",
                     ShownShortInLog(path).c_str(), bits);
        return false;
    }
    fmt.assign(format.begin(), format.begin() + 16);
    fmt[0] = kFormatPcm; // an extensible 16-bit PCM WAV as the plain form says it
    fmt[1] = 0;
    fmt.push_back(0); // no extra format bytes
    fmt.push_back(0);
    return true;
}

struct VoiceArgument {
    std::string text; // as given
    std::string name;
    std::string path;
    bool loop = false;
};

// Reads VOICE=FILE.wav[,loop]; false with one line naming the argument.
bool ParseVoice(const std::string& text, VoiceArgument* voice)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        std::fprintf(stderr, "orvek-convert: \"%s\" is not VOICE=FILE.wav[,loop]\n", ShownShortInLog(text).c_str());
        return false;
    }
    voice->text = text;
    voice->name = text.substr(0, equals);
    voice->path = text.substr(equals + 1);
    // The text after the last comma is an option; a file whose own name holds a comma is taken
    // whole when it is there.
    const size_t comma = voice->path.rfind(',');
    if (comma == std::string::npos)
        return true;
    const std::string option = voice->path.substr(comma + 1);
    if (option == "loop") {
        voice->loop = true;
        voice->path.resize(comma);
        return true;
    }
    if (PathExists(voice->path))
        return true;
    std::fprintf(stderr,
                 "orvek-convert: %s: \"%s\" after the comma is no option; the one option is loop "
                 "(VOICE=FILE.wav,loop)\n",
                 ShownShortInLog(text).c_str(), ShownShortInLog(option).c_str());
    return false;
}

int Sound(const std::vector<std::string>& arguments)
{
    const std::string& dir = arguments[0];
    const std::string& file = arguments[1];
    const std::string& archive = arguments[2];
    std::vector<ToolOutput> outputs;
    std::string error;
    if (!SoundDocumentOutputs(dir, file, archive, &outputs, &error)) {
        std::fprintf(stderr, "orvek-convert: %s\n", error.c_str());
        return 2;
    }
    std::vector<VoiceArgument> voices;
    std::map<std::string, size_t> byName;
    for (size_t i = 3; i < arguments.size(); ++i) {
        VoiceArgument voice;
        if (!ParseVoice(arguments[i], &voice))
            return 2;
        if (const auto [it, added] = byName.emplace(voice.name, voices.size()); !added) {
            std::fprintf(stderr,
                         "orvek-convert: the voice \"%s\" is given twice, by %s and by %s; each voice of an archive "
                         "needs a name of its own\n",
                         ShownShortInLog(voice.name).c_str(), ShownShortInLog(voices[it->second].text).c_str(),
                         ShownShortInLog(voice.text).c_str());
            return 2;
        }
        for (const ToolOutput& output : outputs) {
            if (SameExistingFile(voice.path, output.path)) {
                std::fprintf(stderr,
                             "orvek-convert: %s would replace %s, the WAV file of %s: give the WAV file or "
                             "FILE_NAME and ARCHIVE_NAME other names\n",
                             ShownShortInLog(output.path).c_str(), ShownShortInLog(voice.path).c_str(),
                             ShownShortInLog(voice.text).c_str());
                return 2;
            }
        }
        voices.push_back(std::move(voice));
    }

    PSBWriterValue soundArchive;
    SoundDocumentHeader(soundArchive, "sound_archive");
    soundArchive.Member("label").SetString(archive);
    PSBWriterValue& voiceTable = soundArchive.Member("voice");
    voiceTable.SetObject();
    for (const VoiceArgument& voice : voices) {
        std::vector<uint8_t> fmt, data;
        if (!ReadWav(voice.path, fmt, data))
            return 1;
        PSBWriterValue& node = AddVoice(voiceTable, voice.name, "se", fmt, data);
        if (voice.loop) {
            PSBWriterValue& loop = node.Member("loop");
            loop.SetList();
            loop.Append().SetInt(0);
            loop.Append().SetInt(0);
        }
    }
    PSBWriterValue soundFile;
    SoundDocumentHeader(soundFile, "sound");
    PSBWriterValue& offered = soundFile.Member("archive");
    offered.SetObject();
    offered.Member(archive).SetObject();
    if (!DocumentBytes(soundFile, outputs[0]) || !DocumentBytes(soundArchive, outputs[1]))
        return 1;
    return WriteAll(outputs);
}

} // namespace

static int Main(int argc, char** argv)
{
    if (PrintedHelp(argc, argv, kUsage, kHelp))
        return 0;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string command = args.empty() ? "" : args[0];
    if (command == "picture" && args.size() == 4)
        return Picture(args[1], args[2], args[3]);
    if (command == "sound" && args.size() >= 5)
        return Sound({args.begin() + 1, args.end()});
    if (command == "picture")
        std::fputs("orvek-convert: picture takes IN.png OUT.psb LABEL\n", stderr);
    else if (command == "sound")
        std::fputs("orvek-convert: sound takes OUT_DIR FILE_NAME ARCHIVE_NAME and one VOICE=IN.wav or more\n", stderr);
    else if (command.empty())
        std::fputs("orvek-convert: no command: give picture or sound (orvek-convert --help says what each does)\n",
                   stderr);
    else
        std::fprintf(stderr, "orvek-convert: unknown command %s: give picture or sound\n",
                     ShownShortInLog(command).c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

int main(int argc, char** argv) { return RunGuarded("orvek-convert", Main, argc, argv); }
