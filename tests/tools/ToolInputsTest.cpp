// The maker's tools run as a game maker runs them. An input a tool cannot read (a folder, a FIFO,
// a missing file, a path it cannot reach) is one line with the reason and exit 1, at once (a FIFO
// is never waited on); two outputs of one run under one name are refused before anything is
// written, and a run that fails leaves no output behind; --help is the usage on standard output
// and exit 0 for every tool.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/EngineRunSupport.h"
#include "tests/tools/ToolTestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string Tool(const std::string& folder, const std::string& name)
{
    // Appended one by one: GCC 12 warns of a false overlap in "'" + std::string(...) in a Release build.
    std::string quoted = "'";
    quoted.append(ORVEK_BINARY_DIR).append("/tools/").append(folder).append("/").append(name).append("'");
    return quoted;
}

const std::string kPack = Tool("pack", "orvek-pack");
const std::string kConvert = Tool("convert", "orvek-convert");
const std::string kPsbJson = Tool("psbjson", "psbjson");

// A tool's run: no tool may wait on an input, so each is bounded well beyond what it needs.
RunResult RunTool(const fs::path& dir, const std::string& command) { return RunIn(dir, "timeout 60 " + command); }

class ToolInputs : public EngineRun {
protected:
    void SetUp() override
    {
        EngineRun::SetUp();
        fs::create_directories(m_dir / "folder.psb");
        ASSERT_EQ(mkfifo((m_dir / "fifo.psb").c_str(), 0600), 0);
        WriteFile(m_dir / "plain.txt", "not a folder");
        WriteFile(m_dir / "doc.json", "{\"n\": 7, \"data\": {\"$resource_file\": \"INPUT\"}}");
        WriteWav(m_dir / "v.wav");
        fs::create_directories(m_dir / "out");
    }
    // Every file below the output folder.
    std::vector<std::string> Outputs() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(m_dir / "out"))
            found.push_back(fs::relative(entry.path(), m_dir).string());
        return found;
    }
};

// Each tool, each input it reads: one line naming the input and why, exit 1, no output.
TEST_F(ToolInputs, InputsThatCannotBeReadAreOneLineEach)
{
    struct Input {
        const char* name;
        const char* path;
        const char* reason;
    };
    const Input kInputs[] = {
        {"a folder", "folder.psb", "it is a folder, not a regular file"},
        {"a FIFO, opened without waiting for a writer", "fifo.psb", "it is a FIFO, not a regular file"},
        {"a missing file", "missing.psb", "No such file or directory"},
        {"a path through a file", "plain.txt/x.psb", "Not a directory"},
    };
    struct Use {
        const char* name;
        std::string command; // INPUT stands for the input's path
        std::string tool;    // the line's first word
    };
    const Use kUses[] = {
        {"orvek-pack file", kPack + " file INPUT out/x.psb --name image/x.psb", "orvek-pack"},
        {"orvek-convert picture", kConvert + " picture INPUT out/x.psb label", "orvek-convert"},
        {"orvek-convert sound", kConvert + " sound out f a v=v.wav w=INPUT", "orvek-convert"},
        {"psbjson encode", kPsbJson + " encode INPUT out/x.psb", "psbjson"},
        {"psbjson decode", kPsbJson + " decode INPUT", "psbjson"},
    };
    for (const Use& use : kUses) {
        for (const Input& input : kInputs) {
            SCOPED_TRACE(std::string(use.name) + ", " + input.name);
            std::string command = use.command;
            command.replace(command.find("INPUT"), 5, input.path);
            const RunResult r = RunTool(m_dir, command);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, use.tool + ": cannot read " + input.path + ": " + input.reason + "\n");
            EXPECT_EQ(Outputs(), std::vector<std::string>{});
        }
    }
    // A file a document description takes its bytes from, and a folder to pack.
    for (const Input& input : kInputs) {
        SCOPED_TRACE(input.name);
        std::string json = "{\"data\": {\"$resource_file\": \"" + std::string(input.path) + "\"}}";
        WriteFile(m_dir / "doc.json", json);
        RunResult r = RunTool(m_dir, kPsbJson + " encode doc.json out/x.psb");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "psbjson: doc.json: line 1, column 29: cannot read $resource_file ./" +
                             std::string(input.path) + ": " + input.reason + "\n");
        fs::remove_all(m_dir / "src");
        fs::create_directories(m_dir / "src");
        WriteFile(m_dir / "src/a.txt", "a");
        if (std::string(input.path) == "fifo.psb")
            ASSERT_EQ(mkfifo((m_dir / "src/fifo.psb").c_str(), 0600), 0);
        else if (std::string(input.path) == "folder.psb")
            fs::create_symlink(m_dir / "folder.psb", m_dir / "src/folder.psb");
        else
            fs::create_symlink(m_dir / input.path, m_dir / "src/broken.psb");
        r = RunTool(m_dir, kPack + " archive src out/i.psb.m out/b.bin");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.rfind("orvek-pack: cannot read src/", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(Outputs(), std::vector<std::string>{});
    }
    // Outputs that cannot be written: the line names the archive's two files and which failed.
    fs::remove_all(m_dir / "src");
    fs::create_directories(m_dir / "src");
    WriteFile(m_dir / "src/a.txt", "a");
    RunResult written = RunTool(m_dir, kPack + " archive src out/i.psb.m nowhere/b.bin");
    EXPECT_EQ(written.exitCode, 1);
    EXPECT_EQ(written.err,
              "orvek-pack: cannot write the archive files out/i.psb.m and nowhere/b.bin: cannot write "
              "nowhere/b.bin: No such file or directory\n");
    EXPECT_EQ(Outputs(), std::vector<std::string>{});
    written = RunTool(m_dir, kPack + " file src/a.txt folder.psb --name a.txt");
    EXPECT_EQ(written.exitCode, 1);
    EXPECT_EQ(written.err, "orvek-pack: cannot write folder.psb: Is a directory\n");
    EXPECT_TRUE(fs::is_directory(m_dir / "folder.psb"));
    EXPECT_TRUE(fs::is_empty(m_dir / "folder.psb"));
    // The demo's two sounds are written together or not at all.
    fs::create_directories(m_dir / "out/music.wav");
    written = RunTool(m_dir, Tool("soundgen", "orvek-soundgen") + " out");
    EXPECT_EQ(written.exitCode, 1);
    EXPECT_EQ(written.err, "orvek-soundgen: cannot write out/music.wav: Is a directory\n");
    EXPECT_EQ(Outputs(), std::vector<std::string>{"out/music.wav"});
    fs::remove(m_dir / "out/music.wav");
    // What is no folder given as the folder to pack.
    const RunResult r = RunTool(m_dir, kPack + " archive plain.txt out/i.psb.m out/b.bin");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "orvek-pack: cannot read plain.txt: it is a file, not a folder\n");
}

// Two outputs of one run under one name are refused before anything is written, and a run that
// fails on its inputs leaves no output behind (nor changes one an earlier run made); the duplicate
// argument is named.
TEST_F(ToolInputs, OutputsAreNeverWrittenOverEachOther)
{
    struct Case {
        const char* name;
        std::string command;
        int rc;
        std::string err;
    };
    const Case kCases[] = {
        {"the sound file and the archive under one name", kConvert + " sound out vn vn a=v.wav", 2,
         "orvek-convert: the sound file and the archive would both be out/vn.psb: give ARCHIVE_NAME a name other than "
         "FILE_NAME\n"},
        {"the same name written another way", kConvert + " sound out vn ./vn a=v.wav", 2,
         "orvek-convert: the sound file and the archive would both be out/vn.psb: give ARCHIVE_NAME a name other than "
         "FILE_NAME\n"},
        {"a voice given twice", kConvert + " sound out f a a=v.wav b=v.wav a=v.wav,loop", 2,
         "orvek-convert: the voice \"a\" is given twice, by a=v.wav and by a=v.wav,loop; each voice of an archive "
         "needs a name of its own\n"},
        {"a voice whose file is missing after one that is there", kConvert + " sound out f a a=v.wav b=missing.wav", 1,
         "orvek-convert: cannot read missing.wav: No such file or directory\n"},
        {"the index and the body under one name", kPack + " archive out/../src out/x out/./x", 2,
         "orvek-pack: OUT_INFO and OUT_BODY are the same file, out/x: the index and the body need a name each\n"},
        {"the voice lines' sound file and archive under one name",
         Tool("soundgen", "orvek-soundgen") + " --voices 1 out vn vn", 1,
         "orvek-soundgen: the sound file and the archive would both be out/vn.psb: give ARCHIVE_NAME a name other "
         "than FILE_NAME\n"},
    };
    fs::create_directories(m_dir / "src");
    WriteFile(m_dir / "src/a.txt", "a");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_dir / "out");
        fs::create_directories(m_dir / "out");
        RunResult r = RunTool(m_dir, c.command);
        EXPECT_EQ(r.exitCode, c.rc);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err);
        EXPECT_EQ(Outputs(), std::vector<std::string>{});
        // An earlier run's outputs stay as they were.
        WriteFile(m_dir / "out/f.psb", "earlier");
        WriteFile(m_dir / "out/vn.psb", "earlier");
        r = RunTool(m_dir, c.command);
        EXPECT_EQ(r.exitCode, c.rc);
        EXPECT_EQ(ReadFile(m_dir / "out/f.psb"), "earlier");
        EXPECT_EQ(ReadFile(m_dir / "out/vn.psb"), "earlier");
    }
}

// No output replaces a file the same run reads, by whatever path or link it is named: the input is
// left as it was and nothing is written.
TEST_F(ToolInputs, NoOutputReplacesAnInput)
{
    fs::create_directories(m_dir / "src/sub");
    WriteFile(m_dir / "src/a.txt", "a");
    WriteFile(m_dir / "pic.png", "a painter's picture");
    fs::create_symlink("pic.png", m_dir / "link.png");
    WriteFile(m_dir / "desc.json", "{\"n\": 7}");
    WriteWav(m_dir / "out/w.psb");
    struct Case {
        const char* name;
        std::string command;
        const char* input; // the file that must stay as it was
        std::string err;
    };
    const Case kCases[] = {
        {"a picture converted over itself", kConvert + " picture pic.png ./pic.png l", "pic.png",
         "orvek-convert: OUT.psb ./pic.png is IN.png itself: the document would replace the picture; give OUT.psb "
         "a path of its own\n"},
        {"a picture converted over a link to it", kConvert + " picture pic.png link.png l", "pic.png",
         "orvek-convert: OUT.psb link.png is IN.png itself: the document would replace the picture; give OUT.psb a "
         "path of its own\n"},
        {"a sound document over one of its WAV files", kConvert + " sound out w a v=out/w.psb", "out/w.psb",
         "orvek-convert: out/w.psb would replace out/w.psb, the WAV file of v=out/w.psb: give the WAV file or "
         "FILE_NAME and ARCHIVE_NAME other names\n"},
        {"a description encoded over itself", kPsbJson + " encode desc.json desc.json", "desc.json",
         "psbjson: OUT.psb desc.json is IN.json itself: the document would replace its description; give OUT.psb a "
         "path of its own\n"},
        {"a file packed over itself", kPack + " file plain.txt ./plain.txt --name plain.txt", "plain.txt",
         "orvek-pack: OUT ./plain.txt is IN itself: the packed file would replace the plain one; give OUT a path of "
         "its own, such as the file's place in the data folder\n"},
        {"an archive's index inside the folder it packs", kPack + " archive src src/i.psb.m out/b.bin", "src/a.txt",
         "orvek-pack: OUT_INFO src/i.psb.m lies inside SRC_DIR src, whose files are the archive's entries: write the "
         "index and the body outside it, such as into the data folder\n"},
        {"an archive's body below the folder it packs", kPack + " archive src/ out/i.psb.m src/../src/sub/b.bin",
         "src/a.txt",
         "orvek-pack: OUT_BODY src/../src/sub/b.bin lies inside SRC_DIR src/, whose files are the archive's "
         "entries: write the index and the body outside it, such as into the data folder\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string before = ReadFile(m_dir / c.input);
        const RunResult r = RunTool(m_dir, c.command);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(ReadFile(m_dir / c.input), before);
        EXPECT_EQ(Outputs(), std::vector<std::string>{"out/w.psb"});
        EXPECT_EQ(fs::directory_iterator(m_dir / "src/sub"), fs::directory_iterator());
    }
    // A folder beside SRC_DIR whose name starts with SRC_DIR's is not inside it.
    const RunResult beside = RunTool(m_dir, kPack + " archive src src2.psb.m out/b.bin");
    EXPECT_EQ(beside.exitCode, 0) << beside.err;
}

// Lines that said something else than what was wrong.
TEST_F(ToolInputs, EachMistakeIsCalledWhatItIs)
{
    WriteWav(m_dir / "six.wav", 6);
    WriteWav(m_dir / "my,voice.wav");
    WriteFile(m_dir / "line\nend.wav", "no WAV");
    WriteFile(m_dir / "line\nend.json", "[");
    struct Case {
        const char* name;
        std::string command;
        int rc;
        std::string err;
    };
    const Case kCases[] = {
        {"an option after the comma that is none", kConvert + " sound out f a a=v.wav,lop", 2,
         "orvek-convert: a=v.wav,lop: \"lop\" after the comma is no option; the one option is loop "
         "(VOICE=FILE.wav,loop)\n"},
        {"a file whose name holds a comma", kConvert + " sound out f a a=my,voice.wav", 0, ""},
        {"six channels", kConvert + " sound out f a a=six.wav", 1,
         "orvek-convert: six.wav has 6 channels; only mono and stereo sound is converted\n"},
        {"a file that is no picture", kConvert + " picture v.wav out/x.psb l", 1,
         "orvek-convert: v.wav: Not a PNG file\n"},
        // A name holding a line end stays on its line, as the engine's own lines show it.
        {"a WAV file whose name holds a line end", kConvert + " sound out f a 'a=line\nend.wav'", 1,
         "orvek-convert: line\\nend.wav: not a WAV file\n"},
        {"a description whose name holds a line end", kPsbJson + " encode 'line\nend.json' out/x.psb", 1,
         "psbjson: line\\nend.json: line 1, column 2: unexpected end of input\n"},
        {"no command", kConvert, 2,
         "orvek-convert: no command: give picture or sound (orvek-convert --help says what each does)\n"},
        {"no command", kPack, 2,
         "orvek-pack: no command: give archive or file (orvek-pack --help says what each does)\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const RunResult r = RunTool(m_dir, c.command);
        EXPECT_EQ(r.exitCode, c.rc);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err);
    }
}

TEST_F(ToolInputs, HelpIsTheUsageOnStandardOutputForEveryTool)
{
    const std::vector<std::string> tools = {kPack,
                                            kConvert,
                                            kPsbJson,
                                            Tool("listgen", "orvek-listgen"),
                                            Tool("soundgen", "orvek-soundgen"),
                                            Tool("moviegen", "orvek-moviegen")};
    for (const std::string& tool : tools) {
        SCOPED_TRACE(tool);
        // The braces keep the help's own redirection from the one RunIn adds.
        const RunResult r = RunIn(m_dir, "{ timeout 60 " + tool + " --help >out/help.txt; }");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadFile(m_dir / "out/help.txt").rfind("usage:", 0), 0u);
    }
}

} // namespace
