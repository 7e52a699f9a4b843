#pragma once
// The shape of the sound documents the tools write: a sound file that offers archives, and a
// sound archive whose voices each hold one channel of encoded bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "src/core/psb/PSBWriter.h"

/// Makes `root` a document of kind `id` ("sound" or "sound_archive") for the engine's platform.
void SoundDocumentHeader(PSBWriterValue& root, const char* id);

/// Adds the voice `name` of `group` to the archive's voice table, with one channel holding `fmt`
/// and `data`; answers the channel's "archData" node, for what a voice holds beyond them.
PSBWriterValue& AddVoice(PSBWriterValue& voices, const std::string& name, const char* group,
                         const std::vector<uint8_t>& fmt, const std::vector<uint8_t>& data);
