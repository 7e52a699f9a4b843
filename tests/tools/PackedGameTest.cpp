// A game built with every way the packer packs (a file on its own, read by its name or by
// Resource.load; an archive packed for Resource.load; an archive of files packed on their own and
// stored, read by their names and as sound files; the script archive packed or stored), under each
// kind of archive key settings, is read whole by the engine whose settings match: what the packer
// accepts, the engine reads.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/EngineRunSupport.h"
#include "tests/tools/ToolTestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Settings {
    const char* name;
    const char* packOptions; // as the packer is given them
    const char* orvekTxt;    // the game's settings file
};

const Settings kSettings[] = {
    {"the built-in settings on both sides", "", ""},
    {"a key and block of the game's own", "--key 0123456789abc --block 64",
     "ARCHIVE_KEY = 0123456789abc\nARCHIVE_KEY_LENGTH = 64\n"},
    {"a block of ten digits", "--key 0123456789abc --block 1000000000",
     "ARCHIVE_KEY = 0123456789abc\nARCHIVE_KEY_LENGTH = 1000000000\n"},
    {"not scrambled", "--block 0", "ARCHIVE_KEY_LENGTH = 0\n"},
};

// The game's main script: one line for each way a file is read, "true" when it was.
constexpr const char* kMainScript = R"(function document(raw, name) {
    local resource = Resource();
    if (raw)
        resource.loadRaw(name);
    else
        resource.load(name);
    while (resource.getLoading())
        wait(0);
    return resource.find(name) != null;
}
function sound(file, archive) {
    Sound.load(file);
    while (Sound.getLoading(file))
        wait(0);
    Sound.loadArchive(archive);
    while (Sound.getArchiveLoading(archive))
        wait(0);
    return Sound.getArchiveLoaded(archive);
}
System.mountArchive("data/", "data_info.psb.m", "data_body.bin");
System.mountArchive("stored/", "stored_info.psb.m", "stored_body.bin");
print("t:a file by its name " + document(true, "image/doc.psb") + "\n");
print("t:a file by Resource.load " + document(false, "image/doc2.psb") + "\n");
print("t:an entry of a packed archive " + document(false, "data/doc.psb") + "\n");
print("t:an entry of a stored archive " + document(true, "stored/doc.psb") + "\n");
print("t:a sound file " + sound("sound/snd.psb", "voices") + "\n");
print("t:a sound file of a stored archive " + sound("stored/snd.psb", "svoices") + "\n");
)";

constexpr const char* kEveryRead =
    "t:a file by its name true\n"
    "t:a file by Resource.load true\n"
    "t:an entry of a packed archive true\n"
    "t:an entry of a stored archive true\n"
    "t:a sound file true\n"
    "t:a sound file of a stored archive true\n";

class PackedGame : public EngineRun, public ::testing::WithParamInterface<const Settings*> {};

// The data are built once for the settings; the script archive is then packed, and stored, in turn,
// the engine reading the whole game after each.
TEST_P(PackedGame, TheEngineReadsWhatThePackerAccepted)
{
    const Settings& settings = *GetParam();
    SCOPED_TRACE(settings.name);
    WriteFile(m_dir / "src/main.nut", kMainScript);
    WriteFile(m_dir / "doc.json", "{\"n\": 7}");
    WriteWav(m_dir / "tone.wav");
    WriteFile(m_dir / "orvek.txt", settings.orvekTxt);
    const std::string bin = std::string(ORVEK_BINARY_DIR) + "/tools/";
    const std::string pack = "'" + bin + "pack/orvek-pack'";
    const std::string with = std::string(" ") + settings.packOptions;
    const std::string build =
        "set -e; mkdir -p plain/data plain/s packed scripts windata/image windata/sound; "
        "'" +
        bin +
        "psbjson/psbjson' encode doc.json plain/doc.psb; cp plain/doc.psb plain/data/doc.psb; "
        "'" +
        bin +
        "convert/orvek-convert' sound plain snd voices v=tone.wav; "
        "'" +
        bin + "convert/orvek-convert' sound plain/s snd svoices v=tone.wav; " + pack +
        " file plain/doc.psb windata/image/doc.psb --name image/doc.psb" + with + "; " + pack +
        " file plain/doc.psb windata/image/doc2.psb.m --name image/doc2.psb.m" + with + "; " + pack +
        " archive plain/data windata/data_info.psb.m windata/data_body.bin" + with + "; " + pack +
        " file plain/snd.psb windata/sound/snd.psb --name sound/snd.psb" + with + "; " + pack +
        " file plain/voices.psb windata/sound/voices.psb --name sound/voices.psb" + with + "; " + pack +
        " file plain/doc.psb packed/doc.psb --name stored/doc.psb" + with + "; " + pack +
        " file plain/s/snd.psb packed/snd.psb --name stored/snd.psb" + with + "; " + pack +
        " file plain/s/svoices.psb packed/svoices.psb --name stored/svoices.psb" + with + "; " + pack +
        " archive packed windata/stored_info.psb.m windata/stored_body.bin --store" + with;
    const RunResult built = RunIn(m_dir, "sh -c \"" + build + "\"");
    ASSERT_EQ(built.exitCode, 0) << built.err;
    for (const bool storedScripts : {false, true}) {
        SCOPED_TRACE(storedScripts ? "stored scripts" : "packed scripts");
        const std::string scripts =
            storedScripts
                ? pack + " file src/main.nut scripts/main.nut --name script/main.nut.m" + with + " && " + pack +
                      " archive scripts windata/script_info.psb.m windata/script_body.bin --store" + with
                : pack + " archive src windata/script_info.psb.m windata/script_body.bin" + with;
        const RunResult packed = RunIn(m_dir, scripts);
        ASSERT_EQ(packed.exitCode, 0) << packed.err;
        const RunResult r = Engine(100000);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ScriptLines(r.err), kEveryRead) << r.err;
        EXPECT_EQ(r.err.find("cannot unpack"), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModeKeyAndBlock, PackedGame,
                         ::testing::Values(&kSettings[0], &kSettings[1], &kSettings[2], &kSettings[3]),
                         [](const ::testing::TestParamInfo<const Settings*>& info) {
                             return "Settings" + std::to_string(info.index);
                         });

} // namespace
