/*
 * Checks and lays out the paths of a sound file and the archive it offers, and builds the shared
 * parts of both documents: the header members of a document root, and a voice entry in an
 * archive's voice table. The two outputs come back in a fixed order, sound file first, then
 * archive.
 */
#include "tools/files/SoundDocuments.h"

#include "src/core/base/DebugLog.h"
#include "src/core/base/ShownShortInLog.h"

bool SoundDocumentOutputs(const std::string& dir, const std::string& file, const std::string& archive,
                          std::vector<ToolOutput>* outputs, std::string* error)
{
    // The names are checked in turn, FILE_NAME first, so only the first one ending in ".psb" is
    // reported. For example, "music.psb" would be written as "music.psb.psb", and the line
    // suggests "music".
    for (const auto& [argument, name] : {std::pair{"FILE_NAME", &file}, std::pair{"ARCHIVE_NAME", &archive}}) {
        if (name->ends_with(".psb")) {
            const std::string bare = ShownShortInLog(name->substr(0, name->size() - 4));
            *error = std::string(argument) + " " + ShownShortInLog(*name) +
                     " ends with .psb, which is added to it: " + ShownShortInLog(dir + "/" + *name) +
                     ".psb would be written; give " + argument + " as " + bare;
            return false;
        }
    }
    *outputs = {{dir + "/" + file + ".psb", {}}, {dir + "/" + archive + ".psb", {}}};
    // Names that differ as text can still collide here. For example, "a" and "./a" name one file
    // once the paths are resolved.
    if (SameOutputPath((*outputs)[0].path, (*outputs)[1].path)) {
        *error = "the sound file and the archive would both be " + ShownShortInLog((*outputs)[0].path) +
                 ": give ARCHIVE_NAME a name other than FILE_NAME";
        return false;
    }
    return true;
}

void SoundDocumentHeader(PSBWriterValue& root, const char* id)
{
    root.SetObject();
    root.Member("id").SetString(id);
    root.Member("spec").SetString("win");
    root.Member("version").SetFloat(1.02f);
}

PSBWriterValue& AddVoice(PSBWriterValue& voices, const std::string& name, const char* group,
                         const std::vector<uint8_t>& fmt, const std::vector<uint8_t>& data)
{
    PSBWriterValue& voice = voices.Member(name);
    voice.SetObject();
    voice.Member("device").SetInt(0);
    voice.Member("group").SetString(group);
    PSBWriterValue& channels = voice.Member("channelList");
    channels.SetList();
    // A voice gets exactly one channel. Callers add anything beyond fmt and data through the
    // returned archData node.
    PSBWriterValue& channel = channels.Append();
    channel.SetObject();
    PSBWriterValue& arch = channel.Member("archData");
    arch.SetObject();
    arch.Member("fmt").SetResource(fmt.data(), fmt.size());
    arch.Member("data").SetResource(data.data(), data.size());
    return arch;
}
