#pragma once
// The receiver of a motion player's action and sync events. A player calls its registered
// listeners in registration order for every event it delivers, on the main thread; neither owns
// the other. The base operations ignore every event.

class MMotionPlayer;

class MMotionEventListener {
public:
    virtual ~MMotionEventListener() = default;

    // An action of the player: layerLabel is the label of the layer whose key frame carried it,
    // or "" for an action of the clip's tag timeline.
    virtual void OnAction(MMotionPlayer* /*player*/, const char* /*layerLabel*/, const char* /*action*/) {}
    // A sync point of the player.
    virtual void OnSync(MMotionPlayer* /*player*/) {}
};
