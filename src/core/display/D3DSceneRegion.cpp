/*
 * Nests scene scopes with one file-wide depth counter: each region may clear the target, but only
 * the outermost region opens and closes the device scene.
 */
#include "src/core/display/D3DSceneRegion.h"

namespace {
int g_sceneDepth = 0;
}

D3DSceneRegion::D3DSceneRegion(MDisplayDevice* device, bool useColour, bool clear, D3DCOLOR colour) : m_device(device)
{
    if (clear)
        m_device->ClearScene(useColour, colour);
    if (g_sceneDepth == 0)
        m_device->BeginScene();
    ++g_sceneDepth;
}

D3DSceneRegion::~D3DSceneRegion()
{
    --g_sceneDepth;
    if (g_sceneDepth == 0)
        m_device->EndScene();
}

int D3DSceneRegion::Depth() { return g_sceneDepth; }
