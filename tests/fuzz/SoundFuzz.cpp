// Fuzz target: a sound document from outside. Every object in it that holds "fmt" is taken for
// a sound node: its format is read, it is decoded (xWMA through FFmpeg) and its loop fitted to
// what it decoded to. Missing required keys are fatal by design and caught.

#include <cstdint>
#include <memory>
#include <string>

#include "src/core/psb/PSBObject.h"
#include "src/core/sound/MSoundPcm.h"
#include "src/win/audio/MFFmpegXwmaDecoder.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr int kVisitBudget = 2000;

void Visit(const PSBValueRef& value, int& budget)
{
    if (--budget < 0)
        return;
    if (value.Kind() == kPSBKindList) {
        for (uint32_t i = 0; i < value.Count() && budget > 0; ++i)
            Visit(value.Item(i), budget);
        return;
    }
    if (value.Kind() != kPSBKindObject)
        return;
    PSBValueRef fmt;
    if (value.FindKey("fmt", &fmt)) {
        try {
            MSoundFormat format;
            std::string error;
            (void)ReadSoundFormat(value, &format, &error);
            const std::shared_ptr<const MSoundPcm> pcm = DecodeSoundNode(value, &error);
            for (uint32_t frames : {0u, 1u, 1000u, 0xFFFFFFFFu})
                (void)ReadSoundLoop(value, frames);
        } catch (const FuzzPSBFatal&) {}
    }
    for (uint32_t i = 0; i < value.Count() && budget > 0; ++i)
        Visit(value.MemberAt(i, nullptr), budget);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (InstallFFmpegXwmaDecoder(), true);
    (void)installed;
    const FuzzThrowingPSBFatal fatal;
    const std::unique_ptr<PSBObject> document = PSBObject::Load(data, size, kPSBCopied);
    if (!document)
        return 0;
    int budget = kVisitBudget;
    Visit(document->Root(), budget);
    return 0;
}
