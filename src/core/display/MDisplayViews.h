#pragma once

#include "src/core/display/MDisplay.h"

// Runs `draw` once per view of the display: in multi-view mode after selecting view 0 and then
// view 1 (each selection sets that view's viewport and clip rectangle), otherwise once, as the
// display stands. Every drawer of screen content goes through here so both eyes get the same calls.
template <class Draw>
void DrawInEachView(const Draw& draw)
{
    MDisplay* display = MDisplay::Instance();
    if (display && display->IsMultiView()) {
        display->SelectView(0);
        draw();
        display->SelectView(1);
        draw();
        return;
    }
    draw();
}
