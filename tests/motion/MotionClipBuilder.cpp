/*
 * Turns motion JSON into a loaded document and wraps it in a scene. The constructor encodes and
 * loads the JSON, then registers the document with the test host. Player and SetUp find a chara's
 * motion clip through the host and point a player at it.
 */
#include "tests/motion/MotionClipBuilder.h"

#include <gtest/gtest.h>

#include "tools/psbjson/PSBJson.h"

std::shared_ptr<PSBObject> MotionSharedDocument(const std::string& json)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // EXPECT rather than ASSERT lets a failed encode or load fall through, so the caller may get a
    // null document.
    EXPECT_TRUE(PSBJsonEncode(json, ".", &bytes, &error)) << error << "\n" << json;
    std::shared_ptr<PSBObject> document = PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied, &error);
    EXPECT_TRUE(document) << error;
    return document;
}

MotionPlayerScene::MotionPlayerScene(const std::string& json) : document(MotionSharedDocument(json))
{
    // A null document registers nothing and leaves fileId at -1.
    if (document)
        fileId = host.LoadMotionFile(std::shared_ptr<const PSBObject>(document));
}

PSBValueRef MotionPlayerScene::Clip(const std::string& chara, const std::string& motion)
{
    PSBValueRef clip;
    EXPECT_TRUE(host.FindMotion(chara.c_str(), motion.c_str(), &clip, PSBValueRef())) << chara << "/" << motion;
    return clip;
}

std::unique_ptr<MMotionPlayer> MotionPlayerScene::Player(const std::string& chara, const std::string& motion)
{
    auto player = std::make_unique<MMotionPlayer>(&host, chara);
    SetUp(*player, chara, motion);
    return player;
}

void MotionPlayerScene::SetUp(MMotionPlayer& player, const std::string& chara, const std::string& motion)
{
    const PSBValueRef clip = Clip(chara, motion);
    // The current document points at the root of the clip's document, not at the clip, and must be
    // set before SetupClip.
    player.SetCurrentDocument(PSBValueRef(clip.Document(), clip.Document()->Root().Position()));
    player.SetupClip(clip, 0);
}
