#include "src/core/app/MApplicationDriver.h"

namespace {
MSceneDrawer* g_sceneDrawer = nullptr;
MDiskApplicationDriver* g_driver = nullptr;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
} // namespace

void SetSceneDrawer(MSceneDrawer* drawer) { g_sceneDrawer = drawer; }

MSceneDrawer* GetSceneDrawer() { return g_sceneDrawer; }

void MApplicationDriver::Inform(int, const std::string&, const std::string&, const std::string&) {}

MDiskApplicationDriver::MDiskApplicationDriver(std::unique_ptr<MDialogFactory> factory, MTask* firstTask,
                                               std::string name, ReaderFactory makeReader)
    : m_name(std::move(name)),
      m_factory(std::move(factory)),
      m_firstTask(firstTask),
      m_makeReader(makeReader)
{
    g_driver = this;
    if (m_firstTask)
        AppendChild(m_firstTask);
}

MDiskApplicationDriver::~MDiskApplicationDriver()
{
    if (g_driver == this)
        g_driver = nullptr;
}

void MDiskApplicationDriver::Main()
{
    // The children set deletes a finished first task in its own pass, after Main; the driver
    // therefore ends one frame after its last child.
    if (GetChildren().IsEmpty())
        SetState(kFinished);
}

void MDiskApplicationDriver::Draw(int)
{
    // A first task deleted by the children set must not be drawn through a stale pointer.
    MTask* scene = nullptr;
    for (MTask* child = GetChildren().GetHead(); child; child = MTaskSet::NextSibling(*child)) {
        if (child == m_firstTask)
            scene = m_firstTask;
    }
    if (g_sceneDrawer) {
        g_sceneDrawer->ResetRenderState();
        g_sceneDrawer->DrawScene(scene, kOpaqueBlack);
        g_sceneDrawer->ResetRenderState();
    } else if (scene && !scene->hidden && !scene->IsFinished()) {
        scene->Draw(0);
    }
}

MFileReadTask* MDiskApplicationDriver::CreateFileReadTask() { return m_makeReader ? m_makeReader() : nullptr; }

MDiskApplicationDriver* MDiskApplicationDriver::Instance() { return g_driver; }

MDiskApplicationDriver* CreateDiskApplicationDriver(std::unique_ptr<MDialogFactory> factory, MTask* firstTask,
                                                    std::string name, MDiskApplicationDriver::ReaderFactory makeReader)
{
    return new MDiskApplicationDriver(std::move(factory), firstTask, std::move(name), makeReader);
}
