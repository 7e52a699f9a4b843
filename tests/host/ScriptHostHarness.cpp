/*
 * Gives tests a script driver ticking without a main script, with an optional 640 x 480 display
 * whose fake device pointer is captured when the display builds it. The constructor installs a
 * disk file-read factory, builds the driver and ticks it three times; the destructor deletes the
 * driver before clearing that factory. Eval builds on Run by assigning the expression to the root
 * slot "__out" and reading it back.
 */
#include "tests/host/ScriptHostHarness.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "bind/core/sqbind/SQBindVM.h"
#include "src/core/file/MFileReadTask.h"
#include "src/core/task/MBgTask.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/win/Disk/MDiskFileReadTask.h"

ScriptHost::ScriptHost(bool withDisplay)
{
    if (withDisplay) {
        m_displayConfig.screenWidth = 640;
        m_displayConfig.screenHeight = 480;
        // Runs when MDisplay creates its device; without a display m_device stays null.
        m_display = std::make_unique<MDisplay>(0, m_displayConfig, [this](MDisplay& display) {
            auto device = std::make_unique<MFakeDisplayDevice>(display.GetScreenWidth(), display.GetScreenHeight());
            m_device = device.get();
            return device;
        });
    }
    SQDriver::SetFileReadTaskFactory([] { return CreateDiskFileReadTask(); });
    m_driver = new SQDriver("", 0, nullptr);
    for (int i = 0; i < 3; ++i)
        m_driver->Update();
}

ScriptHost::~ScriptHost()
{
    delete m_driver;
    SQDriver::SetFileReadTaskFactory(nullptr);
    m_display.reset();
}

std::string ScriptHost::Run(const std::string& source)
{
    HSQUIRRELVM v = sqobject::GetVM();
    const SQInteger top = sq_gettop(v);
    std::string error;
    // A failed compile reports only "compile error", not the compiler's message.
    if (SQ_FAILED(sq_compilebuffer(v, source.c_str(), static_cast<SQInteger>(source.size()), "test", SQTrue))) {
        error = "compile error";
    } else {
        sq_pushroottable(v);
        // One argument, the root table as `this`; the call's result is not kept.
        if (SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse))) {
            sq_getlasterror(v);
            const SQChar* s = nullptr;
            sq_tostring(v, -1);
            sq_getstring(v, -1, &s);
            error = s ? s : "?";
        }
    }
    // Restores the stack height from entry, dropping the closure and any error string.
    sq_settop(v, top);
    return error;
}

std::string ScriptHost::Eval(const std::string& expression)
{
    const std::string error = Run("::__out <- (" + expression + ");");
    if (!error.empty())
        return "error: " + error;
    HSQUIRRELVM v = sqobject::GetVM();
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, "__out", -1);
    sq_get(v, -2);
    std::string text;
    if (sq_gettype(v, -1) == OT_NULL) {
        text = "null";
    } else {
        sq_tostring(v, -1);
        const SQChar* s = nullptr;
        sq_getstring(v, -1, &s);
        // The length from sq_getsize keeps bytes after an embedded zero.
        text = s ? std::string(s, static_cast<size_t>(sq_getsize(v, -1))) : "?";
    }
    sq_settop(v, top);
    return text;
}

bool ScriptHost::FramesUntil(const std::function<bool()>& done, int maxFrames)
{
    for (int frame = 0; frame < maxFrames; ++frame) {
        // Checked before each frame, so an already true condition costs no frame; after maxFrames
        // it is checked once more.
        if (done())
            return true;
        m_driver->Update();
        MBgTaskManager::Get(MFileReadTask::kWorkerIndex).OnPostLoop();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
}

void ScriptHost::Frames(int frames)
{
    for (int i = 0; i < frames; ++i)
        m_driver->Update();
}

double ThreadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // For example, 2 s and 500000000 ns give 2500 ms.
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
