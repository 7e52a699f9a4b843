#pragma once
// The window-state flags shared by the window's event handling and the main loop, all under the
// application mutex: pause and resume on minimise and restore, the close and quit sequence, the
// display-change notice, the wake count and the back-buffer size the device publishes.
//
// Close sequence: the close button (or Escape, through the game) raises the close request; the
// next request processing asks the close callback; confirmed, the closing flag is set; the
// frame sync turns closing into a quit request, which the processing turns into the quit flag;
// the frame sync after that ends the application task. One request is asked about at a time:
// requests raised while the callback asks, or once the close is agreed, are answered already.

#include <cstdint>
#include <functional>
#include <mutex>

class MWinAppState {
public:
    enum CloseReason { kCloseButton = 1, kCloseKey = 2 };

    // Clears every flag and callback (close reason 1).
    void ResetWindowState();

    // Requests, as the window raises them.
    void RequestSuspend();
    // Restore: wake count + 1, resume request, and paused cleared at once.
    void RequestResume();
    void RequestClose(int reason);
    void RequestDisplayChange(int a, int b, int c);
    void RequestQuit();

    // Turns requests into flags and runs the callbacks; holds the mutex while it calls them (the
    // mutex is recursive: the close callback may run the window's events, which raise requests).
    void ProcessWindowRequests();
    // Clears closing and raises the quit request in one step.
    void TurnClosingIntoQuitRequest();

    bool IsPaused() const;
    bool IsClosing() const;
    bool IsQuit() const;
    bool IsQuitRequested() const;
    bool IsCloseRequested() const;
    int CloseReason() const;
    int WakeCount() const;

    // The close callback returns non-zero when the close is confirmed.
    void SetCloseCallback(std::function<int(int reason)> callback);
    void SetSuspendCallback(std::function<void()> callback);
    void SetResumeCallback(std::function<void()> callback);
    void SetQuitCallback(std::function<void()> callback);
    void SetDisplayChangeCallback(std::function<void(int, int, int)> callback);

    // Back-buffer size published by the device.
    void PublishBackBufferSize(float width, float height);
    bool ReadBackBufferSize(float& width, float& height, uint32_t& counter) const;
    bool TakeBackBufferSizeChanged();

    // The application mutex, for callers that read or write several values at once.
    std::recursive_mutex& Mutex() const { return m_mutex; }

private:
    mutable std::recursive_mutex m_mutex;
    bool m_suspendRequest = false;
    bool m_resumeRequest = false;
    bool m_closeRequest = false;
    int m_closeReason = kCloseButton;
    bool m_askingClose = false; // the close callback is running
    bool m_closing = false;
    bool m_quitRequest = false;
    bool m_quit = false;
    bool m_paused = false;
    bool m_displayChangeRequest = false;
    int m_displayChange[3] = {};
    int m_wakeCount = 0;
    std::function<int(int)> m_closeCallback;
    std::function<void()> m_suspendCallback;
    std::function<void()> m_resumeCallback;
    std::function<void()> m_quitCallback;
    std::function<void(int, int, int)> m_displayChangeCallback;

    float m_backBufferWidth = 0.0f;
    float m_backBufferHeight = 0.0f;
    bool m_backBufferValid = false;
    bool m_backBufferChanged = false;
    uint32_t m_backBufferCounter = 0;
};

// The process-wide window state.
MWinAppState& WinAppState();
