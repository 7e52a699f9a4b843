#pragma once
// Fades of the sound manager: a voice's volume, pitch or pan, a group's or an archive's volume,
// or the master volume, moved over a number of frames in 16 steps a frame. Volume fades move
// evenly in loudness (through the loudness curve, whatever the script's setting), pitch and pan
// fades linearly. A new fade with the same target ends the running one (MSound::AddAnime).
#include <cstdint>
#include <string>

#include "src/core/task/MAnime.h"

class MSoundAnimeBase : public MAnime {
public:
    MSoundAnimeBase(uint32_t duration, int32_t easing);
    virtual int32_t Kind() const = 0;
    virtual bool SameTarget(const MSoundAnimeBase& other) const = 0;

protected:
    // The interpolation weight of a step that is not the last.
    float StepFraction(int32_t step) const { return Fraction(step); }
    // Start to end at `step`, evenly in loudness.
    float LoudnessValue(int32_t step, float from, float to) const;
    float LinearValue(int32_t step, float from, float to) const;
};

// Kinds 0 to 2: one voice by id.
class MSoundVoiceAnime : public MSoundAnimeBase {
public:
    MSoundVoiceAnime(int32_t id, uint32_t duration, int32_t easing) : MSoundAnimeBase(duration, easing), id(id) {}
    bool SameTarget(const MSoundAnimeBase& other) const override;
    const int32_t id;
};

class MSoundVoiceVolumeAnime : public MSoundVoiceAnime {
public:
    MSoundVoiceVolumeAnime(int32_t id, float from, float to, uint32_t duration, int32_t easing)
        : MSoundVoiceAnime(id, duration, easing),
          from(from),
          to(to)
    {}
    int32_t Kind() const override { return 0; }
    void Apply(int32_t step) override;
    const float from, to;
};

class MSoundVoicePitchAnime : public MSoundVoiceAnime {
public:
    MSoundVoicePitchAnime(int32_t id, float from, float to, uint32_t duration, int32_t easing)
        : MSoundVoiceAnime(id, duration, easing),
          from(from),
          to(to)
    {}
    int32_t Kind() const override { return 1; }
    void Apply(int32_t step) override;
    const float from, to;
};

class MSoundVoicePanAnime : public MSoundVoiceAnime {
public:
    MSoundVoicePanAnime(int32_t id, float fromLeft, float fromRight, float toLeft, float toRight, uint32_t duration,
                        int32_t easing)
        : MSoundVoiceAnime(id, duration, easing),
          fromLeft(fromLeft),
          fromRight(fromRight),
          toLeft(toLeft),
          toRight(toRight)
    {}
    int32_t Kind() const override { return 2; }
    void Apply(int32_t step) override;
    const float fromLeft, fromRight, toLeft, toRight;
};

// Kinds 3 and 4: a group or an archive by name.
class MSoundNamedVolumeAnime : public MSoundAnimeBase {
public:
    MSoundNamedVolumeAnime(bool group, std::string name, float from, float to, uint32_t duration, int32_t easing)
        : MSoundAnimeBase(duration, easing),
          group(group),
          name(std::move(name)),
          from(from),
          to(to)
    {}
    int32_t Kind() const override { return group ? 3 : 4; }
    bool SameTarget(const MSoundAnimeBase& other) const override;
    void Apply(int32_t step) override;
    const bool group;
    const std::string name;
    const float from, to;
};

// Kind 5: the master volume.
class MSoundMasterVolumeAnime : public MSoundAnimeBase {
public:
    MSoundMasterVolumeAnime(float from, float to, uint32_t duration, int32_t easing)
        : MSoundAnimeBase(duration, easing),
          from(from),
          to(to)
    {}
    int32_t Kind() const override { return 5; }
    bool SameTarget(const MSoundAnimeBase& other) const override { return other.Kind() == 5; }
    void Apply(int32_t step) override;
    const float from, to;
};
