#pragma once
// Sound fixtures made by our own code: PCM sound nodes synthesised here and written as JSON for
// the PSB writer, sound files and archives on disk in a temporary search directory, a fresh
// sound manager over the fake output, and a capture of the diagnostic lines.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "src/core/base/DebugLog.h"
#include "src/core/sound/MSound.h"
#include "src/core/sound/MSoundOutput.h"

namespace soundtest {

// Hex of the bytes of a WAVEFORMATEX (18 bytes, cbSize 0, or more bytes when `extra` is given).
std::string FmtHex(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign,
                   const std::vector<uint8_t>& extra = {});
std::string Hex(const std::vector<uint8_t>& bytes);
// 16-bit little-endian samples of a sine (`hz`, `amplitude` 0..1), interleaved over `channels`.
std::vector<uint8_t> SinePcm16(uint32_t rate, uint32_t frames, uint16_t channels, double hz, double amplitude);
// A constant 16-bit signal: every sample `value`.
std::vector<uint8_t> ConstantPcm16(uint32_t frames, uint16_t channels, int16_t value);

// A 16-bit PCM sound node; `loop` "" or the JSON of the "loop" list.
std::string PcmNode(uint16_t channels, uint32_t rate, const std::vector<uint8_t>& data, const std::string& loop = "");

// One voice definition: device, priority, group, uniq, and channel nodes with their pans.
struct VoiceSpec {
    std::string name;
    int device = 0;
    float priority = 0.0f;
    std::string group{};
    std::string uniq{};
    float volume = 1.0f;
    float pitch = 0.0f;
    std::vector<std::string> nodes{};            // JSON of each channel's "archData"
    std::vector<std::pair<float, float>> pans{}; // empty: no "pan"
};
std::string ArchiveJson(const std::string& label, const std::vector<VoiceSpec>& voices,
                        const std::string& version = "1.02", const std::string& spec = "win");
std::string SoundFileJson(const std::vector<std::string>& archives, const std::string& version = "1.02",
                          const std::string& spec = "win");

// Keeps every diagnostic line while alive.
class LogCapture : public MDebugOutput {
public:
    LogCapture();
    ~LogCapture() override;
    void Write(std::string_view text) override { lines.emplace_back(text); }
    size_t Count(const std::string& part) const;
    std::vector<std::string> lines;
};

// A temporary search directory, the disk reader, the fake output and a fresh manager.
enum class OutputKind { None, Fake, FailsToOpen };

class SoundWorld {
public:
    explicit SoundWorld(OutputKind output = OutputKind::Fake);
    ~SoundWorld();
    void WriteJson(const std::string& name, const std::string& json);
    void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes);
    // The packed form the script resource cache reads (an unscrambled container).
    void WriteJsonPacked(const std::string& name, const std::string& json);
    // One frame of the manager and the background reader.
    void Frame();
    // Frames until `done` holds (false after many frames).
    template <class F>
    bool FramesUntil(F done)
    {
        for (int i = 0; i < 4000; ++i) {
            if (done())
                return true;
            Frame();
        }
        return done();
    }
    // Loads the file and the archives and waits for them.
    bool LoadAll(const std::string& file, const std::vector<std::string>& archives);
    MFakeSoundOutput* Output() const { return MFakeSoundOutput::Last(); }
    // Pulls `frames` frames of output.
    std::vector<float> Pull(uint32_t frames);

    MSound* sound = nullptr;
    std::filesystem::path dir;
};

} // namespace soundtest
