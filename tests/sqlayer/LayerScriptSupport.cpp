/*
 * Supplies the native side of the layer script fixtures: two logs kept in function-local statics,
 * a probe task and a fixed-size view that feed them, and the factory and registration glue that
 * exposes Probe, ProbeView and ProbeDrawObject to Squirrel. A Probe's task records each draw with
 * the display's current transform and whether the fake device's scissor is empty. Smoothing
 * changes and ProbeDrawObject draws append strings to the event log instead. SetUp clears both
 * logs, makes the host, then registers the classes through sqobject::GetVM(). TakeDrawnNames reads
 * the draw log and then empties it.
 */
#include "tests/sqlayer/LayerScriptSupport.h"

#include "bind/core/layer/SQFillRect.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MFakeDisplayDevice.h"

namespace {
// Drawing task of a Probe: Update does nothing, and each Draw call appends exactly one record to
// the draw log.
class ProbeTask : public MTask {
public:
    explicit ProbeTask(std::string name) : m_name(std::move(name)) {}
    void Update() override {}
    void Draw(int) override
    {
        // The transform starts value-initialised and clippedAway false, so without a display
        // instance the record carries only the name.
        ProbeDraw draw{m_name, {}, false};
        if (MDisplay* display = MDisplay::Instance()) {
            draw.transform = display->CurrentTransform();
            // Only the fake device exposes scissor fields, so on any other device the draw counts
            // as visible. A scissor with zero or negative width or height, e.g. left 10 and right
            // 10, marks it clipped away.
            if (const auto* device = dynamic_cast<const MFakeDisplayDevice*>(display->GetDevice()))
                draw.clippedAway = device->scissorEnabled && (device->scissor.right <= device->scissor.left ||
                                                              device->scissor.bottom <= device->scissor.top);
        }
        ProbeDraws().push_back(draw);
    }

private:
    std::string m_name;
};

// Keeps the position in two floats so SetPosition and GetPosition round-trip without any display.
class ProbeFixedView : public MFixedSizeView {
public:
    void SetPosition(float x, float y) override
    {
        m_x = x;
        m_y = y;
    }
    void GetPosition(float& x, float& y) override
    {
        x = m_x;
        y = m_y;
    }

private:
    float m_x = 0.0f, m_y = 0.0f;
};
} // namespace

std::vector<ProbeDraw>& ProbeDraws()
{
    // Created on first call and kept for the whole process; SetUp clears it so each test starts
    // empty.
    static std::vector<ProbeDraw> draws;
    return draws;
}

std::vector<std::string>& ProbeEvents()
{
    static std::vector<std::string> events;
    return events;
}

// Only unclipped draws contribute, e.g. "a" visible, "b" clipped and "c" visible give "a c". The
// clipped records are cleared along with the rest.
std::string TakeDrawnNames()
{
    std::string text;
    for (const ProbeDraw& d : ProbeDraws())
        if (!d.clippedAway)
            text += (text.empty() ? "" : " ") + d.name;
    ProbeDraws().clear();
    return text;
}

SQProbe::SQProbe(SQMotionLayerBase* owner, std::string name) : SQLayerScaleObject(owner), name(std::move(name))
{
    // The member name is initialised before the body runs, so the task gets the moved-in name, not
    // the emptied parameter.
    SetNative(new ProbeTask(this->name));
}

SQProbe* SQProbe::Create(HSQUIRRELVM v)
{
    SQMotionLayerBase* owner = SQMotionLayerBase::FromArgument(v, 2);
    // Argument 2 must resolve to a layer; otherwise the script gets "invalid argument" and no
    // object is made.
    if (!owner) {
        sq_throwerror(v, "invalid argument");
        return nullptr;
    }
    return new SQProbe(owner, sqobject::ReadString(v, 3));
}

// E.g. a probe named "p" switched to smoothing logs "smooth:p:1".
void SQProbe::OnSmoothing(bool smoothing) { ProbeEvents().push_back("smooth:" + name + ":" + (smoothing ? "1" : "0")); }

void SQProbe::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQProbe> builder(v, "Probe", sqobject::ConstructorPolicy::Factory);
    AddScaleObjectMethods(builder);
}

SQProbeView::SQProbeView(SQMotionLayerBase* owner, float width, float height) : SQLayerView(owner)
{
    // The view is appended to the owner's object set, which holds it; this object only finishes it
    // later.
    m_view = new ProbeFixedView();
    m_view->SetFixedSize(width, height);
    owner->GetObjectSet()->Append(m_view);
}

SQProbeView::~SQProbeView()
{
    // Once the owner is gone the view is not touched, since the set that held it may no longer
    // exist.
    if (!IsOwnerGone())
        m_view->Finish();
}

SQProbeView* SQProbeView::Create(HSQUIRRELVM v)
{
    SQMotionLayerBase* owner = SQMotionLayerBase::FromArgument(v, 2);
    if (!owner) {
        sq_throwerror(v, "invalid argument");
        return nullptr;
    }
    // Width is script argument 3 and height argument 4, after the layer at 2.
    return new SQProbeView(owner, sqobject::ReadFloat(v, 3), sqobject::ReadFloat(v, 4));
}

void SQProbeView::Register(HSQUIRRELVM v)
{
    // The temporary builder registers the class with SQLayerView as its base and adds no methods
    // of its own.
    sqobject::ClassBuilder<SQProbeView, SQLayerView>(v, "ProbeView", sqobject::ConstructorPolicy::Factory);
}

SQProbeDrawObject* SQProbeDrawObject::Create(HSQUIRRELVM v)
{
    // Needs no layer: the only argument is the name at index 2.
    return new SQProbeDrawObject(sqobject::ReadString(v, 2));
}

void SQProbeDrawObject::Draw(int32_t drawArgument, int32_t opacity)
{
    // E.g. name "d" drawn with argument 3 at opacity 128 logs "d:3:128".
    ProbeEvents().push_back(name + ":" + std::to_string(drawArgument) + ":" + std::to_string(opacity));
}

void SQProbeDrawObject::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQProbeDrawObject, SQDrawObject>(v, "ProbeDrawObject", sqobject::ConstructorPolicy::Factory);
}

void LayerScriptTest::SetUp()
{
    ProbeDraws().clear();
    ProbeEvents().clear();
    host = std::make_unique<ScriptHost>(true);
    SQProbe::Register(sqobject::GetVM());
    SQProbeView::Register(sqobject::GetVM());
    // The drawing-object classes belong to the game host's list, which this host does not run.
    SQFillRect::Register(sqobject::GetVM());
    // Registered ahead of ProbeDrawObject, whose builder names SQDrawObject as its base.
    SQDrawObject::Register(sqobject::GetVM());
    SQLayerDraw::Register(sqobject::GetVM());
    SQProbeDrawObject::Register(sqobject::GetVM());
}

// Only the host goes here; the logs keep their entries until the next SetUp clears them.
void LayerScriptTest::TearDown() { host.reset(); }

void LayerScriptTest::Frame()
{
    host->Frames(1);
    host->Driver().Draw(0);
}

sqobject::Object* LayerScriptTest::NativeObject(const std::string& name, SQUserPointer tag)
{
    HSQUIRRELVM v = sqobject::GetVM();
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, name.c_str(), -1);
    sqobject::Object* native = nullptr;
    // A missing slot leaves native null; otherwise the result is whatever Object::Native gives for
    // this value and tag.
    if (SQ_SUCCEEDED(sq_get(v, -2)))
        native = sqobject::Object::Native(v, -1, tag);
    // Restores the stack top whether or not the lookup succeeded, so repeated lookups leave the VM
    // stack balanced.
    sq_settop(v, top);
    return native;
}
