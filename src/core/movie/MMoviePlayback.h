#pragma once
// Plays one movie: a decode thread of the player's own opens the source (the file's header, its
// tables and stream information are read there, never on the main thread), then reads it, converts each picture
// into a bottom-up BGRA staging buffer (the texture's row order: its last row is drawn at the
// top edge) double-buffered under a mutex, and feeds the sound to a mixer input of the movie's
// own. The main thread uploads the newest complete picture in Update; no device call happens
// off the main thread. The frame texture (A8R8G8B8, one level) is created when the first
// picture's size is known. The file is read ahead of the clock by time and pictures (ReadAhead):
// far enough that the sound a container carries behind its pictures (an MPEG program stream
// carries it up to 0.7 s behind) reaches the input before the input runs dry, and never past a
// budget in seconds of the file, in pictures and in sound held, nor past the movie's memory as
// its source counts it (MMovieRequest::mostBytes: the decoder's pictures, the pictures read ahead
// and the staging buffers and texture). Each picture is bounded in pixels
// (MMovieRequest::mostPixels; a larger one is never staged), so what a movie holds is bounded
// whatever its file says. The pictures read ahead are given back to the source once staged, whose
// buffers are used again: a playing movie allocates no picture buffer picture by picture.
//
// Each play is a run that the decode thread and the main thread share; the main thread never
// waits on it. The decode threads are made and joined by the thread maker (MThreadMaker, made at
// start-up), never by the main thread: making a thread waits for the C
// library's loader while another thread loads or unloads a library (the FFmpeg module, which a
// decode thread loads and which is unloaded a few seconds after the last movie), and the frame
// must not. Stop, a new play and the player's destruction tell the run to stop and let it go:
// its thread gives up its open or read (at most the decode of one packet of a picture within the
// budget), lets its source go and ends by itself; the maker joins it then, and at the process's
// end. Runs let go of that are still ending are
// held to kMostEndingRuns: a new open waits (frame by frame, the movie counting as playing)
// until one of them has ended, with one line once it has waited kLongestOpeningWait. Nothing of a stopped run reaches the player
// again, so a stopped movie stays stopped whatever step its open was at.
//
// The clock (MMovieClock.h) follows the frames the mixer has taken from the movie's input when
// the movie has sound and a mixer is given, and the steady clock while that input runs dry with
// nothing to fill it (the sound dropped, ended or not yet come), added up so that it never goes
// back. Without sound it is the steady clock (injectable, so tests step it by hand). A picture
// due more than kLongestPictureWait ahead while no sound plays is not waited for (a jump in the
// timestamps, hours ahead); the movie ends when every stream has ended: the last picture shown
// and the sound heard.
//
// The module (orvek_core_movie) also holds: the source seam MMovieSource (MMovieSource.h: the
// decoded contents read in stream order, top-down BGRA pictures of their own size with times,
// float stereo sound at the player's rate, the end), the factory the platform installs
// (SetMovieSourceFactory, CreateMovieSource) and the scripted MFakeMovieSource; the movie view
// MMoviePlayer with its opacity animation (MMoviePlayer.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "src/core/movie/MMovieSource.h"

class MDisplayDevice;
class MSoundMixer;
struct MTextureRecord;
class MMovieSoundInput;
struct MMovieRun;

class MMoviePlayback {
public:
    using Clock = std::function<double()>;             // seconds on a steady clock
    static constexpr uint64_t kSoundFrames = 1 << 15;  // the sound input's buffer
    static constexpr double kLongestPictureWait = 5.0; // seconds a picture is waited for with no sound
    // Runs let go of that may still be ending (of every player) before a new open waits for one
    // of them to end: each holds at most a movie's decoder and its pictures within the budget.
    static constexpr size_t kMostEndingRuns = 4;
    static constexpr double kLongestOpeningWait = 2.0; // seconds an open waits for them without a line

    // `device` and `mixer` may be null (no pictures uploaded; pictures on the steady clock).
    MMoviePlayback(MDisplayDevice* device, MSoundMixer* mixer, Clock clock = {});
    ~MMoviePlayback(); // stops without waiting, releases the texture

    // Starts the movie of an opened source, stopping any movie playing first and releasing the
    // previous movie's texture.
    void Play(std::unique_ptr<MMovieSource> source);
    // The same for the file at `fd` (taken over), whose source is made by `create` and opened on
    // the decode thread (the FFmpeg module loaded there too), so that a large or hostile file
    // never holds the frame loop. The decode thread starts at the next Update (or a later one, while
    // kMostEndingRuns runs let go of are still ending), so plays in a row
    // within a frame cost an open and a close each and only the last one is read. The movie
    // counts as playing from now on; one that cannot be opened ends at a later Update, as a
    // movie at its end. Sound and clock start at the first Update after the open.
    void Play(MMovieSourceFactory create, int fd, std::string path, MMovieRequest request);
    // Ends the movie at once, whatever step its open is at: the run is told to stop and let go
    // (its thread ends by itself), a file not yet handed to a thread is closed, and the sound is
    // detached; the texture stays. Calling it again changes nothing.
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

    // How far the file is read ahead of the clock. Pictures are read `pictureLead` seconds ahead
    // (to ride out a slow decode), and further while the sound input has room (kSoundFrames), so
    // that sound carried behind its pictures comes before the input runs dry; never more than
    // `seconds` of pictures ahead, nor while `pictures` pictures read are not yet shown, nor past
    // what the movie's memory allows (the source says: MMovieSource::MayReadOn), nor while the
    // sound read and not yet written holds `soundBytes` or more (one item is read when nothing is
    // held). A 1280 x 720 movie at 30 pictures a second with its sound 0.7 s behind holds about
    // 80 MB of pictures; a 1920 x 1080 one reads about 25 ahead within the memory budget; past it
    // its sound is heard as much later as the budget falls short, and it plays that much longer.
    struct ReadAhead {
        double pictureLead = 0.25;
        double seconds = 3.0;
        size_t pictures = 90;
        size_t soundBytes = size_t{16} << 20;
    };
    // The read-ahead of later plays.
    void SetReadAhead(const ReadAhead& readAhead) { m_readAhead = readAhead; }

    // Main thread, once a frame: hands an asked-for file to its thread, starts the sound and the
    // clock of an opened movie, uploads the newest picture and notices the end, at which the run
    // is let go (its thread lets the source go: its decoder's memory, and the FFmpeg module once
    // no other movie uses it); the texture keeps the last picture.
    void Update();
    MTextureRecord* GetTexture() const { return m_texture; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    uint64_t GetBufferedSoundFrames() const; // decoded sound not yet taken by the mixer

    // The decode threads of stopped or ended movies that have not ended yet (of every player):
    // tests wait on it with a bound of their own.
    static size_t CountEndingRuns();

private:
    // A file to open, asked for by Play and handed to the decode thread by the next Update.
    struct Opening {
        MMovieSourceFactory create;
        int fd;
        std::string path;
        MMovieRequest request;
        double waitingSince = -1.0; // the clock when it first found the ending runs' budget full
        bool waitNoted = false;     // its line is written
    };
    void Reset();
    void StartOpening();       // hands the asked-for file to a thread, or waits while the budget is full
    void Start(bool hasSound); // main thread: the opened movie's sound attached and its clock started
    bool UploadStaged();       // true once the playing movie has ended
    void ReleaseTexture();

    MDisplayDevice* m_device;
    MSoundMixer* m_mixer;
    Clock m_clock;
    ReadAhead m_readAhead;

    std::shared_ptr<MMovieRun> m_run; // the movie under way, shared with its decode thread
    std::optional<Opening> m_opening; // asked for, not yet handed to a thread
    std::shared_ptr<MMovieSoundInput> m_sound;
    bool m_mixerReplaced = false; // the movie's input belongs to a mixer that has gone
    bool m_playing = false;

    MTextureRecord* m_texture = nullptr;
    int m_width = 0, m_height = 0;
    float m_volume = 1.0f;
    int m_milliBels = 0;
};
