#pragma once
// The options a caller may give PlayVoice (kept inside every voice) and the voice definitions an
// archive holds.
#include <cstdint>
#include <string>
#include <vector>

#include "src/core/psb/PSBValueRef.h"

struct MSoundPlayOptions {
    float volume = 1.0f;   // linear factor; the slot layer reads it as the gain
    float pitch = 0.0f;    // octaves, added to the definition's
    float panLeft = 1.0f;  // gain of the left output
    float panRight = 1.0f; // gain of the right output
    float priority = 0.0f; // 0: the definition's
    std::string group;     // empty: the definition's
    std::string uniq;      // exclusive key; empty: the definition's
    int32_t hidMask = 1;   // carried to the slot layer, which does not use it
};

struct MSoundChannelDef {
    float panLeft = 1.0f;
    float panRight = 1.0f;
    PSBValueRef archData; // the sound node, inside the archive's document
};

struct MSoundVoiceDef {
    int32_t device = 0;
    float volume = 1.0f;
    float pitch = 0.0f;
    float priority = 0.0f;
    std::string group;
    std::string uniq;
    std::vector<MSoundChannelDef> channels;
};
