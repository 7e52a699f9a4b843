#pragma once
// The two whole-clip services of a player besides its draw list: the JOIN snapshot, which carries
// the pose of selected layers from the clip that is playing into the clip that replaces it, and
// the pre-baked "stream" form of a clip, whose draw items are stored per frame in the document
// and only looked up.
//
// Ownership: a snapshot record owns what it took over from its layer (a nested player or the live
// particles) until it is applied or cleared. The stream state references the bytes of its
// document, which stays loaded while the clip plays; it owns its items and grids, and item k
// keeps pointing at grid k for the life of the state.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "src/core/motion/MMotionDrawItem.h"
#include "src/core/motion/MMotionLayerNode.h"

// The pose of one layer, stored under its label path.
struct MMotionJoinState {
    int32_t type = 0;
    MMotionChildPlayer player;
    std::deque<MMotionParticle> particles;
    bool hasEmitter = false;
    MMotionParticleFrame emitter;
    bool hasMesh = false;
    std::vector<MotionPoint> meshPoints;
    bool blank = true;
    // The evaluated pose (valid when not blank).
    bool flipX = false, flipY = false;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float angle = 0.0f;
    float zoomX = 1.0f, zoomY = 1.0f;
    float slantX = 0.0f, slantY = 0.0f;
    int32_t opacity = 255;
    uint32_t colors[4] = {};
    bool uniformColor = false;
    bool noColorKey = false;
    // From the current key frame.
    int32_t mask = 0;
    int32_t blendMode = 0;
    float originX = 0.0f, originY = 0.0f;
};

struct MMotionJoinSnapshot {
    std::map<std::string, float> variables;
    std::map<std::string, MMotionJoinState> layers;
};

// A resource of the "stream" object: its bytes where they lie in the document.
struct MMotionStreamBytes {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// Frame entries hold 16-bit indices, so no frame can name more entries than this.
constexpr int32_t kMotionMaxStreamEntries = 0xFFFF;

struct MMotionStream {
    bool enabled = false;
    int32_t count = 0;
    int32_t maxLayerCount = 0;
    MMotionStreamBytes vtx, mesh, color, z, layer, frameIdx, frame;
    std::vector<MMotionSourceIcon> icons;
    // Both sized maxLayerCount once; item k uses grid k.
    std::vector<MMotionDrawItem> items;
    std::vector<MMotionVertexGrid> grids;
};
