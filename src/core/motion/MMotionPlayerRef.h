#pragma once
// A plain reference to a motion player that can tell when the player is gone. Script objects
// that refer into a player they do not own (a view over a nested player, a layer getter or
// setter, an animation) keep one: the player's liveness record outlives the player, and its
// generation, which grows with every clip set-up, tells a reference to one clip's layers that
// those layers have been replaced.

#include <cstdint>
#include <memory>

class MMotionPlayer;
struct MMotionPlayerLiveness;

class MMotionPlayerRef {
public:
    // What a reference checks besides the player being alive.
    enum class Scope {
        Player, // the player object itself: valid across its clip changes
        Clip,   // the layers of the clip set up when the reference was taken
    };

    MMotionPlayerRef() = default;
    // A reference to `player` (null gives an empty reference).
    MMotionPlayerRef(MMotionPlayer* player, Scope scope = Scope::Player);

    // The player while the reference holds, else null.
    MMotionPlayer* Get() const;

private:
    MMotionPlayer* m_player = nullptr;
    std::shared_ptr<const MMotionPlayerLiveness> m_liveness;
    uint32_t m_generation = 0;
    Scope m_scope = Scope::Player;
};
