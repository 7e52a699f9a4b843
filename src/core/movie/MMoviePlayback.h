#pragma once
// Plays one movie: a decode thread of the player's own opens the source (the file's header, its
// tables and stream information are read there, never on the main thread), then reads it, converts each picture
// into a bottom-up BGRA staging buffer (the texture's row order: its last row is drawn at the
// top edge) double-buffered under a mutex, and feeds the sound to a mixer input of the movie's
// own. The main thread uploads the newest complete picture in Update; no device call happens
// off the main thread. The frame texture (A8R8G8B8, one level) is created when the first
// picture's size is known. Pictures read ahead are bounded in number and in bytes, so what a
// movie holds is a few pictures of its size whatever it is.
//
// The clock follows the frames the mixer has taken from the movie's input when the movie has
// sound and a mixer is given; otherwise a steady clock (injectable, so tests step it by hand).
// The movie ends when every stream has ended: the last picture shown and the sound heard.
//
// The module (orvek_core_movie) also holds: the source seam MMovieSource (MMovieSource.h: the
// decoded contents read in stream order, top-down BGRA pictures of their own size with times,
// float stereo sound at the player's rate, the end), the factory the platform installs
// (SetMovieSourceFactory, CreateMovieSource) and the scripted MFakeMovieSource; the movie view
// MMoviePlayer with its opacity animation (MMoviePlayer.h).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/core/movie/MMovieSource.h"

class MDisplayDevice;
class MSoundMixer;
struct MTextureRecord;
class MMovieSoundInput;

class MMoviePlayback {
public:
    using Clock = std::function<double()>;             // seconds on a steady clock
    static constexpr uint64_t kSoundFrames = 1 << 15;  // the sound input's buffer
    static constexpr size_t kPendingPictures = 8;      // pictures read ahead of their time
    static constexpr size_t kPendingBytes = 64u << 20; // and their bytes (one picture at least)

    // `device` and `mixer` may be null (no pictures uploaded; pictures on the steady clock).
    MMoviePlayback(MDisplayDevice* device, MSoundMixer* mixer, Clock clock = {});
    ~MMoviePlayback(); // stops and joins the decode thread, releases the texture

    // Starts the movie of an opened source, stopping (and joining) any movie playing first and
    // releasing the previous movie's texture.
    void Play(std::unique_ptr<MMovieSource> source);
    // The same for the file at `fd` (taken over), whose source is made by `create` and opened on
    // the decode thread (the FFmpeg module loaded there too), so that a large or hostile file
    // never holds the frame loop. The decode thread starts at the next Update, so plays in a row
    // within a frame cost an open and a close each and only the last one is read. The movie
    // counts as playing from now on; one that cannot be opened ends at a later Update, as a
    // movie at its end. Sound and clock start at the first Update after the open.
    void Play(MMovieSourceFactory create, int fd, std::string path, MMovieRequest request);
    // Wakes and joins the decode thread (an open or a read under way gives up at once: it waits
    // at most for one packet's decode), or closes the file of a movie not yet started, and
    // detaches the sound; the texture stays.
    void Stop();
    bool IsPlaying() const { return m_playing; }

    // The sound system's mixer changed (the old one has gone): the playing movie's input is
    // forgotten without touching the old mixer; the next play uses the new one (null: none).
    void ReplaceMixer(MSoundMixer* mixer);
    MSoundMixer* GetMixer() const { return m_mixer; }

    // Loudness of the movie's sound: 1.0 is full, applied now and at every later play.
    void SetVolume(float volume);
    float GetVolume() const { return m_volume; }
    int GetVolumeMilliBels() const { return m_milliBels; }
    static int VolumeToMilliBels(float volume); // hundredths of a decibel, -10000..0
    float GetGain() const;                      // the gain the sound input gets

    // Main thread, once a frame: uploads the newest picture and notices the end, at which the
    // decode thread is joined and the source let go (its decoder's memory, and the FFmpeg module
    // once no other movie uses it); the texture keeps the last picture.
    void Update();
    MTextureRecord* GetTexture() const { return m_texture; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    uint64_t GetBufferedSoundFrames() const; // decoded sound not yet taken by the mixer

private:
    void Reset(std::unique_ptr<MMovieSource> source);
    void Start(); // main thread: the opened movie's sound attached and its clock started
    // A file to open, asked for by Play and handed to the decode thread by the next Update.
    struct Opening {
        MMovieSourceFactory create;
        int fd;
        std::string path;
        MMovieRequest request;
    };
    void OpenThenDecode(const Opening& opening);
    void Decode();
    double Now();
    bool WaitFor(const std::function<bool()>& ready); // false when told to stop
    bool UploadStaged();                              // true once the playing movie has ended
    void ReleaseTexture();

    MDisplayDevice* m_device;
    MSoundMixer* m_mixer;
    Clock m_clock;

    std::unique_ptr<MMovieSource> m_source;
    std::shared_ptr<MMovieSoundInput> m_sound;
    std::thread m_thread;
    std::optional<Opening> m_opening; // main thread only
    double m_start = 0.0;
    uint32_t m_soundRate = 1;
    bool m_mixerReplaced = false; // the movie's input belongs to a mixer that has gone
    bool m_playing = false;

    std::atomic<bool> m_cancel{false}; // tells an open or read under way to give up
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_opened = false;     // the source is open (set by the decode thread when it opens)
    bool m_openFailed = false; // the decode thread could not open it
    bool m_started = false;    // sound and clock started: the decode thread may go on
    bool m_decodeEnded = false;
    // The staging buffers: the decode thread fills m_back, then swaps it with m_staged.
    std::vector<uint8_t> m_staged, m_back;
    int m_stagedWidth = 0, m_stagedHeight = 0;
    int m_firstWidth = 0, m_firstHeight = 0; // the movie's first staged picture
    bool m_hasStaged = false;

    MTextureRecord* m_texture = nullptr;
    int m_width = 0, m_height = 0;
    float m_volume = 1.0f;
    int m_milliBels = 0;
};
