#pragma once
// What the main loop's frame sync needs from the application window and from the display.
// The application window (src/win) implements MFrameHost; the display implements MPresenter.
// MHeadlessFrameHost is the window-less host: the loop still paces frames, and its flags can be
// set by tests to drive pauses, closes and quits deterministically.

#include <mutex>

/// The application window as the frame sync sees it. All flag reads take the application
/// mutex inside the implementation. Called on the main thread only.
class MFrameHost {
public:
    virtual ~MFrameHost() = default;
    /// Removes and dispatches every pending window message (the window procedure runs here).
    /// The events taken make the input of the next frame.
    virtual void PumpMessages() = 0;
    /// The same in the middle of a long pacing wait: the events taken join those of the last
    /// pump (the frame's input is not moved on).
    virtual void PumpMessagesWhileWaiting() { PumpMessages(); }
    /// True while a close or a quit is asked for or under way: the pacing wait then ends.
    virtual bool IsEndAsked() { return IsClosing() || IsQuit(); }
    /// Window-state flags.
    virtual bool IsPaused() = 0;
    virtual bool IsClosing() = 0;
    virtual bool IsQuit() = 0;
    /// Clears the closing flag and sets the quit request, in one step.
    virtual void TurnClosingIntoQuitRequest() = 0;
    /// Turns pending window requests into flags (a quit request becomes the quit flag and calls
    /// the quit callback).
    virtual void ProcessWindowRequests() = 0;
    /// True while Shift is held: frames then run without the pacing wait.
    virtual bool IsShiftHeld() = 0;
    /// True when a main window exists; without one nothing is presented.
    virtual bool HasMainWindow() = 0;
    /// Runs the window's own task (Update, then Draw(0)) when it exists, and deletes that task
    /// when the quit flag is set. Called just before each present.
    virtual void RunWindowTask() = 0;
};

/// The display/device side of presenting a frame.
class MPresenter {
public:
    virtual ~MPresenter() = default;
    /// Shows the frame that was drawn.
    virtual void Present() = 0;
    /// True when presenting waits for the vertical blank itself (the loop then does not pace).
    virtual bool IsHardwareVSync() = 0;
    /// True while the device is lost: no frame is updated or drawn until it returns.
    virtual bool IsDeviceLost() = 0;
    /// Frames presented in the last whole second.
    virtual float GetFramesPerSecond() = 0;
};

/// A window-less host: no messages, no window, flags settable from any thread.
/// Quit requests become the quit flag in ProcessWindowRequests, like a real window.
class MHeadlessFrameHost : public MFrameHost {
public:
    void PumpMessages() override { ++pumpCount; }
    bool IsPaused() override
    {
        std::lock_guard lock(m_mutex);
        return m_paused;
    }
    bool IsClosing() override
    {
        std::lock_guard lock(m_mutex);
        return m_closing;
    }
    bool IsQuit() override
    {
        std::lock_guard lock(m_mutex);
        return m_quit;
    }
    void PumpMessagesWhileWaiting() override { ++waitingPumpCount; }
    bool IsEndAsked() override
    {
        std::lock_guard lock(m_mutex);
        return m_closing || m_quit || m_quitRequest;
    }
    void TurnClosingIntoQuitRequest() override
    {
        std::lock_guard lock(m_mutex);
        m_closing = false;
        m_quitRequest = true;
    }
    void ProcessWindowRequests() override
    {
        std::lock_guard lock(m_mutex);
        ++processCount;
        if (m_quitRequest) {
            m_quitRequest = false;
            m_quit = true;
        }
    }
    bool IsShiftHeld() override
    {
        std::lock_guard lock(m_mutex);
        return m_shift;
    }
    bool HasMainWindow() override { return false; }
    void RunWindowTask() override {}

    void SetPaused(bool paused)
    {
        std::lock_guard lock(m_mutex);
        m_paused = paused;
    }
    void SetClosing(bool closing)
    {
        std::lock_guard lock(m_mutex);
        m_closing = closing;
    }
    void RequestQuit()
    {
        std::lock_guard lock(m_mutex);
        m_quitRequest = true;
    }
    void SetShiftHeld(bool held)
    {
        std::lock_guard lock(m_mutex);
        m_shift = held;
    }
    bool IsQuitRequested()
    {
        std::lock_guard lock(m_mutex);
        return m_quitRequest;
    }

    /// Calls made so far (main thread only).
    int pumpCount = 0;
    int waitingPumpCount = 0;
    int processCount = 0;

private:
    std::mutex m_mutex;
    bool m_paused = false;
    bool m_closing = false;
    bool m_quit = false;
    bool m_quitRequest = false;
    bool m_shift = false;
};
