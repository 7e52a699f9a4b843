#pragma once
// Motion documents for the player tests: the JSON builder (tools/motionjson/MotionJson.h) and the
// documents and players made from its output.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/core/motion/MMotionPlayer.h"
#include "src/core/psb/PSBObject.h"
#include "tests/motion/MotionTestSupport.h"
#include "tools/motionjson/MotionJson.h"

// The same as a loaded document, shared so that a host can be given ownership.
std::shared_ptr<PSBObject> MotionSharedDocument(const std::string& json);

// A test host with one document registered with shared ownership, and players set up on its
// clips (the clip's document becomes the player's current document first).
struct MotionPlayerScene {
    explicit MotionPlayerScene(const std::string& json);
    PSBValueRef Clip(const std::string& chara, const std::string& motion);
    std::unique_ptr<MMotionPlayer> Player(const std::string& chara, const std::string& motion);
    void SetUp(MMotionPlayer& player, const std::string& chara, const std::string& motion);

    MotionTestHost host;
    std::shared_ptr<PSBObject> document;
    int32_t fileId = -1;
};

// A scene whose document holds one chara "c" with one motion "m".
inline std::string MotionSingleClipDocument(const std::vector<MotionLayerSpec>& layers,
                                            const MotionJsonKeys& clipKeys = {}, const MotionJsonKeys& rootKeys = {})
{
    return MotionDocumentJson({{"c", {{"m", MotionClipJson(layers, clipKeys)}}}}, rootKeys);
}
