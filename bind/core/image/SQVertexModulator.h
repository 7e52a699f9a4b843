#pragma once
// The script classes of vertex modulators: "VertexModulator", the base that picture layers
// accept and scripts cannot create, owning one native modulator; "RasterVertexModulator" (a
// sideways wave changing from line to line) and "DistortionVertexModulator" (a sideways and an
// up-and-down wave). Setters and getters work on the native directly, so a change shows at the
// next frame.
#include <memory>

#include "bind/core/sqbind/Object.h"
#include "src/core/view/MVertexModulator.h"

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

class SQRasterVertexModulator : public SQVertexModulator {
public:
    SQRasterVertexModulator();
    // Any arguments, ignored.
    static SQRasterVertexModulator* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    void SetRange(float x, float y, float w, float h);
    void SetCycleFrame(float value) { m_raster->cycleTime = value; }
    float GetCycleFrame() { return m_raster->cycleTime; }
    void SetCycleLines(float value) { m_raster->wavelength = value; }
    float GetCycleLines() { return m_raster->wavelength; }
    void SetAmplitude(float value) { m_raster->amplitude = value; }
    float GetAmplitude() { return m_raster->amplitude; }

private:
    MRasterVertexModulator* m_raster;
};

class SQDistortionVertexModulator : public SQVertexModulator {
public:
    SQDistortionVertexModulator();
    static SQDistortionVertexModulator* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    void SetRange(float x, float y, float w, float h);
    void SetCycleFrame(float value) { m_distortion->cycleTimeX = m_distortion->cycleTimeY = value; }
    void SetCycleFrameX(float value) { m_distortion->cycleTimeX = value; }
    void SetCycleFrameY(float value) { m_distortion->cycleTimeY = value; }
    float GetCycleFrameX() { return m_distortion->cycleTimeX; }
    float GetCycleFrameY() { return m_distortion->cycleTimeY; }
    void SetCycleLines(float value) { m_distortion->wavelengthX = m_distortion->wavelengthY = value; }
    void SetCycleLinesX(float value) { m_distortion->wavelengthX = value; }
    void SetCycleLinesY(float value) { m_distortion->wavelengthY = value; }
    float GetCycleLinesX() { return m_distortion->wavelengthX; }
    float GetCycleLinesY() { return m_distortion->wavelengthY; }
    void SetAmplitude(float value) { m_distortion->amplitudeX = m_distortion->amplitudeY = value; }
    void SetAmplitudeX(float value) { m_distortion->amplitudeX = value; }
    void SetAmplitudeY(float value) { m_distortion->amplitudeY = value; }
    float GetAmplitudeX() { return m_distortion->amplitudeX; }
    float GetAmplitudeY() { return m_distortion->amplitudeY; }

private:
    MDistortionVertexModulator* m_distortion;
};
