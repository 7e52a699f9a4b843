#pragma once
// Helpers shared by the fuzz targets.

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "src/core/psb/PSBFatal.h"

// Stops the run when a target's invariant does not hold, so the fuzzer keeps the input.
inline void FuzzRequire(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    }
}

// Missing required keys of a document are fatal by design (a broken game build); the targets
// turn them into an exception they catch, the way the tests observe them.
struct FuzzPSBFatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FuzzThrowingPSBFatal {
public:
    FuzzThrowingPSBFatal() : m_previous(SetPSBFatalHandler(&Throw)) {}
    ~FuzzThrowingPSBFatal() { SetPSBFatalHandler(m_previous); }
    FuzzThrowingPSBFatal(const FuzzThrowingPSBFatal&) = delete;
    FuzzThrowingPSBFatal& operator=(const FuzzThrowingPSBFatal&) = delete;

private:
    static void Throw(const std::string& message) { throw FuzzPSBFatal(message); }
    PSBFatalHandler m_previous;
};
