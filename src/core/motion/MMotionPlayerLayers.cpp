// The layer tree of a motion player: building the node array from a clip's "layer" list and
// releasing it.

#include <algorithm>
#include <cstring>

#include "src/core/base/DebugLog.h"
#include "src/core/motion/MMotionPlayer.h"
#include "src/core/motion/MotionPSB.h"

namespace {
// Types whose node index goes into a per-type list.
bool HasTypeList(int32_t type)
{
    // The types listed here are the only ones whose node indices go into m_typeLists;
    // BuildLayerTree reads the model and stencil-composite lists, so those two must stay here.
    switch (type) {
    case kMotionLayerShape:
    case kMotionLayerMotion:
    case kMotionLayerParticle:
    case kMotionLayerCamera:
    case kMotionLayerModel:
    case kMotionLayerAnchor:
    case kMotionLayerFeedback:
    case kMotionLayerStencilComposite: return true;
    default: return false;
    }
}

// Only nodes of these four types get a slot in m_drawItems when BuildLayerTree numbers them.
bool HasDrawItem(int32_t type)
{
    return type == kMotionLayerObj || type == kMotionLayerMotion || type == kMotionLayerFeedback ||
           type == kMotionLayerStencilComposite;
}

// These helpers read one key of a layer object and convert it. Missing keys get whatever GetKey
// and the conversion give.
int32_t ReadInt(const PSBValueRef& object, const char* key) { return object.GetKey(key).ToInt(); }
float ReadFloat(const PSBValueRef& object, const char* key) { return object.GetKey(key).ToFloat(); }
bool ReadBool(const PSBValueRef& object, const char* key) { return object.GetKey(key).ToBool(); }

// The screen rectangle of a document's "screenSize" and the deletion rectangle grown from it by
// 5% on every side.
void ReadParticleScreen(const PSBObject* document, MMotionParticlePayload& payload)
{
    // Worked example: a size of {800, 600, 0, 0} gives the screen {-400, -300, 400, 300}. The
    // growth is 40 and 30, so the deletion rectangle is {-440, -330, 440, 330}. The third and
    // fourth values shift both rectangles.
    float size[4];
    MMotionManager::ReadScreenSize(document, size);
    const float left = -size[2] - size[0] / 2.0f;
    const float top = -size[3] - size[1] / 2.0f;
    const float right = left + size[0];
    const float bottom = top + size[1];
    const float growX = 0.05f * (right - left);
    const float growY = 0.05f * (bottom - top);
    const float screen[4] = {left, top, right, bottom};
    const float deletion[4] = {left - growX, top - growY, right + growX, bottom + growY};
    std::copy(std::begin(screen), std::end(screen), payload.screenRect);
    std::copy(std::begin(deletion), std::end(deletion), payload.deleteRect);
}
} // namespace

// The whole tree must be read before the index-map check, the model states, the draw items and the
// stencil masks. Those steps index nodes anywhere in the array, and a mask may name a layer that
// comes later in the list.
void MMotionPlayer::BuildLayerTree()
{
    // ClearLayers hands every node's id back and shrinks the array to the root node. That root is
    // the parent index 0 used below.
    ClearLayers();
    m_objCount = 0;
    // The map is stored before reading. Nothing in ReadLayerList uses it, but the check and the
    // mask lookup after it do.
    m_layerIndexMap = m_clip.GetKey("layerIndexMap");
    m_typeSet = 0;
    ReadLayerList(0, m_clip.GetKey("layer"));
    // This runs before ResolveStencilCompositeMasks, which indexes m_nodes with map values plus
    // one without its own bounds test.
    CheckLayerIndexMap();
    // There is one default state per model layer, in the order of the model type list.
    m_modelStates.assign(m_typeLists[kMotionLayerModel].size(), MMotionModelState{});
    m_drawItems.clear();
    // Slots are numbered in node order, skipping the root. Example: layers Obj, Shape, Motion get
    // drawItem 0, none and 1.
    for (size_t i = 1; i < m_nodes.size(); ++i)
        if (HasDrawItem(m_nodes[i].type))
            m_nodes[i].drawItem = static_cast<int32_t>(m_drawItems.size()), m_drawItems.emplace_back();
    // Only stencil-composite layers with bit 4 of stencilType look up their mask layers.
    for (int32_t index : m_typeLists[kMotionLayerStencilComposite])
        if (m_nodes[index].stencilType & 4)
            ResolveStencilCompositeMasks(*m_nodes[index].As<MMotionStencilPayload>());
}

// Every value of the layer index map must name a layer of the tree just built: the lookups by
// label index the node array with them.
void MMotionPlayer::CheckLayerIndexMap() const
{
    // A map that is not an object counts as empty, so nothing is checked.
    const uint32_t count = m_layerIndexMap.Kind() == kPSBKindObject ? m_layerIndexMap.Count() : 0;
    // The bound is the layer count without the root. A value v passes only when node v + 1 exists,
    // which is the node the label lookups use.
    for (uint32_t i = 0; i < count; ++i)
        MotionRequireIndex(m_layerIndexMap.MemberAt(i, nullptr).ToInt(), m_nodes.size() - 1, "layerIndexMap");
}

// Layers are stored depth-first: each node comes before its children, and a child's parent index
// is always smaller than its own. The mesh pass relies on this.
void MMotionPlayer::ReadLayerList(int32_t parentIndex, const PSBValueRef& list)
{
    const uint32_t count = list.Count();
    for (uint32_t i = 0; i < count; ++i) {
        const PSBValueRef layer = list.Item(i);
        MMotionLayerNode node;
        node.parent = parentIndex;
        node.id = m_host->TakeLayerId();
        // This is the index the node will have once it is pushed below. It is taken before the
        // recursion appends the children.
        const int32_t index = static_cast<int32_t>(m_nodes.size());
        ReadLayer(node, layer);
        const int32_t type = node.type;
        // Types beyond the width of the set are kept without a bit.
        if (type >= 0 && type < 32)
            m_typeSet |= 1u << type;
        if (type == kMotionLayerObj)
            ++m_objCount;
        if (HasTypeList(type))
            m_typeLists[type].push_back(index);
        // The node is moved in before its children are read. Pushing may reallocate m_nodes, so
        // later code refers to nodes by index, not by reference.
        m_nodes.push_back(std::move(node));
        ReadLayerList(index, layer.GetKey("children"));
    }
}

void MMotionPlayer::ReadLayer(MMotionLayerNode& node, const PSBValueRef& layer)
{
    node.layer = layer;
    node.label = layer.GetKey("label").ToString();
    const PSBValueRef parameterize = layer.GetKey("parameterize");
    node.parameter =
        parameterize.IsNull()
            ? nullptr
            : m_parameters[MotionRequireIndex(parameterize.ToInt(), m_parameters.size(), "parameterize")].get();
    node.frameList = layer.GetKey("frameList");
    node.inheritMask = ReadInt(layer, "inheritMask");
    const PSBValueRef order = layer.GetKey("transformOrder");
    // The count is checked before the fixed-size copy below reads the items.
    MotionRequireCount(order, kMotionStepCount, "transformOrder");
    for (uint32_t i = 0; i < kMotionStepCount; ++i)
        node.transformOrder[i] = order.Item(i).ToInt();
    node.type = ReadInt(layer, "type");
    PSBValueRef stencilType;
    // Without "stencilType" the value is 0, so BuildLayerTree never resolves masks for the layer.
    node.stencilType = layer.FindKey("stencilType", &stencilType) ? stencilType.ToInt() : 0;
    node.coordinate = ReadInt(layer, "coordinate");
    node.joinTarget = ReadBool(layer, "joinTarget");
    node.groundCorrection = ReadBool(layer, "groundCorrection");
    node.groundState = -1;

    node.meshTransform = ReadInt(layer, "meshTransform");
    // With meshTransform 0 the node keeps no mesh settings and no per-frame mesh state.
    node.mesh.reset();
    node.frames[0].mesh.reset();
    node.frames[1].mesh.reset();
    if (node.meshTransform != 0) {
        node.mesh = std::make_unique<MMotionMeshSettings>();
        node.mesh->meshSyncChildMask = ReadInt(layer, "meshSyncChildMask");
        node.mesh->meshDivision = ReadInt(layer, "meshDivision");
        node.meshCombine = ReadBool(layer, "meshCombine");
        // Only meshTransform 1 gets a Bezier patch and per-frame meshes. Other non-zero values
        // keep only the settings read above.
        if (node.meshTransform == 1) {
            node.mesh->patch = std::make_unique<MMotionMeshPatch>(&MotionSharedCaches().bernstein);
            node.frames[0].mesh.emplace();
            node.frames[1].mesh.emplace();
        }
    }
    // The payload is read last because MakeNestedPlayer copies the coordinate and transform order
    // set above.
    ReadLayerPayload(node, layer, node.type);
}

int32_t MMotionPlayer::ReadLayerPayload(MMotionLayerNode& node, const PSBValueRef& layer, int32_t type)
{
    // Both key-frame slots start with the same empty content of the layer's type.
    auto setContent = [&node](const MMotionTypeContent& content) {
        node.frames[0].typeContent = content;
        node.frames[1].typeContent = content;
    };
    switch (type) {
    case kMotionLayerObj: node.payload = MMotionObjPayload{ReadInt(layer, "objTriPriority")}; break;
    case kMotionLayerShape: {
        MotionShape shape;
        shape.type = static_cast<uint32_t>(ReadInt(layer, "shape"));
        node.payload = shape;
        break;
    }
    case kMotionLayerMotion:
        setContent(MMotionNestedFrame{});
        MakeNestedPlayer(node, layer);
        break;
    case kMotionLayerParticle: {
        setContent(MMotionParticleFrame{});
        MMotionParticlePayload particle;
        particle.particle = ReadInt(layer, "particle");
        particle.particleMaxNum = ReadInt(layer, "particleMaxNum");
        particle.particleAccelRatio = ReadFloat(layer, "particleAccelRatio");
        particle.particleInheritAngle = ReadBool(layer, "particleInheritAngle");
        PSBValueRef inheritOpacity;
        particle.particleInheritOpacity =
            layer.FindKey("particleInheritOpacity", &inheritOpacity) ? inheritOpacity.ToInt() : 1;
        particle.particleInheritVelocity = ReadInt(layer, "particleInheritVelocity");
        particle.particleFlyDirection = ReadInt(layer, "particleFlyDirection");
        particle.particleApplyZoomToVelocity = ReadInt(layer, "particleApplyZoomToVelocity");
        particle.particleDeleteOutsideScreen = ReadBool(layer, "particleDeleteOutsideScreen");
        particle.particleMotionList = layer.GetKey("particleMotionList");
        particle.particleTriVolume = ReadBool(layer, "particleTriVolume");
        // The screen and deletion rectangles are filled only when off-screen deletion is on.
        if (particle.particleDeleteOutsideScreen)
            ReadParticleScreen(layer.Document(), particle);
        node.payload = std::move(particle);
        break;
    }
    case kMotionLayerCamera:
        setContent(MMotionCameraFrame{});
        node.payload = MMotionCameraPayload{};
        break;
    case kMotionLayerModel:
        setContent(MMotionModelFrame{});
        node.payload = MMotionModelPayload{};
        break;
    // Clip and Obj layers get no per-frame type content.
    case kMotionLayerClip: node.payload = MMotionClipPayload{}; break;
    case kMotionLayerAnchor:
        setContent(MMotionAnchorFrame{});
        node.payload = MMotionAnchorPayload{ReadInt(layer, "anchor")};
        break;
    case kMotionLayerFeedback: {
        setContent(MMotionFeedbackFrame{});
        const PSBValueRef bounds = layer.GetKey("screenBounds");
        MMotionFeedbackPayload feedback;
        // screenBounds holds left, top, right and bottom in indices 0 to 3.
        feedback.screenBounds[3] = ReadFloat(bounds, "bottom");
        feedback.screenBounds[2] = ReadFloat(bounds, "right");
        feedback.screenBounds[1] = ReadFloat(bounds, "top");
        feedback.screenBounds[0] = ReadFloat(bounds, "left");
        node.payload = feedback;
        break;
    }
    case kMotionLayerStencilComposite:
        setContent(MMotionStencilFrame{});
        // The mask names are kept as read. BuildLayerTree fills the masks once the whole tree
        // exists.
        node.payload = MMotionStencilPayload{layer.GetKey("stencilCompositeMaskLayerList"), {}};
        break;
    // Other types keep the payload the node was built with.
    default: break;
    }
    return type;
}

// Both refusals still store an empty nested payload with no player, so the layer exists but plays
// nothing.
void MMotionPlayer::MakeNestedPlayer(MMotionLayerNode& node, const PSBValueRef& layer)
{
    const bool independent = ReadBool(layer, "motionIndependentLayerInherit");
    MMotionNestedPayload payload;
    if (m_depth + 1 > kMaxNestingDepth) {
        SayTreeLimit(layer.Document(), "its layer '" + ShownInLog(node.label) + "' nests motions deeper than " +
                                           std::to_string(kMaxNestingDepth) + " levels; it plays nothing");
        node.payload = std::move(payload);
        return;
    }
    if (!TreeHasRoom(1)) {
        SayTreeIsFull(layer.Document(), "a layer that plays a motion");
        node.payload = std::move(payload);
        return;
    }
    // The nested root takes the layer's coordinate and transform order, so it composes its
    // children the way the layer would.
    std::unique_ptr<MMotionPlayer> nested(new MMotionPlayer(*this));
    nested->SetIndependentLayerInherit(independent);
    nested->m_nested = true;
    MMotionLayerNode& nestedRoot = nested->m_nodes[0];
    nestedRoot.coordinate = node.coordinate;
    std::copy(std::begin(node.transformOrder), std::end(node.transformOrder), nestedRoot.transformOrder);
    nested->m_document = m_document;
    nested->SetPriority(m_priority);
    nested->SetColorFilter(m_colorFilterType, m_filterColor);
    nested->SetEmissiveColor(m_emissiveColor);
    nested->SetAmbient(m_ambient);
    payload.player.reset(std::move(nested));
    node.payload = std::move(payload);
}

// Each name is looked up in the layer index map. One is added because m_nodes[0] is the root.
// Example: a map entry "a": 2 selects node 3. Unknown names, and layers other than Obj or Motion,
// are skipped.
void MMotionPlayer::ResolveStencilCompositeMasks(MMotionStencilPayload& payload)
{
    const PSBValueRef& list = payload.stencilCompositeMaskLayerList;
    const uint32_t count = list.Count();
    for (uint32_t i = 0; i < count; ++i) {
        PSBValueRef index;
        if (m_layerIndexMap.IsNull() || !m_layerIndexMap.FindKey(list.Item(i).ToString(), &index))
            continue;
        const int32_t nodeIndex = index.ToInt() + 1;
        MMotionLayerNode& mask = m_nodes[nodeIndex];
        if (mask.type != kMotionLayerObj && mask.type != kMotionLayerMotion)
            continue;
        payload.masks.push_back(nodeIndex);
        // maskFlag marks the layer as used as a mask by some stencil composite.
        mask.maskFlag = true;
    }
}

void MMotionPlayer::ClearLayers()
{
    // Scoped variables lose their node references and are marked to resolve again against the next
    // tree.
    BumpDrawVersion();
    for (auto& [key, scoped] : m_scopedVariables) {
        scoped.nodes.clear();
        scoped.resolvePending = 1.0f;
    }
    // The root node 0 is not released; the resize keeps it.
    for (size_t i = 1; i < m_nodes.size(); ++i)
        ReleaseNode(m_nodes[i]);
    m_nodes.resize(1);
    m_layerIndexMap = PSBValueRef();
    for (auto& list : m_typeLists)
        list.clear();
    m_typeSet = 0;
    m_objCount = 0;
    m_allPlayers.clear();
    m_drawItems.clear();
    m_modelStates.clear();
}

// The node's id goes back first, then its payload (a nested player gives its own ids back
// after it).
void MMotionPlayer::ReleaseNode(MMotionLayerNode& node)
{
    node.meshBuffer.reset();
    m_host->GiveBackLayerId(node.id);
    node.mesh.reset();
    // Replacing the payload destroys a nested player or its particles along with it.
    node.payload = std::monostate{};
    for (MMotionFrameState& frame : node.frames) {
        frame.mesh.reset();
        frame.typeContent.reset();
    }
}
