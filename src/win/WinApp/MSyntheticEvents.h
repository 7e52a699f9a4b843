#pragma once
// Synthetic window events in the engine's own terms, queued into SDL's event queue so that the
// application's next PumpMessages handles them exactly as it handles real ones. Used to drive
// the window in tests and headless runs.

#include <string>

namespace SyntheticEvents {

enum class WindowEvent { Close, Minimized, Restored, FocusGained, FocusLost, SizeChanged, Enter, Leave };
enum class Finger { Down, Motion, Up };

// A key by its virtual-key code; `alt` marks Alt as held in the event's modifiers.
void Key(int vkey, bool down, bool alt = false, bool repeat = false);
void Text(const std::string& utf8);
// The IME's composition with its caret at the end, or `cursor` characters into it.
void Composition(const std::string& utf8);
void Composition(const std::string& utf8, int cursor);
// Mouse buttons 0 left, 1 right, 2 middle; positions in window points.
void MouseButton(int button, bool down, int x, int y);
void MouseMotion(int x, int y, int xrel, int yrel);
void Wheel(int dy);
void Window(WindowEvent kind, int data1 = 0, int data2 = 0);
// Touch positions are 0..1 across the window.
void Touch(Finger kind, long long fingerId, float x, float y);
void Quit();

// A game pad plugged in: a virtual controller that SDL reports as it reports a real one (its
// arrival comes with the next pump). False when SDL cannot make one.
bool AttachPad();
// A button of the attached pad, by SDL's controller button number: the change is queued as the
// pad's own event, as a real pad's would be.
void PadButton(int button, bool down);
void DetachPad();

} // namespace SyntheticEvents
