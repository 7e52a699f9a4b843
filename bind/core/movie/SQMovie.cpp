/*
 * Binds the script class "Movie". Each layer builds one MMoviePlayer and hands it to its content
 * when constructed. Every script method then forwards to that player, or, for animateOpacity, to
 * an animation attached to the layer. Create is the only registered constructor, so every
 * script-made Movie passes its argument check.
 */
#include "bind/core/movie/SQMovie.h"

#include "bind/core/sqbind/SQBind.h"
#include "src/core/movie/MMoviePlayer.h"

SQMovie::SQMovie(const sqobject::ObjectInfo& owner) : SQLayerBase(owner), m_player(new MMoviePlayer())
{
    // After AppendContent the layer's tree owns the player; m_player only points at it for the
    // methods below.
    AppendContent(m_player);
}

SQMovie* SQMovie::Create(HSQUIRRELVM v)
{
    sqobject::ObjectInfo owner;
    SQInteger remaining = 0, next = 0;
    ParseOwnerArgument(v, owner, remaining, next);
    // ParseOwnerArgument takes an optional owner and reports in remaining how many arguments it
    // left unread, so a call like Movie(folder, 1) leaves one and fails here.
    if (remaining != 0) {
        sq_throwerror(v, "invalid argument");
        return nullptr;
    }
    return new SQMovie(owner);
}

void SQMovie::SetOpacity(int32_t opacity) { m_player->opacity = opacity; }

int32_t SQMovie::GetOpacity() { return m_player->opacity; }

void SQMovie::AnimateOpacity(int32_t to, int32_t duration, int32_t easing)
{
    AttachAnimation(SQAnimateKind::MovieOpacity,
                    new MMoviePlayerOpacityAnime(m_player, to, static_cast<uint32_t>(duration), easing));
}

void SQMovie::Play(sqobject::ScriptPath name) { m_player->Play(name.text); }

void SQMovie::Stop() { m_player->Stop(); }

bool SQMovie::GetPlaying() { return m_player->IsPlaying(); }

void SQMovie::SetVolume(float volume) { m_player->SetVolume(volume); }

float SQMovie::GetVolume() { return m_player->GetVolume(); }

void SQMovie::SetBackground(bool background) { m_player->background = background; }

bool SQMovie::GetBackground() { return m_player->background; }

void SQMovie::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQMovie, SQLayerBase>(v, "Movie", sqobject::ConstructorPolicy::Factory)
        .Method("setOpacity", &SQMovie::SetOpacity)
        .Method("getOpacity", &SQMovie::GetOpacity)
        .Method("animateOpacity", &SQMovie::AnimateOpacity)
        .Method("play", &SQMovie::Play)
        .Method("stop", &SQMovie::Stop)
        .Method("getPlaying", &SQMovie::GetPlaying)
        .Method("setVolume", &SQMovie::SetVolume)
        .Method("getVolume", &SQMovie::GetVolume)
        .Method("setBackground", &SQMovie::SetBackground)
        .Method("getBackground", &SQMovie::GetBackground);
}
