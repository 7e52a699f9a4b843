#pragma once
// Eased animations of one property of a motion player, made by the script class Motion and run
// as tasks in its animate-handler set. Each is an MAnime of its value kind whose Apply writes
// the new value into the player it drives. The player is not owned: an animation started on a
// view of a nested player can outlive it, so each holds a player reference and, once the player
// is gone, writes nothing and finishes.

#include <string>

#include "src/core/motion/MMotionPlayerRef.h"
#include "src/core/task/MAnime.h"

class MMotionPlayer;
struct MMotionLayerTransform;

// A pair of the player's root script values: its position, zoom or slant. One class serves all
// three; the factory picks the two fields it writes.
class MMotionRootPairAnime : public MPointAnime {
public:
    static MMotionRootPairAnime* CreateCoord(MMotionPlayer* player, float fromX, float fromY, float toX, float toY,
                                             uint32_t duration, int32_t easing);
    static MMotionRootPairAnime* CreateZoom(MMotionPlayer* player, float fromX, float fromY, float toX, float toY,
                                            uint32_t duration, int32_t easing);
    static MMotionRootPairAnime* CreateSlant(MMotionPlayer* player, float fromX, float fromY, float toX, float toY,
                                             uint32_t duration, int32_t easing);
    void Apply(int32_t step) override;
    MMotionPlayerRef player;

private:
    MMotionRootPairAnime(MMotionPlayer* player, float MMotionLayerTransform::*fieldX,
                         float MMotionLayerTransform::*fieldY, float fromX, float fromY, float toX, float toY,
                         uint32_t duration, int32_t easing);
    float MMotionLayerTransform::*fieldX;
    float MMotionLayerTransform::*fieldY;
};

// The player's angle, turning the shorter way round.
class MMotionAngleDegAnime : public MValueAnime {
public:
    static MMotionAngleDegAnime* CreateFromDegrees(MMotionPlayer* player, float from, float to, uint32_t duration,
                                                   int32_t easing);
    static MMotionAngleDegAnime* CreateFromRadians(MMotionPlayer* player, float from, float to, uint32_t duration,
                                                   int32_t easing);
    void Apply(int32_t step) override;
    MMotionPlayerRef player;

private:
    MMotionAngleDegAnime(MMotionPlayer* player, float from, float to, uint32_t duration, int32_t easing);
};

// The root's opacity, the value truncated to an integer.
class MMotionOpacityAnime : public MValueAnime {
public:
    MMotionOpacityAnime(float from, float to, MMotionPlayer* player, uint32_t duration, int32_t easing);
    void Apply(int32_t step) override;
    MMotionPlayerRef player;
};

class MMotionColorFilterAnime : public MColorAnime {
public:
    MMotionColorFilterAnime(int32_t type, uint32_t from, uint32_t to, MMotionPlayer* player, uint32_t duration,
                            int32_t easing);
    void Apply(int32_t step) override;
    MMotionPlayerRef player;
    int32_t type;
};

// This player's colour weight only (nested players keep theirs).
class MMotionColorWeightAnime : public MColorAnime {
public:
    MMotionColorWeightAnime(uint32_t from, uint32_t to, MMotionPlayer* player, uint32_t duration, int32_t easing);
    void Apply(int32_t step) override;
    MMotionPlayerRef player;
};

class MMotionEmissiveColorAnime : public MColorAnime {
public:
    MMotionEmissiveColorAnime(uint32_t from, uint32_t to, MMotionPlayer* player, uint32_t duration, int32_t easing);
    void Apply(int32_t step) override;
    MMotionPlayerRef player;
};

class MMotionVariableAnime : public MValueAnime {
public:
    MMotionVariableAnime(float from, float to, std::string name, MMotionPlayer* player, uint32_t duration,
                         int32_t easing);
    void Apply(int32_t step) override;
    MMotionPlayerRef player;
    std::string name;
};
