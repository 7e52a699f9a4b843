// Program entry. For now the engine runs its main loop headless for a fixed number of frames,
// paced at 60 frames per second, and says so; start-up grows into the full application later.

#include <cstdio>

#include "src/core/base/DebugLog.h"
#include "src/core/random/MSeedGenerator.h"
#include "src/core/task/MFrameHost.h"
#include "src/core/task/MLooper.h"
#include "src/core/task/MProcess.h"
#include "src/win/platform/MLinuxPlatform.h"

namespace {

constexpr int kFrames = 60;

// The root process: ends the loop after a number of frames.
class FrameCountdown : public MProcess {
public:
    explicit FrameCountdown(int frames) : m_framesLeft(frames) {}
    void Main() override
    {
        if (--m_framesLeft <= 0) Finish();
    }

private:
    int m_framesLeft;
};

}  // namespace

int main()
{
    InstallLinuxPlatform();
    MLooper looper;
    MHeadlessFrameHost host;
    looper.SetFrameHost(&host);
    MSeedGenerator seedGenerator;

    DebugLog(0, __FILE__, __LINE__, __func__,
             "orvek: no game runtime yet; running the main loop headless for %d frames at 60 fps.\n", kFrames);
    const int exitCode = looper.Loop(new FrameCountdown(kFrames));
    DebugLog(0, __FILE__, __LINE__, __func__, "orvek: ran %u frames (%.0f frame steps); exiting with %d.\n",
             looper.frameCounter, looper.totalTime, exitCode);
    return exitCode;
}
