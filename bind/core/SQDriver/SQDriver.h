#pragma once
// The one script driver: a process that owns the script virtual machine, advances the global
// script tick once per frame and runs the script threads, and owns the per-frame components the
// script classes share (resource cache, game and screen task sets, default layer manager,
// resource meter) and the virtual screens of the script screens.
//
// States, one per frame while current: Init -> CreateChildren -> StartMainThread -> Tick, so the
// main script first runs in the driver's fourth update. Main runs before the children, so the
// scripts of a frame run before the resource cache and the game tasks update in that frame.
//
// The module (orvek_sqdriver) also holds: the script threads (SQThread.h); the file handle of
// scripts (ScriptResourceFile.h); the print and error logs (SQDriverLogger.h); SQFrameHold
// (SQFrameHold.h), which keeps a view's and its layer's script instances alive until the game
// tasks next run, so a hook run during a layer's update or draw cannot free them under it; and the
// fixed registration places of the core script classes (CoreScriptSlot below, ScriptClasses.cpp),
// where a new core class is added.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "bind/core/SQDriver/SQDriverLogger.h"
#include "squirrel/include/squirrel.h"
#include "src/core/task/MProcess.h"

class LayerManager;
class MFileReadTask;
class MResourceMeter;
class MVirtualScreenDriver;
class ResourceManager;

class SQDriver : public MProcess {
public:
    SQDriver(const char* scriptPath, int argumentCount, char** arguments);
    ~SQDriver() override;

    // The singleton; when none exists one with no main script is created.
    static SQDriver* GetInstance();
    // The singleton or null, without creating one.
    static SQDriver* Peek();

    static std::string GetPrintLog();
    static std::string GetErrorLog();
    static int GetScriptHeapLoad() { return 0; }

    // The global script tick and the step of the last tick.
    static uint32_t GetCurrentTick();
    static uint32_t GetLastTickStep();

    ResourceManager* GetResourceManager() const { return m_resourceCache; }
    // The root manager of the layers that have no owner.
    LayerManager* GetDefaultLayerManager() const { return m_defaultLayerManager; }
    // The frame-statistics overlay, created hidden.
    MResourceMeter* GetResourceMeter() const { return m_resourceMeter; }
    MParallelTaskSet* GetGameTaskSet() const { return m_gameTaskSet; }
    MParallelTaskSet* GetScreenTaskSet() const { return m_screenTaskSet; }

    // A script screen: a root layer manager drawn by a new virtual screen of that size, which
    // joins the screen task set; the pair is recorded and the virtual screen returned. Null
    // while the driver has not created its children.
    MVirtualScreenDriver* CreateScreen(int width, int height);
    // Ends a recorded virtual screen (its set deletes it, and its manager with it) and forgets
    // the pair. A screen that is not recorded is ignored.
    void RemoveScreen(MVirtualScreenDriver* screen);
    // The layer manager recorded for a screen, or null when the screen is not recorded.
    LayerManager* GetScreenLayerManager(const MVirtualScreenDriver* screen) const;
    size_t GetScreenCount() const { return m_screens.size(); }
    SQDriverLogger* GetPrintLogger() const { return m_printLog.get(); }
    SQDriverLogger* GetErrorLogger() const { return m_errorLog.get(); }

    // A new file reader from the application driver (or the installed factory).
    MFileReadTask* CreateFileReadTask() const;
    // Where readers come from; by default the application driver's factory.
    static void SetFileReadTaskFactory(std::function<MFileReadTask*()> factory);

    void Main() override;

    using State = void (SQDriver::*)();
    void StateInit();
    void StateCreateChildren();
    void StateStartMainThread();
    void StateTick();
    State CurrentState() const { return m_state; }

private:
    State m_state;
    std::string m_scriptPath;
    int m_argumentCount;
    char** m_arguments;
    ResourceManager* m_resourceCache = nullptr;
    LayerManager* m_defaultLayerManager = nullptr;
    MResourceMeter* m_resourceMeter = nullptr;
    MParallelTaskSet* m_gameTaskSet = nullptr;
    MParallelTaskSet* m_screenTaskSet = nullptr;
    // One (virtual screen, its layer manager) pair per script screen; both are owned by the
    // screen task set's tree.
    std::vector<std::pair<MVirtualScreenDriver*, LayerManager*>> m_screens;
    std::unique_ptr<SQDriverLogger> m_printLog;
    std::unique_ptr<SQDriverLogger> m_errorLog;
    bool m_mainStarted = false;
};

// Opens the virtual machine and installs the script libraries on its root table.
HSQUIRRELVM BootstrapScriptVM();

// The virtual machine's print and error functions (printf-style).
struct SQDriverPrintFunc {
    static void PrintFunc(HSQUIRRELVM v, const SQChar* format, ...) __attribute__((format(printf, 2, 3)));
    static void PrintErrFunc(HSQUIRRELVM v, const SQChar* format, ...) __attribute__((format(printf, 2, 3)));
};

// The script runtime's one-time bootstrap and core class registrations (later calls do nothing
// while the machine lives).
void RegisterScriptClasses();

// One registration step: registers a class (or a group of them) on the machine.
using ScriptRegistration = void (*)(HSQUIRRELVM v);

// The places of the core registration in registration order, after "Object", "Thread" and the
// thread globals. Each class registers into its own place, so the order holds whichever subsystem
// lands first; the script runtime's own classes fill their places themselves.
enum class CoreScriptSlot : uint32_t {
    PSBValue,
    PSBObject,
    Binary,
    Resource,
    LayerBase,
    MotionLayerBase,
    Layer,
    LayerView,
    Indicator,
    Console,
    Motion,
    MotionLayerSetter,
    MotionLayerGetter,
    Captured,
    Capture,
    Image,
    Picture,
    Screen,
    ScreenProjection,
    LayerFolder,
    LayerProxy,
    RawTex,
    InputHub,
    Input,
    Struct,
    StructValue,
    StructRaw,
    BackupManager, // the engine backup manager, registered as "stillnotmanaf"
    BackupSegment,
    System,
    TaskWrapper,
    VertexModulator,
    RasterVertexModulator,
    DistortionVertexModulator,
    Time,
    RawImage,
    FileInfo,
    EditDialog,
    OnlineHelp,
    Font,
    PSBFont,
    SystemFont,
    Leaderboard,
    MedalSystem,
    Count
};

// Adds a registration step in its place (steps added to one place run in the order added; a step
// added twice runs once). Takes effect when the next machine is made.
void AddCoreScriptRegistration(CoreScriptSlot slot, ScriptRegistration registration);
