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

struct Case {
    const Settings* settings;
    bool storedScripts; // the script archive of files packed on their own
};

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (const Settings& settings : kSettings) {
        cases.push_back({&settings, false});
        cases.push_back({&settings, true});
    }
    return cases;
}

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

class PackedGame : public EngineRun, public ::testing::WithParamInterface<Case> {};

TEST_P(PackedGame, TheEngineReadsWhatThePackerAccepted)
{
    const Case& c = GetParam();
    SCOPED_TRACE(std::string(c.settings->name) + (c.storedScripts ? ", stored scripts" : ", packed scripts"));
    WriteFile(m_dir / "src/main.nut", kMainScript);
    WriteFile(m_dir / "doc.json", "{\"n\": 7}");
    WriteWav(m_dir / "tone.wav");
    WriteFile(m_dir / "orvek.txt", c.settings->orvekTxt);
    const std::string bin = std::string(ORVEK_BINARY_DIR) + "/tools/";
    const std::string pack = "'" + bin + "pack/orvek-pack'";
    const std::string with = std::string(" ") + c.settings->packOptions;
    const std::string scripts =
        c.storedScripts ? pack + " file src/main.nut scripts/main.nut --name script/main.nut.m" + with + " && " + pack +
                              " archive scripts windata/script_info.psb.m windata/script_body.bin --store" + with
                        : pack + " archive src windata/script_info.psb.m windata/script_body.bin" + with;
    const std::string build =
        "set -e; mkdir -p plain/data plain/s packed scripts windata/image windata/sound; "
        "'" +
        bin +
        "psbjson/psbjson' encode doc.json plain/doc.psb; cp plain/doc.psb plain/data/doc.psb; "
        "'" +
        bin +
        "convert/orvek-convert' sound plain snd voices v=tone.wav; "
        "'" +
        bin + "convert/orvek-convert' sound plain/s snd svoices v=tone.wav; " + scripts + "; " + pack +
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
    const RunResult r = Engine(100000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), kEveryRead) << r.err;
    EXPECT_EQ(r.err.find("cannot unpack"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(EveryModeKeyAndBlock, PackedGame, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "Settings" + std::to_string(info.index / 2) +
                                    (info.param.storedScripts ? "StoredScripts" : "PackedScripts");
                         });

} // namespace
