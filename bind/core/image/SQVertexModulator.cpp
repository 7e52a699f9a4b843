/*
 * Registers the script classes "VertexModulator", "RasterVertexModulator" and
 * "DistortionVertexModulator". Scripts cannot construct the base class; each derived class builds
 * a native modulator with preset values and hands it to the base. The derived constructor then
 * keeps a typed pointer to that modulator, taken from Native(). setRange turns a corner and size
 * into left, top, right and bottom edges.
 */
#include "bind/core/image/SQVertexModulator.h"

#include "bind/core/sqbind/SQBind.h"

using namespace sqobject;

namespace {
// The raster preset is a cycle time of 360, a wavelength of 128 and an amplitude of 32.
std::unique_ptr<MRasterVertexModulator> NewRaster()
{
    auto raster = std::make_unique<MRasterVertexModulator>();
    raster->cycleTime = 360.0f;
    raster->wavelength = 128.0f;
    raster->amplitude = 32.0f;
    return raster;
}

// The distortion preset uses cycle times of 360 along X and 720 along Y, with the same wavelength
// and amplitude on both axes.
std::unique_ptr<MDistortionVertexModulator> NewDistortion()
{
    auto distortion = std::make_unique<MDistortionVertexModulator>();
    distortion->cycleTimeX = 360.0f;
    distortion->cycleTimeY = 720.0f;
    distortion->wavelengthX = distortion->wavelengthY = 1024.0f;
    distortion->amplitudeX = distortion->amplitudeY = 32.0f;
    return distortion;
}

// For example, x = 10 and w = 100 give left 10 and right 110. A negative size is stored as given,
// so right can lie below left.
template <class Modulator>
void AssignRange(Modulator& modulator, float x, float y, float w, float h)
{
    modulator.left = x;
    modulator.top = y;
    modulator.right = x + w;
    modulator.bottom = y + h;
}
} // namespace

void SQVertexModulator::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQVertexModulator>(v, "VertexModulator", ConstructorPolicy::NOConstructor);
}

SQVertexModulator* SQVertexModulator::Get(HSQUIRRELVM v, SQInteger idx)
{
    // An index past the top of the stack gives null before any type lookup is made.
    if (idx > sq_gettop(v))
        return nullptr;
    return static_cast<SQVertexModulator*>(Object::Native(v, idx, ClassTag<SQVertexModulator>::Tag()));
}

SQRasterVertexModulator::SQRasterVertexModulator() : SQVertexModulator(NewRaster())
{
    // The cast is valid because Native() returns the object that NewRaster built in the base
    // initialiser.
    m_raster = static_cast<MRasterVertexModulator*>(Native());
}

// Any script arguments are ignored; the preset values apply.
SQRasterVertexModulator* SQRasterVertexModulator::Create(HSQUIRRELVM) { return new SQRasterVertexModulator(); }

void SQRasterVertexModulator::SetRange(float x, float y, float w, float h) { AssignRange(*m_raster, x, y, w, h); }

void SQRasterVertexModulator::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQRasterVertexModulator, SQVertexModulator>(v, "RasterVertexModulator", ConstructorPolicy::Factory)
        .Method("setRange", &SQRasterVertexModulator::SetRange)
        .Method("setCycleFrame", &SQRasterVertexModulator::SetCycleFrame)
        .Method("getCycleFrame", &SQRasterVertexModulator::GetCycleFrame)
        .Method("setCycleLines", &SQRasterVertexModulator::SetCycleLines)
        .Method("getCycleLines", &SQRasterVertexModulator::GetCycleLines)
        .Method("setAmplitude", &SQRasterVertexModulator::SetAmplitude)
        .Method("getAmplitude", &SQRasterVertexModulator::GetAmplitude);
}

SQDistortionVertexModulator::SQDistortionVertexModulator() : SQVertexModulator(NewDistortion())
{
    m_distortion = static_cast<MDistortionVertexModulator*>(Native());
}

SQDistortionVertexModulator* SQDistortionVertexModulator::Create(HSQUIRRELVM)
{
    return new SQDistortionVertexModulator();
}

void SQDistortionVertexModulator::SetRange(float x, float y, float w, float h)
{
    AssignRange(*m_distortion, x, y, w, h);
}

void SQDistortionVertexModulator::Register(HSQUIRRELVM v)
{
    // Besides the setters that take both axes, the distortion class exposes separate X and Y
    // setters and getters, but no getters for both axes at once.
    ClassBuilder<SQDistortionVertexModulator, SQVertexModulator>(v, "DistortionVertexModulator",
                                                                 ConstructorPolicy::Factory)
        .Method("setRange", &SQDistortionVertexModulator::SetRange)
        .Method("setCycleFrame", &SQDistortionVertexModulator::SetCycleFrame)
        .Method("setCycleFrameX", &SQDistortionVertexModulator::SetCycleFrameX)
        .Method("setCycleFrameY", &SQDistortionVertexModulator::SetCycleFrameY)
        .Method("getCycleFrameX", &SQDistortionVertexModulator::GetCycleFrameX)
        .Method("getCycleFrameY", &SQDistortionVertexModulator::GetCycleFrameY)
        .Method("setCycleLines", &SQDistortionVertexModulator::SetCycleLines)
        .Method("setCycleLinesX", &SQDistortionVertexModulator::SetCycleLinesX)
        .Method("setCycleLinesY", &SQDistortionVertexModulator::SetCycleLinesY)
        .Method("getCycleLinesX", &SQDistortionVertexModulator::GetCycleLinesX)
        .Method("getCycleLinesY", &SQDistortionVertexModulator::GetCycleLinesY)
        .Method("setAmplitude", &SQDistortionVertexModulator::SetAmplitude)
        .Method("setAmplitudeX", &SQDistortionVertexModulator::SetAmplitudeX)
        .Method("setAmplitudeY", &SQDistortionVertexModulator::SetAmplitudeY)
        .Method("getAmplitudeX", &SQDistortionVertexModulator::GetAmplitudeX)
        .Method("getAmplitudeY", &SQDistortionVertexModulator::GetAmplitudeY);
}
