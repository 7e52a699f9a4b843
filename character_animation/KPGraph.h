#pragma once
// The route graph of one expression control (eye or eyebrow). The control's variable is a frame of
// an authored strip; the strip holds continuous stretches (edges), and several frames may show
// the same pose (nodes), so the variable may cut between them without a visible jump. FindPath
// answers: by which continuous moves does the variable get from one frame to another, and how
// long is that route.
//
// Built once from the document's "edge" and "node" lists and never changed after; FindPath only
// rewrites pathLength and the working candidates. Frames are compared exactly.

#include <deque>
#include <vector>

#include "character_animation/KPFrameTarget.h"

namespace kinra {

// One route found by a walk: its moves and their summed length, or -1 for a failed walk.
struct KPPathCandidate {
    std::deque<KPFramePair> pairs;
    float cost = 0.0f;
};

class KPGraph {
public:
    KPGraph() = default;
    KPGraph(std::vector<KPFramePair> edgeList, std::vector<std::vector<float>> nodeList);
    virtual ~KPGraph() = default;

    // Replaces `out` with the shortest route found from `from` to `to` and sets pathLength; when
    // no route is found the route is the single cut (to, to) and pathLength is 0.
    void FindPath(std::deque<KPFramePair>* out, float from, float to);
    // Up to ten walks, each avoiding the cuts of the walks before it; appends what they find to
    // `candidates` (a failed walk as cost -1, which ends the search).
    void SearchPaths(float from, float to);
    // The first edge containing `frame` (from <= frame <= to), or -1.
    int FindEdge(float frame) const;
    // The first node listing `frame`, or -1.
    int FindNodeOfFrame(float frame) const;
    // The first node listing a frame in [low, high], or -1.
    int FindNodeInRange(float low, float high) const;
    // The first frame of node `node` not in `visited`, or -1.
    float FirstUnvisitedFrame(int node, const std::vector<float>& visited) const;
    // Removes the candidate's last move and takes its length off the cost.
    static void DropLastPair(KPPathCandidate* candidate);

    std::vector<KPFramePair> edges;
    std::vector<std::vector<float>> nodes;
    float pathLength = 0.0f;
    std::vector<KPPathCandidate> candidates;

private:
    // One walk from `from`; true when it reached the edge of `to` (the candidate then ends at
    // `*cur`, not yet joined to `to`).
    bool Walk(float from, float to, KPPathCandidate* candidate, std::vector<float>* stack, float* cur,
              std::vector<float>* visited) const;
};

} // namespace kinra
