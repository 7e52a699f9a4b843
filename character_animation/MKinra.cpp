/*
 * Connects the kinra player to the engine's motion objects. Construction picks pool threading and
 * then runs Setup. Motion ports wrap MMotionPlayer, Update steps by the frame step, and Draw draws
 * the selection.
 */
#include "character_animation/MKinra.h"

#include "character_animation/KPMotionPlayerPort.h"
#include "src/core/motion/MMotion.h"
#include "src/core/motion/MMotionPlayer.h"
#include "src/core/task/MLooper.h"

MKinra::MKinra(MMotionManager* host, const PSBObject* document) : MKinraPlayer(host, document)
{
    runOnPool = MotionDefaultMultiThread();
    Setup();
}

std::unique_ptr<kinra::KPMotionPort> MKinra::CreateMotionPlayer(MMotionManager* host, const std::string& name)
{
    auto player = std::make_unique<MMotionPlayer>(host, name);
    return std::make_unique<kinra::KPMotionPlayerPort>(std::move(player));
}

std::unique_ptr<kinra::KPMotionPort> MKinra::CloneMotionPlayer(const kinra::KPMotionPort& source)
{
    return source.Clone();
}

void MKinra::Update() { Step(GetFrameStep()); }

void MKinra::Draw(int /*arg*/) { DrawSelected(); }
