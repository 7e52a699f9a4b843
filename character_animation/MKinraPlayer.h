#pragma once
// One animated character: built over one character document and one motion host, it owns the
// motion players that draw the character (through the KPMotionPort seam), the character's named
// float variables and every control and timeline that moves them.
//
// Lifecycle: construct, then call Setup() once (it makes the main motion player through the
// virtual CreateMotionPlayer, which a subclass picks, and reads the document). The document is
// borrowed: its owner keeps it alive for the player's life. A missing required key of the
// document is fatal through the PSB fatal handler.
//
// Stepping: Step(dt) once per frame (see MKinraPlayerStep.cpp). Within a frame, each control
// kind has a Step*(d) member that advances its controls by one sub-step and stores their outputs
// in `m_values` (the variable values); ApplyVariables then writes every value into the motion
// players through WriteVariable. Script-side setters route by the variable-ownership table.
//
// Threads: Step may run on a worker of the per-frame pool; every other member runs on the main
// thread, never at the same time as Step. The player takes no lock of its own; the shared random
// source (KPSharedRandom.h) locks itself.
//
// The data members are open to the control files of the runtime and to its tests.
//
// The module (character_animation, orvek_kinra) also holds: the task MKinra that steps a player on
// a motion plane, on the worker pool when motions are multithreaded (MKinra.h); the motion-player
// seam kinra::KPMotionPort (KPMotionPort.h) with KPMotionPlayerPort over a real MMotionPlayer and,
// for tests and benches, KPFakeMotionPort (records every write) and KPFakeKinraPlayer; the eased
// value KPTransitionControl with EasingToPower and the rotation KPRotateControl; the locked
// process-wide xorshift kinra::SharedRandom with a test seed hook (KPSharedRandom.h); the
// expression controls (eye with blinking, eyebrow, mouth) moving along the route graph of their
// strip (KPGraph.h), the selector and loop controls (KPControls.h); the number guards they share
// (KPNumeric.h); the bust spring and the hair and parts pendulums (KPPhysicsControls.h); the
// wind's gust slots (KPWindControl.h); the timelines, main or difference, looping and fading
// (KPTimeline.h). A frame is stepped in sub-steps of at most 1.1 frames.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "character_animation/KPControls.h"
#include "character_animation/KPMotionPort.h"
#include "character_animation/KPRotateControl.h"
#include "character_animation/KPTransitionControl.h"
#include "src/core/psb/PSBValueRef.h"

class MMotionManager;
class PSBObject;

class MKinraPlayer {
public:
    // Owner kinds of the variable-ownership table.
    enum OwnerKind : int32_t {
        kOwnerBust = 0,
        kOwnerHair = 1,
        kOwnerParts = 2,
        kOwnerLoop = 3,
        kOwnerEye = 4,
        kOwnerEyebrow = 5,
        kOwnerMouth = 6,
        kOwnerTransition = 7,
        kOwnerSelector = 8,
    };
    struct Owner {
        int32_t kind = 0;
        uint32_t index = 0;
    };
    struct VariableEntry {
        std::string label;
        std::vector<std::pair<std::string, float>> frames;
    };
    // A variable drawn differently per stereovision player: its range and one (scale, offset)
    // pair per player.
    struct StereoMatch {
        float min = 0.0f;
        float max = 0.0f;
        std::vector<std::pair<float, float>> pairs;
    };
    struct PixelMarker {
        std::string name;
        float value = 0.0f;
    };

    // The most objects one player makes of its character document: its controls, the route
    // graphs' moves, poses and their frames, loop steps, selector options, variable entries and
    // their frames, mirror patterns, instant variables, timelines with their tracks and keys,
    // stereovision matches and pixel markers, every use of a shared part of the document counted
    // again. Each is counted before it is made; what would go past the count is not made (the
    // rest of a section is left out, a timeline plays nothing), with one line naming the
    // document. The motion players count what they make on their own (MMotionPlayer).
    static constexpr uint64_t kMostDocumentObjects = 16384;
    // Lines about faulty items of the document, said for the first ones only: a document that
    // names one faulty item many times says so a few times, then once that the rest go unsaid.
    static constexpr uint32_t kMostItemLines = 16;

    // Step 1 of construction: fields empty, document stored. Setup() does the rest.
    MKinraPlayer(MMotionManager* host, const PSBObject* document);
    MKinraPlayer(const MKinraPlayer&) = delete;
    MKinraPlayer& operator=(const MKinraPlayer&) = delete;
    virtual ~MKinraPlayer();

    // A new motion player on the host (the real one by default).
    virtual std::unique_ptr<kinra::KPMotionPort> CreateMotionPlayer(MMotionManager* host, const std::string& name);
    // An independent copy of `source` with its present state.
    virtual std::unique_ptr<kinra::KPMotionPort> CloneMotionPlayer(const kinra::KPMotionPort& source);

    // Makes the main motion player and reads the document (Load). Call once, right after
    // construction.
    void Setup();

    // Document and setup.
    void Load();
    void SetupControls(const PSBValueRef& metadata);
    void LoadVariableList(const PSBValueRef& list);
    void EraseVariableListEntry(const std::string& label);
    void LoadInstantVariableList(const PSBValueRef& list);
    bool GetLayerPosition(const std::string& name, float* x, float* y);
    void Clear();
    // What the player holds of its document, as kMostDocumentObjects counts it.
    uint64_t DocumentObjects() const { return m_documentObjects; }
    // Counts `count` more objects of `section`; false, with the player's one line, when they do
    // not fit.
    bool TakeDocumentObjects(uint64_t count, const char* section);
    // Whether a line about a faulty item may still be said (see kMostItemLines).
    bool MayWarnOfItem();
    // Registers `name` for an owner; a name registered before keeps its first owner.
    void RegisterOwner(const std::string& name, int32_t kind, uint32_t index);

    // Frame step and variables.
    void Step(float dt);
    void SetRoundRobin(uint32_t count, uint32_t phase);
    void SetVariable(const std::string& name, float value, float time, float easing);
    float GetVariable(const std::string& name) const;
    void ApplyVariables();
    void WriteVariable(const std::string& name, float value);
    void SetCoord(float x, float y, float time, float easing);
    void SetScale(float scale, float time, float easing);
    void SetColor(uint32_t color, float time, float easing);
    void SetRotation(float angle, float time, float easing);
    float GetBodyAngle() const;
    void Skip();
    bool IsAnimating() const;

    // State copy.
    void AssignState(const MKinraPlayer& source);

    // Transforms, body motion, clamp and mirror.
    void StepTransforms(float dt);
    void StepBodyMotion(float t);
    void SkipBodyMotion();
    void LoadClampControl(const PSBValueRef& list);
    void ApplyClampControls();
    void LoadMirrorControl(const PSBValueRef& section);
    bool IsMirroredName(const std::string& name);

    // Eye, eyebrow and mouth.
    void LoadEyeControl(const PSBValueRef& list);
    void LoadEyebrowControl(const PSBValueRef& list);
    void LoadMouthControl(const PSBValueRef& list);
    void StepMouthControls(float dt);

    // Transition, selector and loop.
    void LoadTransitionControl(const PSBValueRef& list);
    void LoadSelectorControl(const PSBValueRef& list);
    void LoadLoopControl(const PSBValueRef& list);
    void StepTransitionControls(float dt);

    // Bust and pendulum physics.
    void LoadBustControl(const PSBValueRef& list);
    void LoadPendControl(const PSBValueRef& list, int32_t ownerKind);
    void ClearBust();
    void ClearPendulums(int32_t ownerKind);
    void ResetBust();
    void ResetPendulums(int32_t ownerKind);
    void StepBust(float t);
    void StepPendulums(int32_t ownerKind, float t);
    // The hair (kOwnerHair) or parts list.
    std::vector<kinra::KPPendulumEntry>& Pendulums(int32_t ownerKind);

    // Wind.
    void StartWind(float start, float end, float speed, float strengthBound, float strengthBase);

    // Timelines.
    void LoadTimelineControl(const PSBValueRef& list);
    void ClearTimelines();
    void StepTimelines(float t);
    void SkipTimelines();
    void PassTimelines();
    void PlayTimeline(const std::string& label, uint32_t flags);
    void StopTimeline(const std::string& label);
    void SeekTimeline(const std::string& label, float time);
    bool IsTimelinePlaying(const std::string& label) const;
    void SetTimelineBlendRatio(const std::string& label, float ratio, float time, float easing, bool stopWhenFaded);
    float GetTimelineBlendRatio(const std::string& label) const;
    void FadeInTimeline(const std::string& label, float time, float easing);
    bool IsLoopTimeline(const std::string& label) const;
    uint32_t GetPlayingTimelineFlags(const std::string& label) const;
    // The sum of the playing difference timelines' contributions to `name`.
    float AddTimelineDifferences(const std::string& name) const;
    // Names of the variables a timeline drives.
    void CollectTimelineVariables(const std::string& label, std::set<std::string>* out) const;
    // The steps of one timeline (KPTimeline.cpp).
    void LoadTimeline(kinra::KPTimeline& timeline);
    void StartTimeline(kinra::KPTimeline& timeline, uint32_t flags);
    void SeekTimeline(kinra::KPTimeline& timeline, float time);
    void AdvanceTimeline(kinra::KPTimeline& timeline, float time, bool inclusive);
    void ApplyTimelineKey(const kinra::KPTimeline& timeline, kinra::KPTimelineTrack& track, size_t key, float time);
    void StepTimelineDifferences(kinra::KPTimeline& timeline, float dt);

    // Stereovision and profile.
    void LoadStereovisionControl(const PSBValueRef& section);
    void StepStereovision();
    void RebuildStereovision();
    void LoadCharaProfile(const PSBValueRef& section);

    // Only the selected motion player draws (the last one when the selection is past the end);
    // its own colour is the parent colour.
    void DrawSelected();

    kinra::KPMotionPort& MainMotion() const { return *m_motionPlayers.front(); }
    MMotionManager* Host() const { return m_host; }
    const PSBObject* Document() const { return m_document; }

    MMotionManager* m_host;
    const PSBObject* m_document;
    // The main motion player first, stereovision copies after it.
    std::vector<std::unique_ptr<kinra::KPMotionPort>> m_motionPlayers;
    float m_baseScale = 1.0f;
    float m_inverseScale = 1.0f;
    float m_bustScale = 1.0f;
    float m_hairScale = 1.0f;
    float m_partsScale = 1.0f;
    bool m_queuing = false;
    bool m_forceStep = false;
    uint32_t m_roundRobinCount = 1;
    uint32_t m_roundRobinPhase = 0;
    uint32_t m_roundRobinCounter = 0;
    float m_accumulatedTime = 0.0f;
    std::vector<VariableEntry> m_variableList;
    std::map<std::string, Owner> m_owners;
    std::map<std::string, float> m_values;
    std::set<std::string> m_instantVariables;
    std::vector<kinra::KPBustEntry> m_bust;
    std::vector<kinra::KPPendulumEntry> m_hair;
    std::vector<kinra::KPPendulumEntry> m_parts;
    std::vector<kinra::KPEyeEntry> m_eyes;
    std::vector<kinra::KPEyebrowEntry> m_eyebrows;
    std::vector<kinra::KPMouthEntry> m_mouths;
    std::vector<kinra::KPTransitionEntry> m_transitions;
    std::vector<kinra::KPSelectorEntry> m_selectors;
    std::vector<kinra::KPLoopEntry> m_loops;
    std::vector<kinra::KPClampEntry> m_clamps;
    float m_windParameters[5] = {};
    std::unique_ptr<kinra::KPWindControl> m_wind;
    std::unique_ptr<kinra::KPTransitionControl> m_coord;
    std::unique_ptr<kinra::KPTransitionControl> m_scale;
    std::unique_ptr<kinra::KPTransitionControl> m_color;
    std::unique_ptr<kinra::KPRotateControl> m_rotation;
    std::unique_ptr<kinra::KPTransitionControl> m_filterAmount;
    // Bust, hair, parts.
    std::unique_ptr<kinra::KPTransitionControl> m_bodyVelocity[3];
    std::unique_ptr<kinra::KPRotateControl> m_bodyRotation;
    float m_bodyOffset[3][2] = {};
    bool m_mirrored = false;
    std::vector<std::string> m_mirrorPatterns;
    std::set<std::string> m_mirroredNames;
    std::set<std::string> m_unmirroredNames;
    std::map<std::string, std::unique_ptr<kinra::KPTimeline>> m_timelines;
    std::vector<std::string> m_playingTimelines;
    std::vector<std::string> m_mainTimelineLabels;
    std::vector<std::string> m_diffTimelineLabels;
    bool m_stereoEnabled = false;
    float m_stereoParameters[2] = {1.0f, 0.2f};
    uint32_t m_selectedMotionPlayer = 0;
    uint32_t m_stereoPlayerCount = 2;
    bool m_stereoDirty = true;
    std::map<std::string, StereoMatch> m_stereoMatches;
    bool m_hasProfile = false;
    float m_profileHeight = 0.0f;
    std::vector<PixelMarker> m_pixelMarkers;
    uint64_t m_documentObjects = 0;
    bool m_documentFullSaid = false;
    uint32_t m_itemLines = 0;
};
