#include "tools/files/SoundDocuments.h"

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
    PSBWriterValue& channel = channels.Append();
    channel.SetObject();
    PSBWriterValue& arch = channel.Member("archData");
    arch.SetObject();
    arch.Member("fmt").SetResource(fmt.data(), fmt.size());
    arch.Member("data").SetResource(data.data(), data.size());
    return arch;
}
