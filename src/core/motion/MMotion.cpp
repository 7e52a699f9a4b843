#include "src/core/motion/MMotion.h"

namespace {
bool g_defaultMultiThread = true;
} // namespace

bool MotionDefaultMultiThread() { return g_defaultMultiThread; }

void SetMotionDefaultMultiThread(bool on) { g_defaultMultiThread = on; }

MMotion::MMotion(MMotionManager* host, const std::string& chara) : MMotionPlayer(host, chara)
{
    TakeDefaultMultiThread();
}

MMotion::MMotion(const MMotionPlayer& source, MMotionManager* host) : MMotionPlayer(source, host, nullptr)
{
    TakeDefaultMultiThread();
    const bool visible = source.Nodes()[0].script.visible;
    hidden = !visible;
    MMotionLayerTransform& root = Nodes()[0].script;
    if (root.visible != visible) {
        root.visible = visible;
        root.changed = true;
    }
}

void MMotion::TakeDefaultMultiThread()
{
    if (runOnPool != MotionDefaultMultiThread())
        SetMultiThread(MotionDefaultMultiThread());
}

void MMotion::SetMultiThread(bool on) { runOnPool = on; }

void MMotion::Update()
{
    Progress(Host()->GetFrameDelta());
    // The thread that has just written the layers fills their items too, while the layers' data
    // is still in its caches: by the draw, the other motions' evaluations have pushed it out.
    if (!hidden)
        PrepareDrawList(ColorWeight());
    FlushEvents();
}

void MMotion::Draw(int /*arg*/)
{
    if (!AppendPreparedDrawList(ColorWeight()))
        BuildDrawList(ColorWeight(), nullptr);
}

void MMotion::FlushEvents()
{
    if (!runOnPool)
        DispatchEvents();
    else if (!QueuedEvents().empty())
        QueueDeferred();
}

void MMotion::ThreadDone() { DispatchEvents(); }
