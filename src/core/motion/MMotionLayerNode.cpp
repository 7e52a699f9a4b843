#include "src/core/motion/MMotionLayerNode.h"

#include "src/core/motion/MMotionPlayer.h"

MMotionMeshSettings::MMotionMeshSettings(const MMotionMeshSettings& other)
    : meshSyncChildMask(other.meshSyncChildMask),
      meshDivision(other.meshDivision),
      patch(other.patch ? std::make_unique<MMotionMeshPatch>(*other.patch) : nullptr)
{}

MMotionChildPlayer::MMotionChildPlayer(std::unique_ptr<MMotionPlayer> player) : m_player(std::move(player)) {}
MMotionChildPlayer::MMotionChildPlayer(const MMotionChildPlayer&) {}
MMotionChildPlayer::MMotionChildPlayer(MMotionChildPlayer&&) noexcept = default;
MMotionChildPlayer& MMotionChildPlayer::operator=(MMotionChildPlayer&&) noexcept = default;
MMotionChildPlayer::~MMotionChildPlayer() = default;
void MMotionChildPlayer::reset(std::unique_ptr<MMotionPlayer> player) { m_player = std::move(player); }

MMotionLayerNode::MMotionLayerNode() = default;
MMotionLayerNode::~MMotionLayerNode() = default;

// Everything but what the copy must not share: the mesh settings and buffer are copied deeply,
// nested players are left empty (see MMotionChildPlayer) and the evaluation links that the
// passes set again every frame start cleared.
MMotionLayerNode::MMotionLayerNode(const MMotionLayerNode& other)
    : layer(other.layer),
      label(other.label),
      parameter(other.parameter),
      id(other.id),
      coordinate(other.coordinate),
      type(other.type),
      parent(other.parent),
      inheritMask(other.inheritMask),
      framesChanged(other.framesChanged),
      modified(other.modified),
      joinTarget(other.joinTarget),
      groundCorrection(other.groundCorrection),
      uniformColor(other.uniformColor),
      noColorKey(other.noColorKey),
      groundState(other.groundState),
      lastFraction(other.lastFraction),
      frameList(other.frameList),
      previousPosition(other.previousPosition),
      source(other.source),
      frames{other.frames[0], other.frames[1]},
      currentFrame(other.currentFrame),
      local(other.local),
      script(other.script),
      meshTransform(other.meshTransform),
      mesh(other.mesh ? std::make_unique<MMotionMeshSettings>(*other.mesh) : nullptr),
      meshCombine(other.meshCombine),
      maskFlag(other.maskFlag),
      activeStencil(other.activeStencil),
      stencilType(other.stencilType),
      drawn(other.drawn),
      drawItem(other.drawItem),
      meshBuffer(other.meshBuffer ? std::make_unique<MMotionVertexGrid>(*other.meshBuffer) : nullptr),
      payload(other.payload)
{
    std::copy(std::begin(other.transformOrder), std::end(other.transformOrder), transformOrder);
    std::copy(std::begin(other.cornerColors), std::end(other.cornerColors), cornerColors);
    std::copy(std::begin(other.matrix), std::end(other.matrix), matrix);
    std::copy(std::begin(other.evaluationWords), std::end(other.evaluationWords), evaluationWords);
    std::copy(std::begin(other.meshFlags), std::end(other.meshFlags), meshFlags);
    meshMappedPosition = other.meshMappedPosition;
}

MMotionPlayer* MMotionLayerNode::NestedPlayer() const
{
    const MMotionNestedPayload* nested = As<MMotionNestedPayload>();
    return nested ? nested->player.get() : nullptr;
}
