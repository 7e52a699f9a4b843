#pragma once
// Script-level fixtures for the layer classes: a script host with the fake display, and two
// test-only object classes placed on layers through the object bases:
//   "Probe"(layer, name): a picture-type object whose drawing task writes "name" into the draw
//     log together with the transform and whether it was inside a clip, and whose smoothing
//     calls write "smooth:name:0/1";
//   "ProbeView"(layer, width, height): a view-type object over a fixed-size view.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bind/core/layer/SQLayerBase.h"
#include "bind/core/layer/SQLayerDraw.h"
#include "bind/core/layer/SQLayerObject.h"
#include "src/core/display/MMatrix.h"
#include "src/core/task/MView.h"
#include "tests/host/ScriptHostHarness.h"

struct ProbeDraw {
    std::string name;
    Matrix3x4 transform;
    // The scissor left no pixel to draw into.
    bool clippedAway = false;
};

// The log of the running test (draws and smoothing calls).
std::vector<ProbeDraw>& ProbeDraws();
std::vector<std::string>& ProbeEvents();
// The names drawn so far where a pixel could show, joined with spaces, and the log emptied.
std::string TakeDrawnNames();

class SQProbe : public SQLayerScaleObject {
public:
    SQProbe(SQMotionLayerBase* owner, std::string name);
    static void Register(HSQUIRRELVM v);
    static SQProbe* Create(HSQUIRRELVM v);
    void OnSmoothing(bool smoothing) override;
    std::string name;
};

class SQProbeView : public SQLayerView {
public:
    SQProbeView(SQMotionLayerBase* owner, float width, float height);
    ~SQProbeView() override;
    static void Register(HSQUIRRELVM v);
    static SQProbeView* Create(HSQUIRRELVM v);
    MView* GetView() override { return m_view; }

private:
    MFixedSizeView* m_view = nullptr; // owned by the owner's object set
};

// "ProbeDrawObject"(name): a drawable whose draws write "name:argument:opacity" into the events.
class SQProbeDrawObject : public SQDrawObject {
public:
    explicit SQProbeDrawObject(std::string name) : name(std::move(name)) {}
    static void Register(HSQUIRRELVM v);
    static SQProbeDrawObject* Create(HSQUIRRELVM v);
    void Draw(int32_t drawArgument, int32_t opacity) override;
    std::string name;
};

class LayerScriptTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Run(const std::string& source) { return host->Run(source); }
    std::string Eval(const std::string& expression) { return host->Eval(expression); }
    // One frame: the driver's update, then its draw.
    void Frame();
    // The native of the root-table value `name`, or null.
    template <class T>
    T* Native(const std::string& name)
    {
        return static_cast<T*>(NativeObject(name, sqobject::ClassTag<T>::Tag()));
    }
    sqobject::Object* NativeObject(const std::string& name, SQUserPointer tag);

    std::unique_ptr<ScriptHost> host;
};
