#include "src/core/sound/MSoundPcm.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Read by the decode threads of the node cache while the platform (or a test) may install
// another.
std::atomic<MSoundXwmaDecoder> g_xwmaDecoder{nullptr};
std::atomic<MSoundXwmaReady> g_xwmaReady{nullptr};

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// One sample of `bytes` bytes at `p` as a float in [-1, 1).
float IntegerSample(const uint8_t* p, uint32_t bytes)
{
    switch (bytes) {
    case 1: return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
    case 2: return static_cast<float>(static_cast<int16_t>(ReadU16(p))) / 32768.0f;
    case 3: {
        const uint32_t u = static_cast<uint32_t>(p[0] << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                           (static_cast<uint32_t>(p[2]) << 24);
        return static_cast<float>(static_cast<int32_t>(u)) / 2147483648.0f;
    }
    default: return static_cast<float>(static_cast<double>(static_cast<int32_t>(ReadU32(p))) / 2147483648.0);
    }
}

bool DecodePcm(const MSoundFormat& format, const PSBValueRef& data, MSoundPcm* pcm, std::string* error)
{
    const bool isFloat = format.formatTag == kWaveFormatFloat;
    const uint32_t bytes = format.bitsPerSample / 8u;
    const bool supported = isFloat ? format.bitsPerSample == 32
                                   : (format.bitsPerSample == 8 || format.bitsPerSample == 16 ||
                                      format.bitsPerSample == 24 || format.bitsPerSample == 32);
    if (!supported) {
        *error = "unsupported sample size " + std::to_string(format.bitsPerSample);
        return false;
    }
    if (format.blockAlign < bytes * format.channels) {
        *error = "block align " + std::to_string(format.blockAlign) + " too small for its samples";
        return false;
    }
    const uint8_t* bytesIn = data.ResourceData();
    // A trailing partial block is cut off: only whole frames are played.
    const uint32_t frames = bytesIn ? data.ResourceSize() / format.blockAlign : 0;
    pcm->frames = frames;
    pcm->samples.resize(static_cast<size_t>(frames) * format.channels);
    float* out = pcm->samples.data();
    for (uint32_t f = 0; f < frames; ++f) {
        const uint8_t* frame = bytesIn + static_cast<size_t>(f) * format.blockAlign;
        for (uint32_t c = 0; c < format.channels; ++c) {
            const uint8_t* p = frame + c * bytes;
            if (isFloat) {
                float value;
                std::memcpy(&value, p, sizeof value);
                *out++ = value;
            } else {
                *out++ = IntegerSample(p, bytes);
            }
        }
    }
    return true;
}

// Writes decoded packets into the prepared samples and makes them ready as they come.
class PcmSink : public MSoundDecodeSink {
public:
    PcmSink(MSoundPcm* pcm, const std::atomic<bool>* cancel) : m_pcm(pcm), m_cancel(cancel) {}

    bool Append(const float* samples, uint32_t frames, uint32_t channels) override
    {
        if (channels != m_pcm->channels) {
            m_wrongChannels = true;
            return false;
        }
        if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
            m_cancelled = true;
            return false;
        }
        // "dpds" counts the output: what goes past its last entry is cut.
        const uint32_t take = std::min(frames, m_pcm->frames - m_written);
        std::memcpy(m_pcm->samples.data() + static_cast<size_t>(m_written) * channels, samples,
                    sizeof(float) * take * channels);
        m_written += take;
        m_pcm->ready.store(m_written, std::memory_order_release);
        return m_written < m_pcm->frames;
    }

    uint32_t m_written = 0;
    bool m_wrongChannels = false;
    bool m_cancelled = false;

private:
    MSoundPcm* m_pcm;
    const std::atomic<bool>* m_cancel;
};

// Takes the first frames a decoder makes and stops it there: whether the stream decodes, and
// to the channels its "fmt" states.
class ProbeSink : public MSoundDecodeSink {
public:
    explicit ProbeSink(uint32_t channels) : m_channels(channels) {}
    bool Append(const float*, uint32_t frames, uint32_t channels) override
    {
        m_decoded = frames > 0 && channels == m_channels;
        m_wrongChannels = channels != m_channels;
        return false;
    }
    bool m_decoded = false;
    bool m_wrongChannels = false;

private:
    uint32_t m_channels;
};

// The first packets of an xWMA stream, decoded before its voice gets an id when the decoder can
// run at once: packets it cannot read show here, not frames after the voice began. At most
// kXwmaProbePackets packets are read, so it costs the same whatever the sound's length.
constexpr uint32_t kXwmaProbePackets = 4;

bool ProbeXwma(MSoundXwmaDecoder decoder, const PSBValueRef& node, const MSoundFormat& format, std::string* error)
{
    const PSBValueRef fmt = node.GetKey("fmt");
    const PSBValueRef data = node.GetKey("data");
    const PSBValueRef dpds = node.GetKey("dpds");
    const uint64_t whole = data.ResourceSize() / format.blockAlign * format.blockAlign;
    const uint32_t probed =
        static_cast<uint32_t>(std::min<uint64_t>(whole, static_cast<uint64_t>(format.blockAlign) * kXwmaProbePackets));
    ProbeSink sink(format.channels);
    decoder(fmt.ResourceData(), fmt.ResourceSize(), data.ResourceData(), probed, dpds.ResourceData(),
            dpds.ResourceSize(), &sink);
    if (sink.m_wrongChannels) {
        *error = "the xWMA stream decodes to another channel count";
        return false;
    }
    if (!sink.m_decoded) {
        *error = "the xWMA stream cannot be decoded (its first " + std::to_string(kXwmaProbePackets) +
                 " packets make no sound)";
        return false;
    }
    return true;
}

} // namespace

void SetSoundXwmaDecoder(MSoundXwmaDecoder decoder, MSoundXwmaReady ready)
{
    g_xwmaReady.store(ready);
    g_xwmaDecoder.store(decoder);
}
MSoundXwmaDecoder GetSoundXwmaDecoder() { return g_xwmaDecoder.load(); }

bool CheckXwmaFormat(const MSoundFormat& format, std::string* error)
{
    // Both xWMA tags are played: WMA 2 (0x161) and WMA Pro (0x162). A WMA 2 stream stating WMA Pro
    // shows only in its packets, which the probe below reads once the decoder is ready.
    if (format.formatTag != kWaveFormatWma2 && format.formatTag != kWaveFormatWma3) {
        *error = "xWMA format tag " + std::to_string(format.formatTag) + " is not played (only " +
                 std::to_string(kWaveFormatWma2) + " and " + std::to_string(kWaveFormatWma3) + ")";
        return false;
    }
    // "dpds" counts 16-bit output bytes: a stream stating another depth is not what it says.
    if (format.bitsPerSample != kXwmaBitsPerSample) {
        *error =
            "xWMA bit depth " + std::to_string(format.bitsPerSample) + ", not " + std::to_string(kXwmaBitsPerSample);
        return false;
    }
    // WMA 2's codec takes rates up to 50 kHz; WMA Pro's are held by the rate check of every sound.
    const uint32_t highest = format.formatTag == kWaveFormatWma2 ? kHighestXwmaRate : kHighestSoundRate;
    if (format.samplesPerSec < kLowestSoundRate || format.samplesPerSec > highest) {
        *error = "xWMA sample rate " + std::to_string(format.samplesPerSec) + " Hz, not within " +
                 std::to_string(kLowestSoundRate) + " to " + std::to_string(highest) + " Hz";
        return false;
    }
    if (format.channels == 0 || format.channels > 2) {
        *error = "xWMA with " + std::to_string(format.channels) + " channels";
        return false;
    }
    // The codec sizes its packets from the bit rate: none stated, none decodes.
    if (format.blockAlign == 0 || format.avgBytesPerSec == 0) {
        *error = "xWMA block align " + std::to_string(format.blockAlign) + " with " +
                 std::to_string(format.avgBytesPerSec) + " bytes a second";
        return false;
    }
    return true;
}

bool ReadSoundFormat(const PSBValueRef& node, MSoundFormat* format, std::string* error)
{
    const PSBValueRef fmt = node.GetKey("fmt");
    const uint8_t* p = fmt.ResourceData();
    if (!p || fmt.ResourceSize() < 18) {
        *error = "\"fmt\" shorter than 18 bytes";
        return false;
    }
    format->formatTag = ReadU16(p);
    format->channels = ReadU16(p + 2);
    format->samplesPerSec = ReadU32(p + 4);
    format->avgBytesPerSec = ReadU32(p + 8);
    format->blockAlign = ReadU16(p + 12);
    format->bitsPerSample = ReadU16(p + 14);
    format->cbSize = ReadU16(p + 16);
    return true;
}

MSoundLoop ReadSoundLoop(const PSBValueRef& node, uint32_t frames)
{
    MSoundLoop loop;
    PSBValueRef value;
    if (!node.FindKey("loop", &value) || value.Kind() != kPSBKindList || value.Count() < 2)
        return loop;
    const int64_t begin = value.Item(0).ToInt64();
    const int64_t length = value.Item(1).ToInt64();
    // A loop outside the data plays the sound once; the end is summed only once both parts are
    // known to lie within the frames, so that no sum overflows.
    if (begin < 0 || length < 0 || begin >= frames || length > frames - begin)
        return loop;
    const int64_t end = length == 0 ? frames : begin + length;
    loop.looping = true;
    loop.begin = static_cast<uint32_t>(begin);
    loop.end = static_cast<uint32_t>(end);
    return loop;
}

bool ReadDecodedLength(const uint8_t* dpds, uint32_t dpdsSize, uint32_t* length)
{
    if (!dpds || dpdsSize < 4)
        return false;
    uint32_t previous = 0;
    for (uint32_t i = 0; i + 4 <= dpdsSize; i += 4) {
        const uint32_t value = ReadU32(dpds + i);
        if (value < previous)
            return false;
        previous = value;
    }
    *length = previous;
    return true;
}

std::shared_ptr<MSoundPcm> PrepareSoundNode(const PSBValueRef& node, std::string* error)
{
    MSoundFormat format;
    if (!ReadSoundFormat(node, &format, error))
        return nullptr;
    const PSBValueRef data = node.GetKey("data");
    const bool xwma = format.formatTag == kWaveFormatWma2 || format.formatTag == kWaveFormatWma3;
    if (format.formatTag != kWaveFormatPcm && format.formatTag != kWaveFormatFloat && !xwma) {
        *error = "format tag " + std::to_string(format.formatTag) + " is not played";
        return nullptr;
    }
    if (xwma && !CheckXwmaFormat(format, error))
        return nullptr;
    if (format.channels == 0 || format.channels > 2) {
        *error = std::to_string(format.channels) + " channels";
        return nullptr;
    }
    if (format.samplesPerSec < kLowestSoundRate || format.samplesPerSec > kHighestSoundRate) {
        *error = "sample rate " + std::to_string(format.samplesPerSec) + " Hz, not within " +
                 std::to_string(kLowestSoundRate) + " to " + std::to_string(kHighestSoundRate) + " Hz";
        return nullptr;
    }
    if (format.blockAlign == 0) {
        *error = "block align 0";
        return nullptr;
    }
    auto pcm = std::make_shared<MSoundPcm>();
    pcm->rate = format.samplesPerSec;
    pcm->channels = format.channels;
    if (!xwma) {
        if (!DecodePcm(format, data, pcm.get(), error))
            return nullptr;
        pcm->ready.store(pcm->frames, std::memory_order_release);
        return pcm;
    }
    const PSBValueRef dpds = node.GetKey("dpds");
    uint32_t decodedBytes = 0;
    if (!ReadDecodedLength(dpds.ResourceData(), dpds.ResourceSize(), &decodedBytes)) {
        *error = "\"dpds\" is empty or decreasing";
        return nullptr;
    }
    // "dpds" counts 16-bit output bytes: the sound ends where its last entry says, and its
    // samples are allocated for that length before a packet is decoded. So it is held to what the
    // packets can decode to: xWMA is made at 20 kbit/s at least, which at its highest rate
    // (48 kHz) is 19.2 frames a byte of data.
    const uint32_t frames = decodedBytes / (2u * pcm->channels);
    const uint64_t dataBytes = data.ResourceData() ? data.ResourceSize() / format.blockAlign * format.blockAlign : 0;
    if (frames > dataBytes * kXwmaFramesPerDataByte) {
        *error = "\"dpds\" claims " + std::to_string(decodedBytes) + " decoded bytes, more than its " +
                 std::to_string(dataBytes) + " bytes of data can decode to";
        return nullptr;
    }
    const MSoundXwmaDecoder decoder = g_xwmaDecoder.load();
    if (!decoder) {
        *error = "no xWMA decoder";
        return nullptr;
    }
    // The probe runs only where it waits for nothing: a decoder still to be loaded (its module,
    // seconds on a loaded machine) is left to the node cache's thread, which loads it with the
    // stream's decode; a stream failing there ends its voice with its line.
    const MSoundXwmaReady ready = g_xwmaReady.load();
    if (frames > 0 && (!ready || ready()) && !ProbeXwma(decoder, node, format, error))
        return nullptr;
    pcm->frames = frames;
    pcm->samples.resize(static_cast<size_t>(pcm->frames) * pcm->channels);
    return pcm;
}

bool DecodeSoundNodeStream(const PSBValueRef& node, MSoundPcm* pcm, const std::atomic<bool>* cancel, std::string* error)
{
    const PSBValueRef fmt = node.GetKey("fmt");
    const PSBValueRef data = node.GetKey("data");
    const PSBValueRef dpds = node.GetKey("dpds");
    MSoundFormat format;
    ReadSoundFormat(node, &format, error);
    PcmSink sink(pcm, cancel);
    // Only whole blocks are handed to the decoder.
    const uint32_t dataSize =
        data.ResourceData() && format.blockAlign ? data.ResourceSize() / format.blockAlign * format.blockAlign : 0;
    const MSoundXwmaDecoder decoder = g_xwmaDecoder.load();
    const bool decoded =
        pcm->frames == 0 || (decoder && decoder(fmt.ResourceData(), fmt.ResourceSize(), data.ResourceData(), dataSize,
                                                dpds.ResourceData(), dpds.ResourceSize(), &sink));
    bool ok = true;
    if (sink.m_wrongChannels) {
        *error = "the xWMA stream decodes to another channel count";
        ok = false;
    } else if (sink.m_cancelled) {
        *error = "cancelled";
        ok = false;
    } else if (!decoded && sink.m_written < pcm->frames) {
        *error = "the xWMA stream cannot be decoded";
        ok = false;
    }
    if (ok) {
        // A stream shorter than its table ends in silence.
        std::fill(pcm->samples.begin() + static_cast<std::ptrdiff_t>(sink.m_written) * pcm->channels,
                  pcm->samples.end(), 0.0f);
        pcm->ready.store(pcm->frames, std::memory_order_release);
    } else {
        pcm->stopped.store(true, std::memory_order_release);
    }
    return ok;
}

std::shared_ptr<const MSoundPcm> DecodeSoundNode(const PSBValueRef& node, std::string* error)
{
    std::shared_ptr<MSoundPcm> pcm = PrepareSoundNode(node, error);
    if (!pcm || pcm->IsFinal())
        return pcm;
    if (!DecodeSoundNodeStream(node, pcm.get(), nullptr, error))
        return nullptr;
    return pcm;
}
