#pragma once
// The task of one character on a motion layer: an MTask and an MKinraPlayer at once. Its owning
// task set (the layer's motion set) updates it every frame with the loop's frame step, which runs
// the character's whole step (on a worker of the per-frame pool when its run-on-pool flag is
// set), and draws it: only the selected motion player builds its draw list on its host.
//
// Ownership: the motion set owns the task; the task owns the player and its motion players.

#include "character_animation/MKinraPlayer.h"
#include "src/core/task/MTask.h"

class MKinra : public MTask, public MKinraPlayer {
public:
    // Takes the run-on-pool flag from the default multithread setting, then sets the character up
    // from the document (fatal on a missing required key).
    MKinra(MMotionManager* host, const PSBObject* document);

    void Update() override;
    void Draw(int arg) override;

    // Real motion players, which share the process-wide curve caches on any thread.
    std::unique_ptr<kinra::KPMotionPort> CreateMotionPlayer(MMotionManager* host, const std::string& name) override;
    std::unique_ptr<kinra::KPMotionPort> CloneMotionPlayer(const kinra::KPMotionPort& source) override;
};
