/*
 * Builds, copies and tears down motion players, which form trees: a player owns the players nested
 * in its motion layers and those of its particles. Each tree keeps one object count through
 * ChargeTree and DischargeTree, and a clip that would push it past kMostTreeObjects is refused.
 * SetupClip charges the clip first, then binds it, reads parameters, builds the layer tree and
 * variables, and loads the stream. Events queued during playback wait until DispatchEvents hands
 * them to listeners. A shared liveness record lets a callback destroy the player safely
 * mid-delivery. The colour-filter, emissive, ambient and priority setters push their value down
 * the whole subtree.
 */
#include "src/core/motion/MMotionPlayer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "src/core/base/DebugLog.h"
#include "src/core/motion/MMotionEventListener.h"
#include "src/core/motion/MMotionStream.h"
#include "src/core/motion/MotionPSB.h"
#include "src/core/psb/PSBObject.h"

namespace {
// The seed word from the host's draw in [0, 1): scaled in single precision and truncated; a
// value the host should never give (negative, NaN, 1 or more) is taken as 0.
uint32_t SeedWordOf(float hostRandom)
{
    // Example 0.5 gives 2147483648. A float just below 1 can round up to 2^32 in single precision;
    // the upper test catches it before the cast. The negated test also catches NaN.
    const float scaled = hostRandom * 4294967296.0f;
    if (!(scaled >= 0.0f) || scaled >= 4294967296.0f)
        return 0;
    return static_cast<uint32_t>(scaled);
}

// The root node of every player: nothing drawn until the script makes it visible.
std::array<int32_t, kMotionStepCount>& DefaultTransformOrder()
{
    // MakeRootNode copies this order, so SetMotionDefaultTransformOrder changes only roots made
    // afterwards.
    static std::array<int32_t, kMotionStepCount> order = {kMotionStepFlip, kMotionStepSlant, kMotionStepZoom,
                                                          kMotionStepAngle};
    return order;
}

MMotionLayerNode MakeRootNode()
{
    MMotionLayerNode root;
    root.groundState = 0;
    root.script.visible = false;
    std::copy(DefaultTransformOrder().begin(), DefaultTransformOrder().end(), root.transformOrder);
    return root;
}
} // namespace

const std::array<int32_t, kMotionStepCount>& MotionDefaultTransformOrder() { return DefaultTransformOrder(); }

void SetMotionDefaultTransformOrder(const std::array<int32_t, kMotionStepCount>& order)
{
    DefaultTransformOrder() = order;
}

// m_rootPlayer is this player itself, so the player is the root of its own tree. ChargeTree(1)
// counts the player itself.
MMotionPlayer::MMotionPlayer(MMotionManager* host, const std::string& chara)
    : m_host(host),
      m_rootPlayer(this),
      m_effectiveChara(chara),
      m_publicChara(chara),
      m_random(SeedWordOf(host->Random01()))
{
    m_nodes.push_back(MakeRootNode());
    ChargeTree(1);
}

// The child shares its parent's host and root and sits one level deeper. It draws its own seed
// from the host rather than copying its parent's random state.
MMotionPlayer::MMotionPlayer(MMotionPlayer& parent)
    : m_host(parent.m_host),
      m_rootPlayer(parent.m_rootPlayer),
      m_parentPlayer(&parent),
      m_depth(parent.m_depth + 1),
      m_random(SeedWordOf(parent.m_host->Random01()))
{
    m_nodes.push_back(MakeRootNode());
    ChargeTree(1);
}

// Copying a player (every step in this order):
// 1. every member of the source, nodes with their key frames (each curve reference takes its own
//    use), draw items, parameters, variables, timelines, queued events and the random state;
// 2. host and parent as given;
// 3. no listeners, an empty all-players cache, a liveness record of its own;
// 4. the parameter index rebuilt from its own parameters (and registered with the ancestors),
//    scoped variables to be resolved again;
// 5. the clip's and the layers' parameter bindings read again from "parameterize";
// 6. per layer: a new layer id, an empty draw item, the mesh copied, nested players and the
//    players of live particles copied with this player as parent;
// 7. stencil masks are node indices, so they already name the copy's own layers; the curves are
//    those of the process-wide caches, as every tree's.
MMotionPlayer::MMotionPlayer(const MMotionPlayer& source, MMotionManager* host, MMotionPlayer* parent)
    : m_host(host ? host : source.m_host),
      m_rootPlayer(parent ? parent->m_rootPlayer : this),
      m_parentPlayer(parent),
      m_depth(parent ? parent->m_depth + 1 : 0),
      m_documentHold(source.m_documentHold),
      m_effectiveChara(source.m_effectiveChara),
      m_publicChara(source.m_publicChara),
      m_pendingStealthChara(source.m_pendingStealthChara),
      m_effectiveMotion(source.m_effectiveMotion),
      m_publicMotion(source.m_publicMotion),
      m_pendingStealthMotion(source.m_pendingStealthMotion),
      m_clip(source.m_clip),
      m_document(source.m_document),
      m_selector(source.m_selector),
      m_selectorAngle(source.m_selectorAngle),
      m_selectedSlot(source.m_selectedSlot),
      m_division(source.m_division),
      m_motionList(source.m_motionList),
      m_playing(source.m_playing),
      m_hold(source.m_hold),
      m_fresh(source.m_fresh),
      m_startPending(source.m_startPending),
      m_jumpPending(source.m_jumpPending),
      m_time(source.m_time),
      m_targetTime(source.m_targetTime),
      m_speed(source.m_speed),
      m_step(source.m_step),
      m_velocityDecay(source.m_velocityDecay),
      m_colorFilterType(source.m_colorFilterType),
      m_filterColor(source.m_filterColor),
      m_colorWeight(source.m_colorWeight),
      m_emissiveColor(source.m_emissiveColor),
      m_ambient(source.m_ambient),
      m_priority(source.m_priority),
      m_nodes(source.m_nodes),
      m_loopTime(source.m_loopTime),
      m_lastTime(source.m_lastTime),
      m_priorityFrames(source.m_priorityFrames),
      m_priorityFrameCount(source.m_priorityFrameCount),
      m_priorityFrame(source.m_priorityFrame),
      m_tagFrames(source.m_tagFrames),
      m_tagFrameCount(source.m_tagFrameCount),
      m_drawOrder(source.m_drawOrder),
      m_syncWaiting(source.m_syncWaiting),
      m_alignStop(source.m_alignStop),
      m_events(source.m_events),
      m_layerIndexMap(source.m_layerIndexMap),
      m_typeSet(source.m_typeSet),
      m_objCount(source.m_objCount),
      m_typeLists(source.m_typeLists),
      m_modelStates(source.m_modelStates),
      m_drawItems(source.m_drawItems.size()),
      m_variableValues(source.m_variableValues),
      m_scopedVariables(source.m_scopedVariables),
      m_variableTimelines(source.m_variableTimelines),
      m_meshDivisionRatio(source.m_meshDivisionRatio),
      m_nested(source.m_nested),
      m_independentLayerInherit(source.m_independentLayerInherit),
      m_characterRuntime(source.m_characterRuntime),
      m_random(source.m_random)
{
    std::copy(std::begin(source.m_rootVelocity), std::end(source.m_rootVelocity), m_rootVelocity);
    std::copy(std::begin(source.m_bounds), std::end(source.m_bounds), m_bounds);
    // 4.
    for (const auto& parameter : source.m_parameters)
        m_parameters.push_back(std::make_unique<MMotionParameter>(*parameter));
    // Each copied parameter is a new object owned by this player, so the registrations with the
    // ancestors name the copy's parameters, not the source's.
    RegisterParameters();
    for (auto& [key, scoped] : m_scopedVariables) {
        // Each scoped variable is marked pending and resolved again, this time against this
        // player's tree.
        scoped.resolvePending = 1.0f;
        ResolveScopedVariable(scoped);
    }
    // 5.
    BindParametersOfCopy();
    // The copy holds what its source holds, in its own tree.
    m_layerCharge = source.m_layerCharge;
    m_clipCharge = source.m_clipCharge;
    // The player itself plus the source's layer and clip counts, charged to this player's tree.
    ChargeTree(1 + m_layerCharge + m_clipCharge);
    // 6. The root's links point into the source's parent until the new parent's passes run.
    m_nodes[0].clipRect = nullptr;
    m_nodes[0].stencilOwner = nullptr;
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        MMotionLayerNode& node = m_nodes[i];
        node.clipRect = nullptr;
        node.stencilOwner = nullptr;
        node.meshSource = 0;
        node.meshWord = 0;
        // Each copied layer takes a fresh id from the host's pool, so the source and the copy
        // never share one.
        node.id = m_host->TakeLayerId();
    }
    CopyNestedPlayers(source);
}

MMotionPlayer::~MMotionPlayer()
{
    // Cleared first, so an OnAction, OnSync or DispatchEvents call further up the stack stops as
    // soon as the callback that destroyed this player returns.
    m_liveness->alive.store(false);
    UnregisterParameters();
    m_drawOrder.clear();
    // Clearing the layers destroys nested and particle players, and each one discharges its own
    // count. This player then discharges itself, its layers and its clip.
    ClearLayers();
    m_variableTimelines.clear();
    m_nodes.clear();
    DischargeTree(1 + m_layerCharge + m_clipCharge);
}

void MMotionPlayer::BindParametersOfCopy()
{
    auto binding = [this](const PSBValueRef& owner) -> MMotionParameter* {
        const PSBValueRef index = owner.GetKey("parameterize");
        if (index.IsNull())
            return nullptr;
        // MotionRequireIndex checks the "parameterize" index against this player's parameter
        // count.
        return m_parameters[MotionRequireIndex(index.ToInt(), m_parameters.size(), "parameterize")].get();
    };
    m_clipParameter = m_clip.IsNull() ? nullptr : binding(m_clip);
    // Starts at 1 because node 0, the root node, has no layer.
    for (size_t i = 1; i < m_nodes.size(); ++i)
        m_nodes[i].parameter = binding(m_nodes[i].layer);
}

void MMotionPlayer::CopyNestedPlayers(const MMotionPlayer& source)
{
    // The copy's nodes came from the source's, so index i names the same layer and payload kind in
    // both.
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        const MMotionLayerNode& from = source.m_nodes[i];
        if (const MMotionNestedPayload* nested = from.As<MMotionNestedPayload>()) {
            if (nested->player)
                m_nodes[i].As<MMotionNestedPayload>()->player.reset(
                    std::make_unique<MMotionPlayer>(*nested->player, m_host, this));
        } else if (const MMotionParticlePayload* particles = from.As<MMotionParticlePayload>()) {
            auto& copies = m_nodes[i].As<MMotionParticlePayload>()->particles;
            for (size_t k = 0; k < particles->particles.size(); ++k)
                if (particles->particles[k].player)
                    copies[k].player.reset(
                        std::make_unique<MMotionPlayer>(*particles->particles[k].player, m_host, this));
        }
    }
}

void MMotionPlayer::CollectChildPlayers(std::vector<MMotionPlayer*>* out) const
{
    // Direct children only: the player of each motion layer that has one, and the player of each
    // particle that has one.
    for (int32_t index : m_typeLists[kMotionLayerMotion])
        if (MMotionPlayer* nested = m_nodes[index].NestedPlayer())
            out->push_back(nested);
    for (int32_t index : m_typeLists[kMotionLayerParticle])
        for (const MMotionParticle& particle : m_nodes[index].As<MMotionParticlePayload>()->particles)
            if (particle.player)
                out->push_back(particle.player.get());
}

void MMotionPlayer::CollectAllPlayers(std::vector<MMotionPlayer*>* out) const
{
    if (m_typeLists[kMotionLayerMotion].empty() && m_typeLists[kMotionLayerParticle].empty())
        return;
    const size_t first = out->size();
    CollectChildPlayers(out);
    const size_t last = out->size();
    // The children are walked by index between first and last, because the recursive calls append
    // to out and may reallocate it. The order is this player's children, then each child's
    // descendants in turn.
    for (size_t i = first; i < last; ++i)
        (*out)[i]->CollectAllPlayers(out);
}

const std::vector<MMotionPlayer*>& MMotionPlayer::AllPlayers()
{
    // Built on the first call and kept while non-empty; a copied player starts with an empty cache
    // and builds its own.
    if (m_allPlayers.empty()) {
        m_allPlayers.push_back(this);
        CollectAllPlayers(&m_allPlayers);
    }
    return m_allPlayers;
}

void MMotionPlayer::AddListener(MMotionEventListener* listener)
{
    // Null and duplicate listeners are ignored, so each listener receives an event once.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void MMotionPlayer::RemoveListener(MMotionEventListener* listener) { std::erase(m_listeners, listener); }

void MMotionPlayer::QueueAction(const char* label, const char* action)
{
    // A null label or action is stored as an empty string.
    m_events.push_back({MMotionEvent::kAction, label ? label : "", action ? action : ""});
}

void MMotionPlayer::QueueSync() { m_events.push_back({MMotionEvent::kSync, "", ""}); }

// Listeners may add or remove listeners, or destroy the player, from inside a callback: the
// delivery walks a copy of the list, skips a listener removed meanwhile and stops once the
// player is gone.
void MMotionPlayer::OnAction(const char* label, const char* action)
{
    // The local shared_ptr keeps the liveness record alive even if a callback destroys the player,
    // so the alive check below still reads valid memory.
    const std::shared_ptr<MMotionPlayerLiveness> liveness = m_liveness;
    const std::vector<MMotionEventListener*> listeners = m_listeners;
    for (MMotionEventListener* listener : listeners) {
        // Skips a listener that an earlier callback in this delivery removed.
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
            continue;
        listener->OnAction(this, label, action);
        if (!liveness->alive.load())
            return;
    }
}

void MMotionPlayer::OnSync()
{
    const std::shared_ptr<MMotionPlayerLiveness> liveness = m_liveness;
    const std::vector<MMotionEventListener*> listeners = m_listeners;
    for (MMotionEventListener* listener : listeners) {
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
            continue;
        listener->OnSync(this);
        if (!liveness->alive.load())
            return;
    }
}

void MMotionPlayer::DispatchEvents()
{
    if (m_events.empty())
        return;
    // The queue is moved out before delivery, so events that callbacks queue now wait for the next
    // dispatch instead of joining this loop.
    const std::vector<MMotionEvent> events = std::move(m_events);
    m_events.clear();
    const std::shared_ptr<MMotionPlayerLiveness> liveness = m_liveness;
    for (const MMotionEvent& event : events) {
        if (event.kind == MMotionEvent::kAction)
            OnAction(event.label, event.action);
        else if (event.kind == MMotionEvent::kSync)
            OnSync();
        // If a callback destroyed the player, the events not yet delivered are dropped.
        if (!liveness->alive.load())
            return;
    }
}

void MMotionPlayer::SetColorFilter(int32_t type, uint32_t color)
{
    m_colorFilterType = type;
    m_filterColor = color;
    // The filter and priority setters bump the draw version; the emissive and ambient setters do
    // not. Each child repeats the call, which reaches the whole subtree.
    BumpDrawVersion();
    std::vector<MMotionPlayer*> children;
    CollectChildPlayers(&children);
    for (MMotionPlayer* child : children)
        child->SetColorFilter(type, color);
}

void MMotionPlayer::SetEmissiveColor(uint32_t color)
{
    m_emissiveColor = color;
    std::vector<MMotionPlayer*> children;
    CollectChildPlayers(&children);
    for (MMotionPlayer* child : children)
        child->SetEmissiveColor(color);
}

void MMotionPlayer::SetAmbient(float factor)
{
    m_ambient = factor;
    std::vector<MMotionPlayer*> children;
    CollectChildPlayers(&children);
    for (MMotionPlayer* child : children)
        child->SetAmbient(factor);
}

void MMotionPlayer::SetPriority(float priority)
{
    m_priority = priority;
    BumpDrawVersion();
    std::vector<MMotionPlayer*> children;
    CollectChildPlayers(&children);
    for (MMotionPlayer* child : children)
        child->SetPriority(priority);
}

void MMotionPlayer::SetIndependentLayerInherit(bool independent)
{
    // Only an actual change marks the root node's script as changed.
    if (independent != m_independentLayerInherit)
        m_nodes[0].script.changed = true;
    m_independentLayerInherit = independent;
}

void MMotionPlayer::HoldDocument()
{
    // Null when the clip's document was registered without shared ownership.
    m_documentHold = m_clip.IsNull() ? nullptr : m_host->SharedDocument(m_clip.Document());
}

namespace {
// Layers of `list` and all their children, counted up to just past `limit`; a layer without a
// list of children is left for the set-up to refuse.
uint64_t CountLayers(const PSBValueRef& list, uint64_t limit)
{
    uint32_t key = 0;
    // If the document has no "children" key name, no layer can have children, so the count is just
    // the list's length, or 0 when it is not a list.
    if (list.Kind() != kPSBKindList || !list.Document()->FindKeyIndex("children", &key))
        return list.Kind() == kPSBKindList ? list.Count() : 0;
    uint64_t count = 0;
    std::vector<PSBValueRef> pending{list};
    // An explicit stack instead of recursion, so deep nesting does not grow the call stack.
    // Counting stops once it passes limit, so the result can be limit + 1, and the caller's
    // comparison with its room still fails.
    while (!pending.empty() && count <= limit) {
        const PSBChildren layers = pending.back().Children();
        pending.pop_back();
        const uint32_t n = layers.Count();
        for (uint32_t i = 0; i < n && count <= limit; ++i) {
            ++count;
            PSBValueRef children;
            if (layers.At(i).FindKeyOfIndex(key, &children) && children.Kind() == kPSBKindList && children.Count() > 0)
                pending.push_back(children);
        }
    }
    return count;
}

uint32_t ListCount(const PSBValueRef& object, const char* key)
{
    PSBValueRef list;
    return object.FindKey(key, &list) && list.Kind() == kPSBKindList ? list.Count() : 0;
}

// The layers and variable timelines of a clip (a clip without them is left for the set-up to
// refuse), and its parameter registrations (with the player and each ancestor) and stream items.
struct ClipCount {
    uint64_t layers = 0;
    uint64_t rest = 0;
};

ClipCount CountClip(const PSBValueRef& clip, int depth, uint64_t limit)
{
    ClipCount count;
    PSBValueRef layers;
    count.layers = ListCount(clip, "variable");
    if (clip.FindKey("layer", &layers))
        count.layers += CountLayers(layers, limit);
    // Each parameter is registered with the player and each of its ancestors: at depth 2, 3
    // parameters count as 9.
    count.rest = uint64_t(ListCount(clip, "parameter")) * uint64_t(depth + 1);
    PSBValueRef stream, entries;
    // An int or float "maxLayerCount" is clamped to 0..kMotionMaxStreamEntries and counted.
    if (clip.FindKey("stream", &stream) && !stream.IsNull() && stream.FindKey("maxLayerCount", &entries) &&
        (entries.Kind() == kPSBKindInt || entries.Kind() == kPSBKindFloat))
        count.rest += static_cast<uint64_t>(std::clamp(entries.ToInt(), 0, kMotionMaxStreamEntries));
    return count;
}

std::string ClipDocumentName(const PSBObject* document)
{
    return document && !document->Name().empty() ? document->Name() : std::string("(unnamed)");
}
} // namespace

uint64_t MMotionPlayer::ClipObjects(const PSBValueRef& clip, int depth, uint64_t limit)
{
    const ClipCount count = CountClip(clip, depth, limit);
    return count.layers + count.rest;
}

void MMotionPlayer::SayTreeLimit(const PSBObject* document, const std::string& what)
{
    // The flag sits on the root, so a tree logs only its first refusal.
    if (m_rootPlayer->m_treeLimitSaid)
        return;
    m_rootPlayer->m_treeLimitSaid = true;
    DebugLog(0, __FILE__, __LINE__, __func__, "motion: document %s, motion \"%s\" of \"%s\": %s\n",
             ShownInLog(ClipDocumentName(document)).c_str(), ShownInLog(m_rootPlayer->m_publicMotion).c_str(),
             ShownInLog(m_rootPlayer->m_publicChara).c_str(), what.c_str());
}

void MMotionPlayer::SayTreeIsFull(const PSBObject* document, const char* what)
{
    SayTreeLimit(document, std::string(what) + " would make it hold more than " + std::to_string(kMostTreeObjects) +
                               " players, layers and particles at once; what goes past them is not made");
}

bool MMotionPlayer::ChargeClip(const PSBValueRef& clip)
{
    // The clip this one replaces goes first; its nested players and particles give back their
    // own count as they go.
    ClearLayers();
    // The old clip is cleared and discharged before the new one is measured, so room counts the
    // space that clip frees.
    DischargeTree(m_layerCharge + m_clipCharge);
    m_layerCharge = m_clipCharge = 0;
    const uint64_t room = kMostTreeObjects - TreeObjects();
    const ClipCount count = CountClip(clip, m_depth, room);
    // Example: room 100 with 80 layers and 30 others is refused. Both charges are already 0, so
    // nothing of the old clip remains charged.
    if (count.layers + count.rest > room) {
        SayTreeIsFull(clip.Document(), m_depth == 0 ? "playing it" : "a motion it nests");
        return false;
    }
    m_layerCharge = count.layers;
    m_clipCharge = count.rest;
    ChargeTree(count.layers + count.rest);
    return true;
}

void MMotionPlayer::DropRefusedClip()
{
    UnregisterParameters();
    m_clipParameter = nullptr;
    m_nodes[0].parameter = nullptr;
    m_parameters.clear();
    m_variableTimelines.clear();
    m_drawOrder.clear();
    if (m_stream)
        LoadStream(PSBValueRef());
    m_clip = PSBValueRef();
    m_document = PSBValueRef();
    m_documentHold.reset();
    m_playing = false;
    m_startPending = false;
    // The generation moves on, as it does when SetupClip accepts a new clip.
    m_liveness->generation.fetch_add(1);
}

void MMotionPlayer::SetupClip(const PSBValueRef& clip, int32_t flags)
{
    if (!ChargeClip(clip)) {
        // The old layers are already gone, cleared in ChargeClip, so the rest of the old clip's
        // state goes too.
        DropRefusedClip();
        return;
    }
    m_clip = clip;
    HoldDocument();
    m_liveness->generation.fetch_add(1);
    BumpDrawVersion();
    m_priorityFrames = clip.GetKey("priority");
    m_priorityFrameCount = m_priorityFrames.Count();
    m_priorityFrame = 0;
    m_tagFrames = clip.GetKey("tag");
    m_tagFrameCount = m_tagFrames.Count();
    m_loopTime = clip.GetKey("loopTime").ToFloat();
    m_lastTime = clip.GetKey("lastTime").ToFloat();
    const PSBValueRef bounds = clip.GetKey("bounds");
    m_bounds[0] = bounds.GetKey("left").ToFloat();
    m_bounds[1] = bounds.GetKey("top").ToFloat();
    m_bounds[2] = bounds.GetKey("right").ToFloat();
    m_bounds[3] = bounds.GetKey("bottom").ToFloat();

    // The clip's and the nodes' parameter pointers are nulled before m_parameters is cleared, so
    // none is left pointing at a freed parameter.
    UnregisterParameters();
    m_clipParameter = nullptr;
    for (MMotionLayerNode& node : m_nodes)
        node.parameter = nullptr;
    m_parameters.clear();
    ReadParameters(clip.GetKey("parameter"));
    RegisterParameters();
    const PSBValueRef parameterize = clip.GetKey("parameterize");
    if (!parameterize.IsNull())
        m_clipParameter =
            m_parameters[MotionRequireIndex(parameterize.ToInt(), m_parameters.size(), "parameterize")].get();

    m_playing = true;
    m_syncWaiting = false;
    BuildLayerTree();
    ReadVariables();
    // A chained start only marks the start pending and leaves the current time alone; otherwise
    // the time is reset to 0.
    if (flags & kMotionPlayChain)
        m_startPending = true;
    else
        SetTickCount(0.0f);
    LoadStream(clip);
}

void MMotionPlayer::SetTickCount(float t)
{
    // Does nothing while no document is set.
    if (m_document.IsNull())
        return;
    m_time = t > 0.0f ? t : 0.0f;
    // The target is the lesser of the time and the last time: t = 5 with a last time of 3 gives
    // time 5 and target 3. A negative t becomes 0.
    m_targetTime = m_lastTime > m_time ? m_time : m_lastTime;
    m_hold = true;
    m_startPending = true;
    BumpDrawVersion();
}
