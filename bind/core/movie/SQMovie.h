#pragma once
// The script class "Movie": a layer that plays one movie file. Its movie view sits in the
// layer's locator, so the layer's offset, centre, scale, rotation and clips place the picture,
// and it goes with the layer (which stops the movie and joins its decode thread).
#include <cstdint>
#include <string>

#include "bind/core/layer/SQLayerBase.h"
#include "bind/core/sqbind/SQBind.h"

class MMoviePlayer;

/// A layer that plays a movie file with its sound; the layer's offset, centre, scale, rotation
/// and clip place the picture, with its top-left at the layer's origin.
class SQMovie : public SQLayerBase {
public:
    explicit SQMovie(const sqobject::ObjectInfo& owner);

    static void Register(HSQUIRRELVM v);
    /// Movie(owner: Screen or LayerFolder or null = null)
    /// A movie layer among `owner`'s layers, or the default screen's when `owner` is null or left
    /// out; any other argument raises "invalid argument".
    // "Movie"([owner]); any further argument throws "invalid argument".
    static SQMovie* Create(HSQUIRRELVM v);

    /// Sets the opacity the movie is drawn with, 0 (invisible) to 255 (opaque); the value is kept
    /// as given, and only its low eight bits count when drawing.
    void SetOpacity(int32_t opacity);
    /// The opacity set last, as given (255 at first).
    int32_t GetOpacity();
    /// Moves the opacity from its current value to `to` over `duration` frames (0 jumps there),
    /// replacing a running opacity animation of this layer. `easing` 0 is linear, 1 to 10 ease in
    /// and −1 to −10 ease out (more strongly as the number grows), above 10 ease in then out and
    /// below −10 out then in.
    void AnimateOpacity(int32_t to, int32_t duration, int32_t easing);
    /// Stops the current movie and plays the file `name`, relative to the game's data folder
    /// (e.g. "movie/intro.mpg"); an absolute name, one with a ".." part or a zero byte, or a file
    /// that is missing plays nothing, without an error. The file is read while the game goes on:
    /// "getPlaying" is true from here, and a file that turns out not to play ends a frame or two
    /// later, as a movie at its end. A movie is one file, in any container that is read from its
    /// own file alone, whatever its name: among them MPEG program and transport streams and bare
    /// MPEG video (.mpg, .mpeg, .m1v, .ts, .m2ts), Ogg (.ogv), FLV (.flv), ASF (.wmv, .asf), AVI
    /// (.avi), QuickTime or MP4 (.mov, .mp4) and Matroska or WebM (.mkv, .webm). A file that
    /// refers to other files or addresses (a playlist, a list of
    /// files, a manifest, a picture sequence, a subtitle index, a stream description, a QuickTime
    /// movie whose data lies in another file), one whose header claims more than the file can
    /// hold (samples, tables) or more than 64 tracks or streams, and one whose pictures are larger
    /// than the display's largest texture play nothing either, and the log names each in a line
    /// starting "movie: ".
    void Play(sqobject::ScriptPath name);
    /// Stops the movie; nothing is drawn until the next "play".
    void Stop();
    /// True while a movie plays: false before "play", after "stop", once the last picture and
    /// sound have been shown and heard, and when the file did not play.
    bool GetPlaying();
    /// Sets the loudness of the movie's sound, 1.0 full and 0.1 20 dB quieter (0 or less is
    /// silent, above 1.0 is full); it holds for this and later movies.
    void SetVolume(float volume);
    /// The volume set last, as given (1.0 at first).
    float GetVolume();
    /// Stores a flag for scripts to read back; the engine itself does not use it.
    void SetBackground(bool background);
    /// The flag set by "setBackground" (false at first).
    bool GetBackground();

    MMoviePlayer* GetPlayer() const { return m_player; }

private:
    MMoviePlayer* m_player; // owned by the locator
};
