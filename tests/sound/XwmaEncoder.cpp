/*
 * Encodes a sine with FFmpeg's wmav2 encoder into an xWMA sound node for the tests, and writes
 * that node as JSON. EncodeXwmaSine sends one planar float frame of frame_size samples at a time.
 * After each send, and after the final flush, Collect drains every ready packet into the node's
 * data and appends a running total of 16-bit output bytes to dpds. The "fmt" header is built last,
 * from the opened codec's rate, bit rate, block align and extra data.
 */
#include "tests/sound/XwmaEncoder.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "tests/sound/SoundTestSupport.h"

namespace soundtest {

namespace {
// Little-endian, low byte first, as the fmt fields and dpds entries are read back.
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

// Each packet adds a whole packet's output to the total, so dpds also counts the zero frames past
// `frames`. With a frame_size of 2048 in mono, the entries run 4096, 8192 and so on.
bool Collect(AVCodecContext* codec, AVPacket* packet, XwmaNode* node, uint32_t bytesPerPacket, uint32_t* total)
{
    while (avcodec_receive_packet(codec, packet) == 0) {
        // After each packet the data is rounded up to a multiple of block_align: 100 bytes with an
        // align of 64 become 128.
        node->data.insert(node->data.end(), packet->data, packet->data + packet->size);
        // One packet is one block: pad a short one.
        node->data.resize((node->data.size() + codec->block_align - 1) / codec->block_align * codec->block_align);
        *total += bytesPerPacket;
        Put32(node->dpds, *total);
        av_packet_unref(packet);
    }
    return true;
}
} // namespace

bool EncodeXwmaSine(uint32_t rate, uint16_t channels, uint32_t frames, double hz, double amplitude, XwmaNode* node)
{
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (!encoder)
        return false;
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    codec->sample_rate = static_cast<int>(rate);
    av_channel_layout_default(&codec->ch_layout, channels);
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->bit_rate = 64000 * channels;
    // On failure only the context is freed, and the node is left untouched.
    if (avcodec_open2(codec, encoder, nullptr) < 0) {
        avcodec_free_context(&codec);
        return false;
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    const uint32_t frameSize = static_cast<uint32_t>(codec->frame_size);
    const uint32_t bytesPerPacket = frameSize * 2u * channels;
    uint32_t total = 0;
    // The last frame is sent at full length, with every sample at or past `frames` set to zero.
    for (uint32_t start = 0; start < frames; start += frameSize) {
        frame->nb_samples = static_cast<int>(frameSize);
        frame->format = codec->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
        frame->sample_rate = codec->sample_rate;
        av_frame_get_buffer(frame, 0);
        for (uint32_t c = 0; c < channels; ++c) {
            auto* plane = reinterpret_cast<float*>(frame->data[c]);
            for (uint32_t i = 0; i < frameSize; ++i) {
                const uint32_t n = start + i;
                plane[i] = n < frames ? static_cast<float>(std::sin(2.0 * M_PI * hz * n / rate) * amplitude) : 0.0f;
            }
        }
        frame->pts = start;
        avcodec_send_frame(codec, frame);
        av_frame_unref(frame);
        Collect(codec, packet, node, bytesPerPacket, &total);
    }
    // A null frame flushes the encoder, so the packets it still holds reach Collect.
    avcodec_send_frame(codec, nullptr);
    Collect(codec, packet, node, bytesPerPacket, &total);
    node->frames = frames;
    node->fmt.clear();
    // Offsets: tag at 0, channels at 2, rate at 4, bytes a second at 8, block align at 12, bits at
    // 14, extra size at 16 and extra bytes from 18. The tests patch fields at these offsets.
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
    // Also false when the encoder gave back no packets.
    return !node->data.empty();
}

std::string XwmaNodeJson(const XwmaNode& node)
{
    // Each buffer is written in hex as the "$resource" of its own key.
    return "{\"fmt\": {\"$resource\": \"" + Hex(node.fmt) + "\"}, \"data\": {\"$resource\": \"" + Hex(node.data) +
           "\"}, \"dpds\": {\"$resource\": \"" + Hex(node.dpds) + "\"}}";
}

} // namespace soundtest
