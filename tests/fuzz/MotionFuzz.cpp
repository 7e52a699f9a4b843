// Fuzz target: a motion document from outside, registered with a motion host whose textures are
// counters. Each motion of the first charas is played shown, as a script shows a Motion, so that
// its layers are drawable and its MOTION layers nest and its PARTICLE layers emit, for some
// frames: stepped, calculated and its draw list built. What a tree makes is held to the player's
// own bound (MMotionPlayer::kMostTreeObjects), which the target checks every frame. Indices and
// keys a document lacks are fatal by design and caught.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/core/motion/MMotionPlayer.h"
#include "src/core/psb/PSBObject.h"
#include "tests/fuzz/FuzzMotionHost.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr uint32_t kCharas = 3, kMotions = 4;
constexpr int kFrames = 12;

// Plays the motion; returns how much of the bound its tree held at most.
uint64_t PlayMotion(FuzzMotionHost& host, const std::string& chara, const std::string& motion)
{
    uint64_t most = 0;
    MMotionPlayer player(&host, chara);
    MMotionLayerTransform& root = player.Nodes()[0].script;
    root.visible = true;
    root.changed = true;
    player.Play(motion.c_str(), 0);
    std::vector<MMotionDrawItem*> list;
    for (int frame = 0; frame < kFrames; ++frame) {
        player.Progress(frame == 5 ? 7.5f : 1.0f);
        player.Calc();
        list.clear();
        player.BuildDrawList(0xFFFFFFFFu, &list);
        FuzzRequire(player.TreeObjects() <= MMotionPlayer::kMostTreeObjects, "a tree past its bound");
        FuzzRequire(player.AllPlayers().size() <= MMotionPlayer::kMostTreeObjects, "more players than the bound");
        most = std::max(most, player.TreeObjects());
    }
    return most;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzThrowingPSBFatal fatal;
    const std::unique_ptr<PSBObject> document = PSBObject::Load(data, size, kPSBCopied);
    if (!document)
        return 0;
    FuzzMotionHost host;
    try {
        const int32_t id = host.LoadMotionFile(document.get());
        std::vector<std::string> charas;
        host.GetCharaNameList(id, &charas);
        PSBValueRef object;
        const bool hasObject = document->Root().FindKey("object", &object);
        for (uint32_t c = 0; c < charas.size() && c < kCharas; ++c) {
            std::vector<std::string> motions;
            PSBValueRef chara, motionTable;
            if (hasObject && object.FindKey(charas[c], &chara) && chara.FindKey("motion", &motionTable))
                motionTable.KeyNames(&motions);
            motions.resize(std::min<size_t>(motions.size(), kMotions));
            motions.push_back("not a motion");
            for (const std::string& motion : motions) {
                try {
                    // A tree near its bound takes long under the sanitizers; the input's other
                    // motions would only show the bound again.
                    if (PlayMotion(host, charas[c], motion) >= MMotionPlayer::kMostTreeObjects / 2)
                        return 0;
                } catch (const FuzzPSBFatal&) {}
            }
        }
    } catch (const FuzzPSBFatal&) {}
    return 0;
}
