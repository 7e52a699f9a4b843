#pragma once
// A hidden window for drawing without a screen (tests, benchmarks, tools): SDL's offscreen video
// driver gives it a real software OpenGL context. One per process; null when SDL cannot start.
struct SDL_Window;

SDL_Window* GetHeadlessWindow();

// Destroys the headless window, if one was made, and shuts SDL down, so that no thread of the
// video driver is still running when the process ends (the exit-time leak check walks every
// thread and must not race a driver's). Call it when drawing is over and every device on the
// window is gone; a later GetHeadlessWindow starts SDL again.
void CloseHeadlessWindow();
