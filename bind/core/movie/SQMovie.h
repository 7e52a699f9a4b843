#pragma once
// The script class "Movie": a layer that plays one movie file. Its movie view sits in the
// layer's locator, so the layer's offset, centre, scale, rotation and clips place the picture,
// and it goes with the layer (which stops the movie and joins its decode thread).
#include <cstdint>
#include <string>

#include "bind/core/layer/SQLayerBase.h"

class MMoviePlayer;

class SQMovie : public SQLayerBase {
public:
    explicit SQMovie(const sqobject::ObjectInfo& owner);

    static void Register(HSQUIRRELVM v);
    // "Movie"([owner]); any further argument throws "invalid argument".
    static SQMovie* Create(HSQUIRRELVM v);

    void SetOpacity(int32_t opacity);
    int32_t GetOpacity();
    void AnimateOpacity(int32_t to, int32_t duration, int32_t easing);
    void Play(const std::string& name);
    void Stop();
    bool GetPlaying();
    void SetVolume(float volume);
    float GetVolume();
    void SetBackground(bool background);
    bool GetBackground();

    MMoviePlayer* GetPlayer() const { return m_player; }

private:
    MMoviePlayer* m_player; // owned by the locator
};
