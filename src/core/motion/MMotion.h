#pragma once
// The task that plays one motion on a motion plane: the task and its player are one object.
// Every frame Update advances the player by the plane's frame step, fills the draw items of a
// shown task (PrepareDrawList: the layers' data is still in the caches of the thread that has
// just written it) and flushes its events; at draw time Draw puts the player's items into the
// plane's draw list, which the plane sorts and draws after the motions it hosts. Draw hands over
// the prepared items, or builds the list itself when a script or an event changed the tree's
// draw inputs after the update (the tree's draw version tells; see
// MMotionPlayer::AppendPreparedDrawList), so the plane gets what a build at draw time would give.
//
// Threads: with the multithread flag (the task's run-on-pool flag) Update runs on a worker of
// the per-frame pool (or inline at the join, when the pool judges the frame's jobs too cheap to
// share out). The player tree reads its curves from the process-wide caches like every other
// tree, so the pool repeats no parsing; its events, which call script code, wait for ThreadDone
// on the main thread after the pool's join. Draw always runs on the main thread. A motion
// deleted before the join takes its deferred call with it (the task base removes it from the
// pool) and its queued events die with the player.

#include <string>

#include "src/core/motion/MMotionPlayer.h"
#include "src/core/task/MTask.h"

// Whether new motion tasks run on the worker pool; true at start. Main thread only.
bool MotionDefaultMultiThread();
void SetMotionDefaultMultiThread(bool on);

class MMotion : public MTask, public MMotionPlayer {
public:
    MMotion(MMotionManager* host, const std::string& chara);
    // A copy of `source` for `host`, shown or hidden as the source's root is.
    MMotion(const MMotionPlayer& source, MMotionManager* host);

    void Update() override;
    void Draw(int arg) override;
    void ThreadDone() override;
    void FlushEvents() override;
    // Sets the run-on-pool flag.
    void SetMultiThread(bool on);

private:
    void TakeDefaultMultiThread();
};
