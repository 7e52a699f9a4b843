#include "character_animation/KPSharedRandom.h"

#include <ctime>

namespace kinra {

SharedRandom& SharedRandom::Instance()
{
    // Never destroyed: pool workers may still draw while the process ends.
    static SharedRandom* instance = new SharedRandom();
    return *instance;
}

SharedRandom::SharedRandom() : m_generator(static_cast<uint32_t>(std::time(nullptr))) {}

float SharedRandom::NextFloat()
{
    std::lock_guard lock(m_mutex);
    return m_generator.Next01();
}

void SharedRandom::SeedForTesting(uint32_t seedWord)
{
    std::lock_guard lock(m_mutex);
    m_generator.Seed(seedWord);
}

} // namespace kinra
