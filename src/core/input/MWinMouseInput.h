#pragma once
// The mouse as one script Input object reads it: the cursor over the main window in screen
// coordinates and the frame's relative movement, wheel and buttons.

#include "src/core/task/MLooper.h"
#include "src/core/task/MTask.h"

#include <cstdint>

class MWinMouseInput : public MTask, public MLooperVSyncHook {
public:
    static constexpr int kOutside = -100;

    MWinMouseInput();
    void Update() override {}
    void OnVSync() override;

    int x = kOutside;
    int y = kOutside;
    int moveX = 0;
    int moveY = 0;
    int wheel = 0;
    uint8_t buttons = 0;
    uint8_t pressed = 0;
    uint8_t released = 0;

private:
    uint8_t m_previousButtons = 0;
    int m_previousX = 0;
    int m_previousY = 0;
    bool m_firstFrame = true;
};
