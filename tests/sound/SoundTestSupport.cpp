/*
 * Builds sound test fixtures. Hex and little-endian byte helpers turn synthesised 16-bit PCM and
 * WAVEFORMATEX fields into the "$resource" hex strings that PcmNode embeds, and ArchiveJson and
 * SoundFileJson assemble voice archives and sound files as JSON text. SoundWorld encodes that JSON
 * with PSBJsonEncode into a per-test temporary directory, which it makes the first search
 * directory. Its constructor resets the global manager, reader factory and fake output before
 * taking a fresh instance, and its destructor undoes those settings. Tests then step loading and
 * playback through Frame and read mixed samples through Pull.
 */
#include "tests/sound/SoundTestSupport.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "src/core/file/MFileSystem.h"
#include "src/core/sound/MSoundResourceCacheHooks.h"
#include "src/core/sound/MSoundSlots.h"
#include "src/core/task/MBgTask.h"
#include "src/win/Disk/MDiskFileReadTask.h"
#include "tools/pack/MArchivePacker.h"
#include "tools/psbjson/PSBJson.h"

namespace soundtest {

// Lowercase, two digits per byte, high nibble first: {0x1F, 0xA0} gives "1fa0", and an empty
// vector gives an empty string.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

namespace {
// Little-endian: 0x1234 is pushed as 0x34 then 0x12.
void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so 48000 (0x0000BB80) is written as 80 BB 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, static_cast<uint16_t>(v));
    Put16(out, static_cast<uint16_t>(v >> 16));
}
} // namespace

// Fields follow the WAVEFORMATEX order: tag, channels, rate, average bytes per second, block align
// and bits. Then comes cbSize, set to extra's length, followed by the extra bytes themselves.
std::string FmtHex(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign,
                   const std::vector<uint8_t>& extra)
{
    std::vector<uint8_t> fmt;
    Put16(fmt, tag);
    Put16(fmt, channels);
    Put32(fmt, rate);
    // Average bytes per second is derived as rate times block align: 48000 Hz with blockAlign 2
    // gives 96000.
    Put32(fmt, rate * blockAlign);
    Put16(fmt, blockAlign);
    Put16(fmt, bits);
    Put16(fmt, static_cast<uint16_t>(extra.size()));
    fmt.insert(fmt.end(), extra.begin(), extra.end());
    return Hex(fmt);
}

// Each frame's value is sin(2*pi*hz*f/rate), scaled by amplitude and 32767, rounded and written
// once per channel, so every channel carries the same sample. 1000 Hz at 48000 Hz repeats every 48
// frames.
std::vector<uint8_t> SinePcm16(uint32_t rate, uint32_t frames, uint16_t channels, double hz, double amplitude)
{
    std::vector<uint8_t> out;
    for (uint32_t f = 0; f < frames; ++f) {
        const double value = std::sin(2.0 * M_PI * hz * f / rate) * amplitude * 32767.0;
        for (uint16_t c = 0; c < channels; ++c)
            Put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(value))));
    }
    return out;
}

// Emits frames*channels copies of value as little-endian words: 480 mono frames give 960 bytes.
std::vector<uint8_t> ConstantPcm16(uint32_t frames, uint16_t channels, int16_t value)
{
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < frames * channels; ++i)
        Put16(out, static_cast<uint16_t>(value));
    return out;
}

std::string PcmNode(uint16_t channels, uint32_t rate, const std::vector<uint8_t>& data, const std::string& loop)
{
    // The format is fixed to tag 1, 16 bits and 2 bytes of block align per channel, so stereo gets
    // 4. Both fmt and data are wrapped as "$resource" hex strings.
    std::string node = "{\"fmt\": {\"$resource\": \"" +
                       FmtHex(1, channels, rate, 16, static_cast<uint16_t>(2 * channels)) +
                       "\"}, \"data\": {\"$resource\": \"" + Hex(data) + "\"}";
    // An empty loop leaves the key out entirely. Otherwise the text is inserted raw, so it must
    // already be JSON such as "[0, 0]".
    if (!loop.empty())
        node += ", \"loop\": " + loop;
    return node + "}";
}

std::string ArchiveJson(const std::string& label, const std::vector<VoiceSpec>& voices, const std::string& version,
                        const std::string& spec)
{
    // version is inserted unquoted, so it is emitted as a JSON number, while spec and label are
    // quoted.
    std::string json = "{\"id\": \"sound_archive\", \"spec\": \"" + spec + "\", \"version\": " + version +
                       ", \"label\": \"" + label + "\", \"voice\": {";
    for (size_t v = 0; v < voices.size(); ++v) {
        const VoiceSpec& voice = voices[v];
        if (v)
            json += ", ";
        // Numbers go through std::to_string, so floats appear with six decimals: 1.0f becomes
        // 1.000000.
        json += "\"" + voice.name + "\": {\"device\": " + std::to_string(voice.device) +
                ", \"priority\": " + std::to_string(voice.priority) + ", \"volume\": " + std::to_string(voice.volume) +
                ", \"pitch\": " + std::to_string(voice.pitch);
        // group and uniq are only written when non-empty, so the definition otherwise has no such
        // key.
        if (!voice.group.empty())
            json += ", \"group\": \"" + voice.group + "\"";
        if (!voice.uniq.empty())
            json += ", \"uniq\": \"" + voice.uniq + "\"";
        json += ", \"channelList\": [";
        for (size_t c = 0; c < voice.nodes.size(); ++c) {
            if (c)
                json += ", ";
            json += "{\"archData\": " + voice.nodes[c];
            // Pans pair with nodes by index, so a node past the end of pans gets no "pan" key.
            if (c < voice.pans.size())
                json += ", \"pan\": [" + std::to_string(voice.pans[c].first) + ", " +
                        std::to_string(voice.pans[c].second) + "]";
            json += "}";
        }
        json += "]}";
    }
    return json + "}}";
}

std::string SoundFileJson(const std::vector<std::string>& archives, const std::string& version, const std::string& spec)
{
    // Each archive name becomes a key mapped to an empty object, with a comma before every entry
    // but the first.
    std::string json = "{\"id\": \"sound\", \"spec\": \"" + spec + "\", \"version\": " + version + ", \"archive\": {";
    for (size_t i = 0; i < archives.size(); ++i)
        json += (i ? ", \"" : "\"") + archives[i] + "\": {}";
    return json + "}}";
}

// Registers itself as the debug output for its lifetime. The destructor sets the output to null
// rather than restoring an earlier one, so captures should not overlap.
LogCapture::LogCapture() { SetDebugOutput(this); }
LogCapture::~LogCapture() { SetDebugOutput(nullptr); }

// Counts lines that contain part at all, so a line holding it twice counts once.
size_t LogCapture::Count(const std::string& part) const
{
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.find(part) != std::string::npos;
    return n;
}

SoundWorld::SoundWorld(OutputKind output)
{
    // The name combines the process id and the running gtest's name, so separate processes and
    // tests get separate directories. current_test_info() is dereferenced directly, so this needs
    // a running test.
    dir = std::filesystem::temp_directory_path() / ("orvek-sound-world-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Anything left under the same name from an earlier run is removed first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ResetSearchDirectories();
    SetFirstSearchDirectory(dir.string() + "/");
    // The hooks are disconnected and the singleton destroyed before the factories change, so the
    // GetInstance below creates a manager after the reader and output settings are in place.
    MSoundResourceCacheHooks::Get().Disconnect();
    MSound::DestroyInstance();
    MSound::SetFileReaderFactory(&CreateDiskFileReadTask);
    SetFakeSoundOutputFailsOpen(output == OutputKind::FailsToOpen);
    // None installs no output factory at all. FailsToOpen keeps the fake factory but sets the flag
    // that makes opening fail.
    SetSoundOutputFactory(output == OutputKind::None ? nullptr : &MakeFakeSoundOutput);
    sound = MSound::GetInstance();
}

// The manager is destroyed first, while the factories it was built with are still set; only then
// are they cleared and the directory deleted.
SoundWorld::~SoundWorld()
{
    MSound::DestroyInstance();
    SetSoundOutputFactory(nullptr);
    SetFakeSoundOutputFailsOpen(false);
    MSound::SetFileReaderFactory(nullptr);
    MSoundResourceCacheHooks::Get().Disconnect();
    ResetSearchDirectories();
    std::filesystem::remove_all(dir);
}

void SoundWorld::WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::filesystem::path path = dir / name;
    std::filesystem::create_directories(path.parent_path());
    // Parent directories are created so names like "se/sys.psb" work. The temporary stream is
    // flushed and closed at the end of the statement.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void SoundWorld::WriteJson(const std::string& name, const std::string& json)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // ASSERT_TRUE in a void helper only returns from this helper on failure, so the calling test
    // keeps running. The encoder's error text is attached to the failure.
    ASSERT_TRUE(PSBJsonEncode(json, dir.string(), &bytes, &error)) << error;
    WriteBytes(name, bytes);
}

void SoundWorld::WriteJsonPacked(const std::string& name, const std::string& json)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(PSBJsonEncode(json, dir.string(), &bytes, &error)) << error;
    // The encoded PSB goes through PackFileBytes with an empty third argument before it is
    // written.
    WriteBytes(name, PackFileBytes(bytes, name, {}));
}

// The manager's post-loop runs first, then the file-read worker's manager. The short sleep gives
// background work time to progress between frames.
void SoundWorld::Frame()
{
    sound->OnPostLoop();
    MBgTaskManager::Get(MFileReadTask::kWorkerIndex).OnPostLoop();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

bool SoundWorld::LoadAll(const std::string& file, const std::vector<std::string>& archives)
{
    // The archive loads are issued only after the sound file reports loaded. Either wait running
    // out of frames returns false.
    sound->LoadSoundFile(file);
    if (!FramesUntil([&] { return sound->IsSoundFileLoaded(file); }))
        return false;
    for (const std::string& archive : archives)
        sound->LoadArchive(archive);
    // All archives are checked on every frame, so this passes only once each is loaded; an empty
    // list passes at once.
    return FramesUntil([&] {
        for (const std::string& archive : archives)
            if (!sound->IsArchiveLoaded(archive))
                return false;
        return true;
    });
}

std::vector<float> SoundWorld::Pull(uint32_t frames)
{
    // Two floats per frame for interleaved stereo. The -99 prefill means that, with no fake output
    // or one that writes nothing, the result never reads as silence.
    std::vector<float> out(static_cast<size_t>(frames) * 2, -99.0f);
    if (Output())
        Output()->Pull(out.data(), frames);
    return out;
}

} // namespace soundtest
