// The xWMA decoder of the FFmpeg module: the node's "fmt", "dpds" and "data" are wrapped as one
// in-memory XWMA stream, demuxed and decoded to float, handed to the sink packet by packet. Safe
// on any thread.
#include "src/win/ffmpeg/FFmpegModule.h"
#include "src/win/ffmpeg/FFmpegOwnInput.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace {

void PutChunk(std::vector<uint8_t>& out, const char* id, const uint8_t* bytes, uint32_t size)
{
    out.insert(out.end(), id, id + 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    out.insert(out.end(), bytes, bytes + size);
    if (size & 1)
        out.push_back(0);
}

// The RIFF form the demuxer reads: "fmt ", "dpds", "data".
std::vector<uint8_t> WrapXwma(const uint8_t* fmt, uint32_t fmtSize, const uint8_t* data, uint32_t dataSize,
                              const uint8_t* dpds, uint32_t dpdsSize)
{
    std::vector<uint8_t> body;
    body.insert(body.end(), {'X', 'W', 'M', 'A'});
    PutChunk(body, "fmt ", fmt, fmtSize);
    PutChunk(body, "dpds", dpds, dpdsSize);
    PutChunk(body, "data", data, dataSize);
    std::vector<uint8_t> file;
    PutChunk(file, "RIFF", body.data(), static_cast<uint32_t>(body.size()));
    return file;
}

struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t position = 0;
};

// The library's callbacks never let an exception through its frames: each fails as it reads a
// failure.
int ReadPacket(void* opaque, uint8_t* buffer, int size) noexcept
try {
    auto* reader = static_cast<MemoryReader*>(opaque);
    const size_t left = reader->bytes->size() - reader->position;
    const size_t n = std::min(left, static_cast<size_t>(size));
    if (n == 0)
        return AVERROR_EOF;
    std::memcpy(buffer, reader->bytes->data() + reader->position, n);
    reader->position += n;
    return static_cast<int>(n);
} catch (...) {
    return AVERROR(ENOMEM);
}

int64_t Seek(void* opaque, int64_t offset, int whence) noexcept
try {
    auto* reader = static_cast<MemoryReader*>(opaque);
    const int64_t size = static_cast<int64_t>(reader->bytes->size());
    if (whence == AVSEEK_SIZE)
        return size;
    int64_t target = offset;
    if ((whence & ~AVSEEK_FORCE) == SEEK_CUR)
        target += static_cast<int64_t>(reader->position);
    else if ((whence & ~AVSEEK_FORCE) == SEEK_END)
        target += size;
    if (target < 0 || target > size)
        return -1;
    reader->position = static_cast<size_t>(target);
    return target;
} catch (...) {
    return AVERROR(ENOMEM);
}

// Hands a decoded frame to the sink as interleaved float. False: the sink wants no more, or the
// frame is of a kind not read here.
bool AppendFrame(const AVFrame* frame, MSoundDecodeSink* sink, std::vector<float>& scratch, bool* refused)
{
    const int channels = frame->ch_layout.nb_channels;
    if (channels < 1 || channels > 2) {
        *refused = true;
        return false;
    }
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    if (packed != AV_SAMPLE_FMT_FLT && packed != AV_SAMPLE_FMT_S16 && packed != AV_SAMPLE_FMT_S32) {
        *refused = true;
        return false;
    }
    scratch.resize(static_cast<size_t>(frame->nb_samples) * channels);
    float* out = scratch.data();
    for (int i = 0; i < frame->nb_samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            const uint8_t* plane = frame->extended_data[planar ? c : 0];
            const int index = planar ? i : i * channels + c;
            switch (packed) {
            case AV_SAMPLE_FMT_FLT: *out++ = reinterpret_cast<const float*>(plane)[index]; break;
            case AV_SAMPLE_FMT_S16: *out++ = reinterpret_cast<const int16_t*>(plane)[index] / 32768.0f; break;
            default: *out++ = static_cast<float>(reinterpret_cast<const int32_t*>(plane)[index] / 2147483648.0); break;
            }
        }
    }
    return sink->Append(scratch.data(), static_cast<uint32_t>(frame->nb_samples), static_cast<uint32_t>(channels));
}

struct FormatDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct IoDeleter {
    void operator()(AVIOContext* io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// Hands every frame the decoder has ready to the sink. False once the sink wants no more.
bool Drain(AVCodecContext* codec, AVFrame* frame, MSoundDecodeSink* sink, std::vector<float>& scratch, uint64_t* frames,
           bool* refused)
{
    while (avcodec_receive_frame(codec, frame) == 0) {
        *frames += static_cast<uint64_t>(frame->nb_samples);
        const bool more = AppendFrame(frame, sink, scratch, refused);
        av_frame_unref(frame);
        if (!more)
            return false;
    }
    return true;
}

} // namespace

bool DecodeXwmaStream(const uint8_t* fmt, uint32_t fmtSize, const uint8_t* data, uint32_t dataSize, const uint8_t* dpds,
                      uint32_t dpdsSize, MSoundDecodeSink* sink)
{
    if (!fmt || !data || !dpds || dataSize == 0)
        return false;
    const std::vector<uint8_t> stream = WrapXwma(fmt, fmtSize, data, dataSize, dpds, dpdsSize);
    MemoryReader reader{&stream};
    constexpr int kBufferSize = 4096;
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    if (!ioBuffer)
        return false;
    std::unique_ptr<AVIOContext, IoDeleter> io(
        avio_alloc_context(ioBuffer, kBufferSize, 0, &reader, &ReadPacket, nullptr, &Seek));
    if (!io) {
        av_free(ioBuffer);
        return false;
    }
    AVFormatContext* rawFormat = avformat_alloc_context();
    if (!rawFormat)
        return false;
    rawFormat->pb = io.get();
    rawFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The xwma demuxer reads the bytes it is given and opens nothing; held to them all the same.
    FFmpegOwnInput input;
    input.Hold(rawFormat, "xwma");
    const AVInputFormat* xwma = av_find_input_format("xwma");
    if (!xwma || avformat_open_input(&rawFormat, nullptr, xwma, nullptr) < 0)
        return false; // the context is freed on failure
    std::unique_ptr<AVFormatContext, FormatDeleter> format(rawFormat);
    if (format->nb_streams < 1 || format->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return false;
    const AVCodecParameters* parameters = format->streams[0]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder)
        return false;
    std::unique_ptr<AVCodecContext, CodecDeleter> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), parameters) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return false;
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!packet || !frame)
        return false;
    std::vector<float> scratch;
    uint64_t frames = 0;
    bool refused = false;
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        const int sent = avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        // A damaged packet is skipped, as a decoder of a stream would; the rest still plays.
        if (sent < 0 && sent != AVERROR(EAGAIN))
            continue;
        if (!Drain(codec.get(), frame.get(), sink, scratch, &frames, &refused))
            return !refused;
    }
    avcodec_send_packet(codec.get(), nullptr);
    if (!Drain(codec.get(), frame.get(), sink, scratch, &frames, &refused))
        return !refused;
    return frames > 0;
}
