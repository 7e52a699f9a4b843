/*
 * Apply methods of the animations that drive a motion player. Each Apply first moves its base
 * animation to `step`: MPointAnime::Apply and MValueAnime::Apply for points and values,
 * Interpolate for colours. It then resolves its player reference through Target and writes the new
 * value into that player. Root script values are written directly, and the root's changed flag is
 * set only when a value really differs. Angle, colour and variable values go through the player's
 * setters. The root-pair and angle animations can only be built by their factories, which choose
 * the fields to write or normalise the two angles.
 */
#include "src/core/motion/MMotionAnime.h"

#include "src/core/base/MSaturatingInt.h"
#include "src/core/layer/MLayerBase.h"
#include "src/core/motion/MMotionPlayer.h"

namespace {
// A full turn in radians, used only to turn radian arguments into degrees.
constexpr float kTwoPi = 6.2831855f;

// Writes a pair into two fields of the root's script values, marking the root when it changed.
void SetRootPair(MMotionPlayer* player, float MMotionLayerTransform::*a, float MMotionLayerTransform::*b, float x,
                 float y)
{
    MMotionLayerTransform& root = player->Nodes()[0].script;
    // Equal values return early without setting changed, so an animation holding still does not
    // mark the root again on every step.
    if (root.*a == x && root.*b == y)
        return;
    root.*a = x;
    root.*b = y;
    root.changed = true;
}

// The player an animation still drives, or null after finishing the animation when it is gone.
MMotionPlayer* Target(MAnime& anime, const MMotionPlayerRef& ref)
{
    // An empty reference means the player is gone. The animation is then set to finished and its
    // caller writes nothing.
    MMotionPlayer* player = ref.Get();
    if (!player)
        anime.SetState(MTask::kFinished);
    return player;
}
} // namespace

MMotionRootPairAnime::MMotionRootPairAnime(MMotionPlayer* player, float MMotionLayerTransform::*fieldX,
                                           float MMotionLayerTransform::*fieldY, float fromX, float fromY, float toX,
                                           float toY, uint32_t duration, int32_t easing)
    : MPointAnime(fromX, fromY, toX, toY, duration, 1, easing),
      player(player),
      fieldX(fieldX),
      fieldY(fieldY)
{}

MMotionRootPairAnime* MMotionRootPairAnime::CreateCoord(MMotionPlayer* player, float fromX, float fromY, float toX,
                                                        float toY, uint32_t duration, int32_t easing)
{
    // The member pointers fix which pair of fields Apply writes. CreateCoord writes x and y,
    // CreateZoom writes zoomX and zoomY, and CreateSlant writes slantX and slantY.
    return new MMotionRootPairAnime(player, &MMotionLayerTransform::x, &MMotionLayerTransform::y, fromX, fromY, toX,
                                    toY, duration, easing);
}

MMotionRootPairAnime* MMotionRootPairAnime::CreateZoom(MMotionPlayer* player, float fromX, float fromY, float toX,
                                                       float toY, uint32_t duration, int32_t easing)
{
    return new MMotionRootPairAnime(player, &MMotionLayerTransform::zoomX, &MMotionLayerTransform::zoomY, fromX, fromY,
                                    toX, toY, duration, easing);
}

MMotionRootPairAnime* MMotionRootPairAnime::CreateSlant(MMotionPlayer* player, float fromX, float fromY, float toX,
                                                        float toY, uint32_t duration, int32_t easing)
{
    return new MMotionRootPairAnime(player, &MMotionLayerTransform::slantX, &MMotionLayerTransform::slantY, fromX,
                                    fromY, toX, toY, duration, easing);
}

void MMotionRootPairAnime::Apply(int32_t step)
{
    // The base moves currentX and currentY before the player is checked, so the animation's own
    // values advance even on the step where it finds its player gone.
    MPointAnime::Apply(step);
    if (MMotionPlayer* target = Target(*this, player))
        SetRootPair(target, fieldX, fieldY, currentX, currentY);
}

MMotionAngleDegAnime::MMotionAngleDegAnime(MMotionPlayer* player, float from, float to, uint32_t duration,
                                           int32_t easing)
    : MValueAnime(from, to, duration, 1, easing),
      player(player)
{}

MMotionAngleDegAnime* MMotionAngleDegAnime::CreateFromDegrees(MMotionPlayer* player, float from, float to,
                                                              uint32_t duration, int32_t easing)
{
    // The same shorter-way rule as the layer's camera, with its bounded normalisation.
    float start = 0.0f, end = 0.0f;
    // ShortestTurn rewrites the two angles into start and end. The animation interpolates between
    // those, not between the raw arguments.
    MLayerBase::ShortestTurn(from, to, start, end);
    return new MMotionAngleDegAnime(player, start, end, duration, easing);
}

MMotionAngleDegAnime* MMotionAngleDegAnime::CreateFromRadians(MMotionPlayer* player, float from, float to,
                                                              uint32_t duration, int32_t easing)
{
    // Each radian is scaled by 360 / kTwoPi. For example, a `to` of 1.5707964 becomes 90 degrees,
    // and then the degree rule applies.
    return CreateFromDegrees(player, from * 360.0f / kTwoPi, to * 360.0f / kTwoPi, duration, easing);
}

void MMotionAngleDegAnime::Apply(int32_t step)
{
    MValueAnime::Apply(step);
    if (MMotionPlayer* target = Target(*this, player))
        target->SetAngle(current);
}

MMotionOpacityAnime::MMotionOpacityAnime(float from, float to, MMotionPlayer* player, uint32_t duration, int32_t easing)
    : MValueAnime(from, to, duration, 1, easing),
      player(player)
{}

void MMotionOpacityAnime::Apply(int32_t step)
{
    MValueAnime::Apply(step);
    MMotionPlayer* target = Target(*this, player);
    if (!target)
        return;
    MMotionLayerTransform& root = target->Nodes()[0].script;
    // Truncated; the ends are script integers, which a float need not hold (2^31 - 1 rounds up
    // past the int range).
    const int32_t opacity = SaturatingInt(current);
    // Comparing the truncated integer means that fractional progress inside one integer leaves the
    // root unmarked. For example, values of 12.2 and then 12.8 both give 12, which is written only
    // once.
    if (root.opacity != opacity) {
        root.opacity = opacity;
        root.changed = true;
    }
}

MMotionColorFilterAnime::MMotionColorFilterAnime(int32_t type, uint32_t from, uint32_t to, MMotionPlayer* player,
                                                 uint32_t duration, int32_t easing)
    : MColorAnime(from, to, duration, 1, easing),
      player(player),
      type(type)
{}

void MMotionColorFilterAnime::Apply(int32_t step)
{
    // Interpolate takes the place of a base Apply here. `current` is then read as this step's
    // colour.
    Interpolate(step);
    // The `type` given at construction is passed on each step, so the player's SetColorFilter
    // decides which filter receives the colour.
    if (MMotionPlayer* target = Target(*this, player))
        target->SetColorFilter(type, current);
}

MMotionColorWeightAnime::MMotionColorWeightAnime(uint32_t from, uint32_t to, MMotionPlayer* player, uint32_t duration,
                                                 int32_t easing)
    : MColorAnime(from, to, duration, 1, easing),
      player(player)
{}

void MMotionColorWeightAnime::Apply(int32_t step)
{
    Interpolate(step);
    if (MMotionPlayer* target = Target(*this, player))
        target->SetColorWeight(current);
}

MMotionEmissiveColorAnime::MMotionEmissiveColorAnime(uint32_t from, uint32_t to, MMotionPlayer* player,
                                                     uint32_t duration, int32_t easing)
    : MColorAnime(from, to, duration, 1, easing),
      player(player)
{}

void MMotionEmissiveColorAnime::Apply(int32_t step)
{
    Interpolate(step);
    if (MMotionPlayer* target = Target(*this, player))
        target->SetEmissiveColor(current);
}

MMotionVariableAnime::MMotionVariableAnime(float from, float to, std::string name, MMotionPlayer* player,
                                           uint32_t duration, int32_t easing)
    : MValueAnime(from, to, duration, 1, easing),
      player(player),
      name(std::move(name))
{}

void MMotionVariableAnime::Apply(int32_t step)
{
    MValueAnime::Apply(step);
    // The variable is set by the name stored at construction, with 0 as the second argument and
    // the value as the third.
    if (MMotionPlayer* target = Target(*this, player))
        target->SetVariable(name, 0, current);
}
