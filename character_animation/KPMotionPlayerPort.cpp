/*
 * Forwards the seam to the owned MMotionPlayer and translates between the port's types and the
 * player's. Root reads and writes go to the script transform of the player's first node, with zoom
 * standing for scale. Ranges count only when non-empty. Shapes are found by label, then checked by
 * layer type before they are read.
 */
#include "character_animation/KPMotionPlayerPort.h"

#include "src/core/motion/MMotionLayerNode.h"

namespace kinra {

std::unique_ptr<KPMotionPort> KPMotionPlayerPort::Clone() const
{
    // The new port owns a fresh MMotionPlayer built from the present one, so the two ports share
    // no player.
    return std::make_unique<KPMotionPlayerPort>(std::make_unique<MMotionPlayer>(*m_player, nullptr, nullptr));
}

void KPMotionPlayerPort::Progress(float dt)
{
    m_player->Progress(dt);
    // Events are flushed right after each step, so one Progress call both advances and delivers
    // them, even for dt 0.
    m_player->FlushEvents();
}

bool KPMotionPlayerPort::GetVariableRange(const std::string& name, float* min, float* max) const
{
    // A range the player finds but which has max <= min is reported as absent.
    return m_player->GetVariableRange(name, min, max) && *max > *min;
}

void KPMotionPlayerPort::GetLayerNames(std::vector<std::string>* out, const std::string& prefix)
{
    m_player->GetLayerNames(out, prefix.c_str(), false);
}

bool KPMotionPlayerPort::FindLayerShape(const std::string& name, MotionShape* out)
{
    int32_t index = 0;
    if (!m_player->FindLayerIndex(name.c_str(), &index, true))
        return false;
    const MMotionLayerNode* node = m_player->GetLayer(static_cast<uint32_t>(index), nullptr);
    // A label that names a non-shape layer yields false before any payload is read as a shape.
    if (!node || node->type != kMotionLayerShape)
        return false;
    const MotionShape* shape = node->As<MotionShape>();
    if (!shape)
        return false;
    *out = *shape;
    return true;
}

KPRootTransform KPMotionPlayerPort::GetRoot() const
{
    // Nodes()[0] is treated as the root layer, so the player needs at least one node.
    const MMotionLayerTransform& root = m_player->Nodes()[0].script;
    KPRootTransform out;
    out.x = root.x;
    out.y = root.y;
    out.angle = root.angle;
    out.scaleX = root.zoomX;
    out.scaleY = root.zoomY;
    out.flipX = root.flipX;
    out.flipY = root.flipY;
    out.visible = root.visible;
    return out;
}

void KPMotionPlayerPort::SetRoot(const KPRootTransform& in)
{
    MMotionLayerTransform& root = m_player->Nodes()[0].script;
    root.x = in.x;
    root.y = in.y;
    root.angle = in.angle;
    root.zoomX = in.scaleX;
    root.zoomY = in.scaleY;
    root.flipX = in.flipX;
    root.flipY = in.flipY;
    root.visible = in.visible;
    // Every call sets the changed mark, even when nothing differs. Callers therefore write only on
    // a difference.
    root.changed = true;
}

void KPMotionPlayerPort::SelectByAngle(float degrees, int32_t flags)
{
    // The player's own angle setter stores a selector's angle and selects with CHAIN.
    (void)flags;
    m_player->SetAngle(degrees);
}

float KPMotionPlayerPort::GetAngleDegrees() const
{
    // A selector reports its stored selection angle; any other player reports its root angle.
    return m_player->IsSelector() ? m_player->SelectorAngle() : m_player->Nodes()[0].script.angle;
}

} // namespace kinra
