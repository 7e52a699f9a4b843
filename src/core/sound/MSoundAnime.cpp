/*
 * Each fade's Apply turns a step into a value between its start and end and hands it to the sound
 * manager's singleton. Volume kinds go through LoudnessValue, pitch and pan through LinearValue.
 * SameTarget compares Kind before the id or name.
 */
#include "src/core/sound/MSoundAnime.h"

#include "src/core/sound/MSound.h"

MSoundAnimeBase::MSoundAnimeBase(uint32_t fadeDuration, int32_t fadeEasing)
{
    Configure(fadeDuration, 1, fadeEasing, false);
}

float MSoundAnimeBase::LinearValue(int32_t step, float from, float to) const
{
    // The last step returns the end value itself, so rounding in the fraction never leaves the
    // target slightly off.
    if (IsLastStep(step))
        return to;
    const float t = StepFraction(step);
    // With from 0.2, to 1.0 and a fraction of 0.25 this gives 0.75*0.2 + 0.25*1.0 = 0.4.
    return (1.0f - t) * from + t * to;
}

float MSoundAnimeBase::LoudnessValue(int32_t step, float from, float to) const
{
    if (IsLastStep(step))
        return to;
    const MSound* sound = MSound::GetInstance();
    const float t = StepFraction(step);
    const float s = sound->FromLoudnessVolume(from);
    const float e = sound->FromLoudnessVolume(to);
    // Both ends are taken into the loudness scale, mixed there with the same weight and turned
    // back into a volume.
    return sound->ToLoudnessVolume((1.0f - t) * s + t * e);
}

bool MSoundVoiceAnime::SameTarget(const MSoundAnimeBase& other) const
{
    if (other.Kind() != Kind())
        return false;
    // The cast holds because kinds 0 to 2 are all voice fades; a volume and a pitch fade on one
    // voice differ in kind, so both run.
    return static_cast<const MSoundVoiceAnime&>(other).id == id;
}

void MSoundVoiceVolumeAnime::Apply(int32_t step)
{
    MSound::GetInstance()->ApplyVoiceVolume(id, LoudnessValue(step, from, to));
}

void MSoundVoicePitchAnime::Apply(int32_t step)
{
    MSound::GetInstance()->ApplyVoicePitch(id, LinearValue(step, from, to));
}

void MSoundVoicePanAnime::Apply(int32_t step)
{
    MSound* sound = MSound::GetInstance();
    if (id == -1 || sound->IsClosing() || !sound->FindVoice(id))
        return;
    sound->SetVoicePan(id, LinearValue(step, fromLeft, toLeft), LinearValue(step, fromRight, toRight));
}

bool MSoundNamedVolumeAnime::SameTarget(const MSoundAnimeBase& other) const
{
    if (other.Kind() != Kind())
        return false;
    return static_cast<const MSoundNamedVolumeAnime&>(other).name == name;
}

void MSoundNamedVolumeAnime::Apply(int32_t step)
{
    const float value = LoudnessValue(step, from, to);
    if (group) {
        MSound::GetInstance()->SetGroupVolume(name, value);
    } else {
        MSound::GetInstance()->SetArchiveVolume(name, value);
    }
}

void MSoundMasterVolumeAnime::Apply(int32_t step)
{
    MSound::GetInstance()->SetMasterVolume(LoudnessValue(step, from, to));
}
