/*
 * Captures the player's liveness record and its generation when the reference is made. Get then
 * hands back the pointer only while that record says the player is alive and, for Clip scope, the
 * generation has not moved.
 */
#include "src/core/motion/MMotionPlayerRef.h"

#include "src/core/motion/MMotionPlayer.h"

MMotionPlayerRef::MMotionPlayerRef(MMotionPlayer* player, Scope scope) : m_player(player), m_scope(scope)
{
    if (!player)
        return;
    m_liveness = player->Liveness();
    m_generation = m_liveness->generation.load();
}

MMotionPlayer* MMotionPlayerRef::Get() const
{
    if (!m_liveness || !m_liveness->alive.load())
        return nullptr;
    if (m_scope == Scope::Clip && m_liveness->generation.load() != m_generation)
        return nullptr;
    return m_player;
}
