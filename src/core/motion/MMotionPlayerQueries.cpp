// Root placement and the queries over a player's layers: names, lookups by label, the global
// layer index across nested players, children of a layer and the SHAPE-layer hit test.

#include <cmath>
#include <cstring>
#include <set>

#include "src/core/motion/MMotionPlayer.h"
#include "src/core/motion/MotionEase.h"

namespace {
bool HasLayerMap(const MMotionPlayer& player)
{
    // Named layers need more than the root node and an index map of object kind.
    return player.NodeCount() > 1 && player.LayerIndexMap().Kind() == kPSBKindObject;
}

// The names of the player's layer index map that contain `filter` (all for an empty one), in
// stored order.
std::vector<std::string> MatchingLayerNames(const MMotionPlayer& player, const char* filter)
{
    std::vector<std::string> names;
    player.LayerIndexMap().KeyNames(&names);
    if (filter && *filter)
        std::erase_if(names, [filter](const std::string& name) { return name.find(filter) == std::string::npos; });
    return names;
}
} // namespace

void MMotionPlayer::SetRootPosition(float x, float y)
{
    MMotionLayerTransform& root = m_nodes[0].script;
    // Equal coordinates leave the changed flag untouched.
    if (root.x == x && root.y == y)
        return;
    root.x = x;
    root.y = y;
    root.changed = true;
}

// Angles that are not finite mean nothing and are taken as 0; a selector angle is brought into
// [0, 360) by the bounded rule, so a huge value cannot loop.
void MMotionPlayer::SetAngle(float degrees)
{
    if (!std::isfinite(degrees))
        degrees = 0.0f;
    // For a selector, the angle picks the clip instead of turning the root; a new clip is only
    // chosen when the normalized angle differs.
    if (m_selector) {
        const float angle = MotionNormalizeAngle(degrees);
        if (angle != m_selectorAngle) {
            m_selectorAngle = angle;
            SelectByAngle(kMotionPlayChain);
        }
        return;
    }
    MMotionLayerTransform& root = m_nodes[0].script;
    if (root.angle != degrees) {
        root.angle = degrees;
        root.changed = true;
    }
}

bool MMotionPlayer::GetModified()
{
    // Covers every node of every player AllPlayers returns.
    for (const MMotionPlayer* player : AllPlayers())
        for (const MMotionLayerNode& node : player->m_nodes)
            if (node.modified)
                return true;
    return false;
}

void MMotionPlayer::GetLayerNames(std::vector<std::string>* out, const char* filter, bool recursive)
{
    out->clear();
    if (!recursive) {
        if (HasLayerMap(*this))
            *out = MatchingLayerNames(*this, filter);
        return;
    }
    // A set merges the names of all players, so the recursive result is sorted and has no
    // duplicates.
    std::set<std::string> names;
    for (const MMotionPlayer* player : AllPlayers())
        if (HasLayerMap(*player))
            for (std::string& name : MatchingLayerNames(*player, filter))
                names.insert(std::move(name));
    out->assign(names.begin(), names.end());
}

bool MMotionPlayer::FindLayerIndex(const char* label, int32_t* index, bool recursive)
{
    if (!recursive) {
        PSBValueRef value;
        if (!HasLayerMap(*this) || !m_layerIndexMap.FindKey(label, &value))
            return false;
        *index = value.ToInt() + 1;
        return true;
    }
    // The node counts of earlier players form a base. If the first player has 5 nodes and the
    // label maps to 2 in the second, the result is 5 + 2 + 1 = 8.
    int32_t base = 0;
    for (const MMotionPlayer* player : AllPlayers()) {
        PSBValueRef value;
        if (player->NodeCount() > 1 && !player->m_layerIndexMap.IsNull() &&
            player->m_layerIndexMap.FindKey(label, &value)) {
            *index = base + value.ToInt() + 1;
            return true;
        }
        base += static_cast<int32_t>(player->NodeCount());
    }
    return false;
}

MMotionLayerNode* MMotionPlayer::FindLayerNode(const char* label)
{
    PSBValueRef value;
    if (m_layerIndexMap.IsNull() || !m_layerIndexMap.FindKey(label, &value))
        return nullptr;
    // Uses the same +1 offset, searching only this player.
    return &m_nodes[value.ToInt() + 1];
}

MMotionLayerNode* MMotionPlayer::GetLayer(uint32_t globalIndex, MMotionPlayer** owner)
{
    // Indices inside this player's own nodes resolve here. Others are found with the same running
    // base over AllPlayers as the recursive FindLayerIndex.
    if (globalIndex < m_nodes.size()) {
        if (owner)
            *owner = this;
        return &m_nodes[globalIndex];
    }
    size_t base = 0;
    for (MMotionPlayer* player : AllPlayers()) {
        if (globalIndex < base + player->m_nodes.size()) {
            if (owner)
                *owner = player;
            return &player->m_nodes[globalIndex - base];
        }
        base += player->m_nodes.size();
    }
    return nullptr;
}

void MMotionPlayer::GetChildLayerIndices(int32_t parent, std::vector<int32_t>* out) const
{
    out->clear();
    // Starting at 1 keeps root node 0 out of the children.
    for (size_t i = 1; i < m_nodes.size(); ++i)
        if (m_nodes[i].parent == parent)
            out->push_back(static_cast<int32_t>(i));
}

bool MMotionPlayer::Contains(float x, float y)
{
    // Only SHAPE layers are tested, and the first shape containing the point ends the search.
    for (const MMotionPlayer* player : AllPlayers())
        for (int32_t index : player->m_typeLists[kMotionLayerShape])
            if (MotionShape::ContainsPoint(player->m_nodes[index].As<MotionShape>(), x, y))
                return true;
    return false;
}
