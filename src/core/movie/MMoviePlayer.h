#pragma once
// The movie view of a "Movie" layer: plays a movie file named relative to the first search
// directory and draws its newest picture as one quad at the view's position with the layer's
// opacity. The decoding and the frame texture are MMoviePlayback's; this view adds the path,
// the opacity, the background flag and the draw. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "src/core/movie/MMoviePlayback.h"
#include "src/core/task/MAnime.h"
#include "src/core/task/MView.h"

class MMoviePlayer : public MFixedSizeView {
public:
    // Device and mixer default to the display's and the sound system's; tests pass their own.
    MMoviePlayer();
    MMoviePlayer(MDisplayDevice* device, MSoundMixer* mixer, MMoviePlayback::Clock clock = {});
    ~MMoviePlayer() override;

    void Update() override;
    void Draw(int arg) override;
    void SetPosition(float x, float y) override;
    void GetPosition(float& x, float& y) override;

    // Plays the first search directory + name (no separator added). A name with a ".." part or
    // an absolute one, a missing file or no regular file: nothing plays, silently. The file is
    // read on the decode thread, started by the next Update: one that turns out not to play (no
    // movie, damaged, refused) ends at a later Update.
    void Play(const std::string& name);
    void Stop();
    bool IsPlaying() const { return m_playback.IsPlaying(); }
    void SetVolume(float volume) { m_playback.SetVolume(volume); }
    float GetVolume() const { return m_playback.GetVolume(); }
    MMoviePlayback& GetPlayback() { return m_playback; }

    int32_t opacity = 255; // stored unchanged; its low eight bits are the quad's alpha
    bool background = false;

private:
    MDisplayDevice* m_device;
    MMoviePlayback m_playback;
    // Made for the sound system's mixer: it is looked up again before every play, stop and at
    // destruction, since the sound system may have shut it down meanwhile.
    void FollowSoundSystem();

    bool m_followSoundSystem = false;
    float m_x = 0.0f, m_y = 0.0f;
    uint32_t m_soundRate; // 0 without a mixer: the movie's sound is not decoded
};

// Moves a player's opacity; the value is truncated toward zero at every step.
class MMoviePlayerOpacityAnime : public MValueAnime {
public:
    MMoviePlayerOpacityAnime(MMoviePlayer* player, int32_t to, uint32_t duration, int32_t easing);
    void Apply(int32_t step) override;
    MMoviePlayer* player;
};
