/*
 * Sets the plain 2D camera first, then lets the parallel task set draw its children under it.
 */
#include "src/core/dialog/M2DCameraRoot.h"

#include "src/core/display/MDisplay.h"

void M2DCameraRoot::Draw(int arg)
{
    // Without a display the children still draw, under whatever camera was set before.
    if (MDisplay* display = MDisplay::Instance())
        display->SetCamera2D(0.0f, 0.0f, 1.0f, 0.0f);
    MParallelTaskSet::Draw(arg);
}
