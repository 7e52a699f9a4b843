#include "src/core/app/MWinAppState.h"

using Lock = std::lock_guard<std::recursive_mutex>;

void MWinAppState::ResetWindowState()
{
    Lock lock(mutex_);
    suspendRequest_ = resumeRequest_ = closeRequest_ = closing_ = false;
    quitRequest_ = quit_ = paused_ = displayChangeRequest_ = false;
    closeReason_ = kCloseButton;
    displayChange_[0] = displayChange_[1] = displayChange_[2] = 0;
    wakeCount_ = 0;
    closeCallback_ = nullptr;
    suspendCallback_ = nullptr;
    resumeCallback_ = nullptr;
    quitCallback_ = nullptr;
    displayChangeCallback_ = nullptr;
}

void MWinAppState::RequestSuspend()
{
    Lock lock(mutex_);
    suspendRequest_ = true;
}

void MWinAppState::RequestResume()
{
    Lock lock(mutex_);
    ++wakeCount_;
    resumeRequest_ = true;
    paused_ = false;
}

void MWinAppState::RequestClose(int reason)
{
    Lock lock(mutex_);
    closeRequest_ = true;
    closeReason_ = reason;
}

void MWinAppState::RequestDisplayChange(int a, int b, int c)
{
    Lock lock(mutex_);
    displayChangeRequest_ = true;
    displayChange_[0] = a;
    displayChange_[1] = b;
    displayChange_[2] = c;
}

void MWinAppState::RequestQuit()
{
    Lock lock(mutex_);
    quitRequest_ = true;
}

void MWinAppState::ProcessWindowRequests()
{
    Lock lock(mutex_);
    if (!quit_) {
        if (suspendRequest_) {
            paused_ = true;
            if (suspendCallback_)
                suspendCallback_();
            suspendRequest_ = false;
        }
        if (resumeRequest_) {
            paused_ = false;
            if (resumeCallback_)
                resumeCallback_();
            resumeRequest_ = false;
        }
        if (closeRequest_) {
            closing_ = true;
            if (closeCallback_)
                closing_ = closeCallback_(closeReason_) != 0;
            closeRequest_ = false;
        }
        if (displayChangeRequest_) {
            if (displayChangeCallback_)
                displayChangeCallback_(displayChange_[0], displayChange_[1], displayChange_[2]);
            displayChangeRequest_ = false;
        }
    }
    if (quitRequest_) {
        quit_ = true;
        if (quitCallback_)
            quitCallback_();
        quitRequest_ = false;
    }
}

void MWinAppState::TurnClosingIntoQuitRequest()
{
    Lock lock(mutex_);
    closing_ = false;
    quitRequest_ = true;
}

bool MWinAppState::IsPaused() const
{
    Lock lock(mutex_);
    return paused_;
}
bool MWinAppState::IsClosing() const
{
    Lock lock(mutex_);
    return closing_;
}
bool MWinAppState::IsQuit() const
{
    Lock lock(mutex_);
    return quit_;
}
bool MWinAppState::IsQuitRequested() const
{
    Lock lock(mutex_);
    return quitRequest_;
}
bool MWinAppState::IsCloseRequested() const
{
    Lock lock(mutex_);
    return closeRequest_;
}
int MWinAppState::CloseReason() const
{
    Lock lock(mutex_);
    return closeReason_;
}
int MWinAppState::WakeCount() const
{
    Lock lock(mutex_);
    return wakeCount_;
}

void MWinAppState::SetCloseCallback(std::function<int(int)> callback)
{
    Lock lock(mutex_);
    closeCallback_ = std::move(callback);
}

void MWinAppState::SetSuspendCallback(std::function<void()> callback)
{
    Lock lock(mutex_);
    suspendCallback_ = std::move(callback);
}

void MWinAppState::SetResumeCallback(std::function<void()> callback)
{
    Lock lock(mutex_);
    resumeCallback_ = std::move(callback);
}

void MWinAppState::SetQuitCallback(std::function<void()> callback)
{
    Lock lock(mutex_);
    quitCallback_ = std::move(callback);
}

void MWinAppState::SetDisplayChangeCallback(std::function<void(int, int, int)> callback)
{
    Lock lock(mutex_);
    displayChangeCallback_ = std::move(callback);
}

void MWinAppState::PublishBackBufferSize(float width, float height)
{
    Lock lock(mutex_);
    ++backBufferCounter_;
    backBufferWidth_ = width;
    backBufferHeight_ = height;
    backBufferValid_ = true;
    backBufferChanged_ = true;
}

bool MWinAppState::ReadBackBufferSize(float& width, float& height, uint32_t& counter) const
{
    Lock lock(mutex_);
    width = backBufferWidth_;
    height = backBufferHeight_;
    counter = backBufferCounter_;
    return backBufferValid_;
}

bool MWinAppState::TakeBackBufferSizeChanged()
{
    Lock lock(mutex_);
    const bool changed = backBufferChanged_;
    backBufferChanged_ = false;
    return changed;
}

MWinAppState& WinAppState()
{
    static MWinAppState state;
    return state;
}
