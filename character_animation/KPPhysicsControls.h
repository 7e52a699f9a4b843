#pragma once
// The bust spring and the two-mass pendulums of hair and loose parts. Each control turns the
// movement of one layer of the main motion (its base layer) into angles the player stores in its
// variables; the motion document deforms the drawing by them. Positions are motion coordinates
// (x right, y down), time is frames, angles handed in are radians, the angles computed lie
// strictly between -40 and 40.
//
// Owned by their player (entries below), stepped on the thread that steps it.

#include <cstdint>
#include <memory>
#include <string>

namespace kinra {

class KPWindControl;

struct KPVector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// The state a bust starts from (and returns to on a skip): anchor, mass position, velocity, bias.
struct KPBustState {
    KPVector3 op;
    KPVector3 p;
    KPVector3 pv;
    float ofs = 0.0f;
};

// The state a pendulum starts from: anchor, rest points, positions and velocities of both masses,
// the up-down bias and the bend sway's phase and strength.
struct KPPendChain {
    KPVector3 op;
    KPVector3 bp[2];
    KPVector3 p[2];
    KPVector3 pv[2];
    float ofs = 0.0f;
    float bendR = 0.0f;
    float bendS = 0.0f;
};

// The angle law of both controls: atan(v * 1.15 * k) / k with k = pi / 80, bounded by +-40.
float PhysicsAngle(float v);

// A mass on a spring toward an anchor that follows the base layer.
class KPBustControl {
public:
    KPBustControl(float gravity, float spring, float friction, float scaleX, float scaleY);
    virtual ~KPBustControl() = default;

    // Anchor, position, velocity and bias from `state`; the next step captures the anchor again.
    void ResetState(const KPBustState& state);
    // One sub-step of dt frames with the base layer at (anchorX, anchorY), the list's scale and
    // the body angle in radians.
    void Step(float anchorX, float anchorY, float* lr, float* ud, float dt, float scale, float angle);

    float gravity;
    float spring;
    float friction;
    float scaleX;
    float scaleY;
    bool captureAnchor = true;
    KPVector3 anchor;
    float captureOffset[2] = {};
    KPVector3 position;
    KPVector3 velocity;
    float ofs = 0.0f;
};

// Two masses hanging from an anchor that follows the base layer, pushed by the wind's gusts.
class KPPendulumControl {
public:
    KPPendulumControl(float gravity, float frictionX, float frictionY, float bRate, float vBound, int32_t udEft,
                      const float length[2], const float scaleX[2], const float scaleY[2], float bendSpd,
                      float bendVol);
    virtual ~KPPendulumControl() = default;

    // The whole strand from `chain`; the next step captures the anchor again.
    void ResetState(const KPPendChain& chain);
    // One sub-step; `middle` and `tip` are the left-right angles of mass 0 and mass 1, `ud` the
    // up-down angle of mass udEft (0 when udEft names no mass).
    void Step(float anchorX, float anchorY, float* middle, float* tip, float* ud, float dt, float scale, float angle);
    // The bend sway after a sub-step of dt: strength builds while |ud| > 28 and decays by 1/32 per
    // frame otherwise; the sway is taken from the middle and added to the tip.
    void ApplyBend(float dt, float ud, float* middle, float* tip);

    float gravity;
    float frictionX;
    float frictionY;
    float bRate;
    float vBound;
    int32_t udEft;
    float length[2];
    float scaleX[2];
    float scaleY[2];
    float bendSpd;
    float bendVol;
    bool captureAnchor = true;
    KPVector3 anchor;
    float captureOffset[2] = {};
    KPVector3 restPoint[2];
    KPVector3 position[2];
    KPVector3 velocity[2];
    float ofs = 0.0f;
    float bendR = 0.0f;
    float bendS = 0.0f;
    // The player's wind, set before each step; not owned.
    const KPWindControl* wind = nullptr;
};

struct KPBustEntry {
    std::unique_ptr<KPBustControl> control;
    // Set when loaded and after a skip: the next step runs one sub-step of 0.
    bool firstStep = true;
    KPBustState loaded;
    std::string baseLayer;
    std::string varLR;
    std::string varUD;
    float previous[2] = {};
};

struct KPPendulumEntry {
    std::unique_ptr<KPPendulumControl> control;
    bool firstStep = true;
    KPPendChain loaded;
    std::string baseLayer;
    std::string varLR;
    std::string varLRM;
    std::string varUD;
    float previous[2] = {};
};

} // namespace kinra
