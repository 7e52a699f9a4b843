#pragma once
// Scope guard around drawing into the current target: clears it when asked, and opens the
// scene on the outermost scope only. Main thread only.
#include "src/core/display/MDisplayDevice.h"

class D3DSceneRegion {
public:
    D3DSceneRegion(MDisplayDevice* device, bool useColour, bool clear, D3DCOLOR colour);
    virtual ~D3DSceneRegion();
    D3DSceneRegion(const D3DSceneRegion&) = delete;
    D3DSceneRegion& operator=(const D3DSceneRegion&) = delete;

    static int Depth();

private:
    MDisplayDevice* m_device;
};
