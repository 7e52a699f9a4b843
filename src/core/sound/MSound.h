#pragma once
// The sound manager: one per process, made on first use, living until the program exits. It
// keeps the sound files by name, the files being unloaded, a serial set of load tasks and a
// parallel set of fades, and once per frame after the draw (its post-loop hook) runs the fades
// and the loads, updates the files and deletes unloading files once they are idle.
//
// Closing: BeginShutdown, called when the player has agreed to quit, deletes the running fades,
// marks the manager as closing (from then on the manager starts nothing new and a second
// BeginShutdown does nothing) and schedules every sound file for unloading.
//
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/core/task/MLooper.h"
#include "src/core/task/MTaskSet.h"

class MSound : public MLooperPostLoopHook {
public:
    // What the manager needs of one sound file: its per-frame update, the start of its
    // unloading (which stops its voices and lets go of its archives) and whether it has let go
    // of everything and may be deleted.
    class SoundConfig {
    public:
        virtual ~SoundConfig() = default;
        virtual void Update() = 0;
        virtual void BeginUnload() = 0;
        virtual bool IsIdle() = 0;
    };

    // The manager, created by the first call.
    static MSound* GetInstance();
    // The manager when it exists, without creating it.
    static MSound* Peek();
    // Deletes the manager (at process exit; tests).
    static void DestroyInstance();

    ~MSound() override;

    // Deletes the fades, sets closing, schedules every sound file for unloading. Does nothing
    // when closing already.
    void BeginShutdown();
    bool IsClosing() const { return m_closing != 0; }

    // Enters a sound file whose load has started under `name`. When closing, or when the name
    // is taken, the file is deleted and false returned.
    bool EnterSoundFile(const std::string& name, std::unique_ptr<SoundConfig> file);
    // Takes the file out of the map, begins its unloading and keeps it until it is idle.
    void UnloadSoundFile(const std::string& name);
    bool HasSoundFile(const std::string& name) const { return m_soundFiles.count(name) != 0; }
    size_t CountSoundFiles() const { return m_soundFiles.size(); }
    size_t CountUnloadingFiles() const { return m_unloadingFiles.size(); }

    // The sets the loaders and the fades append to.
    MSerialTaskSet& GetLoadSet() { return m_loadSet; }
    MParallelTaskSet& GetFadeSet() { return m_fadeSet; }

    // Once per frame: fades, loads, each file's update, idle unloading files deleted.
    void OnPostLoop() override;

private:
    MSound();

    std::map<std::string, std::unique_ptr<SoundConfig>> m_soundFiles;
    std::vector<std::unique_ptr<SoundConfig>> m_unloadingFiles;
    MSerialTaskSet m_loadSet{false};
    MParallelTaskSet m_fadeSet{false};
    uint8_t m_closing = 0;
};
