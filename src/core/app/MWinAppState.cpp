#include "src/core/app/MWinAppState.h"

using Lock = std::lock_guard<std::recursive_mutex>;

void MWinAppState::ResetWindowState()
{
    Lock lock(m_mutex);
    m_suspendRequest = m_resumeRequest = m_closeRequest = m_closing = false;
    m_quitRequest = m_quit = m_paused = m_displayChangeRequest = false;
    m_askingClose = false;
    m_closeReason = kCloseButton;
    m_displayChange[0] = m_displayChange[1] = m_displayChange[2] = 0;
    m_wakeCount = 0;
    m_closeCallback = nullptr;
    m_suspendCallback = nullptr;
    m_resumeCallback = nullptr;
    m_quitCallback = nullptr;
    m_displayChangeCallback = nullptr;
}

void MWinAppState::RequestSuspend()
{
    Lock lock(m_mutex);
    m_suspendRequest = true;
}

void MWinAppState::RequestResume()
{
    Lock lock(m_mutex);
    ++m_wakeCount;
    m_resumeRequest = true;
    m_paused = false;
}

void MWinAppState::RequestClose(int reason)
{
    Lock lock(m_mutex);
    if (m_askingClose)
        return; // the question on the screen answers this request too
    m_closeRequest = true;
    m_closeReason = reason;
}

void MWinAppState::RequestDisplayChange(int a, int b, int c)
{
    Lock lock(m_mutex);
    m_displayChangeRequest = true;
    m_displayChange[0] = a;
    m_displayChange[1] = b;
    m_displayChange[2] = c;
}

void MWinAppState::RequestQuit()
{
    Lock lock(m_mutex);
    m_quitRequest = true;
}

void MWinAppState::ProcessWindowRequests()
{
    Lock lock(m_mutex);
    if (!m_quit) {
        if (m_suspendRequest) {
            m_paused = true;
            if (m_suspendCallback)
                m_suspendCallback();
            m_suspendRequest = false;
        }
        if (m_resumeRequest) {
            m_paused = false;
            if (m_resumeCallback)
                m_resumeCallback();
            m_resumeRequest = false;
        }
        if (m_closeRequest) {
            m_closeRequest = false;
            // One question at a time, and none once the close is agreed: a request raised again
            // before the agreed close has ended the game (the close button pressed twice, a
            // second Escape) must not ask again, nor let a second answer undo the first after
            // the sound has begun to shut down. The callback may run the window's events (a box
            // on the screen); a processing reached from there finds no request to ask about.
            if (!m_askingClose && !m_closing && !m_quitRequest) {
                bool closing = true;
                if (m_closeCallback) {
                    m_askingClose = true;
                    closing = m_closeCallback(m_closeReason) != 0;
                    m_askingClose = false;
                }
                m_closing = closing;
            }
        }
        if (m_displayChangeRequest) {
            if (m_displayChangeCallback)
                m_displayChangeCallback(m_displayChange[0], m_displayChange[1], m_displayChange[2]);
            m_displayChangeRequest = false;
        }
    }
    if (m_quitRequest) {
        m_quit = true;
        if (m_quitCallback)
            m_quitCallback();
        m_quitRequest = false;
    }
}

void MWinAppState::TurnClosingIntoQuitRequest()
{
    Lock lock(m_mutex);
    m_closing = false;
    m_quitRequest = true;
}

bool MWinAppState::IsPaused() const
{
    Lock lock(m_mutex);
    return m_paused;
}
bool MWinAppState::IsClosing() const
{
    Lock lock(m_mutex);
    return m_closing;
}
bool MWinAppState::IsQuit() const
{
    Lock lock(m_mutex);
    return m_quit;
}
bool MWinAppState::IsQuitRequested() const
{
    Lock lock(m_mutex);
    return m_quitRequest;
}
bool MWinAppState::IsCloseRequested() const
{
    Lock lock(m_mutex);
    return m_closeRequest;
}
int MWinAppState::CloseReason() const
{
    Lock lock(m_mutex);
    return m_closeReason;
}
int MWinAppState::WakeCount() const
{
    Lock lock(m_mutex);
    return m_wakeCount;
}

void MWinAppState::SetCloseCallback(std::function<int(int)> callback)
{
    Lock lock(m_mutex);
    m_closeCallback = std::move(callback);
}

void MWinAppState::SetSuspendCallback(std::function<void()> callback)
{
    Lock lock(m_mutex);
    m_suspendCallback = std::move(callback);
}

void MWinAppState::SetResumeCallback(std::function<void()> callback)
{
    Lock lock(m_mutex);
    m_resumeCallback = std::move(callback);
}

void MWinAppState::SetQuitCallback(std::function<void()> callback)
{
    Lock lock(m_mutex);
    m_quitCallback = std::move(callback);
}

void MWinAppState::SetDisplayChangeCallback(std::function<void(int, int, int)> callback)
{
    Lock lock(m_mutex);
    m_displayChangeCallback = std::move(callback);
}

void MWinAppState::PublishBackBufferSize(float width, float height)
{
    Lock lock(m_mutex);
    ++m_backBufferCounter;
    m_backBufferWidth = width;
    m_backBufferHeight = height;
    m_backBufferValid = true;
    m_backBufferChanged = true;
}

bool MWinAppState::ReadBackBufferSize(float& width, float& height, uint32_t& counter) const
{
    Lock lock(m_mutex);
    width = m_backBufferWidth;
    height = m_backBufferHeight;
    counter = m_backBufferCounter;
    return m_backBufferValid;
}

bool MWinAppState::TakeBackBufferSizeChanged()
{
    Lock lock(m_mutex);
    const bool changed = m_backBufferChanged;
    m_backBufferChanged = false;
    return changed;
}

MWinAppState& WinAppState()
{
    static MWinAppState state;
    return state;
}
