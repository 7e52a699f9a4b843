#include "src/win/ffmpeg/FFmpegOwnInput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
}

void FFmpegOwnInput::Hold(AVFormatContext* context, const char* containers)
{
    context->opaque = this;
    context->io_open = &RefuseOpen;
    // Both lists are copied by the library into every context a demuxer makes from this one.
    av_opt_set(context, "format_whitelist", containers, 0);
    av_opt_set(context, "protocol_whitelist", "", 0); // no protocol is named "": none is allowed
}

bool FFmpegOwnInput::Allows(const AVInputFormat* container, const char* containers)
{
    return container && av_match_list(container->name, containers, ',') > 0;
}

int FFmpegOwnInput::RefuseOpen(AVFormatContext* context, AVIOContext** io, const char* url, int /*flags*/,
                               AVDictionary** /*options*/) noexcept
try {
    *io = nullptr;
    // A context a demuxer made of its own copies this function but not the owner (no demuxer sets
    // a context's opaque pointer): its open is refused all the same, unnoted.
    if (context && context->opaque) {
        auto* self = static_cast<FFmpegOwnInput*>(context->opaque);
        if (self->m_refused.empty())
            self->m_refused = url && *url ? url : "(an input without a name)";
    }
    return AVERROR(EPERM);
} catch (...) {
    return AVERROR(EPERM); // the name not noted for want of memory: refused all the same
}
