#pragma once
// The shape of the sound documents the tools write: a sound file that offers archives, and a
// sound archive whose voices each hold one channel of encoded bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "src/core/psb/PSBWriter.h"
#include "tools/files/ToolFiles.h"

/// The two outputs of a sound file FILE_NAME offering the archive ARCHIVE_NAME, both in `dir`:
/// DIR/FILE_NAME.psb and DIR/ARCHIVE_NAME.psb, in that order. False with the line's text in
/// `error` when a name ends with ".psb", which is added to it (the engine reads an archive from
/// its name with ".psb"), or when both would be one file.
bool SoundDocumentOutputs(const std::string& dir, const std::string& file, const std::string& archive,
                          std::vector<ToolOutput>* outputs, std::string* error);

/// Makes `root` a document of kind `id` ("sound" or "sound_archive") for the engine's platform.
void SoundDocumentHeader(PSBWriterValue& root, const char* id);

/// Adds the voice `name` of `group` to the archive's voice table, with one channel holding `fmt`
/// and `data`; answers the channel's "archData" node, for what a voice holds beyond them.
PSBWriterValue& AddVoice(PSBWriterValue& voices, const std::string& name, const char* group,
                         const std::vector<uint8_t>& fmt, const std::vector<uint8_t>& data);
