// The vertex modulator script classes: the base that cannot be made, the values of new
// modulators, the setters working on the native, ranges, and the natives the picture layers get.
#include <gtest/gtest.h>

#include <string>

#include "bind/core/image/SQVertexModulator.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/utility/UtilityTestSupport.h"

namespace {

// step(modulator, frames): advances the native by `frames` steps of 1; returns its phase (X).
SQInteger StepModulator(HSQUIRRELVM v)
{
    // Slot 1 holds the call's environment, so the modulator is the first script argument. A null
    // result means the argument is not a modulator, and the call throws instead of stepping.
    SQVertexModulator* modulator = SQVertexModulator::Get(v, 2);
    if (!modulator)
        return sq_throwerror(v, "not a modulator");
    const SQInteger frames = sqobject::ReadInt(v, 3);
    // Each frame is one Update of 1.0. A count of 0 or less runs no update and returns the current
    // phase. RangesAndPhase expects 180 frames of a new raster to give about 3.14, half of a
    // 360-frame turn.
    for (SQInteger i = 0; i < frames; ++i)
        modulator->Native()->Update(1.0f);
    // The phase stays 0 for any native that is neither raster nor distortion. A distortion reports
    // only its X phase.
    float phase = 0;
    if (auto* raster = dynamic_cast<MRasterVertexModulator*>(modulator->Native()))
        phase = raster->phase;
    else if (auto* distortion = dynamic_cast<MDistortionVertexModulator*>(modulator->Native()))
        phase = distortion->phaseX;
    // Returning 1 tells Squirrel that one pushed value is the call's result.
    sq_pushfloat(v, phase);
    return 1;
}

// moved(modulator, x, y): the vertex (x, y) after the modulator, as "x,y".
SQInteger MovedVertex(HSQUIRRELVM v)
{
    SQVertexModulator* modulator = SQVertexModulator::Get(v, 2);
    if (!modulator)
        return sq_throwerror(v, "not a modulator");
    // A single vertex is built from the script's x and y, narrowed to float.
    MModulatedVertex vertex{static_cast<float>(sqobject::ReadFloat(v, 3)),
                            static_cast<float>(sqobject::ReadFloat(v, 4))};
    // With a count of 1, only this one vertex is modulated, in place.
    modulator->Native()->ModulateVertices(&vertex, 1);
    // std::to_string prints floats with six decimals, which is why the expected texts read like
    // "10.000000,3.000000".
    const std::string text = std::to_string(vertex.x) + "," + std::to_string(vertex.y);
    sq_pushstring(v, text.c_str(), -1);
    return 1;
}

class VertexModulators : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Before each test, step and moved are bound into the root table so scripts can call them
        // by name. The pop removes the root table pushed first, leaving the stack as it was.
        HSQUIRRELVM v = sqobject::GetVM();
        sq_pushroottable(v);
        sqobject::BindRaw(v, "step", &StepModulator);
        sqobject::BindRaw(v, "moved", &MovedVertex);
        sq_pop(v, 1);
    }
    // Cases run in list order on the fixture's one host, so a later case can use globals set by an
    // earlier one.
    void Expect(std::initializer_list<ScriptCase> cases) { ExpectValues(host, cases); }

    ScriptHost host;
};

// In the setter case, the distortion's setCycleFrame and setCycleLines change both axes ("240 240
// 64"), while setAmplitudeY changes only Y.
TEST_F(VertexModulators, BaseAndDefaults)
{
    Expect({
        {"the base cannot be made", "VertexModulator()", "error: can't create instance"},
        {"raster defaults",
         "local r = RasterVertexModulator(1, \"x\"); r.getCycleFrame() + \" \" + r.getCycleLines() + "
         "\" \" + r.getAmplitude()",
         "360 128 32"},
        {"distortion defaults",
         "local d = DistortionVertexModulator(); d.getCycleFrameX() + \" \" + d.getCycleFrameY() + "
         "\" \" + d.getCycleLinesX() + \" \" + d.getCycleLinesY() + \" \" + d.getAmplitudeX() + "
         "\" \" + d.getAmplitudeY()",
         "360 720 1024 1024 32 32"},
        {"both derive from the base",
         "(RasterVertexModulator() instanceof VertexModulator) && "
         "(DistortionVertexModulator() instanceof VertexModulator)",
         "true"},
        {"distortion setters of both axes",
         "local d = DistortionVertexModulator(); d.setCycleFrame(240); "
         "d.setCycleLines(64); d.setAmplitude(8); d.setAmplitudeY(2); "
         "d.getCycleFrameX() + \" \" + d.getCycleFrameY() + \" \" + d.getCycleLinesY() + "
         "\" \" + d.getAmplitudeX() + \" \" + d.getAmplitudeY()",
         "240 240 64 8 2"},
        {"raster setters",
         "local r = RasterVertexModulator(); r.setCycleFrame(90); r.setCycleLines(30); "
         "r.setAmplitude(-4.5); r.getCycleFrame() + \" \" + r.getCycleLines() + \" \" + r.getAmplitude()",
         "90 30 -4.5"},
    });
}

// These cases share the global ::r and depend on their order. After setRange(10, 0, 100, 50), x
// 200 with amplitude 0 is expected to land on 110, 10 + 100. With amplitude 10 and 40 lines, y 10
// is a quarter cycle, so 50 is expected at 60.
TEST_F(VertexModulators, RangesAndPhase)
{
    Expect({
        {"a new raster puts vertices off x 0 on 0", "moved(RasterVertexModulator(), 5, 7)", "0.000000,7.000000"},
        {"a new distortion puts vertices at the origin", "moved(DistortionVertexModulator(), 5, 7)",
         "0.000000,0.000000"},
        {"the range edges stay", "::r <- RasterVertexModulator(); ::r.setRange(10, 0, 100, 50); moved(::r, 10, 3)",
         "10.000000,3.000000"},
        {"amplitude 0 keeps inner vertices", "::r.setAmplitude(0); moved(::r, 50, 3)", "50.000000,3.000000"},
        {"amplitude 0 moves outer ones onto the edge", "moved(::r, 200, 3)", "110.000000,3.000000"},
        {"quarter wave at the top", "::r.setAmplitude(10); ::r.setCycleLines(40); moved(::r, 50, 10)",
         "60.000000,10.000000"},
        {"one turn in 360 frames",
         "local m = RasterVertexModulator(); local half = step(m, 180); "
         "local full = step(m, 180); (half > 3.14 && half < 3.15) + \" \" + (full < 0.001 || full > 6.28)",
         "true true"},
    });
}

} // namespace
