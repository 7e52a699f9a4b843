#pragma once
// A hidden window for drawing without a screen (tests, benchmarks, tools): SDL's offscreen video
// driver gives it a real software OpenGL context. One per process; null when SDL cannot start.
struct SDL_Window;

SDL_Window* GetHeadlessWindow();
