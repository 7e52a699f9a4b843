#pragma once
// The script classes of vertex modulators: "VertexModulator", the base that picture layers
// accept and scripts cannot create, owning one native modulator; "RasterVertexModulator" (a
// sideways wave changing from line to line) and "DistortionVertexModulator" (a sideways and an
// up-and-down wave). Setters and getters work on the native directly, so a change shows at the
// next frame.
#include <memory>

#include "bind/core/sqbind/Object.h"
#include "src/core/view/MVertexModulator.h"

/// The base of the waves that "registerVertexModulator" of "LayerPicture" and "Picture" accepts;
/// a change to a wave shows at the next frame.
class SQVertexModulator : public sqobject::Object {
public:
    explicit SQVertexModulator(std::unique_ptr<MVertexModulator> native) : m_native(std::move(native)) {}

    static void Register(HSQUIRRELVM v);
    // Reader for arguments: the modulator (of any derived class) behind the value at `idx`, or null.
    static SQVertexModulator* Get(HSQUIRRELVM v, SQInteger idx);

    MVertexModulator* Native() const { return m_native.get(); }

private:
    std::unique_ptr<MVertexModulator> m_native;
};

/// A wave that shifts the rows of a picture sideways, moving down over time.
class SQRasterVertexModulator : public SQVertexModulator {
public:
    SQRasterVertexModulator();
    /// RasterVertexModulator()
    /// A wave that shifts each row of a picture sideways by a sine of its height, moving over
    /// time; it acts once a picture registers it ("registerVertexModulator"), and arguments are
    /// ignored.
    // Any arguments, ignored.
    static SQRasterVertexModulator* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    /// Sets the rectangle `w` × `h` at x, y (pixels where the picture is drawn, its "setCoord"
    /// position included) of the wave: rows are counted from y, every vertex is kept between its
    /// left and right edges and one on those edges stays; it is empty at first, which pulls every
    /// vertex to x 0.
    void SetRange(float x, float y, float w, float h);
    /// Sets how many frames one full cycle of the wave takes (360 at first); 0 stops it moving.
    void SetCycleFrame(float frames) { m_raster->cycleTime = frames; }
    /// The frames one cycle of the wave takes.
    float GetCycleFrame() { return m_raster->cycleTime; }
    /// Sets the wave's length down the picture in pixels (128 at first); 0 shifts nothing.
    void SetCycleLines(float pixels) { m_raster->wavelength = pixels; }
    /// The wave's length down the picture in pixels.
    float GetCycleLines() { return m_raster->wavelength; }
    /// Sets the largest sideways shift in pixels (32 at first).
    void SetAmplitude(float pixels) { m_raster->amplitude = pixels; }
    /// The largest sideways shift in pixels.
    float GetAmplitude() { return m_raster->amplitude; }

private:
    MRasterVertexModulator* m_raster;
};

/// Two crossed waves that shift a picture sideways and up and down, moving over time.
class SQDistortionVertexModulator : public SQVertexModulator {
public:
    SQDistortionVertexModulator();
    /// DistortionVertexModulator()
    /// Two crossed waves moving over time: x shifted by a sine of the height and y by a sine of
    /// the position across; it acts once a picture registers it ("registerVertexModulator"), and
    /// arguments are ignored.
    static SQDistortionVertexModulator* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    /// Sets the rectangle `w` × `h` at x, y (pixels where the picture is drawn, its "setCoord"
    /// position included) of the waves: every vertex is kept inside it and one on its edges stays;
    /// it is empty at first, which pulls every vertex to 0, 0.
    void SetRange(float x, float y, float w, float h);
    /// Sets how many frames one full cycle of both waves takes.
    void SetCycleFrame(float frames) { m_distortion->cycleTimeX = m_distortion->cycleTimeY = frames; }
    /// Sets how many frames one cycle of the sideways wave takes (360 at first); 0 stops it moving.
    void SetCycleFrameX(float frames) { m_distortion->cycleTimeX = frames; }
    /// Sets how many frames one cycle of the up-and-down wave takes (720 at first); 0 stops it
    /// moving.
    void SetCycleFrameY(float frames) { m_distortion->cycleTimeY = frames; }
    /// The frames one cycle of the sideways wave takes.
    float GetCycleFrameX() { return m_distortion->cycleTimeX; }
    /// The frames one cycle of the up-and-down wave takes.
    float GetCycleFrameY() { return m_distortion->cycleTimeY; }
    /// Sets the length in pixels of both waves.
    void SetCycleLines(float pixels) { m_distortion->wavelengthX = m_distortion->wavelengthY = pixels; }
    /// Sets the length in pixels, measured down the picture, of the sideways wave (1024 at first);
    /// 0 shifts nothing.
    void SetCycleLinesX(float pixels) { m_distortion->wavelengthX = pixels; }
    /// Sets the length in pixels, measured across the picture, of the up-and-down wave (1024 at
    /// first); 0 shifts nothing.
    void SetCycleLinesY(float pixels) { m_distortion->wavelengthY = pixels; }
    /// The length in pixels of the sideways wave.
    float GetCycleLinesX() { return m_distortion->wavelengthX; }
    /// The length in pixels of the up-and-down wave.
    float GetCycleLinesY() { return m_distortion->wavelengthY; }
    /// Sets the largest shift of both waves in pixels.
    void SetAmplitude(float pixels) { m_distortion->amplitudeX = m_distortion->amplitudeY = pixels; }
    /// Sets the largest sideways shift in pixels (32 at first).
    void SetAmplitudeX(float pixels) { m_distortion->amplitudeX = pixels; }
    /// Sets the largest up-and-down shift in pixels (32 at first).
    void SetAmplitudeY(float pixels) { m_distortion->amplitudeY = pixels; }
    /// The largest sideways shift in pixels.
    float GetAmplitudeX() { return m_distortion->amplitudeX; }
    /// The largest up-and-down shift in pixels.
    float GetAmplitudeY() { return m_distortion->amplitudeY; }

private:
    MDistortionVertexModulator* m_distortion;
};
