// The time of a motion player: advancing by the frame step with loops, backward play, parameter-
// driven clips, sync waits and align stops, and the seek and the passes that move the tag,
// priority, variable and layer timelines to the target time and queue the events of the frames
// they enter.

#include <cfloat>
#include <cmath>

#include "src/core/motion/MMotionPlayer.h"
#include "src/core/motion/MotionPSB.h"

namespace {
// Above this many whole loops in one step the time is wrapped arithmetically.
constexpr int kMaxLoopSteps = 64;

// The time of frame `index`, read from its "time" key. Callers keep the index inside the list:
// TagTime and the priority code check it against the count first.
float FrameTime(const PSBValueRef& frameList, int32_t index)
{
    return MotionRequiredItem(frameList, static_cast<uint32_t>(index), "frameList").GetKey("time").ToFloat();
}

// The index of the frame pair around `time`: the frame at exactly that time, else the last one
// before it; a time before the first frame gives the first pair and one after the last frame
// the last pair. Never below 0 nor above count - 2 (0 for timelines of fewer than two frames).
int32_t SearchFrames(const PSBValueRef& frameList, int32_t count, float time)
{
    // Starts at the last pair, which is kept when every frame lies before `time`. Example: with
    // times 0, 10, 20, a time of 15 stops at i = 2 and gives 1, a time of 25 runs off the end and
    // keeps 1, and a time of -5 gives -1, which is clamped to 0.
    int32_t index = count - 2;
    for (int32_t i = 0; i < count; ++i) {
        const float frameTime = FrameTime(frameList, i);
        if (frameTime == time) {
            index = i;
            break;
        }
        if (frameTime > time) {
            index = i - 1;
            break;
        }
    }
    // The clamp also covers timelines of zero or one frame, where count - 2 is negative, so the
    // result is 0.
    return std::max(0, std::min(index, count - 2));
}

// Layer types whose current frame chooses a source to draw, so every change of frame must resolve
// that source again.
bool IsSourceLayer(int32_t type)
{
    return type == kMotionLayerObj || type == kMotionLayerSourceOnly || type == kMotionLayerStencilComposite;
}

int32_t FrameCount(const PSBValueRef& frameList) { return static_cast<int32_t>(frameList.Count()); }
} // namespace

// Empties the per-frame player list and resets the particle count only on the root, so the count
// spans the whole tree for one frame. Then the time moves and Calc evaluates at the new time.
void MMotionPlayer::Progress(float frameDelta)
{
    m_allPlayers.clear();
    if (m_rootPlayer == this)
        m_particlesThisFrame = 0;
    AdvanceTime(frameDelta);
    Calc();
}

// Past the last tag frame the time is FLT_MAX, so the forward test `m_targetTime >= m_tagT1` can
// never step beyond it.
float MMotionPlayer::TagTime(int32_t index) const
{
    return index < static_cast<int32_t>(m_tagFrameCount) ? FrameTime(m_tagFrames, index) : FLT_MAX;
}

// The content rules of a tag frame of type 1. On a seek, "align" holds only when the target is
// exactly the frame's time; "sync" and "action" always apply.
void MMotionPlayer::EnterTagFrame(bool seek)
{
    const PSBValueRef frame = MotionRequiredItem(m_tagFrames, static_cast<uint32_t>(m_tagIndex), "tag");
    // Only tag frames of type 1 carry content rules; frames of any other type are entered with no
    // effect.
    if (frame.GetKey("type").ToInt() != 1)
        return;
    const PSBValueRef content = frame.GetKey("content");
    // Align pins both times to the tag's start and raises m_alignStop, which AdvanceTime clears at
    // the start of every step.
    if (content.GetKey("align").ToBool() && (!seek || m_targetTime == m_tagT0)) {
        m_time = m_targetTime = m_tagT0;
        m_alignStop = true;
    }
    // Sync also pins the time, and it sets m_syncWaiting, which makes AdvanceTime return before
    // moving the time on later steps while it stays set.
    if (content.GetKey("sync").ToBool()) {
        m_time = m_targetTime = m_tagT0;
        m_syncWaiting = true;
        m_playing = true;
        QueueSync();
    }
    const char* action = content.GetKey("action").ToString();
    // An empty action string queues nothing.
    if (*action)
        QueueAction("", action);
}

void MMotionPlayer::ReadLayerFrame(MMotionLayerNode& node, MMotionFrameState& frame, int32_t index)
{
    if (index < FrameCount(node.frameList)) {
        ReadFrame(frame, index, node.frameList);
        return;
    }
    // No frame after the last: a blank record, so a single frame holds and none shows nothing.
    frame.ClearDecoded();
    // The index is kept on the blank record, so a later backward step reads index - 1 from it.
    frame.index = index;
    frame.blank = true;
    // Marked as read so CompleteLayerFrames does not try to read content for a frame that is not
    // in the list.
    frame.contentRead = true;
}

// Fills the content of each frame record not yet read. Blank records are already marked read and
// are skipped.
void MMotionPlayer::CompleteLayerFrames(MMotionLayerNode& node)
{
    for (MMotionFrameState& frame : node.frames)
        if (!frame.contentRead)
            ReadFrameContent(node, frame, node.frameList);
}

void MMotionPlayer::SeekLayer(MMotionLayerNode& node, float searchTime, bool queueAction)
{
    const int32_t index = SearchFrames(node.frameList, FrameCount(node.frameList), searchTime);
    // Both slots are rebuilt from scratch: slot 0 holds the pair's first frame and slot 1 the next
    // one, which is why currentFrame goes back to 0.
    node.currentFrame = 0;
    ReadLayerFrame(node, node.frames[0], index);
    ReadLayerFrame(node, node.frames[1], index + 1);
    CompleteLayerFrames(node);
    node.framesChanged = true;
    MMotionFrameState& current = node.frames[0];
    if (IsSourceLayer(node.type))
        ResolveFrameSource(node, node.source, current);
    // A seek queues the frame's action only when the target lands exactly on the frame's time.
    // Seeking into the middle of a frame does not fire it.
    if (queueAction && !current.blank && current.time == searchTime && (current.mask & kMotionMaskAction))
        QueueAction(node.label, current.action);
}

void MMotionPlayer::SeekTo()
{
    // 1. Tags.
    if (m_tagFrameCount > 0) {
        // Tags come first: an align or sync frame entered here can move m_targetTime back to the
        // tag's start, and the timelines below then seek to that moved time.
        m_tagIndex = SearchFrames(m_tagFrames, static_cast<int32_t>(m_tagFrameCount), m_targetTime);
        m_tagT0 = TagTime(m_tagIndex);
        m_tagT1 = TagTime(m_tagIndex + 1);
        EnterTagFrame(true);
    }
    // 2. Draw order.
    if (m_priorityFrameCount > 0) {
        m_priorityFrame = SearchFrames(m_priorityFrames, static_cast<int32_t>(m_priorityFrameCount), m_targetTime);
        m_priorityT0 = FrameTime(m_priorityFrames, m_priorityFrame);
        // Past the last priority frame the end time is FLT_MAX, so forward steps never run beyond
        // it.
        m_priorityT1 = m_priorityFrame + 1 < static_cast<int32_t>(m_priorityFrameCount)
                           ? FrameTime(m_priorityFrames, m_priorityFrame + 1)
                           : FLT_MAX;
        ReadPriorityFrame();
    }
    // 3. Variables.
    for (MMotionVariableTimeline& timeline : m_variableTimelines) {
        const int32_t count = FrameCount(timeline.frameList);
        const int32_t index = SearchFrames(timeline.frameList, count, m_targetTime);
        timeline.current = 0;
        for (int k = 0; k < 2; ++k) {
            MMotionVariableFrame& frame = timeline.frames[k];
            // A missing second frame becomes a default record that carries only its index, marked
            // read so CompleteVariableFrames skips it.
            if (index + k < count) {
                ReadVariableFrameTime(frame, index + k, timeline.frameList);
                ReadVariableFrameContent(timeline, frame);
            } else {
                frame = MMotionVariableFrame();
                frame.index = index + k;
                frame.contentRead = true;
            }
        }
    }
    // 4. Layers.
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        // Node 0 is the root and is skipped. A layer bound to a parameter seeks to that
        // parameter's value rather than to the clip time.
        MMotionLayerNode& node = m_nodes[i];
        SeekLayer(node, node.parameter ? node.parameter->value : m_targetTime, true);
    }
    // 5. The pose a JOIN carried over (only the first seek of the new clip finds one).
    ApplyJoinSnapshot();
    // 6. Scoped variables against the layers now current.
    for (auto& [key, scoped] : m_scopedVariables)
        ResolveScopedVariable(scoped);
}

bool MMotionPlayer::StepLayerForward(MMotionLayerNode& node, float target, bool queueActions)
{
    const int32_t count = FrameCount(node.frameList);
    bool stepped = false;
    // Swaps the two slots while the target has reached the next frame's time, refilling the freed
    // slot with the frame after it. It stops at index count - 2, so the refill never goes past the
    // list. Example: times 0, 10, 20 with the current index 0 and a target of 15 swap once to
    // index 1 (time 10), read index 2, and stop.
    while (node.frames[node.currentFrame].index < count - 2 && target >= node.frames[node.currentFrame ^ 1].time) {
        node.currentFrame ^= 1;
        MMotionFrameState& current = node.frames[node.currentFrame];
        ReadLayerFrame(node, node.frames[node.currentFrame ^ 1], current.index + 1);
        stepped = true;
        // The action of each frame entered is queued, not only the last one, so a large step still
        // fires every action it crosses.
        if (queueActions && (current.mask & kMotionMaskAction))
            QueueAction(node.label, current.action);
    }
    return stepped;
}

bool MMotionPlayer::StepLayerBackward(MMotionLayerNode& node, float target, bool queueActions)
{
    bool stepped = false;
    // Moves back while the current frame starts after the target. The earlier frame is read into
    // the other slot before the swap, so the old current frame becomes its successor.
    while (node.frames[node.currentFrame].time > target && node.frames[node.currentFrame].index > 0) {
        const int32_t previous = node.frames[node.currentFrame].index - 1;
        ReadLayerFrame(node, node.frames[node.currentFrame ^ 1], previous);
        node.currentFrame ^= 1;
        stepped = true;
        MMotionFrameState& current = node.frames[node.currentFrame];
        // Going backward, the action queued is that of the frame stepped onto.
        if (queueActions && (current.mask & kMotionMaskAction))
            QueueAction(node.label, current.action);
    }
    return stepped;
}

namespace {
// Finishes a layer after stepping, as SeekLayer does after a seek: it flags the change, reads
// content still pending, and resolves the source of the new current frame.
void AfterLayerSteps(MMotionPlayer& player, MMotionLayerNode& node)
{
    node.framesChanged = true;
    for (MMotionFrameState& frame : node.frames)
        if (!frame.contentRead)
            player.ReadFrameContent(node, frame, node.frameList);
    if (IsSourceLayer(node.type))
        player.ResolveFrameSource(node, node.source, node.frames[node.currentFrame]);
}

// The same slot swap as StepLayerForward, but only frame times are read here. The content is
// filled afterwards by CompleteVariableFrames.
void StepVariableForward(MMotionPlayer& player, MMotionVariableTimeline& timeline, float target)
{
    const int32_t count = FrameCount(timeline.frameList);
    while (timeline.frames[timeline.current].index < count - 2 &&
           target >= timeline.frames[timeline.current ^ 1].time) {
        timeline.current ^= 1;
        player.ReadVariableFrameTime(timeline.frames[timeline.current ^ 1], timeline.frames[timeline.current].index + 1,
                                     timeline.frameList);
    }
}

void StepVariableBackward(MMotionPlayer& player, MMotionVariableTimeline& timeline, float target)
{
    // The previous frame's time is read into the other slot before the swap, as in
    // StepLayerBackward.
    while (timeline.frames[timeline.current].time > target && timeline.frames[timeline.current].index > 0) {
        player.ReadVariableFrameTime(timeline.frames[timeline.current ^ 1], timeline.frames[timeline.current].index - 1,
                                     timeline.frameList);
        timeline.current ^= 1;
    }
}

void CompleteVariableFrames(MMotionPlayer& player, MMotionVariableTimeline& timeline)
{
    for (MMotionVariableFrame& frame : timeline.frames)
        if (!frame.contentRead)
            player.ReadVariableFrameContent(timeline, frame);
}
} // namespace

// Walks each timeline forward frame by frame up to m_targetTime, so every frame crossed is
// entered, unlike SeekTo, which jumps.
void MMotionPlayer::ForwardPass()
{
    if (m_tagFrameCount > 0) {
        // An align or sync frame entered in this loop sets m_targetTime to m_tagT0. The loop test
        // then fails, and the later timelines stop at that tag's start.
        while (m_tagIndex < static_cast<int32_t>(m_tagFrameCount) - 2 && m_targetTime >= m_tagT1) {
            ++m_tagIndex;
            m_tagT0 = m_tagT1;
            m_tagT1 = TagTime(m_tagIndex + 1);
            EnterTagFrame(false);
        }
    }
    if (m_priorityFrameCount > 0) {
        while (m_priorityFrame < static_cast<int32_t>(m_priorityFrameCount) - 2 && m_targetTime >= m_priorityT1) {
            ++m_priorityFrame;
            m_priorityT0 = m_priorityT1;
            m_priorityT1 = FrameTime(m_priorityFrames, m_priorityFrame + 1);
            ReadPriorityFrame();
        }
    }
    for (MMotionVariableTimeline& timeline : m_variableTimelines) {
        StepVariableForward(*this, timeline, m_targetTime);
        CompleteVariableFrames(*this, timeline);
    }
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        MMotionLayerNode& node = m_nodes[i];
        // Layers bound to a parameter follow its value in either direction and queue no actions.
        if (node.parameter)
            SeekLayerToParameter(node);
        else if (StepLayerForward(node, m_targetTime, true))
            AfterLayerSteps(*this, node);
    }
}

// The mirror of ForwardPass. Tag frames stepped back onto run their rules as well, and each
// timeline stops at its first frame.
void MMotionPlayer::BackwardPass()
{
    if (m_tagFrameCount > 0) {
        while (m_tagT0 > m_targetTime && m_tagIndex > 0) {
            --m_tagIndex;
            m_tagT1 = m_tagT0;
            m_tagT0 = TagTime(m_tagIndex);
            EnterTagFrame(false);
        }
    }
    if (m_priorityFrameCount > 0) {
        while (m_priorityT0 > m_targetTime && m_priorityFrame > 0) {
            --m_priorityFrame;
            m_priorityT1 = m_priorityT0;
            m_priorityT0 = FrameTime(m_priorityFrames, m_priorityFrame);
            ReadPriorityFrame();
        }
    }
    for (MMotionVariableTimeline& timeline : m_variableTimelines) {
        StepVariableBackward(*this, timeline, m_targetTime);
        CompleteVariableFrames(*this, timeline);
    }
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        MMotionLayerNode& node = m_nodes[i];
        if (node.parameter)
            SeekLayerToParameter(node);
        else if (StepLayerBackward(node, m_targetTime, true))
            AfterLayerSteps(*this, node);
    }
}

void MMotionPlayer::SeekLayerToParameter(MMotionLayerNode& node)
{
    // A null parameter counts as value 0.
    const float value = node.parameter ? node.parameter->value : 0.0f;
    // At most one of the two calls moves. After any forward step the current frame starts at or
    // before the value, so the backward test fails.
    const bool forward = StepLayerForward(node, value, false);
    const bool backward = StepLayerBackward(node, value, false);
    if (forward || backward)
        AfterLayerSteps(*this, node);
}

// The time does not move, but layers bound to a parameter still follow values changed since the
// last step.
void MMotionPlayer::StandStill()
{
    for (size_t i = 1; i < m_nodes.size(); ++i)
        if (m_nodes[i].parameter)
            SeekLayerToParameter(m_nodes[i]);
}

void MMotionPlayer::AdvanceTime(float frameDelta)
{
    BumpDrawVersion();
    // 1. A step that is not a number (from the host or the speed) does not move the time.
    m_step = m_speed * frameDelta;
    if (!std::isfinite(m_step))
        m_step = 0.0f;
    // Cleared on every step, so the flag reports only a stop made during this step.
    m_alignStop = false;
    // 2.
    if (m_selector)
        SelectByAngle(kMotionPlayChain);
    // 3. A clip bound to a parameter follows its value.
    if (m_clipParameter) {
        // The parameter's value is the clip time itself. Speed, playing state, loops and sync
        // waits play no part, and the step ends here.
        const float value = m_clipParameter->value;
        // The first step after a start seeks, entering only the frames landed on. Later steps walk
        // toward the value, so tag frames crossed run their rules.
        if (m_startPending) {
            m_startPending = false;
            m_time = m_targetTime = value;
            SeekTo();
        } else if (value > m_targetTime) {
            m_time = m_targetTime = value;
            ForwardPass();
        } else if (value < m_targetTime) {
            m_time = m_targetTime = value;
            BackwardPass();
        } else {
            StandStill();
        }
        return;
    }
    // 4., 5.
    if (!m_startPending && !m_playing) {
        // A stopped player still lets its parameter-bound layers follow their parameters.
        if (!m_parameters.empty())
            StandStill();
        return;
    }
    if (m_syncWaiting)
        return;
    // 6.
    if (m_startPending) {
        m_startPending = false;
        // Backward play that starts at 0 begins from the clip's end instead.
        if (m_step < 0.0f && m_time == 0.0f)
            m_time = m_targetTime = m_lastTime;
        // A pending jump seeks to the clip start (or, backward, to its end) and then walks to the
        // target, so every frame between is entered. Example: forward to 30 seeks to 0, then
        // ForwardPass runs from 0 to 30.
        if (m_jumpPending) {
            m_jumpPending = false;
            const float target = m_targetTime;
            if (m_step >= 0.0f) {
                m_targetTime = 0.0f;
                SeekTo();
                // If a tag entered by the seek leaves the player halted, the step ends without
                // going on to the target.
                if (Halted())
                    return;
                m_targetTime = target;
                ForwardPass();
            } else if (m_lastTime > m_time) {
                m_targetTime = m_lastTime;
                SeekTo();
                if (Halted())
                    return;
                m_targetTime = target;
                BackwardPass();
            } else {
                SeekTo();
            }
        } else {
            SeekTo();
        }
        if (Halted())
            return;
    }
    // 7.
    if (!m_hold) {
        // The target is the new time capped at m_lastTime. m_time itself may run past the end, and
        // that overshoot drives the wrap below. Under m_hold neither value moves.
        m_time += m_step;
        m_targetTime = m_lastTime > m_time ? m_time : m_lastTime;
    }
    // A negative loop time means the clip does not loop.
    const bool loops = m_loopTime >= 0.0f;
    // A loop of no length (lastTime at or before loopTime) cannot wrap: the time stays at
    // lastTime.
    const bool loopHasLength = loops && m_lastTime > m_loopTime;
    const float loopLength = m_lastTime - m_loopTime;
    // 8. Forward.
    if (m_step >= 0.0f) {
        // The negated test counts a NaN time as still inside the clip.
        if (!(m_time >= m_lastTime)) {
            if (!m_hold)
                ForwardPass();
            return;
        }
        // Past the end, the pass first finishes up to lastTime, so frames up to the end still fire
        // before any wrap.
        m_targetTime = m_lastTime;
        if (!loops) {
            m_playing = false;
            if (!m_hold)
                ForwardPass();
            return;
        }
        ForwardPass();
        if (Halted())
            return;
        if (!loopHasLength) {
            m_time = m_lastTime;
            return;
        }
        // The wrap then seeks to the loop start, which enters only the frame landed on, and walks
        // forward over the overshoot.
        m_targetTime = m_loopTime;
        SeekTo();
        if (Halted())
            return;
        // Each of the first 64 wraps subtracts one loop length; after that, fmod lands inside the
        // loop at once. Example: loopTime 20 and lastTime 100 take a time of 130 to 50. At the
        // 65th wrap a time of 5000 becomes 20 + fmod(4980, 80) = 40.
        for (int loop = 0; m_time >= m_lastTime; ++loop) {
            if (loop < kMaxLoopSteps)
                m_time = m_time - m_lastTime + m_loopTime;
            else
                m_time = m_loopTime + std::fmod(m_time - m_loopTime, loopLength);
            m_targetTime = m_time;
            ForwardPass();
            if (Halted())
                return;
        }
        return;
    }
    // 9. Backward.
    if (!(m_time < 0.0f || m_time < m_loopTime)) {
        if (!m_hold)
            BackwardPass();
        return;
    }
    if (!loops) {
        // Without a loop, backward play ends clamped at 0 and stops.
        m_targetTime = m_time = 0.0f;
        m_playing = false;
        if (!m_hold)
            BackwardPass();
        return;
    }
    m_targetTime = m_loopTime;
    BackwardPass();
    if (Halted())
        return;
    if (!loopHasLength) {
        // Here lastTime is at or before loopTime, so the expression always yields lastTime.
        m_time = m_targetTime = m_lastTime > m_loopTime ? m_loopTime : m_lastTime;
        return;
    }
    // The time seeks to the clip end, then walks backward over the undershoot. Example: loopTime
    // 20, lastTime 100 and a time of 5 become 85.
    m_targetTime = m_lastTime;
    SeekTo();
    if (Halted())
        return;
    for (int loop = 0; m_loopTime > m_time; ++loop) {
        if (loop < kMaxLoopSteps)
            m_time = m_time - m_loopTime + m_lastTime;
        else
            m_time = m_lastTime - std::fmod(m_loopTime - m_time, loopLength);
        m_targetTime = m_time;
        BackwardPass();
        if (Halted())
            return;
    }
}
