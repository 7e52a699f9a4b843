#pragma once
// The script class "Random": each object owns its own Mersenne Twister, seeded with the
// constructor's argument or, without one, from the process-wide seed pool.
#include "bind/core/sqbind/Object.h"
#include "src/core/random/MT19937.h"

class SQRandom : public sqobject::Object {
public:
    static SQRandom* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    // A float in [0, 1) from 23 random mantissa bits.
    float Random();
    // A value in [0, n] for n >= 0.
    int32_t IntRandom(int32_t n);

private:
    MT19937 m_generator;
};
