#pragma once
// The root process of the running game. The main loop updates and draws it every frame; it owns
// the game's first task (the script driver), draws it as the frame's scene, finishes one frame
// after its last child has gone, makes file-read tasks and hands out the dialog factory.
//
// The module (orvek_shell_app) also holds: the command line (MCommandLine.h); the window-state
// flags MWinAppState with the close and quit sequence (MWinAppState.h); the dialog factory
// interface (MDialogFactory.h); the window services scripts reach (MAppWindowServices.h, installed
// by MWinApp); the timer alert (MTimerAlert.h); the text-entry tasks MEditDialog and
// MEditDialogTask over MEditSession and the MEditBoxHost interface (MEditDialog.h); the frame
// performance counter (MPerformanceCounter.h).

#include "src/core/app/MDialogFactory.h"
#include "src/core/task/MProcess.h"

#include <cstdint>
#include <memory>
#include <string>

class MFileReadTask;

// How the driver draws a frame: the display device's scene with a clear colour. The start-up
// installs the device's; without one the first task is drawn directly (headless runs).
class MSceneDrawer {
public:
    virtual ~MSceneDrawer() = default;
    virtual void ResetRenderState() = 0;
    // Draws `task` as the scene of the main screen, cleared first to `clearColour` (0xAARRGGBB).
    virtual void DrawScene(MTask* task, uint32_t clearColour) = 0;
};
void SetSceneDrawer(MSceneDrawer* drawer);
MSceneDrawer* GetSceneDrawer();

class MApplicationDriver : public MProcess {
public:
    // A new file reader; the caller owns it.
    virtual MFileReadTask* CreateFileReadTask() = 0;
    virtual MDialogFactory* GetDialogFactory() { return nullptr; }
    // The System class's "inform"; nothing to do on this platform.
    virtual void Inform(int kind, const std::string& message, const std::string& first, const std::string& second);
};

// The driver that reads files from disk. `makeReader` builds the platform's file reader.
class MDiskApplicationDriver : public MApplicationDriver {
public:
    using ReaderFactory = MFileReadTask* (*)();

    MDiskApplicationDriver(std::unique_ptr<MDialogFactory> factory, MTask* firstTask, std::string name,
                           ReaderFactory makeReader);
    ~MDiskApplicationDriver() override;

    // Finishes the driver once its children set is empty.
    void Main() override;
    // Draws the first task as the frame's scene, cleared to opaque black.
    void Draw(int arg) override;

    MFileReadTask* CreateFileReadTask() override;
    MDialogFactory* GetDialogFactory() override { return m_factory.get(); }

    const std::string& Name() const { return m_name; }
    MTask* FirstTask() const { return m_firstTask; }

    // The most recent driver constructed, or null after it is gone.
    static MDiskApplicationDriver* Instance();

private:
    std::string m_name;
    std::unique_ptr<MDialogFactory> m_factory;
    MTask* m_firstTask; // owned by the children set
    ReaderFactory m_makeReader;
};

MDiskApplicationDriver* CreateDiskApplicationDriver(std::unique_ptr<MDialogFactory> factory, MTask* firstTask,
                                                    std::string name, MDiskApplicationDriver::ReaderFactory makeReader);
