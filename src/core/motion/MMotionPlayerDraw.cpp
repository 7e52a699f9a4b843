// The draw list: after an evaluation the drawn layers' items are filled with the layer's pose,
// colours and grid and handed to the host's list, which the motion plane sorts and draws. Items
// belong to the player for the whole clip, so mask links and member lists may point at them.

#include <algorithm>
#include <functional>

#include "src/core/motion/MMotionPlayer.h"
#include "src/core/motion/MMotionStream.h"

namespace {
// Layer inheritMask bit: the layer takes its parent's colour.
constexpr int32_t kInheritColor = 0x200;

// Blend words whose colour ignores the player's weight and the parent colour.
bool IgnoresWeight(uint32_t blendMode)
{
    const uint32_t word = blendMode & 0xFF0F;
    return word == 2 || word == 3 || word == 5;
}
} // namespace

MMotionDrawItem* MMotionPlayer::StencilSourceItem(int32_t index)
{
    // The stencil pass found the source; it may be a layer of a player above this one (the root
    // of a nested player takes the source of the layer that hosts it), whose item is that
    // player's.
    const MMotionLayerNode* source = m_nodes[index].stencilOwner;
    if (!source || source->drawItem < 0)
        return nullptr;
    for (MMotionPlayer* player = this; player; player = player->m_parentPlayer) {
        const std::vector<MMotionLayerNode>& nodes = player->m_nodes;
        const std::less<const MMotionLayerNode*> before;
        if (!nodes.empty() && !before(source, nodes.data()) && before(source, nodes.data() + nodes.size()))
            return static_cast<size_t>(source->drawItem) < player->m_drawItems.size()
                       ? &player->m_drawItems[source->drawItem]
                       : nullptr;
    }
    return nullptr;
}

void MMotionPlayer::BuildDrawList(uint32_t parentColor, std::vector<MMotionDrawItem*>* list)
{
    DrawSink sink{&m_host->DrawItems()};
    BuildDrawList(parentColor, list, sink);
}

void MMotionPlayer::PrepareDrawList(uint32_t parentColor)
{
    m_preparedDraw.clear();
    DrawSink sink{&m_preparedDraw, true};
    BuildDrawList(parentColor, nullptr, sink);
    m_drawPrepared = !sink.skippedStream;
    m_preparedColor = parentColor;
    m_preparedVersion = DrawVersion();
}

bool MMotionPlayer::AppendPreparedDrawList(uint32_t parentColor)
{
    if (!m_drawPrepared || m_preparedVersion != DrawVersion() || m_preparedColor != parentColor)
        return false;
    std::vector<MMotionDrawItem*>& items = m_host->DrawItems();
    items.insert(items.end(), m_preparedDraw.begin(), m_preparedDraw.end());
    return true;
}

void MMotionPlayer::BuildDrawList(uint32_t parentColor, std::vector<MMotionDrawItem*>* list, DrawSink& sink)
{
    // 1. Nothing has been evaluated since the time was set.
    if (m_hold)
        return;
    // 2.
    const uint32_t combined = MotionColorMultiply(parentColor, m_colorWeight, &m_colorMemo);
    const bool neutral = combined == kMotionNeutralColor;
    // 3.
    if (m_stream && m_stream->enabled) {
        if (sink.preparing)
            sink.skippedStream = true;
        else
            BuildStreamDrawList(combined, list, sink);
        return;
    }
    // 4. The last entry of the priority order first; entries that name no layer are passed over.
    const size_t layers = m_nodes.empty() ? 0 : m_nodes.size() - 1;
    const size_t entries = std::min(m_drawOrder.size(), layers);
    for (size_t e = entries; e-- > 0;) {
        const int32_t index = m_drawOrder[e] + 1;
        if (index < 1 || static_cast<size_t>(index) >= m_nodes.size())
            continue;
        MMotionLayerNode& node = m_nodes[index];
        node.drawn = 0;
        const uint32_t inherited = (node.inheritMask & kInheritColor) ? combined : kMotionNeutralColor;
        if (node.type == kMotionLayerParticle) {
            if (auto* particles = node.As<MMotionParticlePayload>())
                for (MMotionParticle& particle : particles->particles)
                    if (particle.player)
                        particle.player->BuildDrawList(inherited, list, sink);
            continue;
        }
        if (!node.local.drawable)
            continue;
        switch (node.type) {
        case kMotionLayerMotion: {
            MMotionPlayer* nested = node.NestedPlayer();
            if (!nested)
                break;
            // Neither a member of a composite's mask list nor a mask itself: drawn as it is.
            if ((!node.maskFlag && !node.activeStencil) || node.drawItem < 0) {
                nested->BuildDrawList(inherited, list, sink);
                break;
            }
            // A mask: its nested items are drawn and also make up the mask.
            MMotionDrawItem& item = m_drawItems[node.drawItem];
            node.drawn = 1;
            item.stencilType = static_cast<uint32_t>(node.stencilType);
            item.maskItem = StencilSourceItem(index);
            item.members.clear();
            nested->BuildDrawList(inherited, &item.members, sink);
            if (list)
                list->insert(list->end(), item.members.begin(), item.members.end());
            break;
        }
        case kMotionLayerObj:
        case kMotionLayerFeedback:
        case kMotionLayerStencilComposite:
            if (node.source.resolved && node.drawItem >= 0)
                FillDrawItem(index, combined, neutral, list, sink);
            break;
        default: break;
        }
    }
    // 7. Composite masks gather the items of their mask layers drawn this frame.
    for (int32_t index : m_typeLists[kMotionLayerStencilComposite]) {
        MMotionLayerNode& node = m_nodes[index];
        auto* payload = node.As<MMotionStencilPayload>();
        if (!payload || !(node.stencilType & 4) || !node.drawn || node.drawItem < 0)
            continue;
        MMotionDrawItem& item = m_drawItems[node.drawItem];
        item.members.assign(1, &item);
        for (int32_t maskIndex : payload->masks) {
            if (maskIndex < 1 || static_cast<size_t>(maskIndex) >= m_nodes.size())
                continue;
            const MMotionLayerNode& mask = m_nodes[maskIndex];
            if (!mask.drawn || mask.drawItem < 0)
                continue;
            MMotionDrawItem* maskItem = &m_drawItems[mask.drawItem];
            if (mask.type == kMotionLayerObj)
                item.members.push_back(maskItem);
            else if (mask.type == kMotionLayerMotion)
                item.members.insert(item.members.begin(), maskItem->members.begin(), maskItem->members.end());
        }
    }
}

void MMotionPlayer::FillDrawItem(int32_t index, uint32_t color, bool neutral, std::vector<MMotionDrawItem*>* list,
                                 DrawSink& sink)
{
    MMotionLayerNode& node = m_nodes[index];
    MMotionDrawItem& item = m_drawItems[node.drawItem];
    const MMotionFrameState& frame = node.frames[node.currentFrame];
    // 5.
    node.drawn = 1;
    item.blank = node.source.blank;
    item.priority = m_priority;
    item.blendMode = static_cast<uint32_t>(frame.blendMode);
    item.blendParam = frame.blendParam;
    item.filterType = m_colorFilterType;
    item.filterColor = m_filterColor;
    item.z = node.local.z;
    item.textureSlot = node.source.picture.textureSlot;
    item.iconLeft = static_cast<float>(node.source.picture.left);
    item.iconTop = static_cast<float>(node.source.picture.top);
    item.iconWidth = static_cast<float>(node.source.picture.width);
    item.iconHeight = static_cast<float>(node.source.picture.height);
    item.opacity = node.local.opacity;
    item.clip = node.clipRect;
    item.grid = node.meshBuffer.get();
    item.stencilType = static_cast<uint32_t>(node.stencilType);
    item.maskItem = StencilSourceItem(index);
    if (IgnoresWeight(item.blendMode)) {
        color = kMotionNeutralColor;
        neutral = true;
    }
    if (node.uniformColor) {
        if (neutral && item.opacity == 255) {
            std::copy(std::begin(node.cornerColors), std::end(node.cornerColors), item.corners);
        } else {
            const uint32_t one =
                MotionColorMultiply(MotionColorScaleAlpha(node.cornerColors[0], item.opacity), color, &m_colorMemo);
            std::fill(std::begin(item.corners), std::end(item.corners), one);
        }
    } else {
        for (int k = 0; k < 4; ++k)
            item.corners[k] =
                MotionColorMultiply(MotionColorScaleAlpha(node.cornerColors[k], item.opacity), color, &m_colorMemo);
    }
    // 6.
    item.active = false;
    if (node.type == kMotionLayerStencilComposite) {
        if (const auto* payload = node.As<MMotionStencilPayload>(); payload && payload->active) {
            item.active = true;
            item.scale = payload->scale;
            item.bias = payload->bias;
            if (payload->reverse) {
                const uint32_t kind = item.stencilType & 3;
                if (kind == 1 || kind == 2)
                    item.stencilType = (item.stencilType & ~3u) | (3 - kind);
            }
        }
    } else {
        sink.host->push_back(&item);
    }
    if (list)
        list->push_back(&item);
}

std::string MMotionPlayer::GetLabelPath(int32_t index) const
{
    std::string path;
    const auto count = static_cast<int32_t>(m_nodes.size());
    for (int32_t steps = 0; index > 0 && index < count && steps < count; ++steps) {
        path.insert(0, std::string("/") + m_nodes[index].label);
        index = m_nodes[index].parent;
    }
    return path;
}
