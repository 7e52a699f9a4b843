/*
 * Out-of-line special members for the layer node types and the nested-player slot, defined here
 * where MMotionPlayer is a complete type so that the std::unique_ptr<MMotionPlayer> members can be
 * destroyed and moved. Copying mesh settings or a node clones the owned patch, mesh settings and
 * vertex grid instead of sharing them. A copied child-player slot starts empty, so a node copy
 * never duplicates a nested player. NestedPlayer reads the player out of a MOTION layer's payload.
 */
#include "src/core/motion/MMotionLayerNode.h"

#include "src/core/motion/MMotionPlayer.h"

// Deep copy: the clone owns its own MMotionMeshPatch, and a null patch stays null. Copy assignment
// is deleted, so this is the only way to duplicate settings.
MMotionMeshSettings::MMotionMeshSettings(const MMotionMeshSettings& other)
    : meshSyncChildMask(other.meshSyncChildMask),
      meshDivision(other.meshDivision),
      patch(other.patch ? std::make_unique<MMotionMeshPatch>(*other.patch) : nullptr)
{}

// Takes ownership of the given player, which may be null.
MMotionChildPlayer::MMotionChildPlayer(std::unique_ptr<MMotionPlayer> player) : m_player(std::move(player)) {}
// m_player is left default-constructed (empty), whatever the source holds.
MMotionChildPlayer::MMotionChildPlayer(const MMotionChildPlayer&) {}
MMotionChildPlayer::MMotionChildPlayer(MMotionChildPlayer&&) noexcept = default;
MMotionChildPlayer& MMotionChildPlayer::operator=(MMotionChildPlayer&&) noexcept = default;
// Defaulted here rather than in the header because unique_ptr needs MMotionPlayer complete at the
// point of destruction and move assignment.
MMotionChildPlayer::~MMotionChildPlayer() = default;
// The player held before is destroyed. With the default argument this just empties the slot.
void MMotionChildPlayer::reset(std::unique_ptr<MMotionPlayer> player) { m_player = std::move(player); }

MMotionLayerNode::MMotionLayerNode() = default;
MMotionLayerNode::~MMotionLayerNode() = default;

// Everything but what the copy must not share: the mesh settings and buffer are copied deeply,
// nested players are left empty (see MMotionChildPlayer) and the evaluation links that the
// passes set again every frame start cleared.
MMotionLayerNode::MMotionLayerNode(const MMotionLayerNode& other)
    : type(other.type),
      parent(other.parent),
      inheritMask(other.inheritMask),
      currentFrame(other.currentFrame),
      coordinate(other.coordinate),
      meshTransform(other.meshTransform),
      stencilType(other.stencilType),
      drawItem(other.drawItem),
      id(other.id),
      lastFraction(other.lastFraction),
      framesChanged(other.framesChanged),
      modified(other.modified),
      groundCorrection(other.groundCorrection),
      uniformColor(other.uniformColor),
      noColorKey(other.noColorKey),
      meshCombine(other.meshCombine),
      maskFlag(other.maskFlag),
      activeStencil(other.activeStencil),
      drawn(other.drawn),
      previousPosition(other.previousPosition),
      local(other.local),
      script(other.script),
      parameter(other.parameter),
      mesh(other.mesh ? std::make_unique<MMotionMeshSettings>(*other.mesh) : nullptr),
      meshBuffer(other.meshBuffer ? std::make_unique<MMotionVertexGrid>(*other.meshBuffer) : nullptr),
      frameList(other.frameList),
      payload(other.payload),
      source(other.source),
      frames{other.frames[0], other.frames[1]},
      layer(other.layer),
      label(other.label),
      joinTarget(other.joinTarget),
      groundState(other.groundState)
{
    // Built-in arrays cannot be copied in the member initializer list, so they are copied here.
    // meshSource, meshWord, clipRect and stencilOwner are not copied and keep their defaults (0,
    // 0, null, null).
    std::copy(std::begin(other.transformOrder), std::end(other.transformOrder), transformOrder);
    std::copy(std::begin(other.cornerColors), std::end(other.cornerColors), cornerColors);
    std::copy(std::begin(other.matrix), std::end(other.matrix), matrix);
    std::copy(std::begin(other.evaluationWords), std::end(other.evaluationWords), evaluationWords);
    std::copy(std::begin(other.meshFlags), std::end(other.meshFlags), meshFlags);
    meshMappedPosition = other.meshMappedPosition;
}

MMotionPlayer* MMotionLayerNode::NestedPlayer() const
{
    // Null for every payload other than MMotionNestedPayload, including the boxed particle
    // payload, so PARTICLE layers also return null here.
    const MMotionNestedPayload* nested = As<MMotionNestedPayload>();
    return nested ? nested->player.get() : nullptr;
}
