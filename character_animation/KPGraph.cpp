#include "character_animation/KPGraph.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kinra {

namespace {
constexpr int kMaxWalks = 10;
constexpr float kNoFrame = -1.0f;
constexpr float kFailedCost = -1.0f;
constexpr float kNoBest = 99999.0f;

bool Contains(const std::vector<float>& list, float frame)
{
    return std::find(list.begin(), list.end(), frame) != list.end();
}

void AppendPair(KPPathCandidate* candidate, float from, float to)
{
    candidate->pairs.push_back({from, to});
    candidate->cost += std::fabs(to - from);
}
} // namespace

KPGraph::KPGraph(std::vector<KPFramePair> edgeList, std::vector<std::vector<float>> nodeList)
    : edges(std::move(edgeList)),
      nodes(std::move(nodeList))
{}

int KPGraph::FindEdge(float frame) const
{
    for (size_t i = 0; i < edges.size(); ++i)
        if (edges[i].from <= frame && frame <= edges[i].to)
            return static_cast<int>(i);
    return -1;
}

int KPGraph::FindNodeOfFrame(float frame) const
{
    for (size_t i = 0; i < nodes.size(); ++i)
        if (Contains(nodes[i], frame))
            return static_cast<int>(i);
    return -1;
}

int KPGraph::FindNodeInRange(float low, float high) const
{
    for (size_t i = 0; i < nodes.size(); ++i)
        for (float frame : nodes[i])
            if (low <= frame && frame <= high)
                return static_cast<int>(i);
    return -1;
}

float KPGraph::FirstUnvisitedFrame(int node, const std::vector<float>& visited) const
{
    if (node < 0 || static_cast<size_t>(node) >= nodes.size())
        return kNoFrame;
    for (float frame : nodes[node])
        if (!Contains(visited, frame))
            return frame;
    return kNoFrame;
}

void KPGraph::DropLastPair(KPPathCandidate* candidate)
{
    if (candidate->pairs.empty())
        return;
    const KPFramePair last = candidate->pairs.back();
    candidate->pairs.pop_back();
    candidate->cost -= std::fabs(last.to - last.from);
}

bool KPGraph::Walk(float from, float to, KPPathCandidate* candidate, std::vector<float>* stack, float* cur,
                   std::vector<float>* visited) const
{
    const int target = FindEdge(to);
    bool forward = true;
    *cur = from;
    // Each pass of this loop arrives at `*cur`; each cut appends a frame not visited before, so a
    // walk makes at most as many cuts as there are node frames.
    for (;;) {
        if (FindEdge(*cur) == target)
            return true;
        bool cut = false;
        while (!cut) {
            const int edge = FindEdge(*cur);
            // A cut may land on a frame outside every edge when a document lists a node frame
            // that no edge contains: that frame leads nowhere, like a dead end.
            if (edge >= 0) {
                const float end = forward ? edges[edge].to : edges[edge].from;
                const int node = FindNodeOfFrame(end);
                if (node != -1) {
                    visited->push_back(end);
                    const float next = FirstUnvisitedFrame(node, *visited);
                    if (next != kNoFrame) {
                        AppendPair(candidate, *cur, end);
                        visited->push_back(next);
                        stack->push_back(*cur);
                        *cur = next;
                        cut = true;
                        continue;
                    }
                }
            }
            if (!stack->empty()) {
                // Back off to where the last cut was made and try again from there.
                *cur = stack->back();
                DropLastPair(candidate);
                stack->pop_back();
                continue;
            }
            if (forward) {
                // Forward leads nowhere: try the lower ends from the start frame.
                forward = false;
                continue;
            }
            // Backward leads nowhere either: cut through a pose that has a frame inside the
            // present edge. With an empty stack `*cur` is the start frame, which lies in an edge.
            if (edge < 0)
                return false;
            const int node = FindNodeInRange(edges[edge].from, edges[edge].to);
            if (node == -1)
                return false;
            const float via = FirstUnvisitedFrame(node, *visited);
            visited->push_back(via);
            const float next = FirstUnvisitedFrame(node, *visited);
            if (next == kNoFrame)
                return false;
            AppendPair(candidate, *cur, via);
            visited->push_back(next);
            stack->push_back(*cur);
            *cur = next;
            cut = true;
        }
    }
}

void KPGraph::SearchPaths(float from, float to)
{
    std::vector<float> visited;
    std::vector<float> stack;
    KPPathCandidate candidate;
    for (int walk = 0; walk < kMaxWalks; ++walk) {
        candidate.pairs.clear();
        candidate.cost = 0.0f;
        stack.clear();
        float cur = from;
        const bool reached =
            FindEdge(from) != -1 && FindEdge(to) != -1 && Walk(from, to, &candidate, &stack, &cur, &visited);
        if (!reached) {
            candidate.cost = kFailedCost;
            candidates.push_back(candidate);
            return;
        }
        // Later walks may end in the same edge again.
        const KPFramePair& last = edges[FindEdge(cur)];
        const float lastFrom = last.from;
        const float lastTo = last.to;
        visited.erase(std::remove_if(visited.begin(), visited.end(),
                                     [&](float frame) { return frame == lastFrom || frame == lastTo; }),
                      visited.end());
        AppendPair(&candidate, cur, to);
        const bool known = std::any_of(candidates.begin(), candidates.end(),
                                       [&](const KPPathCandidate& c) { return c.cost == candidate.cost; });
        if (!known)
            candidates.push_back(candidate);
        if (stack.empty())
            return;
    }
}

void KPGraph::FindPath(std::deque<KPFramePair>* out, float from, float to)
{
    candidates.clear();
    out->clear();
    SearchPaths(from, to);
    float best = kNoBest;
    int chosen = -1;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].cost != kFailedCost && best > candidates[i].cost) {
            best = candidates[i].cost;
            chosen = static_cast<int>(i);
        }
    }
    if (chosen == -1) {
        out->push_back({to, to});
        pathLength = 0.0f;
        return;
    }
    pathLength = best;
    *out = candidates[chosen].pairs;
}

} // namespace kinra
