/*
 * Computes the sine offsets that the wave modulators add to grid vertices. Each offset is measured
 * from the rectangle's left or top and clamped back into the rectangle. Update moves each phase on
 * by `step` frames through AdvanceWavePhase.
 */
#include "src/core/view/MVertexModulator.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kTwoPi = 6.28318530717958647692f;

// sin(2π × distance ÷ wavelength + phase) × amplitude; 0 when that is not a finite number (a
// wavelength of 0, or a field that is not finite).
float Wave(float distance, float wavelength, float phase, float amplitude)
{
    if (wavelength == 0.0f)
        return 0.0f;
    const float shift = std::sin(kTwoPi * distance / wavelength + phase) * amplitude;
    return std::isfinite(shift) ? shift : 0.0f;
}

// Into [low, high]; a rectangle whose edges are the wrong way round does not trip std::clamp.
float Clamp(float v, float low, float high) { return std::min(std::max(v, low), high); }
} // namespace

float AdvanceWavePhase(float phase, float step, float cycleTime)
{
    if (cycleTime == 0.0f || !std::isfinite(cycleTime) || !std::isfinite(step) || !std::isfinite(phase))
        return phase;
    // fmod keeps the sign of the sum. Phase 6.0, step 1 and cycle time 10 give 6.628, then 0.345;
    // a negative step leaves a negative phase.
    return std::fmod(phase + step * kTwoPi / cycleTime, kTwoPi);
}

void MVertexModulator::ModulateVertices(MModulatedVertex* vertices, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        ModulatePoint(vertices[i].x, vertices[i].y);
}

// --- raster

float MRasterVertexModulator::Shift(float y) const { return Wave(y - top, wavelength, phase, amplitude); }

void MRasterVertexModulator::ModulatePoint(float& x, float& y) const
{
    if (x == left || x == right)
        return;
    x = Clamp(x + Shift(y), left, right);
}

void MRasterVertexModulator::ModulateVertices(MModulatedVertex* vertices, size_t count)
{
    float lastY = 0, shift = 0;
    for (size_t i = 0; i < count; ++i) {
        MModulatedVertex& v = vertices[i];
        // Grid vertices come row by row with a shared y, so the sine is computed once per row. The
        // first vertex always computes it.
        if (i == 0 || v.y != lastY) {
            shift = Shift(v.y);
            lastY = v.y;
        }
        if (v.x == left || v.x == right)
            continue;
        v.x = Clamp(v.x + shift, left, right);
    }
}

void MRasterVertexModulator::Update(float step) { phase = AdvanceWavePhase(phase, step, cycleTime); }

// --- distortion

void MDistortionVertexModulator::ModulatePoint(float& x, float& y) const
{
    if (x == left || x == right || y == top || y == bottom)
        return;
    // Both waves read the incoming position, so the new y does not feed into the x wave.
    const float inX = x, inY = y;
    y = Clamp(inY + Wave(inX - left, wavelengthY, phaseY, amplitudeY), top, bottom);
    x = Clamp(inX + Wave(inY - top, wavelengthX, phaseX, amplitudeX), left, right);
}

void MDistortionVertexModulator::Update(float step)
{
    phaseX = AdvanceWavePhase(phaseX, step, cycleTimeX);
    phaseY = AdvanceWavePhase(phaseY, step, cycleTimeY);
}
