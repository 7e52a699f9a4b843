#pragma once
// Constants of the rule-transition shader (a wipe driven by a grey-scale rule image): views that
// fade a texture in through an opacity map set the phase as pixel-shader constant 0 and the
// inverse soft-edge width as constant 1 before drawing.
#include <algorithm>
#include <cstdint>

// The phase of an opacity 0..255 (255 fully shown) with a soft edge `vague` wide.
inline float RuleTransitionPhase(float opacity, int32_t vague)
{
    return (1.0f - opacity / 255.0f) * ((static_cast<float>(vague) + 255.0f) / 255.0f);
}

// 255 ÷ vague. A soft edge narrower than one step would divide by zero (or flip the fade for a
// negative width): it is taken as the hardest edge, one step.
inline float RuleTransitionInverseVague(int32_t vague) { return 255.0f / static_cast<float>(vague < 1 ? 1 : vague); }

// The soft-edge widths the setters of opacity maps accept: 1 .. 3 × 255.
inline int32_t ClampRuleVague(int32_t vague) { return std::clamp<int32_t>(vague, 1, 765); }
