/*
 * The "Movie" layer's view: each player owns one MMoviePlayback and passes its Update on to it.
 * Play turns a name into an open file descriptor and a request sized for the current mixer and
 * device. Draw puts the newest picture on screen as one quad flipped vertically. A player made by
 * the default constructor looks up the sound system's mixer again before each play, each stop and
 * at destruction; one given its own mixer keeps that mixer.
 */
#include "src/core/movie/MMoviePlayer.h"

#include "src/core/base/MRegularFile.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MDisplayDevice.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/sound/MSoundMixer.h"
#include "src/core/sound/MSoundSlots.h"
#include "src/core/base/MSaturatingInt.h"

namespace {
MDisplayDevice* DisplayDevice()
{
    MDisplay* display = MDisplay::Instance();
    return display ? display->GetDevice() : nullptr;
}
} // namespace

// Only this constructor turns the following on, so players built with an explicit device and
// mixer, as tests build them, never look up the sound system.
MMoviePlayer::MMoviePlayer() : MMoviePlayer(DisplayDevice(), GetSoundMixer()) { m_followSoundSystem = true; }

void MMoviePlayer::FollowSoundSystem()
{
    if (!m_followSoundSystem)
        return;
    MSoundMixer* mixer = GetSoundMixer();
    m_playback.ReplaceMixer(mixer);
    // A rate of 0 makes the next request ask for no sound to be decoded.
    m_soundRate = mixer ? mixer->GetRate() : 0;
}

MMoviePlayer::MMoviePlayer(MDisplayDevice* device, MSoundMixer* mixer, MMoviePlayback::Clock clock)
    : m_device(device),
      m_playback(device, mixer, std::move(clock)),
      m_soundRate(mixer ? mixer->GetRate() : 0)
{}

MMoviePlayer::~MMoviePlayer()
{
    // The mixer is looked up before Stop, so that if the sound system has replaced it, Stop does
    // not detach the input from the mixer that has gone.
    FollowSoundSystem();
    m_playback.Stop();
}

void MMoviePlayer::SetPosition(float x, float y)
{
    m_x = x;
    m_y = y;
}

void MMoviePlayer::GetPosition(float& x, float& y)
{
    x = m_x;
    y = m_y;
}

void MMoviePlayer::Play(const std::string& name)
{
    // Stopping comes first so that a refused name or a missing file still leaves nothing playing;
    // the mixer is looked up after it so the request's sound rate matches the current mixer.
    Stop();
    FollowSoundSystem();
    if (!IsConfinedRelativePath(name))
        return;
    // Opening the file neither reads it nor waits on what else it may be: a missing file plays
    // nothing at once. Its contents are read on the decode thread.
    const std::string path = GetSearchDirectory(0) + name;
    int error = 0;
    struct stat info {};
    const int fd = OpenRegularFileForReading(path.c_str(), error, info);
    if (fd < 0)
        return;
    MMovieRequest request;
    request.soundRate = m_soundRate;
    // Without a device the request keeps its default largest side of 16384.
    if (m_device)
        request.largestPicture = m_device->MaxTextureSide();
    // The descriptor is handed over here; this function does not close it.
    m_playback.Play(&CreateMovieSource, fd, path, request);
}

void MMoviePlayer::Stop()
{
    FollowSoundSystem();
    m_playback.Stop();
}

void MMoviePlayer::Update() { m_playback.Update(); }

void MMoviePlayer::Draw(int)
{
    MTextureRecord* texture = m_playback.GetTexture();
    // The texture keeps the last picture after the end or a stop, so playing is checked as well.
    if (!m_device || !texture || !m_playback.IsPlaying())
        return;
    const float w = static_cast<float>(m_playback.GetWidth()), h = static_cast<float>(m_playback.GetHeight());
    SetFixedSize(w, h);
    // Only the low eight bits of opacity survive the shift: 128 gives 0x80FFFFFF, a
    // half-transparent white tint.
    const uint32_t colour = (static_cast<uint32_t>(opacity) << 24) | 0x00FFFFFFu;
    const float x0 = m_x, y0 = m_y, x1 = m_x + w, y1 = m_y + h;
    // The top edge samples the texture's last row: the playback stores pictures bottom-up.
    MDrawVertex v[4] = {{x0, y0, 0.0f, colour, 0.0f, 1.0f},
                        {x1, y0, 0.0f, colour, 1.0f, 1.0f},
                        {x1, y1, 0.0f, colour, 1.0f, 0.0f},
                        {x0, y1, 0.0f, colour, 0.0f, 0.0f}};
    m_device->DrawTexturedQuad(v, texture, 0, 0.0f, 0, 0);
}

MMoviePlayerOpacityAnime::MMoviePlayerOpacityAnime(MMoviePlayer* player, int32_t to, uint32_t duration, int32_t easing)
    : MValueAnime(static_cast<float>(player->opacity), static_cast<float>(to), duration, 1, easing),
      player(player)
{}

void MMoviePlayerOpacityAnime::Apply(int32_t step)
{
    MValueAnime::Apply(step);
    player->opacity = SaturatingInt(current);
}
