/*
 * Binds the script class "Random". Create seeds each object's own generator from its argument or
 * the seed pool, and each method turns one draw into a float or a bounded integer.
 */
#include "bind/core/random/SQRandom.h"

#include <cstring>
#include <memory>

#include "bind/core/sqbind/SQBind.h"

SQRandom* SQRandom::Create(HSQUIRRELVM v)
{
    auto random = std::make_unique<SQRandom>();
    if (sq_gettop(v) >= 2)
        random->m_generator.Seed(static_cast<uint32_t>(sqobject::ReadInt(v, 2)));
    else
        random->m_generator.InitFromSeedPool();
    return random.release();
}

void SQRandom::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQRandom>(v, "Random", sqobject::ConstructorPolicy::Factory)
        .Method("random", &SQRandom::Random)
        .Method("intrandom", &SQRandom::IntRandom);
}

float SQRandom::Random()
{
    // Places 23 random bits under the exponent of 1.0, giving a float in [1, 2); subtracting 1
    // gives [0, 1), so all-zero bits yield 0.0.
    const uint32_t bits = (m_generator.Next() & 0x7FFFFFu) | 0x3F800000u;
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value - 1.0f;
}

int32_t SQRandom::IntRandom(int32_t n)
{
    // Kept to 31 bits so every result fits a non-negative int32_t.
    const uint32_t r = m_generator.Next() & 0x7FFFFFFFu;
    const uint32_t divisor = static_cast<uint32_t>(n) + 1u;
    // n = -1 makes the divisor wrap to 0, i.e. 2^32: every value below it is its own remainder
    // (instead of a division by zero).
    if (divisor == 0)
        return static_cast<int32_t>(r);
    return static_cast<int32_t>(r % divisor);
}
