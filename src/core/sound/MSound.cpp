/*
 * Runs the sound manager, a lazily created singleton that loads sound files (SoundConfig) and
 * their archives (SoundArchive), then plays voices from the archives' definitions on fixed
 * per-device slot pools. Each load goes into the load task set as a read task followed by a
 * callback task, and the file or archive counts as loaded once that callback runs. OnPostLoop
 * advances fades and loads each frame, reaps stopped voices, and lets unloading files and archives
 * go once no stopping voice still uses them. A stopped voice moves from m_activeVoices (indexed by
 * id) to m_stoppingVoices, and its slots return to m_freeSlots only when the device no longer
 * plays them. Slot changes reach the device at CommitSoundSlots, so most mutating calls end with a
 * commit.
 */
#include "src/core/sound/MSound.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "src/core/app/MApplicationDriver.h"
#include "src/core/base/DebugLog.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/sound/MSoundAnime.h"
#include "src/core/sound/MSoundFileLoadTask.h"
#include "src/core/sound/MSoundResourceCacheHooks.h"
#include "src/core/sound/MSoundSlots.h"
#include "src/core/task/MCallTask0.h"

namespace {

// The singleton, created by the first GetInstance and cleared by its destructor.
MSound* g_sound = nullptr;
// When set, this replaces DefaultFileReader for every read that does not come from the cache.
MSound::FileReaderFactory g_readerFactory = nullptr;

// The document version this engine reads.
constexpr float kSoundDocumentVersion = 1.02f;
// A stolen slot is released at the commit that flushes it; a few rounds cover any order.
constexpr int kSlotWaitRounds = 8;

// Gives null when no disk driver exists; the read task is still created with that null reader.
MFileReadTask* DefaultFileReader()
{
    MDiskApplicationDriver* driver = MDiskApplicationDriver::Instance();
    return driver ? driver->CreateFileReadTask() : nullptr;
}

// True only when the key exists and holds a string equal to expected; a missing key or any other
// kind gives false.
bool IsString(const PSBValueRef& root, const char* key, const char* expected)
{
    PSBValueRef value;
    return root.FindKey(key, &value) && value.Kind() == kPSBKindString && std::string(value.ToString()) == expected;
}

// The spec and version checks of both document kinds; the loader goes on whatever they find.
// `label` names the document in the diagnostic; it is read only when one is made.
void CheckSpecAndVersion(const PSBValueRef& root, const char* specFormat, const char* oldFormat, const char* newFormat,
                         const std::function<std::string()>& label, bool specWithConfigured)
{
    // Formatted by the log itself: a spec or a label as long as a document may hold is cut there with
    // the mark and the line end, never glued to the next line.
    const std::string spec = root.GetKey("spec").ToString();
    // A spec mismatch is reported and the version is then not checked. specWithConfigured chooses
    // the format's arguments: the document's spec plus the platform's for a sound file, or only
    // the label for an archive.
    if (spec != PlatformSpec()) {
        if (specWithConfigured) {
            DebugLog(0, __FILE__, __LINE__, __func__, specFormat, ShownInLog(spec).c_str(), PlatformSpec().c_str());
        } else {
            DebugLog(0, __FILE__, __LINE__, __func__, specFormat, ShownInLog(label()).c_str());
        }
        return;
    }
    const float version = root.GetKey("version").ToFloat();
    // Only an exact match with the constant is silent; any other value is reported as too old or
    // too new by comparing against it.
    if (version == kSoundDocumentVersion)
        return;
    // The file's diagnostic names its version number.
    char number[64];
    // %g prints a short form, e.g. 1.01 rather than 1.010000.
    std::snprintf(number, sizeof number, "%g", static_cast<double>(version));
    // For a sound file the format takes the version number; for an archive it takes the label,
    // which is computed only on this path.
    const std::string name = specWithConfigured ? std::string() : ShownInLog(label());
    DebugLog(0, __FILE__, __LINE__, __func__, version < kSoundDocumentVersion ? oldFormat : newFormat,
             specWithConfigured ? number : name.c_str());
}

// The name a document is read and cached under: without the leading "/" that an archive beside
// a file without a folder gets.
std::string ReadNameOf(const std::string& name)
{
    // For example, "/bgm.psb" becomes "bgm.psb", "//a/b" becomes "a/b", and a name made only of
    // slashes becomes empty.
    const size_t first = name.find_first_not_of('/');
    return first == std::string::npos ? std::string() : name.substr(first);
}

// Gives back a document when its holder goes: a cache document through the release it was taken
// with (never deleted here), a document read here to the cache when connected, else deleted.
void HandBackDocument(const std::string& name, PSBObject* document, uint8_t fromCache,
                      void (*release)(const std::string&))
{
    // The cache is keyed by the read name, so the release and the store must use the same stripped
    // name that StartFileLoad used.
    const std::string key = ReadNameOf(name);
    if (fromCache) {
        if (release)
            release(key);
        return;
    }
    if (!document)
        return;
    MSoundResourceCacheHooks& hooks = MSoundResourceCacheHooks::Get();
    // With the cache connected, a document read from disk is given to the cache under its read
    // name instead of being deleted, so the cache then owns it.
    if (hooks.IsConnected()) {
        hooks.store(key, document);
    } else {
        delete document;
    }
}

// Why a document did not arrive, from its read status, for the lines that name the file.
const char* ReadFailureReason(int32_t status)
{
    // Any other status, plain read failure included, gets the generic reason.
    switch (status) {
    case kFileReadUnpackFailed: return "it did not unpack with the configured archive key";
    case kFileReadCancelled: return "its read was cancelled";
    default: return "it is missing or is no valid document";
    }
}

std::string BaseFolderOf(const std::string& name)
{
    // Cuts at the last '/' or '\\', e.g. "se/sys.psb" gives "se". A name with no separator gives
    // an empty folder, so the paths of its archives start with "/".
    const size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : name.substr(0, cut);
}

} // namespace

// When nonzero, PlayVoice's exclusive (uniq) contest counts only voices with the same archive
// name; zero makes the key global.
uint8_t MSound::s_limitUniqInArchive = 1;

// ---- SoundConfig ----------------------------------------------------------------------------

MSound::SoundConfig::SoundConfig(MSound* owner) : m_owner(owner) {}

MSound::SoundConfig::~SoundConfig()
{
    // Archives, including those still waiting to unload, are destroyed before this file's own
    // document is handed back.
    m_archives.clear();
    m_unloadingArchives.clear();
    HandBackDocument(m_name, m_document, m_fromCache, m_cacheRelease);
}

void MSound::SoundConfig::StartLoad(const std::string& name)
{
    m_name = name;
    m_baseFolder = BaseFolderOf(name);
    // The task writes the document, cache flag, status and release function straight into these
    // members, so this object has to outlive the task.
    MSoundFileLoadTask* task = m_owner->StartFileLoad(name, &m_document, &m_fromCache, &m_status, &m_cacheRelease);
    m_owner->GetLoadSet().Append(task);
    // Queued behind the read task; OnLoaded marks the file loaded and inspects what the read
    // produced.
    m_owner->GetLoadSet().Append(new MCallTask0<SoundConfig>(this, &SoundConfig::OnLoaded));
}

void MSound::SoundConfig::OnLoaded()
{
    // Set before any check, so a file whose read failed still counts as loaded. Such a file then
    // offers no archives, because HasArchive needs the document.
    m_loaded = 1;
    if (!m_document) {
        DebugLog(0, __FILE__, __LINE__, __func__, "sound file '%s' cannot be read (%s); it offers no archives.\n",
                 ShownInLog(m_name).c_str(), ReadFailureReason(m_status.load(std::memory_order_acquire)));
        return;
    }
    const PSBValueRef root = m_document->Root();
    // A document whose id is not "sound" is kept, but its spec and version are not checked.
    if (!IsString(root, "id", "sound"))
        return;
    CheckSpecAndVersion(
        root, "sound file '%s' has not adaptive spec of sound file. export %s psb again.\n",
        "sound file '%s' version is too old. update AudioKiln, export sound file again.\n",
        "sound file '%s' version is too new. update orvek.\n", [] { return std::string(); }, true);
}

bool MSound::SoundConfig::HasArchive(const std::string& archive)
{
    // Archives already entered count even before their document is known; otherwise the document's
    // archive table decides.
    if (!m_loaded || m_unloading)
        return false;
    if (m_archives.count(archive))
        return true;
    if (!m_document)
        return false;
    return m_document->Root().GetKey("archive").HasKey(archive);
}

void MSound::SoundConfig::LoadArchive(const std::string& archive)
{
    // Asking for an archive that is already present, whether loading or loaded, does nothing. A
    // file that is not yet loaded, or is unloading, ignores the request.
    if (!m_loaded || m_unloading || m_archives.count(archive))
        return;
    auto loading = std::make_unique<SoundArchive>(m_owner, this);
    loading->StartLoad(m_baseFolder, archive);
    m_archives.emplace(archive, std::move(loading));
}

void MSound::SoundConfig::UnloadArchive(const std::string& archive)
{
    if (!m_loaded || m_unloading)
        return;
    auto it = m_archives.find(archive);
    if (it == m_archives.end())
        return;
    std::unique_ptr<SoundArchive> leaving = std::move(it->second);
    m_archives.erase(it);
    // An archive still reading has its read cancelled. A loaded one first has every voice stopped
    // that plays under its archive name. Either way it then goes through DropArchive.
    if (!leaving->IsLoaded()) {
        leaving->CancelLoad();
    } else {
        m_owner->StopArchive(archive);
    }
    DropArchive(std::move(leaving));
}

void MSound::SoundConfig::DropArchive(std::unique_ptr<SoundArchive> archive)
{
    // Deleted at once only when it is loaded and no stopping voice uses it. An archive still
    // loading has to wait, because its queued Parse task still points at it; one in use waits for
    // Update.
    if (archive->IsLoaded() && !m_owner->IsArchiveUsedByStoppingVoice(archive.get()))
        return; // deleted here
    m_unloadingArchives.push_back(std::move(archive));
}

bool MSound::SoundConfig::FindVoice(const std::string& voice, std::string& archive, SoundArchive** outArchive,
                                    const MSoundVoiceDef** outDefinition)
{
    if (!m_loaded || m_unloading)
        return false;
    // With no archive named, the loaded archives are searched in name order, and the first hit
    // writes its name into archive.
    if (archive.empty()) {
        for (auto& [name, candidate] : m_archives) {
            if (candidate->IsLoaded() && candidate->FindVoice(voice, outDefinition)) {
                archive = name;
                *outArchive = candidate.get();
                return true;
            }
        }
        return false;
    }
    auto it = m_archives.find(archive);
    // A named archive that is still loading fails here through SoundArchive::FindVoice, which
    // checks its own loaded flag.
    if (it == m_archives.end() || !it->second->FindVoice(voice, outDefinition))
        return false;
    *outArchive = it->second.get();
    return true;
}

void MSound::SoundConfig::BeginUnload()
{
    // Repeated calls do nothing. From here on the flag makes HasArchive, FindVoice and the load
    // calls refuse.
    if (m_unloading)
        return;
    m_unloading = 1;
    if (!m_owner)
        return;
    // First stops every voice started from this file. It then stops, by archive name, the voices
    // of each loaded archive and cancels any reads still running.
    m_owner->StopVoicesOfFile(this);
    for (auto& [name, archive] : m_archives) {
        if (archive->IsLoaded()) {
            m_owner->StopArchive(name);
        } else {
            archive->CancelLoad();
        }
    }
    // The map is swapped out before dropping, so m_archives is already empty while DropArchive may
    // delete archives.
    std::map<std::string, std::unique_ptr<SoundArchive>> leaving;
    leaving.swap(m_archives);
    for (auto& [name, archive] : leaving)
        DropArchive(std::move(archive));
}

bool MSound::SoundConfig::IsIdle()
{
    // Not idle while the file's own read is unfinished or any archive is waiting to unload. A
    // loaded archive still used by a stopping voice also keeps it busy.
    if (!m_loaded || !m_unloadingArchives.empty())
        return false;
    for (const auto& [name, archive] : m_archives)
        if (!archive->IsLoaded() || m_owner->IsArchiveUsedByStoppingVoice(archive.get()))
            return false;
    return true;
}

void MSound::SoundConfig::Update()
{
    for (size_t i = 0; i < m_unloadingArchives.size();) {
        SoundArchive* archive = m_unloadingArchives[i].get();
        // An unloading archive is freed once its Parse has run and no stopping voice points at it.
        // Erasing by index leaves i on the next entry.
        if (archive->IsLoaded() && !m_owner->IsArchiveUsedByStoppingVoice(archive)) {
            m_unloadingArchives.erase(m_unloadingArchives.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

bool MSound::SoundConfig::IsArchiveLoadingOrLoaded(const std::string& archive, bool* loaded) const
{
    if (!m_loaded || m_unloading)
        return false;
    auto it = m_archives.find(archive);
    if (it == m_archives.end())
        return false;
    *loaded = it->second->IsLoaded();
    return true;
}

// ---- SoundArchive ---------------------------------------------------------------------------

MSound::SoundArchive::~SoundArchive()
{
    // Decoding reads the document: it stops before the document goes.
    m_owner->NodeCache().Forget(this);
    // The document goes back under the archive's full path, which HandBackDocument strips to the
    // read name.
    HandBackDocument(m_path, m_document, m_fromCache, m_cacheRelease);
}

void MSound::SoundArchive::StartLoad(const std::string& baseFolder, const std::string& name)
{
    m_name = name;
    // For example, base "se" and name "sys" give "se/sys.psb", while an empty base gives
    // "/sys.psb".
    m_path = baseFolder + "/" + name + ".psb";
    MSoundFileLoadTask* task = m_owner->StartFileLoad(m_path, &m_document, &m_fromCache, &m_status, &m_cacheRelease);
    m_loadTask = task;
    // The task is given the address of m_loadTask, the pointer that CancelLoad uses.
    task->SetBackLink(&m_loadTask);
    m_owner->GetLoadSet().Append(task);
    m_owner->GetLoadSet().Append(new MCallTask0<SoundArchive>(this, &SoundArchive::Parse));
}

void MSound::SoundArchive::CancelLoad()
{
    if (m_loadTask)
        m_loadTask->Cancel();
}

void MSound::SoundArchive::Parse()
{
    // Marked loaded whatever the outcome, so IsIdle and Update can release the archive after a
    // cancelled or failed read too.
    m_loaded = 1;
    const int32_t status = Status();
    // A cancelled read defines no voices and logs nothing. In this file, CancelLoad is only called
    // after the archive has left its file's map.
    if (status == kFileReadCancelled)
        return;
    if (status == kFileReadFailed || status == kFileReadUnpackFailed || !m_document) {
        DebugLog(0, __FILE__, __LINE__, __func__, "sound_archive '%s' cannot be read (%s); its voices do not play.\n",
                 ShownInLog(m_path).c_str(), ReadFailureReason(status));
        // Takes this archive out of its file, which may delete it: nothing after this line.
        m_file->UnloadArchive(m_name);
        return;
    }
    const PSBValueRef root = m_document->Root();
    // A document without the sound_archive id skips the spec check, but its voice table is still
    // read.
    if (IsString(root, "id", "sound_archive")) {
        CheckSpecAndVersion(
            root, "sound_archive '%s' has not adaptive spec of sound_archive. export psb again.\n",
            "sound_archive '%s' version is too old. update AudioKiln, export sound_archive again.\n",
            "sound_archive '%s' version is too new. update orvek.\n",
            [&root] { return std::string(root.GetKey("label").ToString()); }, false);
    }
    const PSBValueRef voices = root.GetKey("voice");
    std::vector<std::string> names;
    voices.KeyNames(&names);
    for (const std::string& voiceName : names) {
        // Each voice gets its device and an optional volume, pitch, priority, group and uniq;
        // absent keys keep MSoundVoiceDef's defaults.
        const PSBValueRef object = voices.GetKey(voiceName);
        MSoundVoiceDef definition;
        definition.device = object.GetKey("device").ToInt();
        PSBValueRef value;
        if (object.FindKey("volume", &value))
            definition.volume = value.ToFloat();
        if (object.FindKey("pitch", &value))
            definition.pitch = value.ToFloat();
        if (object.FindKey("priority", &value))
            definition.priority = value.ToFloat();
        if (object.FindKey("group", &value))
            definition.group = value.ToString();
        if (object.FindKey("uniq", &value))
            definition.uniq = value.ToString();
        const PSBValueRef channels = object.GetKey("channelList");
        for (uint32_t i = 0; i < channels.Count(); ++i) {
            const PSBValueRef item = channels.Item(i);
            MSoundChannelDef channel;
            channel.archData = item.GetKey("archData");
            PSBValueRef pan;
            // A pan with fewer than two items is ignored, and the channel keeps its default pan.
            if (item.FindKey("pan", &pan) && pan.Count() >= 2) {
                channel.panLeft = pan.Item(0).ToFloat();
                channel.panRight = pan.Item(1).ToFloat();
            }
            definition.channels.push_back(channel);
        }
        m_definitions[voiceName] = std::move(definition);
    }
}

bool MSound::SoundArchive::FindVoice(const std::string& voice, const MSoundVoiceDef** definition) const
{
    if (!m_loaded)
        return false;
    auto it = m_definitions.find(voice);
    if (it == m_definitions.end())
        return false;
    *definition = &it->second;
    return true;
}

// ---- the manager ----------------------------------------------------------------------------

MSound::MSound()
{
    // The megabyte setting becomes bytes by a 20-bit shift, e.g. 64 gives 67108864. Zero or below
    // leaves the cache limit untouched.
    if (AppSettings().soundCacheMegabytes > 0)
        m_nodeCache.SetByteLimit(static_cast<size_t>(AppSettings().soundCacheMegabytes) << 20);
    // The natural logs of 2 and 3 are kept for the loudness conversions.
    m_ln2 = static_cast<float>(std::log(static_cast<double>(2.0f)));
    m_ln3 = static_cast<float>(std::log(static_cast<double>(3.0f)));
    InitSoundDevice();
    for (uint32_t device = 0; device < kSoundDeviceCount; ++device)
        m_freeSlots[device].assign(kSoundPoolSizes[device], 1);
}

MSound::~MSound()
{
    // The device's callback stops before anything it could reach goes.
    ShutdownSoundDevice();
    // Fades and loads go before voices and files, since the load tasks hold raw pointers into the
    // files and archives.
    m_fadeSet.DeleteAll();
    m_loadSet.DeleteAll();
    m_voiceIndex.clear();
    m_activeVoices.clear();
    m_stoppingVoices.clear();
    m_soundFiles.clear();
    m_unloadingFiles.clear();
    // Clears the singleton only when it is this instance, so a later GetInstance makes a fresh
    // one.
    if (g_sound == this)
        g_sound = nullptr;
}

MSound* MSound::GetInstance()
{
    if (!g_sound)
        g_sound = new MSound();
    return g_sound;
}

MSound* MSound::Peek() { return g_sound; }

// The destructor clears g_sound.
void MSound::DestroyInstance() { delete g_sound; }

void MSound::SetFileReaderFactory(FileReaderFactory factory) { g_readerFactory = factory; }

void MSound::BeginShutdown()
{
    if (m_closing)
        return;
    // m_closing is set before the files unload, so the StopArchive calls inside BeginUnload do
    // nothing. Their voices are stopped through StopVoicesOfFile, which ignores the flag.
    m_fadeSet.DeleteAll();
    m_closing = 1;
    std::map<std::string, std::unique_ptr<SoundConfig>> files;
    files.swap(m_soundFiles);
    for (auto& [name, file] : files) {
        file->BeginUnload();
        m_unloadingFiles.push_back(std::move(file));
    }
}

void MSound::OnPostLoop()
{
    // Runs once per loop in this order: fades, then load tasks whose callbacks may mark files and
    // archives loaded, then voice reaping, and only then the file checks on unloading archives.
    if (m_fadeSet.IsActive())
        m_fadeSet.Update();
    if (m_loadSet.IsActive())
        m_loadSet.Update();
    ReapVoices();
    // Sets the device has finished with let go of the data they held, which may then be dropped.
    if (MSoundMixer* mixer = GetSoundMixer())
        mixer->CollectRetired();
    m_nodeCache.Trim();
    for (auto& [name, file] : m_soundFiles)
        file->Update();
    for (size_t i = 0; i < m_unloadingFiles.size();) {
        m_unloadingFiles[i]->Update();
        // A file leaves only when its own read has finished and its archives are gone or settled;
        // its destructor then hands back the document.
        if (m_unloadingFiles[i]->IsIdle()) {
            m_unloadingFiles.erase(m_unloadingFiles.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

// ---- files ----

void MSound::LoadSoundFile(const std::string& name)
{
    // Closing, or a name already present (loading or loaded), does nothing. A file of the same
    // name that is still unloading does not block this, since it has left m_soundFiles.
    if (m_closing || m_soundFiles.count(name))
        return;
    auto file = std::make_unique<SoundConfig>(this);
    file->StartLoad(name);
    EnterSoundFile(name, std::move(file));
}

bool MSound::EnterSoundFile(const std::string& name, std::unique_ptr<SoundConfig> file)
{
    // Refused for a null file, during shutdown, or for a name already in use.
    if (!file || m_closing || m_soundFiles.count(name))
        return false;
    m_soundFiles.emplace(name, std::move(file));
    return true;
}

void MSound::UnloadSoundFile(const std::string& name)
{
    auto it = m_soundFiles.find(name);
    if (it == m_soundFiles.end())
        return;
    std::unique_ptr<SoundConfig> file = std::move(it->second);
    m_soundFiles.erase(it);
    // The file stops its voices and archives now, but it stays in m_unloadingFiles until
    // OnPostLoop finds it idle.
    file->BeginUnload();
    m_unloadingFiles.push_back(std::move(file));
}

bool MSound::IsSoundFileLoading(const std::string& name) const
{
    auto it = m_soundFiles.find(name);
    return it != m_soundFiles.end() && !it->second->IsLoaded();
}

bool MSound::IsSoundFileLoaded(const std::string& name) const
{
    auto it = m_soundFiles.find(name);
    return it != m_soundFiles.end() && it->second->IsLoaded();
}

MSound::SoundConfig* MSound::FirstFileWithArchive(const std::string& archive)
{
    // Files are searched in name order, and only a loaded file that is not unloading counts. An
    // archive name offered by several files therefore belongs to the first one.
    for (auto& [name, file] : m_soundFiles)
        if (file->HasArchive(archive))
            return file.get();
    return nullptr;
}

void MSound::LoadArchive(const std::string& archive)
{
    if (m_closing)
        return;
    if (SoundConfig* file = FirstFileWithArchive(archive))
        file->LoadArchive(archive);
}

void MSound::UnloadArchive(const std::string& archive)
{
    if (SoundConfig* file = FirstFileWithArchive(archive))
        file->UnloadArchive(archive);
}

bool MSound::IsArchiveLoading(const std::string& archive)
{
    SoundConfig* file = FirstFileWithArchive(archive);
    bool loaded = false;
    // Loading means present but not yet parsed. An archive listed in the file's table that was
    // never requested gives false.
    return file && file->IsArchiveLoadingOrLoaded(archive, &loaded) && !loaded;
}

bool MSound::IsArchiveLoaded(const std::string& archive)
{
    SoundConfig* file = FirstFileWithArchive(archive);
    bool loaded = false;
    return file && file->IsArchiveLoadingOrLoaded(archive, &loaded) && loaded;
}

void MSound::LogVoiceNotFound(const std::string& archive, const std::string& voice)
{
    const char* what = "";
    // Each reason is tried only when the earlier ones do not apply, so an archive that is neither
    // offered nor loaded reports that it is not offered.
    if (archive.empty())
        what = "no loaded archive has the voice";
    else if (!FirstFileWithArchive(archive))
        what = "no loaded sound file offers the archive";
    else if (!IsArchiveLoaded(archive))
        what = "the archive is not loaded (Sound.loadArchive, then wait while getArchiveLoading)";
    else
        what = "the archive has no such voice";
    if (archive.empty()) {
        DebugLog(0, __FILE__, __LINE__, __func__, "sound: playVoice(\"%s\"): %s; it gives -1.\n",
                 ShownInLog(voice).c_str(), what);
    } else {
        DebugLog(0, __FILE__, __LINE__, __func__, "sound: playVoice(\"%s\", \"%s\"): %s; it gives -1.\n",
                 ShownInLog(archive).c_str(), ShownInLog(voice).c_str(), what);
    }
}

MSoundFileLoadTask* MSound::StartFileLoad(const std::string& name, PSBObject** result, uint8_t* fromCache,
                                          MFileReadStatusSlot* status, void (**release)(const std::string&))
{
    // Documents are read under their exact name, not in the packed form. The name of an archive
    // beside a file without a folder starts with "/": it is still read from the search
    // directories. A name that would leave them (a ".." part) fails like a missing file.
    const std::string readName = ReadNameOf(name);
    // Such a name still gets a task, with a null reader, so the callback queued after it runs as
    // it does for any read.
    if (!IsConfinedRelativePath(readName)) {
        *fromCache = 0;
        return new MSoundFileLoadFromFileTask(nullptr, name, result, status);
    }
    MSoundResourceCacheHooks& hooks = MSoundResourceCacheHooks::Get();
    // The cache is asked first. On a hit, the holder later releases the document through
    // hooks.unload instead of deleting it.
    if (hooks.IsConnected() && hooks.load(readName, false)) {
        *fromCache = 1;
        *release = hooks.unload;
        return new MSoundFileLoadFromCacheTask(readName, result, status, release);
    }
    *fromCache = 0;
    // On a cache miss, the factory is used if one was set; otherwise the disk driver's reader is
    // used.
    MFileReadTask* reader = g_readerFactory ? g_readerFactory() : DefaultFileReader();
    return new MSoundFileLoadFromFileTask(reader, readName, result, status);
}

// ---- voices ----

MSoundVoice* MSound::ActiveVoice(int32_t id) const
{
    // -1 is PlayVoice's failure result, and DrawId never issues it (its ids stay within
    // 0..0x0FFFFFFF), so -1 is answered without a lookup.
    if (id == -1)
        return nullptr;
    auto it = m_voiceIndex.find(id);
    return it == m_voiceIndex.end() ? nullptr : it->second;
}

const MSoundVoice* MSound::FindVoice(int32_t id) const { return ActiveVoice(id); }

bool MSound::IsPlaying(const MSoundVoice& voice) const
{
    // A voice counts as playing while any of its slots still holds a voice whose buffer is
    // playing.
    for (const auto& [channel, slotIndex] : voice.channels) {
        const MSoundSlot* slot = GetSoundSlot(voice.device, slotIndex);
        if (slot && slot->HasVoice() && slot->context->IsBufferPlaying())
            return true;
    }
    return false;
}

bool MSound::IsArchiveUsedByStoppingVoice(const SoundArchive* archive) const
{
    // A linear scan of the stopping voices; it keeps an archive alive while any of its voices is
    // still being flushed.
    return std::any_of(m_stoppingVoices.begin(), m_stoppingVoices.end(),
                       [&](const auto& voice) { return voice->archive == archive; });
}

void MSound::MarkSlots(MSoundVoice& voice, uint32_t requested)
{
    for (const auto& [channel, slotIndex] : voice.channels) {
        MSoundSlot* slot = GetSoundSlot(voice.device, slotIndex);
        if (!slot || !slot->HasVoice())
            continue;
        slot->requested = requested;
        // SetPauseBit passes 0 and ClearPauseBit passes 1. Device 2 commits each slot on its own
        // rather than waiting for the caller's commit.
        if (voice.device == 2)
            CommitSoundSlots();
    }
}

void MSound::FlushSlots(MSoundVoice& voice)
{
    for (const auto& [channel, slotIndex] : voice.channels) {
        MSoundSlot* slot = GetSoundSlot(voice.device, slotIndex);
        if (!slot || !slot->HasVoice())
            continue;
        slot->requested = 0;
        // The request is cleared and a flush is marked pending. The slot comes free only when
        // ReapVoices sees it is no longer playing.
        slot->context->flushPending = 1;
        if (voice.device == 2)
            CommitSoundSlots();
    }
}

void MSound::StopVoice(MSoundVoice* voice)
{
    FlushSlots(*voice);
    // The id leaves the index at once, so the script can no longer reach the voice. splice then
    // moves the same list node to m_stoppingVoices, so pointers to the voice stay valid.
    m_voiceIndex.erase(voice->id);
    auto it = std::find_if(m_activeVoices.begin(), m_activeVoices.end(),
                           [&](const auto& candidate) { return candidate.get() == voice; });
    if (it != m_activeVoices.end())
        m_stoppingVoices.splice(m_stoppingVoices.end(), m_activeVoices, it);
}

void MSound::StopFinishedVoices()
{
    // Collected first, because StopVoice removes entries from m_activeVoices.
    std::vector<MSoundVoice*> finished;
    for (const auto& voice : m_activeVoices)
        if (!IsPlaying(*voice))
            finished.push_back(voice.get());
    for (MSoundVoice* voice : finished)
        StopVoice(voice);
}

void MSound::ReapVoices()
{
    for (auto it = m_stoppingVoices.begin(); it != m_stoppingVoices.end();) {
        MSoundVoice& voice = **it;
        if (IsPlaying(voice)) {
            ++it;
            continue;
        }
        for (const auto& [channel, slotIndex] : voice.channels)
            m_freeSlots[voice.device][slotIndex] = 1;
        it = m_stoppingVoices.erase(it);
    }
}

int32_t MSound::DrawId()
{
    // A counter of 0x0FFFFFFF wraps to 0; ids still in the index are skipped.
    do {
        m_idCounter = (m_idCounter + 1) & 0x0FFFFFFFu;
    } while (m_voiceIndex.count(static_cast<int32_t>(m_idCounter)));
    return static_cast<int32_t>(m_idCounter);
}

int32_t MSound::PlayVoice(const std::string& archiveName, const std::string& voiceName,
                          const MSoundPlayOptions* options)
{
    // 1. Closing.
    if (m_closing)
        return -1;
    // 2. Voices whose sound has ended make room.
    StopFinishedVoices();
    ReapVoices();
    // 3. The definition, from the first file in name order that has it.
    SoundConfig* file = nullptr;
    SoundArchive* archive = nullptr;
    const MSoundVoiceDef* definition = nullptr;
    std::string foundArchive;
    // Each file gets a fresh copy of archiveName, because FindVoice writes the found name into it
    // when it is empty.
    for (auto& [name, candidate] : m_soundFiles) {
        foundArchive = archiveName;
        if (candidate->FindVoice(voiceName, foundArchive, &archive, &definition)) {
            file = candidate.get();
            break;
        }
    }
    // A device outside the three pools is refused like a missing voice.
    if (!file || definition->device < 0 || definition->device >= static_cast<int32_t>(kSoundDeviceCount)) {
        // A missing voice is logged, while a bad device is refused without a log. Both still
        // commit, as every failure path here does.
        if (!file)
            LogVoiceNotFound(archiveName, voiceName);
        CommitSoundSlots();
        return -1;
    }
    // 4. The voice, its options merged with the definition's.
    auto voice = std::make_unique<MSoundVoice>();
    voice->device = static_cast<uint32_t>(definition->device);
    voice->file = file;
    voice->archive = archive;
    voice->archiveName = foundArchive;
    voice->voiceName = voiceName;
    voice->definition = definition;
    // Caller options replace the whole default set. After that, an empty group or uniq and a zero
    // priority fall back to the definition's values.
    if (options)
        voice->options = *options;
    if (voice->options.group.empty())
        voice->options.group = definition->group;
    if (voice->options.uniq.empty())
        voice->options.uniq = definition->uniq;
    if (voice->options.priority == 0.0f)
        voice->options.priority = definition->priority;
    // Pause bits and volumes start from the current global, archive and group state, so the new
    // voice matches the voices already playing.
    if (m_pauseAll)
        voice->pauseBits |= MSoundVoice::kPausedAll;
    auto archiveVolume = m_archiveVolumes.find(foundArchive);
    voice->archiveVolume = archiveVolume == m_archiveVolumes.end() ? 1.0f : archiveVolume->second;
    if (m_pausedArchives.count(foundArchive))
        voice->pauseBits |= MSoundVoice::kPausedArchive;
    auto groupVolume = m_groupVolumes.find(voice->options.group);
    voice->groupVolume = groupVolume == m_groupVolumes.end() ? 1.0f : groupVolume->second;
    if (m_pausedGroups.count(voice->options.group))
        voice->pauseBits |= MSoundVoice::kPausedGroup;
    for (const MSoundChannelDef& channel : definition->channels)
        voice->channels.emplace_back(&channel, 0u);
    const float priority = voice->options.priority;
    // 5. Exclusive key: an equal or lower priority is replaced, a higher one refuses.
    if (!voice->options.uniq.empty()) {
        // For example, a new priority of 5 against holders at 5 and 3 replaces both. A holder at 7
        // refuses the play, but holders already collected before it are still stopped.
        std::vector<MSoundVoice*> replaced;
        for (const auto& other : m_activeVoices) {
            if (s_limitUniqInArchive && other->archiveName != voice->archiveName)
                continue;
            if (other->options.uniq != voice->options.uniq)
                continue;
            if (other->options.priority > priority) {
                for (MSoundVoice* stopped : replaced)
                    StopVoice(stopped);
                CommitSoundSlots();
                return -1;
            }
            replaced.push_back(other.get());
        }
        for (MSoundVoice* stopped : replaced)
            StopVoice(stopped);
    }
    // 6. Free slots, lowest first.
    const size_t needed = voice->channels.size();
    std::vector<uint8_t>& free = m_freeSlots[voice->device];
    std::vector<uint32_t> chosen;
    // Takes the lowest-numbered free slots first, e.g. free = {0,1,1,0,1} with needed 2 gives
    // slots 1 and 2.
    for (uint32_t i = 0; i < free.size() && chosen.size() < needed; ++i)
        if (free[i])
            chosen.push_back(i);
    // 7. Stealing, oldest first, from voices of the same device not above this priority.
    if (chosen.size() < needed) {
        std::vector<MSoundVoice*> victims;
        for (const auto& other : m_activeVoices) {
            if (chosen.size() >= needed)
                break;
            if (other->device != voice->device || other->options.priority > priority)
                continue;
            for (const auto& [channel, slotIndex] : other->channels)
                chosen.push_back(slotIndex);
            victims.push_back(other.get());
        }
        for (MSoundVoice* victim : victims)
            StopVoice(victim);
        // The victims already gathered are stopped even when the total still falls short.
        if (chosen.size() < needed) {
            CommitSoundSlots();
            return -1;
        }
    }
    // 8. The stolen slots come free at the commit that flushes them.
    const auto allFree = [&] {
        for (size_t i = 0; i < needed; ++i)
            if (!free[chosen[i]])
                return false;
        return true;
    };
    // Each round commits, so the stolen slots' flushes reach the device, and then reaps. If the
    // slots are still taken after kSlotWaitRounds rounds, the voice is refused.
    for (int round = 0; !allFree(); ++round) {
        if (round == kSlotWaitRounds) {
            CommitSoundSlots();
            return -1;
        }
        CommitSoundSlots();
        ReapVoices();
    }
    // 9. The slots, each with a new voice of its channel's node. A node that cannot play (its
    // line is logged) refuses the whole voice, as no free slot does: its other channels are
    // flushed and their slots come free at this commit, and the script gets -1, not an id that
    // never sounds.
    bool refused = false;
    for (size_t i = 0; i < needed; ++i) {
        const uint32_t slotIndex = chosen[i];
        voice->channels[i].second = slotIndex;
        // Marked taken before the device voice is created, so a refused voice's slots are released
        // by the usual reap of a stopping voice.
        free[slotIndex] = 0;
        if (!CreateSoundSlotVoice(voice->device, slotIndex, voice->channels[i].first->archData, &m_nodeCache, archive))
            refused = true;
    }
    if (refused) {
        FlushSlots(*voice);
        // The refused voice goes to m_stoppingVoices without an id, so ReapVoices frees its slots
        // like those of any stopped voice.
        m_stoppingVoices.push_back(std::move(voice));
        CommitSoundSlots();
        ReapVoices();
        return -1;
    }
    // A voice that starts paused has its slots' requests cleared before the commit starts them.
    if (voice->pauseBits)
        MarkSlots(*voice, 0);
    // 10. Parameters; every channel starts in the same operation set.
    ApplyVoiceParams(*voice);
    CommitSoundSlots();
    // 11. The id.
    voice->id = DrawId();
    const int32_t id = voice->id;
    // The voice is indexed only after every step has succeeded, so a -1 result never leaves an id
    // behind.
    m_voiceIndex[id] = voice.get();
    m_activeVoices.push_back(std::move(voice));
    return id;
}

int32_t MSound::FindVoiceId(const std::string& voice) const
{
    if (m_closing)
        return -1;
    // Gives the oldest active voice of that name, since m_activeVoices is kept in play order.
    for (const auto& candidate : m_activeVoices)
        if (candidate->voiceName == voice)
            return candidate->id;
    return -1;
}

int32_t MSound::FindVoiceId(const std::string& archive, const std::string& voice) const
{
    if (m_closing)
        return -1;
    for (const auto& candidate : m_activeVoices)
        if (candidate->voiceName == voice && candidate->archiveName == archive)
            return candidate->id;
    return -1;
}

bool MSound::IsVoicePlaying(int32_t id) const
{
    const MSoundVoice* voice = ActiveVoice(id);
    // False for an unknown id, and false for a voice the script stopped, since stopped voices
    // leave the index at once.
    return voice && IsPlaying(*voice);
}

void MSound::StopVoiceById(int32_t id)
{
    if (m_closing)
        return;
    MSoundVoice* voice = ActiveVoice(id);
    if (!voice)
        return;
    StopVoice(voice);
    CommitSoundSlots();
    // Reaping right away frees the slots if the flush has already taken effect.
    ReapVoices();
}

void MSound::SetPauseBit(MSoundVoice& voice, uint32_t bit)
{
    const uint32_t before = voice.pauseBits;
    voice.pauseBits |= bit;
    // Slots change only when the voice goes from no pause bits to some, so a voice paused both by
    // its group and by itself stays paused until both bits clear.
    if (before == 0 && voice.pauseBits != 0)
        MarkSlots(voice, 0);
}

void MSound::ClearPauseBit(MSoundVoice& voice, uint32_t bit)
{
    const uint32_t before = voice.pauseBits;
    voice.pauseBits &= ~bit;
    // Resumes only when the last pause bit goes, e.g. clearing kPausedSelf while kPausedAll is set
    // leaves the voice silent.
    if (before != 0 && voice.pauseBits == 0)
        MarkSlots(voice, 1);
}

void MSound::PauseVoice(int32_t id)
{
    // Every per-voice setter here treats closing like an unknown id.
    MSoundVoice* voice = m_closing ? nullptr : ActiveVoice(id);
    if (!voice)
        return;
    SetPauseBit(*voice, MSoundVoice::kPausedSelf);
    CommitSoundSlots();
}

void MSound::ResumeVoice(int32_t id)
{
    MSoundVoice* voice = m_closing ? nullptr : ActiveVoice(id);
    if (!voice)
        return;
    ClearPauseBit(*voice, MSoundVoice::kPausedSelf);
    CommitSoundSlots();
}

void MSound::SetVoiceVolume(int32_t id, float volume)
{
    MSoundVoice* voice = m_closing ? nullptr : ActiveVoice(id);
    // An unchanged value skips both the parameter push and the commit.
    if (!voice || voice->options.volume == volume)
        return;
    voice->options.volume = volume;
    ApplyVoiceParams(*voice);
    CommitSoundSlots();
}

void MSound::SetVoicePitch(int32_t id, float pitch)
{
    MSoundVoice* voice = m_closing ? nullptr : ActiveVoice(id);
    if (!voice || voice->options.pitch == pitch)
        return;
    voice->options.pitch = pitch;
    ApplyVoiceParams(*voice);
    CommitSoundSlots();
}

void MSound::SetVoicePan(int32_t id, float left, float right)
{
    MSoundVoice* voice = m_closing ? nullptr : ActiveVoice(id);
    if (!voice || (voice->options.panLeft == left && voice->options.panRight == right))
        return;
    voice->options.panLeft = left;
    voice->options.panRight = right;
    ApplyVoiceParams(*voice);
    CommitSoundSlots();
}

void MSound::ApplyVoiceVolume(int32_t id, float volume) { SetVoiceVolume(id, volume); }
void MSound::ApplyVoicePitch(int32_t id, float pitch) { SetVoicePitch(id, pitch); }

void MSound::SetVoicePriority(int32_t id, float priority)
{
    // Priority and uniq only matter to later PlayVoice contests, so no slot parameters change and
    // nothing is committed.
    if (MSoundVoice* voice = m_closing ? nullptr : ActiveVoice(id))
        voice->options.priority = priority;
}

void MSound::SetVoiceUniq(int32_t id, const std::string& uniq)
{
    if (MSoundVoice* voice = m_closing ? nullptr : ActiveVoice(id))
        voice->options.uniq = uniq;
}

void MSound::SetVoiceGroup(int32_t id, const std::string& group)
{
    MSoundVoice* voice = m_closing ? nullptr : ActiveVoice(id);
    if (!voice || voice->options.group == group)
        return;
    voice->options.group = group;
    // The voice takes the new group's volume and pause state, and is paused or resumed to match.
    auto entry = m_groupVolumes.find(group);
    voice->groupVolume = entry == m_groupVolumes.end() ? 1.0f : entry->second;
    ApplyVoiceParams(*voice);
    if (m_pausedGroups.count(group)) {
        const bool wasRunning = voice->pauseBits == 0;
        SetPauseBit(*voice, MSoundVoice::kPausedGroup);
        if (wasRunning)
            CommitSoundSlots();
    } else {
        ClearPauseBit(*voice, MSoundVoice::kPausedGroup);
    }
    CommitSoundSlots();
}

void MSound::SetVoiceSourcePan(int32_t id, float s0, float s1, float s2, float s3)
{
    MSoundVoice* voice = m_closing ? nullptr : ActiveVoice(id);
    if (!voice || voice->channels.empty())
        return;
    // Sets only the first channel's slot, using the same gain as ApplyVoiceParams and the first
    // channel's pan.
    const MSoundVoiceDef& definition = *voice->definition;
    const MSoundChannelDef& first = *voice->channels.front().first;
    MSoundPlayOptions params = voice->options;
    // The mute factor is part of the gain here too: a muted voice stays silent.
    params.volume = voice->options.volume * definition.volume * voice->groupVolume * voice->archiveVolume *
                    m_masterVolume * m_muteFactor;
    params.pitch = voice->options.pitch + definition.pitch;
    params.panLeft = voice->options.panLeft * first.panLeft;
    params.panRight = voice->options.panRight * first.panRight;
    SetSoundSlotMatrix(voice->device, voice->channels.front().second, &params, s0, s1, s2, s3);
    CommitSoundSlots();
}

bool MSound::GetVoiceOptions(int32_t id, MSoundPlayOptions* options) const
{
    const MSoundVoice* voice = m_closing ? nullptr : ActiveVoice(id);
    if (!voice)
        return false;
    *options = voice->options;
    return true;
}

void MSound::StopWhere(const std::function<bool(const MSoundVoice&)>& matches)
{
    // Matches are gathered first, because StopVoice moves voices out of m_activeVoices.
    std::vector<MSoundVoice*> matching;
    for (const auto& voice : m_activeVoices)
        if (matches(*voice))
            matching.push_back(voice.get());
    for (MSoundVoice* voice : matching)
        StopVoice(voice);
    CommitSoundSlots();
    ReapVoices();
}

void MSound::PauseMatching(bool byGroup, const std::string& name, bool pause)
{
    std::set<std::string>& paused = byGroup ? m_pausedGroups : m_pausedArchives;
    // Returns early when pausing a name that is already paused or resuming one that is not, so
    // repeated calls leave voices alone.
    if (m_closing || (pause ? !paused.insert(name).second : !paused.erase(name)))
        return;
    const uint32_t bit = byGroup ? MSoundVoice::kPausedGroup : MSoundVoice::kPausedArchive;
    for (const auto& voice : m_activeVoices) {
        if ((byGroup ? voice->options.group : voice->archiveName) != name)
            continue;
        if (pause) {
            SetPauseBit(*voice, bit);
        } else {
            ClearPauseBit(*voice, bit);
        }
    }
    CommitSoundSlots();
}

void MSound::StopGroup(const std::string& group)
{
    if (!m_closing)
        StopWhere([&](const MSoundVoice& voice) { return voice.options.group == group; });
}

void MSound::StopArchive(const std::string& archive)
{
    if (!m_closing)
        StopWhere([&](const MSoundVoice& voice) { return voice.archiveName == archive; });
}

void MSound::StopVoicesOfFile(const SoundConfig* file)
{
    // Not gated on m_closing, so BeginUnload can stop a file's voices during shutdown.
    StopWhere([&](const MSoundVoice& voice) { return voice.file == file; });
}

void MSound::PauseGroup(const std::string& group) { PauseMatching(true, group, true); }
void MSound::ResumeGroup(const std::string& group) { PauseMatching(true, group, false); }
void MSound::PauseArchive(const std::string& archive) { PauseMatching(false, archive, true); }
void MSound::ResumeArchive(const std::string& archive) { PauseMatching(false, archive, false); }

void MSound::StopAll()
{
    if (m_closing)
        return;
    // Stops the front entry repeatedly, since each StopVoice removes it from the list.
    while (!m_activeVoices.empty())
        StopVoice(m_activeVoices.front().get());
    CommitSoundSlots();
    ReapVoices();
}

void MSound::PauseAll()
{
    if (m_closing || m_pauseAll)
        return;
    // A global flag, so voices started later are born paused too (see PlayVoice).
    m_pauseAll = 1;
    for (const auto& voice : m_activeVoices)
        SetPauseBit(*voice, MSoundVoice::kPausedAll);
    CommitSoundSlots();
}

void MSound::ResumeAll()
{
    if (m_closing || !m_pauseAll)
        return;
    m_pauseAll = 0;
    for (const auto& voice : m_activeVoices)
        ClearPauseBit(*voice, MSoundVoice::kPausedAll);
    CommitSoundSlots();
}

// ---- volumes ----

float MSound::ToLoudnessVolume(float v) const
{
    // 0 and ±1 pass through unchanged. Otherwise |v| = 2^e becomes 3^e with the sign kept, e.g.
    // 0.5 = 2^-1 gives 3^-1 ≈ 0.333.
    if (v == 0.0f || v == 1.0f || v == -1.0f)
        return v;
    const float exponent = static_cast<float>(std::log(static_cast<double>(std::fabs(v)))) / m_ln2;
    const float magnitude = static_cast<float>(std::pow(3.0, static_cast<double>(exponent)));
    return v < 0.0f ? -magnitude : magnitude;
}

float MSound::FromLoudnessVolume(float v) const
{
    if (v == 0.0f || v == 1.0f || v == -1.0f)
        return v;
    // The inverse mapping: |v| = 3^e becomes 2^e, e.g. 0.333 gives about 0.5.
    const float exponent = static_cast<float>(std::log(static_cast<double>(std::fabs(v)))) / m_ln3;
    const float magnitude = static_cast<float>(std::pow(2.0, static_cast<double>(exponent)));
    return v < 0.0f ? -magnitude : magnitude;
}

float MSound::ScriptVolumeToLinear(float v) const
{
    // With loudness off, the script value is already linear.
    if (v == 0.0f || v == 1.0f || v == -1.0f || !m_loudness)
        return v;
    return ToLoudnessVolume(v);
}

float MSound::LinearToScriptVolume(float v) const { return m_loudness ? FromLoudnessVolume(v) : v; }

float MSound::ParseVolume(const std::string& text) const
{
    // Reads an optional number and then a unit. "V" means linear, "L" means loudness and "DB"
    // means decibels; anything else, including no unit, follows the script loudness setting.
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    // A decimal number: sign, digits, fraction, exponent (only with digits after it).
    const size_t start = i;
    const auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i > from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    bool any = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        any = digits() || any;
    }
    float number = 0.0f;
    // With no digits the number is 0 and the whole rest is read as the unit, e.g. "db" gives 10^0
    // = 1.
    if (!any) {
        i = start;
    } else {
        if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
            const size_t mark = i;
            ++i;
            if (i < text.size() && (text[i] == '+' || text[i] == '-'))
                ++i;
            // An 'e' with no digits after it belongs to the unit, e.g. "2e" reads 2 with the unit
            // "E".
            if (!digits())
                i = mark;
        }
        number = std::strtof(text.substr(start, i - start).c_str(), nullptr);
    }
    while (i < text.size() && text[i] == ' ')
        ++i;
    std::string unit = text.substr(i);
    // Units are case-insensitive, so "-6 db" and "-6 DB" match alike.
    for (char& c : unit)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (unit == "V")
        return number;
    if (unit == "L")
        return ToLoudnessVolume(number);
    // Decibels clamp to 1 at 0 dB and above, and to 0 at -96 dB and below. In between, e.g. -6 dB
    // gives 10^-0.3 ≈ 0.501.
    if (unit == "DB") {
        if (number >= 0.0f)
            return 1.0f;
        if (number <= -96.0f)
            return 0.0f;
        return std::pow(10.0f, number / 20.0f);
    }
    return ScriptVolumeToLinear(number);
}

void MSound::ApplyVoiceParams(MSoundVoice& voice)
{
    const MSoundVoiceDef& definition = *voice.definition;
    MSoundPlayOptions params = voice.options;
    // The gain multiplies the definition, voice, group, archive and master volumes with the mute
    // factor, e.g. 0.8 × 0.5 × 1 × 1 × 1 × 1 = 0.4.
    params.volume = definition.volume * voice.options.volume * voice.groupVolume * voice.archiveVolume *
                    m_masterVolume * m_muteFactor;
    params.pitch = voice.options.pitch + definition.pitch;
    // With no engine the values are computed but nothing is sent.
    if (!HasSoundEngine())
        return;
    for (const auto& [channel, slotIndex] : voice.channels) {
        // Pan is set per channel: the voice's pan scales each channel's own pan from the archive.
        params.panLeft = voice.options.panLeft * channel->panLeft;
        params.panRight = channel->panRight * voice.options.panRight;
        SetSoundSlotParams(voice.device, slotIndex, &params);
    }
}

void MSound::SetNamedVolume(std::map<std::string, float>& volumes, bool byGroup, const std::string& name, float v)
{
    if (m_closing)
        return;
    auto entry = volumes.find(name);
    // A volume of 1 is the default and is stored as no entry, so setting 1 removes the entry. An
    // unchanged value returns before any voice is touched.
    if (v == 1.0f) {
        if (entry == volumes.end())
            return;
        volumes.erase(entry);
    } else if (entry == volumes.end()) {
        volumes.emplace(name, v);
    } else if (entry->second == v) {
        return;
    } else {
        entry->second = v;
    }
    for (const auto& voice : m_activeVoices) {
        if ((byGroup ? voice->options.group : voice->archiveName) != name)
            continue;
        (byGroup ? voice->groupVolume : voice->archiveVolume) = v;
        ApplyVoiceParams(*voice);
    }
    CommitSoundSlots();
}

void MSound::SetGroupVolume(const std::string& group, float volume)
{
    SetNamedVolume(m_groupVolumes, true, group, volume);
}

void MSound::SetArchiveVolume(const std::string& archive, float volume)
{
    SetNamedVolume(m_archiveVolumes, false, archive, volume);
}

float MSound::GetGroupVolume(const std::string& group) const
{
    auto entry = m_groupVolumes.find(group);
    // While closing, every lookup gives 1.
    return m_closing || entry == m_groupVolumes.end() ? 1.0f : entry->second;
}

float MSound::GetArchiveVolume(const std::string& archive) const
{
    auto entry = m_archiveVolumes.find(archive);
    return m_closing || entry == m_archiveVolumes.end() ? 1.0f : entry->second;
}

void MSound::SetMasterVolume(float volume)
{
    if (m_closing || volume == m_masterVolume)
        return;
    m_masterVolume = volume;
    for (const auto& voice : m_activeVoices)
        ApplyVoiceParams(*voice);
    CommitSoundSlots();
}

void MSound::SetMute(bool mute)
{
    // Mute acts as a 0 or 1 factor in every voice's gain, so unmuting restores the volumes without
    // storing them.
    const float factor = mute ? 0.0f : 1.0f;
    if (m_closing || factor == m_muteFactor)
        return;
    m_muteFactor = factor;
    for (const auto& voice : m_activeVoices)
        ApplyVoiceParams(*voice);
    CommitSoundSlots();
}

void MSound::AddAnime(MSoundAnimeBase* fade)
{
    // Any running fade with the same target is ended through Finish before the new fade joins the
    // set.
    for (MTask* task = m_fadeSet.GetHead(); task; task = MTaskSet::NextSibling(*task)) {
        // Tasks in the set that are not sound animes are skipped.
        auto* running = dynamic_cast<MSoundAnimeBase*>(task);
        if (running && fade->SameTarget(*running))
            running->Finish();
    }
    m_fadeSet.Append(fade);
}
