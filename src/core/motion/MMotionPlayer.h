#pragma once
// A motion player: one clip of one chara of the documents registered with its host, turned into
// an array of layer nodes (node 0 the root) with their decoded key frames, the clip's
// parameters, variables and timelines, the nested players of its MOTION and PARTICLE layers, an
// event queue with its listeners and an xorshift random generator.
//
// Ownership: a top-level player belongs to its motion task (or the character runtime, or a list
// screen); a nested player belongs to the MOTION or PARTICLE layer node of its parent player.
// Listeners are not owned. While a clip is set up the player shares ownership of the document
// that holds it when the host has been given that ownership (MMotionManager::LoadMotionFile with
// a shared document), so releasing the document from the registry never frees it under the
// player.
//
// Threads: a player tree is used by one thread at a time: the main thread, or a worker of the
// per-frame pool for a multithreaded motion. Trees on any thread share the process-wide curve
// caches, which lock only to find, parse or count curves. Layer ids and the host's random
// numbers are taken under the host's lock. Listeners are called on the thread that flushes the
// events (the main thread).
//
// The player's code is split by concern: MMotionPlayer.cpp (construction, copies, the player tree
// and its caches, events, the liveness record), MMotionPlayerRef.h (a plain reference that notices
// when its player or clip is gone), MMotionPlayerLayers.cpp (the layer tree),
// MMotionPlayerFrames.cpp (key frames, sources, priorities, variable timelines),
// MMotionPlayerPlay.cpp (play flags, names, selector clips, tags), MMotionPlayerVariables.cpp,
// MMotionPlayerQueries.cpp, MMotionPlayerTime.cpp (Progress: time, loops, seeks and the passes
// that queue events), MMotionPlayerCalc.cpp (Calc: interpolation, inheritance, layer matrices),
// MMotionPlayerMesh.cpp, MMotionPlayerKinds.cpp (the per-type passes), MMotionPlayerNested.cpp
// (nested players and particles), MMotionPlayerDraw.cpp (BuildDrawList), MMotionPlayerJoin.cpp
// (the JOIN snapshot and pre-baked clip streams, MMotionStream.h). The library (orvek_motion) also
// holds the registry and host interface MMotionManager (MMotionManager.h), curves and their caches
// (MMotionCurve.h), easing and colours (MotionEase.h, MotionColor.h), meshes (MMotionMesh.h),
// SHAPE hit tests (MotionShape.h), the draw item (MMotionDrawItem.h) and the text splitter
// (MotionText.h); indices from a document are checked where they are read (MotionPSB.h).

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "src/core/motion/MMotionCurve.h"
#include "src/core/motion/MMotionDrawItem.h"
#include "src/core/motion/MMotionFrameState.h"
#include "src/core/motion/MMotionLayerNode.h"
#include "src/core/motion/MMotionManager.h"
#include "src/core/motion/MotionColor.h"
#include "src/core/psb/PSBValueRef.h"
#include "src/core/random/MXorShift128.h"

class MMotionEventListener;
class PSBObject;
struct MMotionJoinSnapshot;
struct MMotionStream;

// One parameter of the clip's "parameter" list.
struct MMotionParameter {
    std::string id;
    bool discretization = false;
    float rangeBegin = 0.0f;
    float rangeEnd = 0.0f;
    float division = 0.0f;
    float value = 0.0f;
    int32_t flags = 0;
};

// A variable set under a scoped name: the layer path, the last value and the MOTION and PARTICLE
// layers (node indices) the path selects in the current clip.
struct MMotionScopedVariable {
    std::vector<std::string> path;
    float value = 0.0f;
    // 1.0 while the node list must be resolved again.
    float resolvePending = 1.0f;
    std::vector<int32_t> nodes;
};

// A queued action or sync event. The texts point into the motion document.
struct MMotionEvent {
    enum Kind : int32_t { kAction = 0, kSync = 1 };
    int32_t kind = kAction;
    const char* label = "";
    const char* action = "";
};

// Outlives its player: what a script object that refers to a player may ask after the player
// is gone. The generation grows with every clip set-up, so a view of one clip's layers can tell
// that they have been replaced.
struct MMotionPlayerLiveness {
    std::atomic<bool> alive{true};
    std::atomic<uint32_t> generation{0};
};

// Per MODEL layer: the model pass's state, zero when the tree is built.
struct MMotionModelState {
    bool active = false;
    float time = 0.0f;
};

// Colour filter types.
enum MMotionColorFilterType : int32_t {
    kMotionColorFilterNone = 0,
    kMotionColorFilterBlend = 1,
    kMotionColorFilterAdd = 2,
    kMotionColorFilterSubtract = 3,
    kMotionColorFilterNegate = 4,
};

// Play flags.
enum MMotionPlayFlag : int32_t {
    kMotionPlayForce = 1,
    kMotionPlayChain = 2,
    kMotionPlayAsCan = 4,
    kMotionPlayJoin = 8,
    kMotionPlayStealth = 16,
};

// The layer's matrix from its evaluated flips, angle, zoom and slant: the identity multiplied
// from the left by each step of its "transformOrder" in turn (unknown steps skipped).
void MotionBuildLayerMatrix(MMotionLayerNode& node);

// The transform order every new top-level player gives its root layer; FLIP, SLANT, ZOOM, ANGLE
// at start. Main thread only.
const std::array<int32_t, kMotionStepCount>& MotionDefaultTransformOrder();
void SetMotionDefaultTransformOrder(const std::array<int32_t, kMotionStepCount>& order);

// Maps every point through a placed patch (its inverse placement, then the Bezier patch over
// its moved control grid).
void MotionMeshMapVertices(const MMotionMeshPatch& patch, std::vector<MotionPoint>* points);

class MMotionPlayer {
public:
    // Nested players deeper than this get no player of their own: a clip that nests itself
    // would otherwise grow without end.
    static constexpr int kMaxNestingDepth = 32;
    // The most objects one top-level player's tree holds at once: its players (itself, the nested
    // players of MOTION layers and the particles of PARTICLE layers), their layers, variable
    // timelines and stream items and the parameters each registers with itself and its
    // ancestors, every use of a shared part of a document counted again. What would go past it
    // is counted before it is made, and not made: a clip is not set up (its player plays
    // nothing), a MOTION layer gets no player, a PARTICLE layer lets its oldest particles go to
    // make room and otherwise emits nothing; the tree says so once, in one line naming the
    // document. The depth bound alone does not hold a tree: two layers a level playing their own
    // motion would make 2^32 players. A tree of this size takes some megabytes and some
    // milliseconds of a frame to step and draw; a real character or scene has a few thousand.
    static constexpr uint64_t kMostTreeObjects = 8192;
    // The most particles one tree makes in one frame, however many its layers emit: each is a
    // player with its clip set up. Past it the frame's newest emissions are made, the others only
    // take their random draws (as particles pushed out in the frame they are emitted in).
    static constexpr uint32_t kMostParticlesAFrame = 512;

    // A top-level player with no clip; the random state is seeded from the host.
    MMotionPlayer(MMotionManager* host, const std::string& chara);
    // A copy of `source` (see the copy rules in MMotionPlayer.cpp): `host` null keeps the
    // source's host, `parent` null makes a top-level player.
    MMotionPlayer(const MMotionPlayer& source, MMotionManager* host, MMotionPlayer* parent);
    MMotionPlayer(const MMotionPlayer&) = delete;
    MMotionPlayer& operator=(const MMotionPlayer&) = delete;
    virtual ~MMotionPlayer();

    // Calls OnAction of every listener in registration order.
    virtual void OnAction(const char* label, const char* action);
    // Calls OnSync of every listener in registration order.
    virtual void OnSync();
    // Delivers the queued events; a motion task defers this to the main thread.
    virtual void FlushEvents() { DispatchEvents(); }
    // The next xorshift128 draw, in [0, 1).
    virtual float Random01() { return m_random.Next01(); }

    // The tree.
    MMotionManager* Host() const { return m_host; }
    // What the tree holds now, counted as kMostTreeObjects counts it (read on the root player).
    uint64_t TreeObjects() const { return m_rootPlayer->m_treeObjects; }
    // What setting up `clip` on a player `depth` levels below its tree's top makes, counted up to
    // `limit` (a count past `limit` says only that it is more). Its nested players and particles
    // are counted when they are made.
    static uint64_t ClipObjects(const PSBValueRef& clip, int depth, uint64_t limit);
    MMotionPlayer* RootPlayer() const { return m_rootPlayer; }
    MMotionPlayer* ParentPlayer() const { return m_parentPlayer; }
    // 0 for a top-level player, the parent's depth + 1 for a nested one.
    int NestingDepth() const { return m_depth; }
    // Appends the nested players of the MOTION layers (node order), then the players of the
    // live particles of the PARTICLE layers.
    void CollectChildPlayers(std::vector<MMotionPlayer*>* out) const;
    // Appends every descendant: the children first, then each child's descendants in turn.
    void CollectAllPlayers(std::vector<MMotionPlayer*>* out) const;
    // This player followed by every descendant, built once per frame.
    const std::vector<MMotionPlayer*>& AllPlayers();
    void ClearAllPlayersCache() { m_allPlayers.clear(); }

    // Events.
    void AddListener(MMotionEventListener* listener);
    void RemoveListener(MMotionEventListener* listener);
    const std::vector<MMotionEventListener*>& Listeners() const { return m_listeners; }
    void QueueAction(const char* label, const char* action);
    void QueueSync();
    const std::vector<MMotionEvent>& QueuedEvents() const { return m_events; }
    // Moves the queue out and delivers it in order; events queued meanwhile wait for the next
    // flush. Delivery stops when a listener destroys the player.
    void DispatchEvents();

    std::shared_ptr<const MMotionPlayerLiveness> Liveness() const { return m_liveness; }
    const MXorShift128& RandomGenerator() const { return m_random; }

    // Marks the tree as driven by the character runtime (changes the colour rule of key
    // frames); read on the root player.
    void SetDrivenByCharacterRuntime(bool driven) { m_characterRuntime = driven; }
    bool IsDrivenByCharacterRuntime() const { return m_rootPlayer->m_characterRuntime; }

    // Playing.
    // Starts motion `name` of the current chara (see the play flags); STEALTH before any chara
    // only remembers the name.
    void Play(const char* name, int32_t flags);
    // Changes the chara; a new name stops the player and forgets the motion names.
    void SetChara(const std::string& name, int32_t flags);
    const std::string& GetChara() const { return m_publicChara; }
    const std::string& GetStealthChara() const { return m_effectiveChara; }
    const std::string& GetMotion() const { return m_publicMotion; }
    const std::string& GetStealthMotion() const { return m_effectiveMotion; }
    void SetMotionCore(const char* name, int32_t flags);
    // Chooses the selector's motion for the selector angle plus the host's offset.
    void SelectByAngle(int32_t flags);
    // The host's lookup with the current document first.
    bool FindMotion(const std::string& chara, const std::string& motion, PSBValueRef* clip) const;
    void SetTickCountByLabel(const std::string& label);
    // The time of the first acting tag frame labelled `label`; -1 when none or without a clip.
    float FindTagTime(const std::string& label) const;
    void SkipToSync();
    // Playing, or any MOTION layer's nested player playing.
    bool GetAllPlaying() const;
    // JOIN: the pose of the "joinTarget" layers and the running variables are kept under their
    // label paths and names before the new clip is set up; the first seek of the new clip applies
    // what matches (same path, same type) and clears the rest. Every request is counted.
    void JoinSnapshot();
    void ApplyJoinSnapshot();
    void ClearJoinSnapshot();
    int JoinSnapshotCount() const { return m_joinSnapshots; }
    // The pending snapshot, or null.
    const MMotionJoinSnapshot* PendingJoinSnapshot() const { return m_join.get(); }
    bool IsSelector() const { return m_selector; }
    float SelectorAngle() const { return m_selectorAngle; }
    int32_t SelectedSlot() const { return m_selectedSlot; }

    // Variables. Non-finite values are stored as 0.
    void SetVariable(const std::string& name, int32_t flags, float value);
    float GetVariable(const std::string& name) const;
    void GetVariableKeys(std::vector<std::string>* out) const;
    // The union of the ranges of the parameters named `name` in the tree; false (min FLT_MAX,
    // max -FLT_MAX) when none has a range.
    bool GetVariableRange(const std::string& name, float* min, float* max) const;
    void SetParameterValue(const std::string& id, int32_t flags, float value);
    void ResolveScopedVariable(MMotionScopedVariable& entry);
    // "scope::variable", else "scope/variable" (the last separator); false for a plain name.
    static bool SplitScopedName(const std::string& name, std::string* variable, std::string* scope);

    // Root placement and queries.
    void SetRootPosition(float x, float y);
    void SetAngle(float degrees);
    bool GetModified();
    void GetLayerNames(std::vector<std::string>* out, const char* filter, bool recursive);
    bool FindLayerIndex(const char* label, int32_t* index, bool recursive);
    MMotionLayerNode* FindLayerNode(const char* label);
    // Node `globalIndex` of the tree (this player's nodes first, then each descendant's in the
    // order of AllPlayers); null beyond the tree.
    MMotionLayerNode* GetLayer(uint32_t globalIndex, MMotionPlayer** owner);
    void GetChildLayerIndices(int32_t parent, std::vector<int32_t>* out) const;
    // Whether a SHAPE layer of the tree contains the point.
    bool Contains(float x, float y);

    // Time. Progress: AdvanceTime then Calc, the all-players cache emptied first.
    void Progress(float frameDelta);
    void AdvanceTime(float frameDelta);
    void SeekTo();
    void ForwardPass();
    void BackwardPass();
    void StandStill();
    void SeekLayerToParameter(MMotionLayerNode& node);
    // Non-finite speeds are taken as 0.
    void SetSpeed(float speed) { m_speed = speed; }
    float Speed() const { return m_speed; }
    float Step() const { return m_step; }
    bool IsSyncWaiting() const { return m_syncWaiting; }
    void ReleaseSyncWait() { m_syncWaiting = false; }
    bool IsAlignStop() const { return m_alignStop; }
    // Set by the nested-motion pass on a player whose time it sets.
    void SetJumpPending(bool pending) { m_jumpPending = pending; }
    bool IsFresh() const { return m_fresh; }
    int32_t TagIndex() const { return m_tagIndex; }

    // Evaluation.
    void Calc();
    void EvaluateVariables();
    bool InterpolateLayer(MMotionLayerNode& node, bool force);
    void ApplyGroundCorrection(MMotionLayerNode& source, MMotionLayerNode& node);
    void RecalcAllLayers();
    void SetForceRecalc() { m_forceRecalc = true; }
    void SetRootVelocity(float x, float y, float z, float decay);
    const float* RootVelocity() const { return m_rootVelocity; }
    // The node whose values a layer inherits: its parent, passing over parents with 0x400000.
    int32_t SourceOf(int32_t index) const;
    // Mesh: a child's position carried through its source's patch, and the mesh pass.
    void MapPositionThroughMesh(MMotionLayerNode& source, MMotionLayerNode& node);
    void UpdateMeshes();
    // The per-type passes Calc runs after the layers (anchors before the mesh pass, the others
    // after it in this order).
    void UpdateAnchors();
    void UpdateStencils();
    void UpdateCamera();
    void UpdateClips();
    void UpdateShapes();
    void UpdateMotionLayers();
    void UpdateModels();
    void UpdateParticles();
    void UpdateFeedback();
    // The node index of the layer labelled `label` through the clip's "layerIndexMap"; -1 when
    // the label is empty or not in the map (a label that is not found is logged once).
    int32_t FindTargetLayer(const char* label);

    // The camera pass's results: the camera values keep their last state while no camera is
    // alive; the offset is in whole units.
    bool CameraAlive() const { return m_cameraAlive; }
    const float* CameraOffset() const { return m_cameraOffset; }
    const float* CameraPosition() const { return m_cameraPosition; }
    const float* CameraTarget() const { return m_cameraTarget; }
    float CameraFov() const { return m_cameraFov; }

    // Clip set-up.
    // Makes `clip` the current clip: timelines, timing, bounds, parameters, the layer tree and
    // the variable timelines; without CHAIN the time goes back to 0.
    void SetupClip(const PSBValueRef& clip, int32_t flags);
    // Time = max(t, 0); target = time, or lastTime when that is not greater; the next advance
    // seeks there. Nothing without a current document.
    void SetTickCount(float t);

    // Layer tree.
    void BuildLayerTree();
    void ReadLayerList(int32_t parentIndex, const PSBValueRef& list);
    void ReadLayer(MMotionLayerNode& node, const PSBValueRef& layer);
    void ResolveStencilCompositeMasks(MMotionStencilPayload& payload);
    void ClearLayers();

    // Key frames.
    void ReadFrame(MMotionFrameState& frame, int32_t index, const PSBValueRef& frameList);
    void ReadFrameContent(MMotionLayerNode& node, MMotionFrameState& frame, const PSBValueRef& frameList);
    void ResolveFrameSource(MMotionLayerNode& node, MMotionLayerSource& source, const MMotionFrameState& frame);
    void ReadPriorityFrame();
    void ReadVariables();
    // The two steps of decoding a variable frame: its index and time, then its type and content.
    void ReadVariableFrameTime(MMotionVariableFrame& frame, int32_t index, const PSBValueRef& frameList);
    // `frame` is one of the timeline's frames.
    void ReadVariableFrameContent(MMotionVariableTimeline& timeline, MMotionVariableFrame& frame);
    void ReadVariableFrameContent(MMotionVariableFrame& frame, const PSBValueRef& frameList,
                                  std::span<const MMotionEasingRef* const> holders = {});

    // Parameters.
    void ReadParameters(const PSBValueRef& list);
    void RegisterParameters();
    void UnregisterParameters();
    float InheritedVariableValue(const std::string& id) const;
    // The parameter value of variable value `v`: 0 for an empty range, a division not above 0
    // or a non-finite v.
    static float MapParameterValue(const MMotionParameter& parameter, float v);

    // Draw list. Adds the items of the layers drawn this frame to the host's list and, when
    // given, to `list`; top-level callers pass the player's colour weight and no list.
    void BuildDrawList(uint32_t parentColor, std::vector<MMotionDrawItem*>* list);
    // The draw list built ahead, right after the evaluation on the thread that ran it (a motion
    // task's update, on the worker pool or not), while the layers' data is still in that
    // processor's caches: the items are filled as BuildDrawList would fill them for
    // `parentColor`, and what it would add to the host's list is kept aside. A top-level player
    // only. A tree holding an enabled stream prepares nothing: a stream's items are scaled in
    // place by the root's script opacity.
    void PrepareDrawList(uint32_t parentColor);
    // Adds the prepared items to the host's list and returns true when they are still what
    // BuildDrawList(parentColor, nullptr) would add now; otherwise adds nothing and returns
    // false. They are as long as the colour is the same and the tree's draw version has not
    // changed since they were prepared.
    bool AppendPreparedDrawList(uint32_t parentColor);
    // The tree's draw version: bumped by everything that changes what the draw list reads other
    // than through the layers' evaluation: an evaluation or time step (Calc, AdvanceTime,
    // RecalcAllLayers), a clip set up or dropped, a new time (SetTickCount, SkipToSync) and the
    // colour weight, priority and colour filter of any player of the tree. What scripts change
    // on layers (their script transforms, variables, parameters) reaches the draw list only
    // through the next evaluation.
    uint64_t DrawVersion() const { return m_rootPlayer->m_drawVersion; }
    void BumpDrawVersion() { ++m_rootPlayer->m_drawVersion; }
    // "/a/b/c" for layer c under b under a under the root; "" for the root.
    std::string GetLabelPath(int32_t index) const;
    // The pre-baked form of a clip: read at clip set-up, looked up every evaluation.
    void LoadStream(const PSBValueRef& clip);
    void UpdateStream();
    const MMotionStream* Stream() const { return m_stream.get(); }
    // This player's colour weight (its nested players keep their own).
    uint32_t ColorWeight() const { return m_colorWeight; }
    void SetColorWeight(uint32_t color)
    {
        m_colorWeight = color;
        BumpDrawVersion();
    }

    // Settings pushed down to every nested player.
    void SetColorFilter(int32_t type, uint32_t color);
    void SetEmissiveColor(uint32_t color);
    void SetAmbient(float factor);
    void SetPriority(float priority);
    int32_t ColorFilterType() const { return m_colorFilterType; }
    uint32_t ColorFilterColor() const { return m_filterColor; }
    uint32_t EmissiveColor() const { return m_emissiveColor; }
    float Ambient() const { return m_ambient; }
    float Priority() const { return m_priority; }

    // Nested players of MOTION layers.
    bool IndependentLayerInherit() const { return m_independentLayerInherit; }
    void SetIndependentLayerInherit(bool independent);
    bool IsNested() const { return m_nested; }
    float MeshDivisionRatio() const { return m_meshDivisionRatio; }
    void SetMeshDivisionRatio(float ratio) { m_meshDivisionRatio = ratio; }

    // State read by the passes, the queries and the tests.
    const std::vector<MMotionLayerNode>& Nodes() const { return m_nodes; }
    std::vector<MMotionLayerNode>& Nodes() { return m_nodes; }
    size_t NodeCount() const { return m_nodes.size(); }
    const std::vector<int32_t>& TypeList(int32_t type) const { return m_typeLists[type]; }
    uint32_t TypeSet() const { return m_typeSet; }
    int32_t ObjCount() const { return m_objCount; }
    const PSBValueRef& LayerIndexMap() const { return m_layerIndexMap; }
    std::vector<MMotionDrawItem>& DrawItems() { return m_drawItems; }
    const std::vector<MMotionModelState>& ModelStates() const { return m_modelStates; }
    const std::vector<int32_t>& DrawOrder() const { return m_drawOrder; }
    const std::vector<std::unique_ptr<MMotionParameter>>& Parameters() const { return m_parameters; }
    const std::multimap<std::string, MMotionParameter*>& ParametersById() const { return m_parametersById; }
    MMotionParameter* ClipParameter() const { return m_clipParameter; }
    const std::vector<MMotionVariableTimeline>& VariableTimelines() const { return m_variableTimelines; }
    std::map<std::string, MMotionScopedVariable>& ScopedVariables() { return m_scopedVariables; }
    std::map<std::string, float>& VariableValues() { return m_variableValues; }
    const PSBValueRef& CurrentClip() const { return m_clip; }
    const PSBValueRef& CurrentDocument() const { return m_document; }
    void SetCurrentDocument(const PSBValueRef& document) { m_document = document; }
    const std::string& EffectiveChara() const { return m_effectiveChara; }
    const std::string& PublicChara() const { return m_publicChara; }
    const std::string& EffectiveMotion() const { return m_effectiveMotion; }
    const std::string& PublicMotion() const { return m_publicMotion; }
    bool IsPlaying() const { return m_playing; }
    // Stops the clip where it is (the time stays).
    void Stop() { m_playing = false; }
    float Time() const { return m_time; }
    float TargetTime() const { return m_targetTime; }
    float LoopTime() const { return m_loopTime; }
    float LastTime() const { return m_lastTime; }
    const float* Bounds() const { return m_bounds; }
    bool IsHolding() const { return m_hold; }
    bool IsStartPending() const { return m_startPending; }

private:
    // A player of `parent`'s tree one level below it, with the parent's host (whose random
    // number seeds it, as every player's); the tree must have room for it.
    explicit MMotionPlayer(MMotionPlayer& parent);
    // The tree's count (on the root player).
    bool TreeHasRoom(uint64_t count) const { return count <= kMostTreeObjects - m_rootPlayer->m_treeObjects; }
    void ChargeTree(uint64_t count) { m_rootPlayer->m_treeObjects += count; }
    void DischargeTree(uint64_t count) { m_rootPlayer->m_treeObjects -= count; }
    // The tree's one line, the first time something of `document` is not made: what is nested
    // too deep, or `what` past the tree's count.
    void SayTreeLimit(const PSBObject* document, const std::string& what);
    void SayTreeIsFull(const PSBObject* document, const char* what);
    // Gives back what the current clip made and counts what `clip` makes in its place; false,
    // with the line said, when the tree has no room for it.
    bool ChargeClip(const PSBValueRef& clip);
    // The player of a clip refused for the budget: no clip, no layers, nothing playing.
    void DropRefusedClip();
    // Layers.
    int32_t ReadLayerPayload(MMotionLayerNode& node, const PSBValueRef& layer, int32_t type);
    void MakeNestedPlayer(MMotionLayerNode& node, const PSBValueRef& layer);
    void CheckLayerIndexMap() const;
    void ReleaseNode(MMotionLayerNode& node);
    void ReadColors(MMotionFrameState& frame, const PSBValueRef& content);
    void ReadTypeContent(MMotionLayerNode& node, MMotionFrameState& frame, const PSBValueRef& content);
    void ReadMeshContent(MMotionLayerNode& node, MMotionFrameState& frame, const PSBValueRef& content);
    // Timelines.
    void SeekLayer(MMotionLayerNode& node, float searchTime, bool queueAction);
    void ReadLayerFrame(MMotionLayerNode& node, MMotionFrameState& frame, int32_t index);
    void CompleteLayerFrames(MMotionLayerNode& node);
    bool StepLayerForward(MMotionLayerNode& node, float target, bool queueActions);
    bool StepLayerBackward(MMotionLayerNode& node, float target, bool queueActions);
    void EnterTagFrame(bool seek);
    float TagTime(int32_t index) const;
    bool Halted() const { return m_syncWaiting || m_alignStop; }
    void EvaluateLayer(int32_t index);
    void HoldCopy(MMotionLayerNode& node, MMotionFrameState& c);
    void Tween(MMotionLayerNode& node, MMotionFrameState& c, MMotionFrameState& n, float u);
    void EvaluateStencil(MMotionLayerNode& node, MMotionFrameState& c, MMotionFrameState* n, float u);
    // The item of the layer's stencil source (its nearest ancestor that is an active stencil).
    MMotionDrawItem* StencilSourceItem(int32_t index);
    // Where a draw list goes: the host's list, or the list prepared ahead (which passes over
    // streams and says so).
    struct DrawSink {
        std::vector<MMotionDrawItem*>* host;
        bool preparing = false;
        bool skippedStream = false;
    };
    void BuildDrawList(uint32_t parentColor, std::vector<MMotionDrawItem*>* list, DrawSink& sink);
    void BuildStreamDrawList(uint32_t color, std::vector<MMotionDrawItem*>* list, DrawSink& sink);
    void FillDrawItem(int32_t index, uint32_t color, bool neutral, std::vector<MMotionDrawItem*>* list, DrawSink& sink);
    // Nested players and particles.
    void PlaceNestedPlayer(MMotionLayerNode& node, MMotionPlayer& nested);
    bool NestedAngle(MMotionLayerNode& node, MMotionPlayer& nested, float time, float* angle);
    void ForgetClip();
    void FollowEmitter(MMotionLayerNode& node, MMotionParticlePayload& payload);
    int64_t EmissionCount(MMotionLayerNode& node, MMotionParticlePayload& payload);
    // One emission's random draws, in order; with `make` also the particle. An emission that a
    // later one of the same frame would push out again is drawn without being made.
    void EmitParticle(MMotionLayerNode& node, MMotionParticlePayload& payload, bool make);
    // Room in the tree for a particle playing `chara`'s `motion`, the layer's oldest particles
    // let go as needed; false when even that leaves none.
    bool MakeRoomForParticle(MMotionParticlePayload& payload, const char* chara, const char* motion);
    void StepChildPlayer(const MMotionLayerNode& node, MMotionPlayer& child);
    float RandomBetween(float a, float b);
    // Copying.
    void CopyNestedPlayers(const MMotionPlayer& source);
    void BindParametersOfCopy();
    // The shared document of the current clip, when the host has it.
    void HoldDocument();

    // Declared first so that they are destroyed last: the nodes, the nested players and the
    // variable timelines give their curves and parameters back into them.
    std::vector<std::unique_ptr<MMotionParameter>> m_parameters;
    std::multimap<std::string, MMotionParameter*> m_parametersById;
    // The tree's count, the particles it made this frame and whether its line has been said (on
    // the root player).
    uint64_t m_treeObjects = 0;
    uint32_t m_particlesThisFrame = 0;
    bool m_treeLimitSaid = false;
    // What this player's clip made, as the tree counts it: the layers and variable timelines
    // (which forgetting the clip lets go) and the parameter registrations and stream items.
    uint64_t m_layerCharge = 0;
    uint64_t m_clipCharge = 0;

    MMotionManager* m_host;
    MMotionPlayer* m_rootPlayer;
    MMotionPlayer* m_parentPlayer = nullptr;
    int m_depth = 0;
    std::shared_ptr<MMotionPlayerLiveness> m_liveness = std::make_shared<MMotionPlayerLiveness>();
    std::shared_ptr<const PSBObject> m_documentHold;

    std::string m_effectiveChara;
    std::string m_publicChara;
    std::string m_pendingStealthChara;
    std::string m_effectiveMotion;
    std::string m_publicMotion;
    std::string m_pendingStealthMotion;
    PSBValueRef m_clip;
    PSBValueRef m_document;
    bool m_selector = false;
    float m_selectorAngle = 0.0f;
    int32_t m_selectedSlot = -1;
    PSBValueRef m_division;
    PSBValueRef m_motionList;

    bool m_playing = false;
    bool m_hold = true;
    bool m_fresh = true;
    bool m_startPending = false;
    bool m_jumpPending = false;
    float m_time = 0.0f;
    float m_targetTime = 0.0f;
    float m_speed = 1.0f;
    float m_step = 0.0f;
    float m_rootVelocity[3] = {};
    float m_velocityDecay = 1.0f;
    float m_bounds[4] = {};

    int32_t m_colorFilterType = kMotionColorFilterNone;
    uint32_t m_filterColor = 0;
    uint32_t m_colorWeight = 0x808080FF;
    uint32_t m_emissiveColor = 0;
    float m_ambient = 1.0f;
    float m_priority = 0.0f;

    std::vector<MMotionLayerNode> m_nodes;
    float m_loopTime = 0.0f;
    float m_lastTime = 0.0f;
    PSBValueRef m_priorityFrames;
    uint32_t m_priorityFrameCount = 0;
    int32_t m_priorityFrame = 0;
    PSBValueRef m_tagFrames;
    uint32_t m_tagFrameCount = 0;
    std::vector<int32_t> m_drawOrder;
    bool m_syncWaiting = false;
    bool m_alignStop = false;
    bool m_forceRecalc = false;
    int32_t m_tagIndex = 0;
    float m_tagT0 = 0.0f;
    float m_tagT1 = 0.0f;
    float m_priorityT0 = 0.0f;
    float m_priorityT1 = 0.0f;

    std::vector<MMotionEventListener*> m_listeners;
    std::vector<MMotionEvent> m_events;

    PSBValueRef m_layerIndexMap;
    uint32_t m_typeSet = 0;
    int32_t m_objCount = 0;
    std::array<std::vector<int32_t>, kMotionLayerTypeCount> m_typeLists;
    std::vector<MMotionModelState> m_modelStates;
    std::vector<MMotionDrawItem> m_drawItems;
    // Read on the root player only.
    uint64_t m_drawVersion = 0;
    // The draw list prepared ahead, the colour and the draw version it was prepared for.
    std::vector<MMotionDrawItem*> m_preparedDraw;
    uint32_t m_preparedColor = 0;
    uint64_t m_preparedVersion = 0;
    bool m_drawPrepared = false;
    std::vector<MMotionPlayer*> m_allPlayers;

    std::map<std::string, float> m_variableValues;
    std::map<std::string, MMotionScopedVariable> m_scopedVariables;
    std::vector<MMotionVariableTimeline> m_variableTimelines;
    MMotionParameter* m_clipParameter = nullptr;

    float m_meshDivisionRatio = 1.0f;
    bool m_nested = false;
    bool m_independentLayerInherit = false;
    bool m_characterRuntime = false;
    int m_joinSnapshots = 0;
    std::unique_ptr<MMotionJoinSnapshot> m_join;
    std::unique_ptr<MMotionStream> m_stream;
    MMotionColorMemo m_colorMemo;
    bool m_cameraAlive = false;
    float m_cameraOffset[2] = {};
    float m_cameraPosition[3] = {};
    float m_cameraTarget[3] = {};
    float m_cameraFov = 0.0f;
    // Labels of missing target layers already logged.
    std::set<std::string> m_reportedTargets;
    MXorShift128 m_random;
};
