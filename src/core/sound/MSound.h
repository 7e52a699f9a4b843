#pragma once
// The sound manager: one per process, made on first use, living until the program exits. It
// owns the loaded sound files (each with its archives), the voices that play, the group and
// archive settings, the running fades and the load tasks, and it drives the slot layer
// (MSoundSlots). Once per frame after the draw (its post-loop hook) it runs the fades and the
// loads, reaps stopped voices whose buffers have ended, updates the files and deletes unloading
// files once they are idle.
//
// A voice is one playing instance of a voice definition found by name in a loaded archive. Each
// channel of the definition takes one slot of its device's pool (32, 8 and 1 slots). Every
// operation that changes what a slot plays or how ends with CommitSoundSlots, so all channels of
// a voice change together; the per-frame hook itself commits nothing.
//
// Closing: BeginShutdown, called when the player has agreed to quit, deletes the running fades,
// marks the manager as closing (from then on it starts nothing new) and unloads every sound file.
// Destruction closes the output device before the containers go.
//
// Main thread only. The device thread only clears the buffer-playing flags of voice contexts.
//
// The module (orvek_core_sound) also holds: the file reads (MSoundFileLoadTask.h: a file reader,
// or the script resource cache through the hook table of MSoundResourceCacheHooks.h); voice
// definitions (MSoundVoiceDef.h); the fades (MSoundAnime.h); the slot layer (MSoundSlots.h: slots,
// operation sets, commits) over our own mixer (MSoundMixer.h: float stereo, per-voice resampling,
// 2x2 gains, outside stream inputs, one immutable set published per commit); node decoding
// (MSoundPcm.h: PCM and float, xWMA through an installed decoder, packet by packet); the one node
// cache (MSoundNodeCache.h) that decodes a compressed node on its own thread when a voice first
// plays it and keeps decoded data within "SOUND_CACHE_MB", least recently played out first; the
// resampler seam (MSoundResampler.h); the output seam MSoundOutput and its fake (MSoundOutput.h).
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "src/core/file/MFileReadTask.h"
#include "src/core/sound/MSoundNodeCache.h"
#include "src/core/sound/MSoundVoiceDef.h"
#include "src/core/task/MLooper.h"
#include "src/core/task/MTaskSet.h"

class PSBObject;
class MSoundFileLoadTask;
class MSoundAnimeBase;
struct MSoundVoice;

class MSound : public MLooperPostLoopHook {
public:
    class SoundArchive;

    // One sound file: a small index document naming the archives it offers, loaded under a
    // name; its archives are loaded beside it on request. The operations are virtual so that a
    // test may stand in for a file.
    class SoundConfig {
    public:
        explicit SoundConfig(MSound* owner = nullptr);
        virtual ~SoundConfig();
        SoundConfig(const SoundConfig&) = delete;
        SoundConfig& operator=(const SoundConfig&) = delete;

        // Stores the name and base folder and queues the read and then OnLoaded.
        void StartLoad(const std::string& name);
        // After the read: marks the file loaded and checks its spec and version.
        void OnLoaded();
        virtual bool HasArchive(const std::string& archive);
        virtual void LoadArchive(const std::string& archive);
        virtual void UnloadArchive(const std::string& archive);
        // The definition of `voice`: from `archive` when given, else from the first loaded
        // archive in name order that has it (whose name is written into `archive`).
        virtual bool FindVoice(const std::string& voice, std::string& archive, SoundArchive** outArchive,
                               const MSoundVoiceDef** outDefinition);
        // Stops the file's voices and lets go of its archives; once only.
        virtual void BeginUnload();
        // Loaded, every archive loaded and none used by a stopping voice.
        virtual bool IsIdle();
        // Deletes unloading archives that no stopping voice uses.
        virtual void Update();

        bool IsLoaded() const { return m_loaded != 0; }
        bool IsUnloading() const { return m_unloading != 0; }
        bool IsArchiveLoadingOrLoaded(const std::string& archive, bool* loaded) const;
        const std::string& Name() const { return m_name; }
        const std::string& BaseFolder() const { return m_baseFolder; }
        size_t CountUnloadingArchives() const { return m_unloadingArchives.size(); }

    private:
        void DropArchive(std::unique_ptr<SoundArchive> archive);

        MSound* m_owner;
        std::string m_name;
        uint8_t m_fromCache = 0;
        PSBObject* m_document = nullptr;
        std::string m_baseFolder;
        uint8_t m_loaded = 0;
        uint8_t m_unloading = 0;
        std::map<std::string, std::unique_ptr<SoundArchive>> m_archives;
        std::vector<std::unique_ptr<SoundArchive>> m_unloadingArchives;
        MFileReadStatusSlot m_status{kFileReadQueued};
        // The cache's release function the document was taken with.
        void (*m_cacheRelease)(const std::string&) = nullptr;
    };

    // One sound archive: the voice definitions and the audio data, read from
    // base folder + "/" + name + ".psb".
    class SoundArchive {
    public:
        // `file` is the sound file whose map holds the archive.
        SoundArchive(MSound* owner, SoundConfig* file) : m_owner(owner), m_file(file) {}
        ~SoundArchive();
        SoundArchive(const SoundArchive&) = delete;
        SoundArchive& operator=(const SoundArchive&) = delete;

        void StartLoad(const std::string& baseFolder, const std::string& name);
        // After the read: checks the archive and reads its definitions.
        void Parse();
        bool FindVoice(const std::string& voice, const MSoundVoiceDef** definition) const;
        void CancelLoad();

        bool IsLoaded() const { return m_loaded != 0; }
        const std::string& Name() const { return m_name; }
        const std::string& Path() const { return m_path; }
        int32_t Status() const { return m_status.load(std::memory_order_acquire); }

    private:
        MSound* m_owner;
        SoundConfig* m_file;
        PSBObject* m_document = nullptr;
        std::string m_name;
        uint8_t m_loaded = 0;
        std::map<std::string, MSoundVoiceDef> m_definitions;
        std::string m_path;
        MSoundFileLoadTask* m_loadTask = nullptr;
        uint8_t m_fromCache = 0;
        MFileReadStatusSlot m_status{kFileReadQueued};
        void (*m_cacheRelease)(const std::string&) = nullptr;
    };

    // Makes the file reader of a load (default: the application driver's).
    using FileReaderFactory = MFileReadTask* (*)();
    static void SetFileReaderFactory(FileReaderFactory factory);

    // The manager, created by the first call (which also opens the slot layer).
    static MSound* GetInstance();
    // The manager when it exists, without creating it.
    static MSound* Peek();
    // Deletes the manager (at process exit; tests): the output closes first.
    static void DestroyInstance();

    ~MSound() override;

    // ---- closing and frames ----
    void BeginShutdown();
    bool IsClosing() const { return m_closing != 0; }
    void OnPostLoop() override;

    // ---- sound files and archives ----
    void LoadSoundFile(const std::string& name);
    // Enters a sound file whose load has started under `name`. When closing, or when the name
    // is taken, the file is deleted and false returned.
    bool EnterSoundFile(const std::string& name, std::unique_ptr<SoundConfig> file);
    void UnloadSoundFile(const std::string& name);
    bool IsSoundFileLoading(const std::string& name) const;
    bool IsSoundFileLoaded(const std::string& name) const;
    void LoadArchive(const std::string& archive);
    void UnloadArchive(const std::string& archive);
    bool IsArchiveLoading(const std::string& archive);
    bool IsArchiveLoaded(const std::string& archive);
    bool HasSoundFile(const std::string& name) const { return m_soundFiles.count(name) != 0; }
    size_t CountSoundFiles() const { return m_soundFiles.size(); }
    size_t CountUnloadingFiles() const { return m_unloadingFiles.size(); }
    // Queues a read of `name` (the resource cache's when connected, else a file reader's) into
    // `result` and `status`; returns the load task for the load set.
    MSoundFileLoadTask* StartFileLoad(const std::string& name, PSBObject** result, uint8_t* fromCache,
                                      MFileReadStatusSlot* status, void (**release)(const std::string&));

    // ---- voices ----
    int32_t PlayVoice(const std::string& archive, const std::string& voice, const MSoundPlayOptions* options);
    int32_t FindVoiceId(const std::string& voice) const;
    int32_t FindVoiceId(const std::string& archive, const std::string& voice) const;
    bool IsVoicePlaying(int32_t id) const;
    void StopVoiceById(int32_t id);
    void PauseVoice(int32_t id);
    void ResumeVoice(int32_t id);
    void SetVoiceVolume(int32_t id, float volume);
    void SetVoicePitch(int32_t id, float pitch);
    void SetVoicePan(int32_t id, float left, float right);
    void SetVoicePriority(int32_t id, float priority);
    void SetVoiceGroup(int32_t id, const std::string& group);
    void SetVoiceUniq(int32_t id, const std::string& uniq);
    void SetVoiceSourcePan(int32_t id, float s0, float s1, float s2, float s3);
    bool GetVoiceOptions(int32_t id, MSoundPlayOptions* options) const;
    void StopGroup(const std::string& group);
    void PauseGroup(const std::string& group);
    void ResumeGroup(const std::string& group);
    void StopArchive(const std::string& archive);
    void PauseArchive(const std::string& archive);
    void ResumeArchive(const std::string& archive);
    void StopAll();
    void PauseAll();
    void ResumeAll();
    void StopVoicesOfFile(const SoundConfig* file);
    size_t CountActiveVoices() const { return m_activeVoices.size(); }
    size_t CountStoppingVoices() const { return m_stoppingVoices.size(); }
    // The voice of an id (null for -1 or an id not in the index).
    const MSoundVoice* FindVoice(int32_t id) const;
    bool IsArchiveUsedByStoppingVoice(const SoundArchive* archive) const;
    // The id counter (tests set it to see the wrap).
    void SetIdCounter(uint32_t counter) { m_idCounter = counter; }

    // ---- volumes and fades ----
    float ToLoudnessVolume(float v) const;
    float FromLoudnessVolume(float v) const;
    float ScriptVolumeToLinear(float v) const;
    float LinearToScriptVolume(float v) const;
    float ParseVolume(const std::string& text) const;
    void SetGroupVolume(const std::string& group, float volume);
    void SetArchiveVolume(const std::string& archive, float volume);
    float GetGroupVolume(const std::string& group) const;
    float GetArchiveVolume(const std::string& archive) const;
    void SetMasterVolume(float volume);
    float GetMasterVolume() const { return m_closing ? 1.0f : m_masterVolume; }
    void SetMute(bool mute);
    bool GetMute() const { return !m_closing && m_muteFactor == 0.0f; }
    void SetLoudnessEnabled(bool on) { m_loudness = on ? 1 : 0; }
    bool GetLoudnessEnabled() const { return m_loudness != 0; }
    void SetLimitUniqInArchive(bool on) { s_limitUniqInArchive = on ? 1 : 0; }
    bool GetLimitUniqInArchive() const { return s_limitUniqInArchive != 0; }
    // Ends every fade with the same target, then adds the fade to the fade set.
    void AddAnime(MSoundAnimeBase* fade);
    // Gain, pitch and pans into every slot of the voice; the caller commits.
    void ApplyVoiceParams(MSoundVoice& voice);
    // Voice fades apply through these (nothing for a voice that is gone or while closing).
    void ApplyVoiceVolume(int32_t id, float volume);
    void ApplyVoicePitch(int32_t id, float pitch);

    MSerialTaskSet& GetLoadSet() { return m_loadSet; }
    // The decoded data of the archives' nodes.
    MSoundNodeCache& NodeCache() { return m_nodeCache; }
    MParallelTaskSet& GetFadeSet() { return m_fadeSet; }

private:
    MSound();
    MSoundVoice* ActiveVoice(int32_t id) const;
    void StopFinishedVoices();
    void ReapVoices();
    void StopVoice(MSoundVoice* voice);
    // Its slots stop and are flushed at the next commit (the voice's lists are left as they are).
    void FlushSlots(MSoundVoice& voice);
    // Stops, or pauses and resumes, the voices of a group (byGroup) or an archive.
    void StopWhere(const std::function<bool(const MSoundVoice&)>& matches);
    void PauseMatching(bool byGroup, const std::string& name, bool pause);
    void SetPauseBit(MSoundVoice& voice, uint32_t bit);
    void ClearPauseBit(MSoundVoice& voice, uint32_t bit);
    void MarkSlots(MSoundVoice& voice, uint32_t requested);
    bool IsPlaying(const MSoundVoice& voice) const;
    int32_t DrawId();
    void SetNamedVolume(std::map<std::string, float>& volumes, bool byGroup, const std::string& name, float v);
    SoundConfig* FirstFileWithArchive(const std::string& archive);
    // The log line of a voice that no loaded archive gives: which name is wrong or not loaded.
    void LogVoiceNotFound(const std::string& archive, const std::string& voice);

    static uint8_t s_limitUniqInArchive;

    // Destroyed last to first: the files (and their archives) after the voices and the sets, the
    // decoded data of their nodes after the files.
    MSoundNodeCache m_nodeCache;
    std::map<std::string, std::unique_ptr<SoundConfig>> m_soundFiles;
    std::vector<std::unique_ptr<SoundConfig>> m_unloadingFiles;
    std::list<std::unique_ptr<MSoundVoice>> m_activeVoices;
    std::list<std::unique_ptr<MSoundVoice>> m_stoppingVoices;
    std::map<int32_t, MSoundVoice*> m_voiceIndex;
    MSerialTaskSet m_loadSet{false};
    MParallelTaskSet m_fadeSet{false};
    float m_masterVolume = 1.0f;
    float m_muteFactor = 1.0f;
    uint8_t m_pauseAll = 0;
    std::map<std::string, float> m_groupVolumes;
    std::set<std::string> m_pausedGroups;
    std::map<std::string, float> m_archiveVolumes;
    std::set<std::string> m_pausedArchives;
    std::vector<uint8_t> m_freeSlots[3];
    uint32_t m_idCounter = 0;
    uint8_t m_closing = 0;
    uint8_t m_loudness = 1;
    float m_ln2 = 0.0f;
    float m_ln3 = 0.0f;
};

// One playing voice.
struct MSoundVoice {
    static constexpr uint32_t kPausedSelf = 1;
    static constexpr uint32_t kPausedAll = 2;
    static constexpr uint32_t kPausedGroup = 4;
    static constexpr uint32_t kPausedArchive = 8;

    uint32_t device = 0;
    int32_t id = -1;
    MSound::SoundConfig* file = nullptr;
    MSound::SoundArchive* archive = nullptr;
    std::string archiveName;
    std::string voiceName;
    const MSoundVoiceDef* definition = nullptr;
    MSoundPlayOptions options;
    uint32_t pauseBits = 0;
    float groupVolume = 1.0f;
    float archiveVolume = 1.0f;
    std::vector<std::pair<const MSoundChannelDef*, uint32_t>> channels;
};
