// Playing a motion: chara and motion names with their public and stealth forms, the play flags,
// selector clips chosen by angle, and moving the clip time from outside.

#include <cstring>

#include "src/core/motion/MMotionPlayer.h"
#include "src/core/motion/MotionEase.h"
#include "src/core/psb/PSBObject.h"

namespace {
PSBValueRef DocumentRootOf(const PSBValueRef& value)
{
    const PSBObject* document = value.Document();
    return document ? PSBValueRef(document, document->Root().Position()) : PSBValueRef();
}

enum MMotionClipType : int32_t {
    kMotionClipPlain = 0,
    kMotionClipSelector = 1,
};
} // namespace

// A stealth play made while no effective chara exists is only remembered. The next call that is
// not deferred applies its own name first and then replays the remembered name as stealth. The
// stealth motion ends up in effect while the public name stays as given.
void MMotionPlayer::Play(const char* name, int32_t flags)
{
    if ((flags & kMotionPlayStealth) && m_effectiveChara.empty()) {
        m_pendingStealthMotion = name;
        return;
    }
    SetMotionCore(name, flags);
    if (!m_pendingStealthMotion.empty()) {
        // A moved-from string is left in an unspecified state, so it is cleared explicitly before
        // the replay.
        const std::string pending = std::move(m_pendingStealthMotion);
        m_pendingStealthMotion.clear();
        SetMotionCore(pending.c_str(), kMotionPlayStealth);
    }
}

// Uses the same deferral as Play: a stealth chara given while no effective chara exists waits in
// m_pendingStealthChara until a later call.
void MMotionPlayer::SetChara(const std::string& name, int32_t flags)
{
    if ((flags & kMotionPlayStealth) && m_effectiveChara.empty()) {
        m_pendingStealthChara = name;
        return;
    }
    // Stealth compares against the effective chara, and public against the public one. A change
    // clears both motion names and stops playback, so a following Play of the same motion name is
    // not skipped as unchanged.
    auto core = [this](const std::string& chara, bool stealth) {
        if (chara == (stealth ? m_effectiveChara : m_publicChara))
            return;
        m_effectiveChara = chara;
        if (!stealth)
            m_publicChara = chara;
        m_effectiveMotion.clear();
        m_publicMotion.clear();
        m_playing = false;
    };
    core(name, (flags & kMotionPlayStealth) != 0);
    if (!m_pendingStealthChara.empty()) {
        const std::string pending = std::move(m_pendingStealthChara);
        m_pendingStealthChara.clear();
        core(pending, true);
    }
}

// The stored document root is passed to the host with each lookup.
bool MMotionPlayer::FindMotion(const std::string& chara, const std::string& motion, PSBValueRef* clip) const
{
    return m_host->FindMotion(chara.c_str(), motion.c_str(), clip, m_document);
}

void MMotionPlayer::SetMotionCore(const char* name, int32_t flags)
{
    const bool stealth = (flags & kMotionPlayStealth) != 0;
    const std::string& target = stealth ? m_effectiveMotion : m_publicMotion;
    // Without Force or AsCan, asking for the motion already named (the effective name for stealth,
    // the public one otherwise) does nothing.
    if (!(flags & (kMotionPlayForce | kMotionPlayAsCan)) && target == name)
        return;
    // AsCan only starts a motion when nothing is playing; Force overrides both checks.
    if (!(flags & kMotionPlayForce) && m_playing && (flags & kMotionPlayAsCan))
        return;
    // The join snapshot is taken before the lookup, so it is taken even when the motion is then
    // not found.
    if (flags & kMotionPlayJoin)
        JoinSnapshot();
    PSBValueRef clip;
    // An unknown motion clears the document and stops playback but keeps the previous motion
    // names.
    if (!FindMotion(m_effectiveChara, name, &clip)) {
        m_document = PSBValueRef();
        m_playing = false;
        return;
    }
    m_effectiveMotion = name;
    if (!stealth)
        m_publicMotion = name;
    m_document = DocumentRootOf(clip);

    // Switching between plain and selector clips moves the root angle. Entering a selector parks
    // it in m_selectorAngle and zeroes the root; leaving a selector puts it back.
    MMotionLayerTransform& rootScript = m_nodes[0].script;
    switch (clip.GetKey("type").ToInt()) {
    case kMotionClipPlain:
        if (m_selector) {
            rootScript.angle = m_selectorAngle;
            m_selectorAngle = 0.0f;
        }
        m_selector = false;
        SetupClip(clip, flags);
        break;
    case kMotionClipSelector:
        if (!m_selector) {
            m_selectorAngle = rootScript.angle;
            rootScript.angle = 0.0f;
        }
        m_selector = true;
        m_division = clip.GetKey("division");
        m_motionList = clip.GetKey("motionList");
        // A slot of -1 makes SelectByAngle set up a clip even when the new angle lands in the
        // previous slot number.
        m_selectedSlot = -1;
        SelectByAngle(flags);
        break;
    default: break;
    }
}

// A selector whose "division" is empty, or whose "motionList" has no entry for the chosen slot,
// has nothing to play: the player stops instead of dividing by zero or reading past the list.
void MMotionPlayer::SelectByAngle(int32_t flags)
{
    const float a = MotionNormalizeAngle(m_host->selectorAngleOffset + m_selectorAngle);
    const uint32_t n = m_division.Count();
    if (n == 0) {
        m_playing = false;
        return;
    }
    // Slot i covers the range (division[i-1], division[i]]. An angle in no range keeps slot n,
    // which the modulo turns into 0. With division 0, 90, 180, 270: 45 gives slot 1, while 300 or
    // 0 gives 4 % 4 = 0.
    uint32_t slot = n;
    for (uint32_t i = 1; i < n; ++i) {
        if (m_division.Item(i - 1).ToFloat() < a && a <= m_division.Item(i).ToFloat()) {
            slot = i;
            break;
        }
    }
    slot %= n;
    if (static_cast<int32_t>(slot) == m_selectedSlot)
        return;
    // The slot is recorded before the lookup, so a slot whose clip is missing is not looked up
    // again until the angle moves to another slot.
    m_selectedSlot = static_cast<int32_t>(slot);
    PSBValueRef clip;
    if (slot >= m_motionList.Count() || !FindMotion(m_effectiveChara, m_motionList.Item(slot).ToString(), &clip)) {
        m_document = PSBValueRef();
        m_playing = false;
        return;
    }
    m_document = DocumentRootOf(clip);
    SetupClip(clip, flags);
}

// Only the first m_tagFrameCount frames are searched, and only those of type 1. The first with an
// equal label wins. The result is -1 when no clip is set or nothing matches.
float MMotionPlayer::FindTagTime(const std::string& label) const
{
    if (m_clip.IsNull())
        return -1.0f;
    for (uint32_t i = 0; i < m_tagFrameCount; ++i) {
        const PSBValueRef frame = m_tagFrames.Item(i);
        if (frame.GetKey("type").ToInt() != 1)
            continue;
        if (label == frame.GetKey("content").GetKey("label").ToString())
            return frame.GetKey("time").ToFloat();
    }
    return -1.0f;
}

void MMotionPlayer::SetTickCountByLabel(const std::string& label)
{
    const float t = FindTagTime(label);
    // A missing label gives -1 and leaves the time unchanged.
    if (t >= 0.0f)
        SetTickCount(t);
}

void MMotionPlayer::SkipToSync()
{
    // Only acts while playing with a negative loop time.
    if (!m_playing || !(m_loopTime < 0.0f))
        return;
    // Falls back to the last time when no sync frame of type 1 lies at or after the target time.
    float t = m_lastTime;
    for (uint32_t i = 0; i < m_tagFrameCount; ++i) {
        const PSBValueRef frame = m_tagFrames.Item(i);
        if (frame.GetKey("type").ToInt() != 1)
            continue;
        const float time = frame.GetKey("time").ToFloat();
        if (time >= m_targetTime && frame.GetKey("content").GetKey("sync").ToBool()) {
            t = time;
            break;
        }
    }
    if (m_document.IsNull())
        return;
    // A negative time is clamped to 0, and the target never exceeds the last time, so the jump
    // holds and restarts there.
    m_time = t > 0.0f ? t : 0.0f;
    m_targetTime = m_time < m_lastTime ? m_time : m_lastTime;
    m_hold = true;
    m_startPending = true;
    BumpDrawVersion();
}

// This player or any nested player under a motion layer counts, searched depth first.
bool MMotionPlayer::GetAllPlaying() const
{
    if (m_playing)
        return true;
    for (int32_t index : m_typeLists[kMotionLayerMotion])
        if (const MMotionPlayer* nested = m_nodes[index].NestedPlayer(); nested && nested->GetAllPlaying())
            return true;
    return false;
}
