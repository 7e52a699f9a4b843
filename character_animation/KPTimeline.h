#pragma once
// A timeline: a named, pre-authored animation of a character's variables, one track of key frames
// per variable. Declared by the character document and read from it at its first play. Played as
// a main timeline (its keys set the variables as the script's setVariable does) or as a difference
// timeline (its keys move per-track values that are added, weighted by the blend ratio, onto the
// variables when they are written). The player (KPTimeline.cpp) plays, steps and stops it.
//
// Owned by its player, stepped on the thread that steps it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "character_animation/KPTransitionControl.h"
#include "src/core/psb/PSBValueRef.h"

namespace kinra {

// Play flags.
constexpr uint32_t kTimelineParallel = 1;
constexpr uint32_t kTimelineDifference = 2;
// Set by a pass: the instant tracks of a passed difference timeline are done.
constexpr uint32_t kTimelinePassed = 4;

struct KPTimelineKey {
    float time = 0.0f;
    bool hasContent = false;
    float value = 0.0f;
    float easing = 0.0f;
};

struct KPTimelineTrack {
    std::string label;
    // The label is one of the player's instant variables.
    bool instant = false;
    std::vector<KPTimelineKey> keys;
    // Made when the timeline first plays as a difference timeline.
    std::unique_ptr<KPTransitionControl> difference;
    float DifferenceValue() const { return difference ? difference->Current(0) : 0.0f; }
};

class KPTimeline {
public:
    explicit KPTimeline(const PSBValueRef& source) : source(source) {}
    virtual ~KPTimeline() = default;

    // Whether it loops: a loop begin of 0 or more and a loop end past it (a loop that ends where
    // it begins, or before, plays as not looping).
    bool IsLoop() const { return loaded && loopBegin >= 0.0f && loopEnd > loopBegin; }
    float BlendRatio() const { return blendRatio.Current(0); }

    // The document item; its tracks are read at the first play.
    PSBValueRef source;
    bool loaded = false;
    std::vector<KPTimelineTrack> tracks;
    KPTransitionControl blendRatio{1};
    uint32_t playFlags = 0;
    float loopBegin = -1.0f;
    float loopEnd = 0.0f;
    float lastTime = 0.0f;
    float time = 0.0f;
    bool stopWhenFaded = false;
    // Per track: the index of the key whose segment holds the current time; -1 before the first
    // key.
    std::vector<int32_t> positions;
};

} // namespace kinra
