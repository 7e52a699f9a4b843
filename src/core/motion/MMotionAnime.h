#pragma once
// Eased animations of one property of a motion player, made by the script class Motion and run
// as tasks in its animate-handler set. Each is an MAnime of its value kind whose Apply writes
// the new value into the player it drives (not owned; the handler set ends the animation before
// the player goes).

#include <string>

#include "src/core/task/MAnime.h"

class MMotionPlayer;

// The player's position (its root's script values).
class MMotionCoordAnime : public MPointAnime {
public:
    static MMotionCoordAnime* Create(MMotionPlayer* player, float fromX, float fromY, float toX, float toY,
                                     uint32_t duration, int32_t easing);
    void Apply(int32_t step) override;
    MMotionPlayer* player;

private:
    MMotionCoordAnime(MMotionPlayer* player, float fromX, float fromY, float toX, float toY, uint32_t duration,
                      int32_t easing);
};

class MMotionZoomAnime : public MPointAnime {
public:
    static MMotionZoomAnime* Create(MMotionPlayer* player, float fromX, float fromY, float toX, float toY,
                                    uint32_t duration, int32_t easing);
    void Apply(int32_t step) override;
    MMotionPlayer* player;

private:
    MMotionZoomAnime(MMotionPlayer* player, float fromX, float fromY, float toX, float toY, uint32_t duration,
                     int32_t easing);
};

class MMotionSlantAnime : public MPointAnime {
public:
    static MMotionSlantAnime* Create(MMotionPlayer* player, float fromX, float fromY, float toX, float toY,
                                     uint32_t duration, int32_t easing);
    void Apply(int32_t step) override;
    MMotionPlayer* player;

private:
    MMotionSlantAnime(MMotionPlayer* player, float fromX, float fromY, float toX, float toY, uint32_t duration,
                      int32_t easing);
};

// The player's angle, turning the shorter way round.
class MMotionAngleDegAnime : public MValueAnime {
public:
    static MMotionAngleDegAnime* CreateFromDegrees(MMotionPlayer* player, float from, float to, uint32_t duration,
                                                   int32_t easing);
    static MMotionAngleDegAnime* CreateFromRadians(MMotionPlayer* player, float from, float to, uint32_t duration,
                                                   int32_t easing);
    void Apply(int32_t step) override;
    MMotionPlayer* player;

private:
    MMotionAngleDegAnime(MMotionPlayer* player, float from, float to, uint32_t duration, int32_t easing);
};

// The root's opacity, the value truncated to an integer.
class MMotionOpacityAnime : public MValueAnime {
public:
    MMotionOpacityAnime(float from, float to, MMotionPlayer* player, uint32_t duration, int32_t easing);
    void Apply(int32_t step) override;
    MMotionPlayer* player;
};

class MMotionColorFilterAnime : public MColorAnime {
public:
    MMotionColorFilterAnime(int32_t type, uint32_t from, uint32_t to, MMotionPlayer* player, uint32_t duration,
                            int32_t easing);
    void Apply(int32_t step) override;
    MMotionPlayer* player;
    int32_t type;
};

// This player's colour weight only (nested players keep theirs).
class MMotionColorWeightAnime : public MColorAnime {
public:
    MMotionColorWeightAnime(uint32_t from, uint32_t to, MMotionPlayer* player, uint32_t duration, int32_t easing);
    void Apply(int32_t step) override;
    MMotionPlayer* player;
};

class MMotionEmissiveColorAnime : public MColorAnime {
public:
    MMotionEmissiveColorAnime(uint32_t from, uint32_t to, MMotionPlayer* player, uint32_t duration, int32_t easing);
    void Apply(int32_t step) override;
    MMotionPlayer* player;
};

class MMotionVariableAnime : public MValueAnime {
public:
    MMotionVariableAnime(float from, float to, std::string name, MMotionPlayer* player, uint32_t duration,
                         int32_t easing);
    void Apply(int32_t step) override;
    MMotionPlayer* player;
    std::string name;
};
