#include "tools/moviegen/MovieFixture.h"

#include "src/win/movie/MFFmpegMovieSource.h"
#include "tools/files/ToolFiles.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace {

constexpr int kFps = 25;

struct SoundSettings {
    AVCodecID codec = AV_CODEC_ID_NONE; // none: no sound
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    int rate = 22050;
    int channels = 1;
};

SoundSettings SoundOf(MovieFixtureKind kind)
{
    switch (kind) {
    case MovieFixtureKind::Mpeg1: return {};
    case MovieFixtureKind::Wmv2Asf: return {AV_CODEC_ID_WMAV2, AV_SAMPLE_FMT_FLTP, 22050, 1};
    case MovieFixtureKind::Mpeg1Mp2Mono: return {AV_CODEC_ID_MP2, AV_SAMPLE_FMT_S16, 22050, 1};
    case MovieFixtureKind::Mpeg1Mp2Stereo: return {AV_CODEC_ID_MP2, AV_SAMPLE_FMT_S16, 44100, 2};
    case MovieFixtureKind::Mpeg4Mp4:
    case MovieFixtureKind::Mpeg4Avi:
    case MovieFixtureKind::Mpeg4Matroska:
    case MovieFixtureKind::Mpeg1Ts:
    case MovieFixtureKind::TheoraOgg:
    case MovieFixtureKind::Flv1Flv: return {};
    }
    return {};
}

// The muxer and the picture codec of a kind.
struct Container {
    const char* muxer;
    AVCodecID video;
};

Container ContainerOf(MovieFixtureKind kind)
{
    switch (kind) {
    case MovieFixtureKind::Wmv2Asf: return {"asf", AV_CODEC_ID_WMV2};
    case MovieFixtureKind::Mpeg4Mp4: return {"mp4", AV_CODEC_ID_MPEG4};
    case MovieFixtureKind::Mpeg4Avi: return {"avi", AV_CODEC_ID_MPEG4};
    case MovieFixtureKind::Mpeg4Matroska: return {"matroska", AV_CODEC_ID_MPEG4};
    case MovieFixtureKind::Mpeg1Ts: return {"mpegts", AV_CODEC_ID_MPEG1VIDEO};
    case MovieFixtureKind::TheoraOgg: return {"ogg", AV_CODEC_ID_THEORA};
    case MovieFixtureKind::Flv1Flv: return {"flv", AV_CODEC_ID_FLV1};
    default: return {"mpeg", AV_CODEC_ID_MPEG1VIDEO};
    }
}

// The movie's bytes, which the muxer writes (and seeks back into, as mp4's index needs) in memory:
// the file is then written as every tool writes its outputs (tools/files).
struct MemoryFile {
    std::vector<uint8_t> bytes;
    size_t at = 0;

#if LIBAVFORMAT_VERSION_MAJOR >= 61
    static int Write(void* opaque, const uint8_t* data, int size)
#else
    static int Write(void* opaque, uint8_t* data, int size)
#endif
    {
        auto* file = static_cast<MemoryFile*>(opaque);
        if (file->bytes.size() < file->at + static_cast<size_t>(size))
            file->bytes.resize(file->at + static_cast<size_t>(size));
        std::copy(data, data + size, file->bytes.begin() + static_cast<std::ptrdiff_t>(file->at));
        file->at += static_cast<size_t>(size);
        return size;
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto* file = static_cast<MemoryFile*>(opaque);
        if (whence & AVSEEK_SIZE)
            return static_cast<int64_t>(file->bytes.size());
        const int64_t base = (whence & 3) == SEEK_CUR   ? static_cast<int64_t>(file->at)
                             : (whence & 3) == SEEK_END ? static_cast<int64_t>(file->bytes.size())
                                                        : 0;
        if (base + offset < 0)
            return AVERROR(EINVAL);
        file->at = static_cast<size_t>(base + offset);
        return base + offset;
    }
};

struct Output {
    MemoryFile file;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    ~Output()
    {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format && format->pb) {
            av_freep(&format->pb->buffer);
            avio_context_free(&format->pb);
        }
        avformat_free_context(format);
    }
};

bool Drain(Output& out, AVCodecContext* codec, AVStream* stream)
{
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    while (avcodec_receive_packet(codec, packet) >= 0) {
        // A picture lasts one frame: the mp4 muxer drops a last sample of no duration.
        if (packet->duration == 0 && codec->codec_type == AVMEDIA_TYPE_VIDEO)
            packet->duration = 1;
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(out.format, packet) < 0)
            ok = false;
    }
    av_packet_free(&packet);
    return ok;
}

bool Encode(Output& out, AVCodecContext* codec, AVStream* stream, const AVFrame* frame)
{
    if (avcodec_send_frame(codec, frame) < 0)
        return false;
    return Drain(out, codec, stream);
}

AVCodecContext* OpenVideo(Output& out, AVCodecID id, int width, int height)
{
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec)
        return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, kFps};
    c->framerate = AVRational{kFps, 1};
    c->gop_size = 1;
    c->bit_rate = 400000;
    c->qmin = 1;
    c->qmax = 2;
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    out.videoStream = avformat_new_stream(out.format, nullptr);
    avcodec_parameters_from_context(out.videoStream->codecpar, c);
    out.videoStream->time_base = c->time_base;
    return c;
}

AVCodecContext* OpenAudio(Output& out, const SoundSettings& settings)
{
    const AVCodec* codec = avcodec_find_encoder(settings.codec);
    if (!codec)
        return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_rate = settings.rate;
    c->sample_fmt = settings.format;
    av_channel_layout_default(&c->ch_layout, settings.channels);
    c->bit_rate = 64000 * settings.channels;
    c->time_base = AVRational{1, settings.rate};
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    out.audioStream = avformat_new_stream(out.format, nullptr);
    avcodec_parameters_from_context(out.audioStream->codecpar, c);
    out.audioStream->time_base = c->time_base;
    return c;
}

} // namespace

bool WriteMovieFixture(const std::string& path, MovieFixtureKind kind, int frames, int width, int height,
                       std::string* error)
{
    RouteFFmpegLog(); // the encoders' and muxers' advice stays out of the test output
    Output out;
    const Container container = ContainerOf(kind);
    if (avformat_alloc_output_context2(&out.format, nullptr, container.muxer, path.c_str()) < 0)
        return false;
    out.video = OpenVideo(out, container.video, width, height);
    if (!out.video)
        return false;
    const SoundSettings soundSettings = SoundOf(kind);
    if (soundSettings.codec != AV_CODEC_ID_NONE) {
        out.audio = OpenAudio(out, soundSettings);
        if (!out.audio)
            return false;
    }
    constexpr int kBufferSize = 65536;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    out.format->pb =
        buffer ? avio_alloc_context(buffer, kBufferSize, 1, &out.file, nullptr, &MemoryFile::Write, &MemoryFile::Seek)
               : nullptr;
    if (!out.format->pb) {
        av_free(buffer);
        return false;
    }
    if (avformat_write_header(out.format, nullptr) < 0)
        return false;

    AVFrame* picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = width;
    picture->height = height;
    av_frame_get_buffer(picture, 0);
    bool ok = true;
    for (int i = 0; i < frames && ok; ++i) {
        av_frame_make_writable(picture);
        // Full-range red is Y 81 U 90 V 240 and blue Y 41 U 240 V 110 in limited-range BT.601.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture->data[0][y * picture->linesize[0] + x] = y < height / 2 ? 81 : 41;
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x) {
                picture->data[1][y * picture->linesize[1] + x] = y < height / 4 ? 90 : 240;
                picture->data[2][y * picture->linesize[2] + x] = y < height / 4 ? 240 : 110;
            }
        picture->pts = i;
        ok = Encode(out, out.video, out.videoStream, picture);
    }
    ok = ok && Encode(out, out.video, out.videoStream, nullptr);
    av_frame_free(&picture);

    if (ok && out.audio) {
        const int rate = soundSettings.rate, channels = soundSettings.channels;
        const int total = rate * frames / kFps;
        const int chunk = out.audio->frame_size > 0 ? out.audio->frame_size : 1024;
        AVFrame* sound = av_frame_alloc();
        sound->format = out.audio->sample_fmt;
        sound->nb_samples = chunk;
        av_channel_layout_copy(&sound->ch_layout, &out.audio->ch_layout);
        sound->sample_rate = rate;
        av_frame_get_buffer(sound, 0);
        for (int done = 0; done < total && ok; done += chunk) {
            av_frame_make_writable(sound);
            for (int i = 0; i < chunk; ++i) {
                const double value = 0.5 * std::sin(2.0 * M_PI * 1000.0 * (done + i) / rate);
                // Planar float (one channel) or interleaved 16-bit, every channel the same.
                if (soundSettings.format == AV_SAMPLE_FMT_FLTP)
                    reinterpret_cast<float*>(sound->data[0])[i] = static_cast<float>(value);
                else
                    for (int c = 0; c < channels; ++c)
                        reinterpret_cast<int16_t*>(sound->data[0])[i * channels + c] =
                            static_cast<int16_t>(value * 32767);
            }
            sound->pts = done;
            ok = Encode(out, out.audio, out.audioStream, sound);
        }
        ok = ok && Encode(out, out.audio, out.audioStream, nullptr);
        av_frame_free(&sound);
    }
    if (av_write_trailer(out.format) < 0 || !ok)
        return false;
    avio_flush(out.format->pb);
    std::string why;
    return WriteOutputs({{path, std::move(out.file.bytes)}}, error ? error : &why);
}

std::vector<char> ReadMovieBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}
