#include "bind/core/SQDriver/SQDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "bind/core/SQDriver/SQThread.h"
#include "bind/core/SQDriver/ScriptResourceFile.h"
#include "bind/core/resource/ResourceManager.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "src/core/app/MApplicationDriver.h"
#include "src/core/base/DebugLog.h"
#include "src/core/base/MEndRequest.h"
#include "src/core/layer/LayerManager.h"
#include "src/core/meter/MResourceMeter.h"
#include "src/core/task/MBgTask.h"
#include "src/core/task/MLooper.h"
#include "src/core/vscreen/MVirtualScreenDriver.h"

#include "bind/core/script/ScriptRuntime.h"
#include "src/core/base/MSaturatingInt.h"

namespace {
SQDriver* g_instance = nullptr;
uint32_t g_currentTick = 0;
uint32_t g_lastTickStep = 0;
std::function<MFileReadTask*()> g_readerFactory;

} // namespace

// ---- print and error functions ------------------------------------------------------------

void SQDriverPrintFunc::PrintErrFunc(HSQUIRRELVM, const SQChar* format, ...)
{
    va_list args;
    va_start(args, format);
    // Formatted as the log formats: a text too long for one line is cut with the mark that says
    // so, never cut again (and glued to the next line) by the log.
    const std::string text = FormatLogText(format, args);
    va_end(args);
    DebugLog(0, "bind/core/SQDriver", 600, "SQDriverPrintFunc::PrintErrFunc", "%s", text.c_str());
    if (SQDriverLogger* log = SQDriver::GetInstance()->GetErrorLogger())
        log->Add(text);
}

void SQDriverPrintFunc::PrintFunc(HSQUIRRELVM, const SQChar* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatLogText(format, args);
    va_end(args);
    // Print output also reaches the debug output: on this platform that is how a game's
    // messages are seen at all (standard error).
    DebugLog(0, "bind/core/SQDriver", 580, "SQDriverPrintFunc::PrintFunc", "%s", text.c_str());
    if (SQDriverLogger* log = SQDriver::GetInstance()->GetPrintLogger())
        log->Add(text);
}

// ---- the virtual machine --------------------------------------------------------------------

HSQUIRRELVM BootstrapScriptVM()
{
    HSQUIRRELVM v = sq_open(1024);
    sqobject::SetVM(v);
    sqobject::SetVMClosing(false);
    sq_pushroottable(v);
    RegisterScriptRuntime(v);
    sq_pop(v, 1);
    return v;
}

// ---- the driver -----------------------------------------------------------------------------

SQDriver::SQDriver(const char* scriptPath, int argumentCount, char** arguments)
    : m_state(&SQDriver::StateInit),
      m_scriptPath(scriptPath ? scriptPath : ""),
      m_argumentCount(argumentCount),
      m_arguments(arguments)
{
    if (!g_instance)
        g_instance = this;
    sqobject::Thread::ForgetMainScript();
    RegisterScriptClasses();
}

SQDriver::~SQDriver()
{
    // The game ends with its scripts: the saves, loads and deletes they asked for run to their
    // end before the objects they belong to go with the machine.
    MBgTask::FinishKeptTasks();
    sqobject::Thread::Shutdown();
    if (HSQUIRRELVM v = sqobject::GetVM()) {
        sqobject::ResetClassRegistrations();
        sqobject::SetVMClosing(true);
        sq_close(v);
        sqobject::SetVM(nullptr);
        sqobject::SetVMClosing(false);
    }
    g_currentTick = 0;
    g_lastTickStep = 0;
    m_screens.clear();
    // The children go after the machine; the released thread handles once their readers are gone.
    GetChildren().DeleteAll();
    ScriptResourceFile::CollectReleased(true);
    if (g_instance == this)
        g_instance = nullptr;
}

SQDriver* SQDriver::GetInstance()
{
    if (!g_instance)
        new SQDriver("", 0, nullptr); // becomes the instance; lives until the process ends
    return g_instance;
}

SQDriver* SQDriver::Peek() { return g_instance; }

std::string SQDriver::GetPrintLog()
{
    SQDriverLogger* log = g_instance ? g_instance->m_printLog.get() : nullptr;
    return log ? log->Join() : std::string();
}

std::string SQDriver::GetErrorLog()
{
    SQDriverLogger* log = g_instance ? g_instance->m_errorLog.get() : nullptr;
    return log ? log->Join() : std::string();
}

uint32_t SQDriver::GetCurrentTick() { return g_currentTick; }
uint32_t SQDriver::GetLastTickStep() { return g_lastTickStep; }

void SQDriver::SetFileReadTaskFactory(std::function<MFileReadTask*()> factory) { g_readerFactory = std::move(factory); }

MFileReadTask* SQDriver::CreateFileReadTask() const
{
    if (g_readerFactory)
        return g_readerFactory();
    if (MDiskApplicationDriver* app = MDiskApplicationDriver::Instance())
        return app->CreateFileReadTask();
    return nullptr;
}

void SQDriver::Main() { (this->*m_state)(); }

void SQDriver::StateInit() { m_state = &SQDriver::StateCreateChildren; }

void SQDriver::StateCreateChildren()
{
    MFileReadTask* reader = CreateFileReadTask();
    if (reader) {
        m_resourceCache = new ResourceManager(reader);
        ResourceManager::SetCurrent(m_resourceCache);
        AppendChild(m_resourceCache);
    } else {
        DebugLog(0, __FILE__, __LINE__, __func__, "SQDriver: no file reader; the resource cache is not created\n");
    }
    m_gameTaskSet = new MParallelTaskSet(false);
    AppendChild(m_gameTaskSet);
    m_screenTaskSet = new MParallelTaskSet(false);
    AppendChild(m_screenTaskSet);
    m_defaultLayerManager = new LayerManager(true);
    AppendChild(m_defaultLayerManager);
    m_resourceMeter = new MResourceMeter(); // hidden until the scripts show it
    AppendChild(m_resourceMeter);
    m_printLog = std::make_unique<SQDriverLogger>();
    m_errorLog = std::make_unique<SQDriverLogger>();
    m_state = &SQDriver::StateStartMainThread;
}

MVirtualScreenDriver* SQDriver::CreateScreen(int width, int height)
{
    if (!m_screenTaskSet)
        return nullptr;
    // Room in the list first, and each part owned here until the next holds it: a failed
    // allocation leaves no screen behind, in the set or out of it.
    m_screens.reserve(m_screens.size() + 1);
    auto manager = std::make_unique<LayerManager>(true);
    auto screen = std::make_unique<MVirtualScreenDriver>(manager.get(), width, height);
    LayerManager* layers = manager.release(); // the screen's from now on
    MVirtualScreenDriver* made = screen.release();
    m_screenTaskSet->Append(made);
    m_screens.emplace_back(made, layers);
    return made;
}

void SQDriver::RemoveScreen(MVirtualScreenDriver* screen)
{
    const auto it =
        std::find_if(m_screens.begin(), m_screens.end(), [screen](const auto& pair) { return pair.first == screen; });
    if (it == m_screens.end())
        return;
    screen->SetState(MTask::kFinished);
    m_screens.erase(it);
}

LayerManager* SQDriver::GetScreenLayerManager(const MVirtualScreenDriver* screen) const
{
    for (const auto& [driver, manager] : m_screens)
        if (driver == screen)
            return manager;
    return nullptr;
}

void SQDriver::StateStartMainThread()
{
    if (!m_scriptPath.empty()) {
        sqobject::Thread::StartMain(m_scriptPath, m_argumentCount, m_arguments);
        m_mainStarted = true;
    }
    m_state = &SQDriver::StateTick;
}

void SQDriver::StateTick()
{
    uint32_t step = 1;
    if (MLooper* looper = MLooper::Instance()) {
        if (!looper->variableFrame) {
            step = looper->interval;
        } else {
            const float delta = std::max(looper->frameStep, 1.0f);
            step = SaturatingInt<uint32_t>(delta);
        }
    }
    g_currentTick += step;
    g_lastTickStep = step;
    SQInteger threadsLeft = 0;
    {
        const MMainActivityScope scripts(MMainActivity::kScript);
        threadsLeft = sqobject::Thread::MainLoop();
    }
    ScriptResourceFile::CollectReleased(false);
    // The game ends when its scripts end: the driver finishes, and with it the application
    // driver's last child. A driver without a main script runs on.
    if (m_mainStarted && threadsLeft == 0)
        Finish();
}
