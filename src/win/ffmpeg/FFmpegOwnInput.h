#pragma once
// Holds libavformat to the one input the engine hands it. Several of its demuxers open what a file
// names, on their own and blocking: a playlist's or a file list's entries, an image sequence's
// other pictures, a subtitle index's data file, a stream description's addresses, a QuickTime
// reference's target; and through any protocol the library has (files, FIFOs, http, ftp, rtmp...).
// An input of the engine is one file read through the descriptor the engine opened (or bytes in
// memory), so:
// - its container must be one of a list whose demuxers read that input alone (checked by the
//   caller before the header is read, and by the library for every context made from this one);
// - every open a demuxer tries of anything else is refused, and the first such address is kept,
//   so that the caller can refuse the input as a whole instead of playing what is left of it;
// - no protocol is allowed for such an open either (should one ever bypass the refusal).
// Used on the thread that reads the input.
#include <string>

struct AVDictionary;
struct AVFormatContext;
struct AVInputFormat;

class FFmpegOwnInput {
public:
    FFmpegOwnInput() = default;
    FFmpegOwnInput(const FFmpegOwnInput&) = delete;
    FFmpegOwnInput& operator=(const FFmpegOwnInput&) = delete;

    // Sets up `context` (from avformat_alloc_context, its input already set) before it is opened;
    // `containers` is the list of demuxer names allowed ("a,b,c"). The object must outlive the
    // context.
    void Hold(AVFormatContext* context, const char* containers);
    // Whether `container` is one of `containers` (a demuxer name such as "mov,mp4,m4a" counts
    // when any of its names is listed).
    static bool Allows(const AVInputFormat* container, const char* containers);
    // The first address a demuxer tried to open beside the input (empty: none).
    const std::string& Refused() const { return m_refused; }

private:
    static int RefuseOpen(AVFormatContext* context, struct AVIOContext** io, const char* url, int flags,
                          AVDictionary** options) noexcept;

    std::string m_refused;
};
