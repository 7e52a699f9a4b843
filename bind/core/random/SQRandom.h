#pragma once
// The script class "Random": each object owns its own Mersenne Twister, seeded with the
// constructor's argument or, without one, from the process-wide seed pool.
#include "bind/core/sqbind/Object.h"
#include "src/core/random/MT19937.h"

/// A generator of random numbers of its own (Mersenne Twister): two made with the same seed give
/// the same numbers.
class SQRandom : public sqobject::Object {
public:
    /// Random(seed: integer)
    /// Random()
    /// A generator of its own, seeded with `seed` (a float is truncated, a bool is 0 or 1, another
    /// value is 0), or from the engine's seed pool when no seed is given; equal seeds give equal
    /// sequences.
    static SQRandom* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    /// The next float from 0 up to but not including 1, in steps of 2^-23.
    // A float in [0, 1) from 23 random mantissa bits.
    float Random();
    /// The next whole number from 0 to `n`, both included; a negative `n` gives any number from 0
    /// to 2147483647.
    // A value in [0, n] for n >= 0.
    int32_t IntRandom(int32_t n);

private:
    MT19937 m_generator;
};
