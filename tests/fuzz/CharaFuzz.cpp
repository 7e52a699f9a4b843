// Fuzz target: a character document from outside, set up and stepped on fake motion players
// (which take every write) and on real motion players over a host that holds the document's own
// motions, if it has any, with its first timelines played. What the document makes is held to
// the player's bound (MKinraPlayer::kMostDocumentObjects), which the target checks. Keys a
// document lacks are fatal by design and caught.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "character_animation/KPFakeKinraPlayer.h"
#include "character_animation/MKinraPlayer.h"
#include "src/core/psb/PSBObject.h"
#include "tests/fuzz/FuzzMotionHost.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

void Drive(MKinraPlayer& player)
{
    const std::vector<std::string> timelines = player.m_mainTimelineLabels;
    for (size_t i = 0; i < timelines.size() && i < 3; ++i)
        player.PlayTimeline(timelines[i], i == 0 ? 0 : 1);
    for (int frame = 0; frame < 24; ++frame) {
        if (frame == 2) {
            player.SetVariable("face", 1.0f, 4.0f, 0.0f);
            player.SetCoord(10.0f, -20.0f, 5.0f, 1.0f);
            player.SetColor(0xFF808080u, 3.0f, 0.0f);
            player.SetRotation(30.0f, 3.0f, 0.0f);
            player.SetScale(0.5f, 2.0f, 0.0f);
        }
        player.Step(frame == 10 ? 6.0f : 1.0f);
    }
    (void)player.GetBodyAngle();
    player.Skip();
    player.Step(1.0f);
    FuzzRequire(player.DocumentObjects() <= MKinraPlayer::kMostDocumentObjects, "a document past its bound");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzThrowingPSBFatal fatal;
    const std::unique_ptr<PSBObject> document = PSBObject::Load(data, size, kPSBCopied);
    if (!document)
        return 0;
    try {
        KPFakeKinraPlayer fake(document.get());
        Drive(fake);
    } catch (const FuzzPSBFatal&) {}
    try {
        FuzzMotionHost host;
        host.LoadMotionFile(document.get());
        MKinraPlayer real(&host, document.get());
        real.Setup();
        Drive(real);
    } catch (const FuzzPSBFatal&) {}
    return 0;
}
