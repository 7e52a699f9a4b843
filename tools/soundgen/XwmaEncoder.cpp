/*
 * Turns float samples into an xWMA sound node with libavcodec's wmav2 encoder: the packets, each
 * padded to a whole block, go in `data`; a running count of 16-bit output bytes per packet goes in
 * `dpds`; and a WAVEFORMATEX-shaped `fmt` is built from the opened codec's settings. EncodeXwma
 * does the work, while EncodeXwmaSine and WriteVoiceArchive only make the samples it takes: a
 * sine, or seeded synthetic voice lines. WriteVoiceArchive places each node in an archive document
 * and writes it together with an index document. XwmaNodeJson gives a node as the "$resource"
 * markers of a PSB JSON description.
 */
#include "tools/soundgen/XwmaEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "src/core/psb/PSBWriter.h"
#include "tools/files/SoundDocuments.h"
#include "tools/files/ToolFiles.h"

namespace soundgen {

// Low byte first, and only the low 16 bits of `v` are kept: 0x161 gives 0x61, 0x01.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

namespace {

// Takes every packet the encoder has ready, so it runs after each frame sent and once more after
// the flush; the shown code always returns true.
bool Collect(AVCodecContext* codec, AVPacket* packet, XwmaNode* node, uint32_t bytesPerPacket, uint32_t* total)
{
    while (avcodec_receive_packet(codec, packet) == 0) {
        node->data.insert(node->data.end(), packet->data, packet->data + packet->size);
        // One packet is one block: pad a short one.
        node->data.resize((node->data.size() + codec->block_align - 1) / codec->block_align * codec->block_align);
        *total += bytesPerPacket;
        // Each entry is the total after this packet, and it grows by `bytesPerPacket` however long
        // the packet is: with 2048-frame blocks in mono the entries are 4096, 8192, 12288, ...
        Put32(node->dpds, *total);
        av_packet_unref(packet);
    }
    return true;
}
} // namespace

bool EncodeXwma(uint32_t rate, uint16_t channels, const std::vector<float>& samples, uint32_t bitRate, XwmaNode* node)
{
    // Only whole frames count; a trailing partial frame of interleaved samples is ignored.
    const auto frames = static_cast<uint32_t>(samples.size() / channels);
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (!encoder)
        return false;
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    codec->sample_rate = static_cast<int>(rate);
    av_channel_layout_default(&codec->ch_layout, channels);
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // The encoder's rate covers every channel, so the per-channel `bitRate` is multiplied by the
    // channel count.
    codec->bit_rate = static_cast<int64_t>(bitRate) * channels;
    if (avcodec_open2(codec, encoder, nullptr) < 0) {
        avcodec_free_context(&codec);
        return false;
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    const uint32_t frameSize = static_cast<uint32_t>(codec->frame_size);
    // Bytes one block decodes to as 16-bit samples: 2048 frames in stereo give 2048 * 2 * 2 =
    // 8192.
    const uint32_t bytesPerPacket = frameSize * 2u * channels;
    uint32_t total = 0;
    // The codec's blocks overlap: the decoder drops its first block of output, which only primes
    // the transform (the encoder says how many frames that is), and a block fades out unless the
    // next one follows. The sound goes between that much silence and one block of silence, so
    // that all of it decodes at its level.
    const auto padding = static_cast<uint32_t>(std::max(codec->initial_padding, 0));
    // Sound plus leading padding, rounded up to whole blocks, then one block more. With frameSize
    // 2048, padding 2048 and 44100 frames: (2048 + 44100 + 2047) / 2048 = 23, plus 1, gives 24
    // blocks.
    const uint32_t blocks = (padding + frames + frameSize - 1) / frameSize + 1;
    for (uint32_t start = 0; start < blocks * frameSize; start += frameSize) {
        frame->nb_samples = static_cast<int>(frameSize);
        frame->format = codec->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
        frame->sample_rate = codec->sample_rate;
        av_frame_get_buffer(frame, 0);
        for (uint32_t c = 0; c < channels; ++c) {
            auto* plane = reinterpret_cast<float*>(frame->data[c]);
            for (uint32_t i = 0; i < frameSize; ++i) {
                const uint32_t n = start + i;
                // `n` counts through the padded stream, so sample n - padding of channel c is read
                // from the interleaved input, and silence fills the rest.
                plane[i] = n >= padding && n - padding < frames
                               ? samples[static_cast<size_t>(n - padding) * channels + c]
                               : 0.0f;
            }
        }
        frame->pts = start;
        avcodec_send_frame(codec, frame);
        av_frame_unref(frame);
        Collect(codec, packet, node, bytesPerPacket, &total);
    }
    // A null frame flushes the encoder, so that the packets it still holds can be collected.
    avcodec_send_frame(codec, nullptr);
    Collect(codec, packet, node, bytesPerPacket, &total);
    node->frames = frames;
    node->fmt.clear();
    // Fields in order: format tag, channels, sample rate, average bytes a second, block align, 16
    // bits a sample, size of the extra bytes, then the extra bytes themselves.
    Put16(node->fmt, 0x161);
    Put16(node->fmt, channels);
    Put32(node->fmt, rate);
    Put32(node->fmt, static_cast<uint32_t>(codec->bit_rate / 8));
    Put16(node->fmt, static_cast<uint32_t>(codec->block_align));
    Put16(node->fmt, 16);
    Put16(node->fmt, static_cast<uint32_t>(codec->extradata_size));
    node->fmt.insert(node->fmt.end(), codec->extradata, codec->extradata + codec->extradata_size);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    // Success means at least one packet was produced.
    return !node->data.empty();
}

bool EncodeXwmaSine(uint32_t rate, uint16_t channels, uint32_t frames, double hz, double amplitude, XwmaNode* node)
{
    std::vector<float> samples(static_cast<size_t>(frames) * channels);
    for (uint32_t n = 0; n < frames; ++n)
        for (uint32_t c = 0; c < channels; ++c)
            samples[static_cast<size_t>(n) * channels + c] =
                static_cast<float>(std::sin(2.0 * M_PI * hz * n / rate) * amplitude);
    // 64000 bits a second for each channel.
    return EncodeXwma(rate, channels, samples, 64000, node);
}

namespace {

// A voice line's stand-in: a glottal buzz (harmonics of a gliding pitch) through two vowel
// resonances that change per syllable, with syllables and pauses.
std::vector<float> VoiceLine(std::mt19937& random, uint32_t rate, uint32_t frames)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Each line draws its own base pitch, from 110 to 250 Hz.
    const double basePitch = 110.0 + 140.0 * unit(random);
    std::vector<float> out(frames);
    double phase = 0.0;
    uint32_t syllableEnd = 0, syllableStart = 0;
    double f1 = 500, f2 = 1500;
    bool silent = false;
    for (uint32_t n = 0; n < frames; ++n) {
        if (n >= syllableEnd) {
            syllableStart = n;
            // A syllable lasts 0.12 to 0.37 s, which is 5292 to 16317 frames at 44100.
            syllableEnd = n + static_cast<uint32_t>(rate * (0.12 + 0.25 * unit(random)));
            // About one syllable in seven stays silent and acts as a pause.
            silent = unit(random) < 0.15;
            f1 = 300 + 500 * unit(random);
            f2 = 900 + 1600 * unit(random);
        }
        const double t = static_cast<double>(n) / rate;
        // The pitch glides by up to 8% at 0.7 Hz across the whole line.
        const double pitch = basePitch * (1.0 + 0.08 * std::sin(2 * M_PI * 0.7 * t));
        phase += pitch / rate;
        // Goes from 0 towards 1 across the syllable, so the sine envelope starts and ends at zero
        // and a syllable has no click.
        const double within = static_cast<double>(n - syllableStart) / (syllableEnd - syllableStart);
        const double envelope = silent ? 0.0 : std::sin(M_PI * within);
        double value = 0.0;
        for (int k = 1; k <= 24; ++k) {
            const double hz = k * pitch;
            // Harmonics stop below half the rate; at 44100 the limit is about 20045 Hz.
            if (hz > rate / 2.2)
                break;
            const double resonance =
                1.0 / (1.0 + std::pow((hz - f1) / 120.0, 2)) + 0.5 / (1.0 + std::pow((hz - f2) / 180.0, 2)) + 0.02;
            value += resonance / k * std::sin(2 * M_PI * k * phase);
        }
        out[n] = static_cast<float>(0.3 * envelope * value);
    }
    return out;
}

} // namespace

bool WriteVoiceArchive(const std::string& dir, const std::string& file, const std::string& archive, uint32_t count,
                       uint32_t seed, std::string* error)
{
    constexpr uint32_t kRate = 44100;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> seconds(5.0, 10.0);
    // The sound file written over its own archive would leave a game with neither.
    std::vector<ToolOutput> outputs;
    // Fills the two outputs used below: the first for the index document, the second for the
    // archive.
    if (!SoundDocumentOutputs(dir, file, archive, &outputs, error))
        return false;
    PSBWriterValue root;
    SoundDocumentHeader(root, "sound_archive");
    root.Member("label").SetString(archive);
    PSBWriterValue& voices = root.Member("voice");
    voices.SetObject();
    for (uint32_t i = 0; i < count; ++i) {
        // 5 to 10 seconds of frames at kRate.
        const auto frames = static_cast<uint32_t>(kRate * seconds(random));
        XwmaNode node;
        // Mono at 48 kbit/s. Any failed encode is reported as a missing encoder.
        if (!EncodeXwma(kRate, 1, VoiceLine(random, kRate, frames), 48000, &node)) {
            *error = "no wmav2 encoder";
            return false;
        }
        char name[16];
        // Zero-padded to four digits, so names sort in order up to v9999.
        std::snprintf(name, sizeof name, "v%04u", i);
        AddVoice(voices, name, "voice", node.fmt, node.data)
            .Member("dpds")
            .SetResource(node.dpds.data(), node.dpds.size());
    }
    PSBWriterValue index;
    SoundDocumentHeader(index, "sound");
    index.Member("archive").SetObject();
    index.Member("archive").Member(archive).SetObject();
    // Both documents are placed into their outputs before anything is written, and `&&` stops at
    // the first failure with `error` set.
    return DocumentOutput(index, outputs[0], error) && DocumentOutput(root, outputs[1], error) &&
           WriteOutputs(outputs, error);
}

std::string XwmaNodeJson(const XwmaNode& node)
{
    // Two lowercase hex digits per byte, high nibble first: 0x1F gives "1f".
    const auto Hex = [](const std::vector<uint8_t>& bytes) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (uint8_t b : bytes) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    };
    return "{\"fmt\": {\"$resource\": \"" + Hex(node.fmt) + "\"}, \"data\": {\"$resource\": \"" + Hex(node.data) +
           "\"}, \"dpds\": {\"$resource\": \"" + Hex(node.dpds) + "\"}}";
}

} // namespace soundgen
