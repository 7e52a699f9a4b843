#include "src/core/sound/MSound.h"

namespace {
MSound* g_sound = nullptr;
}

MSound::MSound() = default;

MSound::~MSound()
{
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

void MSound::DestroyInstance() { delete g_sound; }

void MSound::BeginShutdown()
{
    if (m_closing)
        return;
    m_fadeSet.DeleteAll();
    m_closing = 1;
    for (auto& [name, file] : m_soundFiles) {
        file->BeginUnload();
        m_unloadingFiles.push_back(std::move(file));
    }
    m_soundFiles.clear();
}

bool MSound::EnterSoundFile(const std::string& name, std::unique_ptr<SoundConfig> file)
{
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
    file->BeginUnload();
    m_unloadingFiles.push_back(std::move(file));
}

void MSound::OnPostLoop()
{
    if (m_fadeSet.IsActive())
        m_fadeSet.Update();
    if (m_loadSet.IsActive())
        m_loadSet.Update();
    for (auto& [name, file] : m_soundFiles)
        file->Update();
    for (size_t i = 0; i < m_unloadingFiles.size();) {
        m_unloadingFiles[i]->Update();
        if (m_unloadingFiles[i]->IsIdle()) {
            m_unloadingFiles.erase(m_unloadingFiles.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}
