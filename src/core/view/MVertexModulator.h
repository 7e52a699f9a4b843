#pragma once
// Vertex modulators: per-frame offsets applied to the vertex grid of a picture (or of anything
// drawn as a grid) to make waves. Pictures hold them without owning them, call Update once per
// frame with the frame step and ModulateVertices on the grid positions of every part they draw.
// Angles are radians. Vertices lying exactly on the edges of the wave rectangle stay where they
// are, so the picture's border does not tear.
//
// A cycle time or wavelength of 0 (or one that is not finite) would make the phase or the sine
// argument NaN or infinite: such a wave does not advance (cycle time) or does not shift
// (wavelength), and no NaN reaches a vertex.
#include <cstddef>

struct MModulatedVertex {
    float x = 0, y = 0;
};

class MVertexModulator {
public:
    virtual ~MVertexModulator() = default;
    // Moves every vertex in place; the base applies ModulatePoint to each in order.
    virtual void ModulateVertices(MModulatedVertex* vertices, size_t count);
    virtual void ModulatePoint(float& x, float& y) const = 0;
    // Advances the waves by `step` frames; nothing in the base.
    virtual void Update(float /*step*/) {}
};

// Shifts every row sideways by a sine of its height within the wave rectangle (bottom unused).
class MRasterVertexModulator : public MVertexModulator {
public:
    // The sine is computed again only when y differs from the previous vertex's y.
    void ModulateVertices(MModulatedVertex* vertices, size_t count) override;
    void ModulatePoint(float& x, float& y) const override;
    void Update(float step) override;

    float left = 0, top = 0, right = 0, bottom = 0;
    float cycleTime = 0;  // frames per full wave cycle
    float wavelength = 0; // pixels of height per wave
    float amplitude = 0;  // largest sideways shift in pixels
    float phase = 0;      // 0 <= phase < 2π

private:
    // The shift of a row at height y (0 when the wavelength cannot make a wave).
    float Shift(float y) const;
};

// Shifts each vertex both ways by two crossed sine waves: x by a wave measured along y, y by a
// wave measured along x.
class MDistortionVertexModulator : public MVertexModulator {
public:
    void ModulatePoint(float& x, float& y) const override;
    void Update(float step) override;

    float left = 0, top = 0, right = 0, bottom = 0;
    float cycleTimeX = 360.0f, cycleTimeY = 720.0f;
    float wavelengthX = 512.0f, wavelengthY = 512.0f;
    float amplitudeX = 32.0f, amplitudeY = 32.0f;
    float phaseX = 0, phaseY = 0;
};

// phase + step × 2π ÷ cycle time, brought into (−2π, 2π) by the floating remainder; the phase
// unchanged when the cycle time is 0 or either value is not finite.
float AdvanceWavePhase(float phase, float step, float cycleTime);
