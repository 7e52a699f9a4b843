// The maker's tools run as a game maker runs them. An input a tool cannot read (a folder, a FIFO,
// a missing file, a path it cannot reach) is one line with the reason and exit 1, at once (a FIFO
// is never waited on); two outputs of one run under one name are refused before anything is
// written, and a run that fails leaves no output behind; an output that is there as a FIFO or a
// device is written into or refused, never replaced; --help is the usage on standard output and
// exit 0 for every tool.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/core/base/ShownShortInLog.h"
#include "src/core/psb/PSBObject.h"
#include "src/win/Disk/MContainerCodec.h"
#include "tests/host/EngineRunSupport.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/files/ToolFiles.h"

namespace fs = std::filesystem;

namespace {

std::string Tool(const std::string& folder, const std::string& name)
{
    // Appended one by one: GCC 12 warns of a false overlap in "'" + std::string(...) in a Release build.
    std::string quoted = "'";
    quoted.append(ORVEK_BINARY_DIR).append("/tools/").append(folder).append("/").append(name).append("'");
    return quoted;
}

const std::string kSq = "'" + std::string(ORVEK_BINARY_DIR) + "/squirrel/sq/sq'";
const std::string kPack = Tool("pack", "orvek-pack");
const std::string kConvert = Tool("convert", "orvek-convert");
const std::string kPsbJson = Tool("psbjson", "psbjson");

// A tool's run: no tool may wait on an input, so each is bounded well beyond what it needs.
RunResult RunTool(const fs::path& dir, const std::string& command) { return RunIn(dir, "timeout 60 " + command); }
// A run that reads or writes nothing large, among many of one test that could each wait on a FIFO:
// bounded so that the whole test ends within minutes even when every one of them waits.
RunResult RunQuickly(const fs::path& dir, const std::string& command) { return RunIn(dir, "timeout 15 " + command); }

// Frees, after `seconds`, an open of the FIFO at `path` that waits for a peer: a call made in the
// test's own process that must never wait fails the test within that time rather than hanging it.
// Both ends are opened for a moment (either frees a wait for the other) and closed again.
class FifoRelease {
public:
    FifoRelease(fs::path path, double seconds) : m_path(std::move(path))
    {
        m_thread = std::thread([this, seconds] {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_stop; }))
                return;
            m_fired = true;
            const int reader = open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            const int writer = open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            m_wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_stop; });
            for (const int fd : {writer, reader}) {
                if (fd >= 0)
                    close(fd);
            }
        });
    }
    ~FifoRelease() { Fired(); }
    // True when the call waited and had to be freed.
    bool Fired()
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard lock(m_mutex);
                m_stop = true;
            }
            m_wake.notify_all();
            m_thread.join();
        }
        return m_fired;
    }

private:
    fs::path m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

class ToolInputs : public EngineRun {
protected:
    void SetUp() override
    {
        EngineRun::SetUp();
        fs::create_directories(m_dir / "folder.psb");
        ASSERT_EQ(mkfifo((m_dir / "fifo\nend.psb").c_str(), 0600), 0);
        WriteFile(m_dir / "plain.txt", "not a folder");
        WriteFile(m_dir / "doc.json", "{\"n\": 7, \"data\": {\"$resource_file\": \"INPUT\"}}");
        WriteWav(m_dir / "v.wav");
        WriteFile(m_dir / "game.nut", "print(\"played\\n\");\n");
        WriteFile(m_dir / "desc.json", "{\"n\": 7}");
        fs::create_directories(m_dir / "out");
    }
    // Every file below the output folder.
    std::vector<std::string> Outputs() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(m_dir / "out"))
            found.push_back(fs::relative(entry.path(), m_dir).string());
        std::sort(found.begin(), found.end());
        return found;
    }
};

// Each tool, each input it reads: one line naming the input and why, exit 1, no output.
TEST_F(ToolInputs, InputsThatCannotBeReadAreOneLineEach)
{
    enum class Kind { kFolder, kFifo, kMissing, kThroughFile };
    struct Input {
        const char* name;
        std::string path;
        std::string shown; // as the line shows it
        Kind kind;
        const char* reason;
    };
    const Input kInputs[] = {
        {"a folder", "folder.psb", "folder.psb", Kind::kFolder, "it is a folder, not a regular file"},
        {"a path through a file", "plain.txt/x.psb", "plain.txt/x.psb", Kind::kThroughFile, "Not a directory"},
        // A name stays on its line, as the engine's own lines show it.
        {"a missing file whose name holds a line end", "line\nend.psb", "line\\nend.psb", Kind::kMissing,
         "No such file or directory"},
        {"a FIFO, opened without waiting for a writer, whose name holds a line end", "fifo\nend.psb", "fifo\\nend.psb",
         Kind::kFifo, "it is a FIFO, not a regular file"},
    };
    struct Use {
        const char* name;
        std::string command; // INPUT stands for the input's path
        std::string tool;    // the line's first word
    };
    const Use kUses[] = {
        {"sq", kSq + " INPUT", "sq"},
        {"sq -c", kSq + " -c -o out/x.cnut INPUT", "sq"},
        {"orvek-pack file", kPack + " file INPUT out/x.psb --name image/x.psb", "orvek-pack"},
        {"orvek-convert picture", kConvert + " picture INPUT out/x.psb label", "orvek-convert"},
        {"orvek-convert sound", kConvert + " sound out f a v=v.wav w=INPUT", "orvek-convert"},
        {"psbjson encode", kPsbJson + " encode INPUT out/x.psb", "psbjson"},
        {"psbjson decode", kPsbJson + " decode INPUT", "psbjson"},
    };
    // Every tool reads with one reader: its rules once in the test's process, and every tool run with
    // the two rows whose names hold a line end, which show that it reads through that reader.
    for (const Input& input : kInputs) {
        SCOPED_TRACE(std::string("the reader, ") + input.name);
        FifoRelease release(m_dir / "fifo\nend.psb", 10);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(ReadInputFile((m_dir / input.path).string(), &bytes, &error));
        EXPECT_FALSE(release.Fired()) << "the open waited for a writer";
        EXPECT_EQ(error, "cannot read " + m_dir.string() + "/" + input.shown + ": " + input.reason);
    }
    for (const Use& use : kUses) {
        for (const Input& input : kInputs) {
            if (input.path.find('\n') == std::string::npos)
                continue;
            SCOPED_TRACE(std::string(use.name) + ", " + input.name);
            std::string command = use.command;
            command.replace(command.find("INPUT"), 5, "'" + input.path + "'");
            const RunResult r = RunQuickly(m_dir, command);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, use.tool + ": cannot read " + input.shown + ": " + input.reason + "\n");
            EXPECT_EQ(Outputs(), std::vector<std::string>{});
        }
    }
    // A file a document description takes its bytes from, and a folder to pack.
    for (const Input& input : kInputs) {
        SCOPED_TRACE(input.name);
        std::string json = "{\"data\": {\"$resource_file\": \"" + input.path + "\"}}";
        for (size_t at = json.find('\n'); at != std::string::npos; at = json.find('\n', at))
            json.replace(at, 1, "\\n");
        WriteFile(m_dir / "doc.json", json);
        RunResult r = RunQuickly(m_dir, kPsbJson + " encode doc.json out/x.psb");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "psbjson: doc.json: line 1, column 29: cannot read $resource_file ./" + input.shown + ": " +
                             input.reason + "\n");
        fs::remove_all(m_dir / "src");
        fs::create_directories(m_dir / "src");
        WriteFile(m_dir / "src/a.txt", "a");
        if (input.kind == Kind::kFifo)
            ASSERT_EQ(mkfifo((m_dir / "src" / input.path).c_str(), 0600), 0);
        else if (input.kind == Kind::kFolder)
            fs::create_symlink(m_dir / input.path, m_dir / "src/folder.psb");
        else
            fs::create_symlink(m_dir / input.path, m_dir / "src/broken.psb");
        r = RunQuickly(m_dir, kPack + " archive src out/i.psb.m out/b.bin");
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
              "nowhere/b.bin: the folder nowhere does not exist; make it first\n");
    EXPECT_EQ(Outputs(), std::vector<std::string>{});
    // The missing folder nearest the root is named (a mistyped "windata" here), whichever part of
    // the path it is, and none is made.
    written = RunTool(m_dir, kPack + " file src/a.txt windat/x --name x");
    EXPECT_EQ(written.exitCode, 1);
    EXPECT_EQ(written.err, "orvek-pack: cannot write windat/x: the folder windat does not exist; make it first\n");
    written = RunTool(m_dir, kPack + " file src/a.txt out/data/image/x --name image/x");
    EXPECT_EQ(written.exitCode, 1);
    EXPECT_EQ(written.err,
              "orvek-pack: cannot write out/data/image/x: the folder out/data does not exist (nor "
              "out/data/image in it); make them first\n");
    EXPECT_FALSE(fs::exists(m_dir / "windat"));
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
    fs::create_symlink("game.nut", m_dir / "game-link.nut");
    WriteFile(m_dir / "res.bin", "bytes of a resource");
    WriteFile(m_dir / "res.json", "{\"data\": {\"$resource_file\": \"res.bin\"}}");
    WriteWav(m_dir / "out/w.psb");
    WriteFile(m_dir / "out.cnut", "print(\"a script named as a closure file\\n\");\n");
    // A folder to pack whose link and second name name files outside it.
    fs::create_directories(m_dir / "linked");
    WriteFile(m_dir / "linked/a.txt", "a");
    WriteFile(m_dir / "body.bin", "an earlier body");
    fs::create_symlink("../body.bin", m_dir / "linked/body.bin");
    WriteFile(m_dir / "index.m", "an earlier index");
    fs::create_hard_link(m_dir / "index.m", m_dir / "linked/index.m");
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
        {"a script compiled over itself", kSq + " -c -o ./game.nut game.nut", "game.nut",
         "sq: -o ./game.nut is the script itself: the compiled closure would replace its source; give -o a path of "
         "its own\n"},
        {"a script named as the closure file -c writes without -o", kSq + " -c out.cnut", "out.cnut",
         "sq: the closure file -c writes without -o, out.cnut is the script itself: the compiled closure would "
         "replace its source; give -o a path of its own\n"},
        {"a script compiled over a link to it", kSq + " -c -o game-link.nut game.nut", "game.nut",
         "sq: -o game-link.nut is the script itself: the compiled closure would replace its source; give -o a path "
         "of its own\n"},
        {"a document over a file of its $resource_file", kPsbJson + " encode res.json res.bin", "res.bin",
         "psbjson: OUT.psb res.bin is ./res.bin, a $resource_file of IN.json: the document would replace bytes it "
         "holds; give OUT.psb a path of its own\n"},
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
        {"an archive's body that a link in the folder it packs names", kPack + " archive linked out/i.psb.m body.bin",
         "body.bin",
         "orvek-pack: OUT_BODY body.bin is the file linked/body.bin, an entry of SRC_DIR linked: the archive would "
         "replace a file it packs; write the index and the body where no file of SRC_DIR names them\n"},
        {"an archive's index that is a second name of a file in the folder it packs",
         kPack + " archive linked ./index.m out/b.bin", "index.m",
         "orvek-pack: OUT_INFO ./index.m is the file linked/index.m, an entry of SRC_DIR linked: the archive would "
         "replace a file it packs; write the index and the body where no file of SRC_DIR names them\n"},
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
    // A name of `length` bytes below the data folder, ending in x.psb, of parts of 100 bytes.
    const auto NameOf = [](size_t length) {
        std::string name;
        while (length - name.size() > 5 + 100)
            name += std::string(99, 'a') + "/";
        name += std::string(length - name.size() - 6, 'b') + "/x.psb";
        return name;
    };
    const std::string rule =
        "the name is the file's path below the data folder as the script gives it, folders separated by \"/\", such "
        "as image/title.psb (Resource.loadRaw and Sound.load read that name, Resource.load the name with \".m\" "
        "added)\n";
    WriteWav(m_dir / "six.wav", 6);
    WriteWav(m_dir / "my,voice.wav");
    WriteFile(m_dir / "line\nend.wav", "no WAV");
    WriteFile(m_dir / "line\nend.json", "[");
    WriteFile(m_dir / "empty.png", "");
    WriteFile(m_dir / "dots.json", "{\"data\": {\"$resource_file\": \"../a\\nb\"}}");
    WriteWav(m_dir / "silent.wav", 1, 0);
    WriteWav(m_dir / "cut.wav");
    fs::resize_file(m_dir / "cut.wav", 44 + 100); // the data chunk says 400 bytes
    WriteWav(m_dir / "nodata.wav");
    fs::resize_file(m_dir / "nodata.wav", 36); // the file ends after its "fmt " chunk
    ASSERT_EQ(RunTool(m_dir, kPack + " file v.wav packed.psb --name packed.psb").exitCode, 0);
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
        {"an empty PNG", kConvert + " picture empty.png out/x.psb l", 1,
         "orvek-convert: empty.png: the file is empty (0 bytes), not a PNG picture\n"},
        {"a WAV whose data chunk is empty", kConvert + " sound out f a a=silent.wav", 1,
         "orvek-convert: silent.wav: its \"data\" chunk is empty: the file holds no sound\n"},
        {"a WAV cut short in its data chunk", kConvert + " sound out f a a=cut.wav", 1,
         "orvek-convert: cut.wav: the file is cut short: its \"data\" chunk says it holds 400 bytes, and only 100 "
         "follow\n"},
        {"a WAV without a data chunk", kConvert + " sound out f a a=nodata.wav", 1,
         "orvek-convert: nodata.wav: no \"data\" chunk, which holds the sound\n"},
        // The converter adds ".psb": given it, it would write snd.psb.psb.
        {"a sound file named with .psb", kConvert + " sound . snd.psb arc a=v.wav", 2,
         "orvek-convert: FILE_NAME snd.psb ends with .psb, which is added to it: ./snd.psb.psb would be written; "
         "give FILE_NAME as snd\n"},
        {"an archive named with .psb", kConvert + " sound out snd arc.psb a=v.wav", 2,
         "orvek-convert: ARCHIVE_NAME arc.psb ends with .psb, which is added to it: out/arc.psb.psb would be "
         "written; give ARCHIVE_NAME as arc\n"},
        {"voice lines' archive named with .psb", Tool("soundgen", "orvek-soundgen") + " --voices 1 out vn vl.psb", 1,
         "orvek-soundgen: ARCHIVE_NAME vl.psb ends with .psb, which is added to it: out/vl.psb.psb would be "
         "written; give ARCHIVE_NAME as vl\n"},
        {"a packed file decoded", kPsbJson + " decode packed.psb", 1,
         "psbjson: packed.psb: it is packed (it starts with the \"mdf\" mark of a packed file), not a plain "
         "document; decode the file orvek-pack was given\n"},
        // The engine reads one key and one block length: a second would leave one of them unused.
        {"a key given twice", kPack + " file v.wav out/x.psb --name x.psb --key 0a1b2c3d4e5f6 --key 0123456789abc", 2,
         "orvek-pack: --key is given twice (--key 0a1b2c3d4e5f6 and --key 0123456789abc); give it once\n"},
        {"a block length given twice", kPack + " archive src out/i.psb.m out/b.bin --block 64 --block 0", 2,
         "orvek-pack: --block is given twice (--block 64 and --block 0); give it once\n"},
        {"a name given twice", kPack + " file v.wav out/x.psb --name x.psb --name y.psb", 2,
         "orvek-pack: --name is given twice (--name x.psb and --name y.psb); give it once\n"},
        {"the name of a folder", kPack + " file v.wav out/x.psb --name .", 2,
         "orvek-pack: --name \".\" is no name the engine reads a file by: it ends with \".\", which names a folder; "
         "the name is the file's path below the data folder as the script gives it, folders separated by \"/\", "
         "such as image/title.psb (Resource.loadRaw and Sound.load read that name, Resource.load the name with "
         "\".m\" added)\n"},
        {"the name of a folder below one", kPack + " file v.wav out/x.psb --name image/.", 2,
         "orvek-pack: --name \"image/.\" is no name the engine reads a file by: it ends with \".\", which names a "
         "folder; the name is the file's path below the data folder as the script gives it, folders separated by "
         "\"/\", such as image/title.psb (Resource.loadRaw and Sound.load read that name, Resource.load the name "
         "with \".m\" added)\n"},
        {"a name holding a line end", kPack + " file v.wav out/x.psb --name 'image/a\nb.psb'", 2,
         "orvek-pack: --name \"image/a\\nb.psb\" is no name the engine reads a file by: it holds the control "
         "character \\n, which no name a script gives holds; " +
             rule},
        {"a part of a name as long as a file's name may be",
         kPack + " file v.wav out/" + std::string(255, 'a') + " --name image/" + std::string(255, 'a'), 0, ""},
        {"a part of a name past what a file's name may be",
         kPack + " file v.wav out/x.psb --name image/" + std::string(256, 'a'), 2,
         "orvek-pack: --name \"" + ShownShortInLog("image/" + std::string(256, 'a')) +
             "\" is no name the engine reads a file by: its part \"aaaaaaaaaaaaaaaaaaaa...\" is 256 bytes long, and no "
             "file or folder is named by more than 255; " +
             rule},
        {"a name as long as a path may be", kPack + " file v.wav out/x.psb --name " + NameOf(4095), 0, ""},
        {"a name past what a path may be", kPack + " file v.wav out/x.psb --name " + NameOf(4096), 2,
         "orvek-pack: --name \"" + ShownShortInLog(NameOf(4096)) +
             "\" is no name the engine reads a file by: it is 4096 bytes long, and no file below the data folder is "
             "opened by a name of more than 4095; " +
             rule},
        // The engine would mount an index of no entry.
        {"an empty folder packed", "mkdir -p empty && " + kPack + " archive empty out/i.psb.m out/b.bin", 1,
         "orvek-pack: SRC_DIR empty holds no file: an archive of nothing gives the engine no entry to read; put the "
         "files to pack in it\n"},
        {"a $resource_file out of the folder, its name holding a line end", kPsbJson + " encode dots.json out/x.psb", 1,
         "psbjson: dots.json: line 1, column 29: $resource_file path must not contain '..': ../a\\nb\n"},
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
        if (c.rc != 0) {
            EXPECT_EQ(Outputs(), std::vector<std::string>{});
            EXPECT_FALSE(fs::exists(m_dir / "snd.psb.psb"));
        }
        fs::remove_all(m_dir / "out");
        fs::create_directories(m_dir / "out");
    }
}

// Reads what a run writes into the FIFO at `path`: opened before the run (without waiting for a
// writer, so that the run finds a reader), read until the writer has closed it, for at most
// `seconds`.
class FifoReader {
public:
    FifoReader(const fs::path& path, double seconds) : m_fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        m_thread = std::thread([this, seconds] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            bool writerCame = false;
            while (m_fd >= 0 && !m_stop && std::chrono::steady_clock::now() < end) {
                pollfd ready{m_fd, POLLIN, 0};
                poll(&ready, 1, 20);
                char buffer[65536];
                const ssize_t got = read(m_fd, buffer, sizeof buffer);
                if (got > 0) {
                    m_bytes.append(buffer, static_cast<size_t>(got));
                    writerCame = true;
                } else if (got == 0 && writerCame) {
                    break; // the writer closed it
                }
            }
        });
    }
    ~FifoReader()
    {
        Take();
        if (m_fd >= 0)
            close(m_fd);
    }
    // What was read; the reading ends here.
    std::string Take()
    {
        if (m_thread.joinable()) {
            // The run has ended: what it wrote is in the FIFO already.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            m_stop = true;
            m_thread.join();
        }
        return m_bytes;
    }

private:
    int m_fd;
    std::atomic<bool> m_stop{false};
    std::string m_bytes;
    std::thread m_thread;
};

// Every tool that writes, each with one output of a run named OUT (out/o.bin, or the name the tool
// gives it) and the run's other outputs.
struct Writer {
    const char* name;
    std::string command;
    std::string out;
    std::vector<std::string> others;
};

std::vector<Writer> Writers()
{
    return {
        {"sq -c", kSq + " -c -o out/o.bin game.nut", "out/o.bin", {}},
        {"psbjson encode", kPsbJson + " encode desc.json out/o.bin", "out/o.bin", {}},
        // Packed for another name than OUT's own: a file would get a note, a stream has no name.
        {"orvek-pack file", kPack + " file plain.txt out/o.bin --name image/p.psb", "out/o.bin", {}},
        {"orvek-pack archive", kPack + " archive src out/o.bin out/b.bin", "out/o.bin", {"out/b.bin"}},
        {"orvek-convert sound", kConvert + " sound out o f v=v.wav", "out/o.psb", {"out/f.psb"}},
        {"orvek-soundgen", Tool("soundgen", "orvek-soundgen") + " out", "out/chime.wav", {"out/music.wav"}},
        {"orvek-listgen", Tool("listgen", "orvek-listgen") + " font out/o.bin", "out/o.bin", {}},
        {"orvek-moviegen", Tool("moviegen", "orvek-moviegen") + " out/o.bin 2 16 16", "out/o.bin", {}},
    };
}

// What stands at OUT before a run, and what the run must leave there.
struct Standing {
    const char* name;
    std::function<void(const fs::path& out)> make;
    // Empty: the run writes into it (status 0); otherwise the end of its one line (status 1).
    std::string refusal;
    std::function<bool(const fs::path& out)> still; // true when it is still what it was
    // Run by every tool as well as by the writer they share: the streams. The writer's other
    // rules (a folder, a link) are its own, whichever tool calls it.
    bool everyTool;
};

// Each of `standing` at OUT: the writer every tool writes with (WriteOutputs) is given OUT and a
// second output, and every tool is run with the rows marked so. A write leaves OUT as what it was
// (a stream written into, a link still a link) and says nothing; a refusal is one line, exit 1,
// and leaves none of the other outputs behind.
void CheckStandingOutputs(const fs::path& dir, const std::vector<Standing>& standing)
{
    for (const Standing& at : standing) {
        SCOPED_TRACE(std::string("the writer, ") + at.name);
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        const fs::path out = dir / "out/o.bin";
        at.make(out);
        std::unique_ptr<FifoReader> reader;
        if (fs::is_fifo(out) && at.refusal.empty())
            reader = std::make_unique<FifoReader>(out, 60);
        std::optional<FifoRelease> release;
        if (fs::is_fifo(out) && !at.refusal.empty())
            release.emplace(out, 10);
        std::string error;
        const bool wrote =
            WriteOutputs({{out.string(), {'o', 'u', 't'}}, {(dir / "out/other.bin").string(), {'2'}}}, &error);
        if (release) {
            EXPECT_FALSE(release->Fired()) << "the open waited for a reader";
        }
        EXPECT_EQ(wrote, at.refusal.empty()) << error;
        if (reader) {
            EXPECT_EQ(reader->Take(), "out");
        }
        EXPECT_EQ(error, at.refusal.empty() ? "" : "cannot write " + out.string() + ": " + at.refusal);
        EXPECT_EQ(fs::exists(dir / "out/other.bin"), at.refusal.empty());
        EXPECT_TRUE(at.still(out));
    }
    for (const Writer& writer : Writers()) {
        for (const Standing& at : standing) {
            if (!at.everyTool)
                continue;
            SCOPED_TRACE(std::string(writer.name) + ", " + at.name);
            fs::remove_all(dir / "out");
            fs::create_directories(dir / "out");
            const fs::path out = dir / writer.out;
            at.make(out);
            std::unique_ptr<FifoReader> reader;
            if (fs::is_fifo(out) && at.refusal.empty())
                reader = std::make_unique<FifoReader>(out, 60);
            const RunResult r = RunQuickly(dir, writer.command);
            if (at.refusal.empty()) {
                EXPECT_EQ(r.exitCode, 0) << r.err;
                EXPECT_EQ(r.err, "");
                if (reader) {
                    EXPECT_NE(reader->Take(), "");
                }
            } else {
                const std::string tool = std::string(writer.name).substr(0, std::string(writer.name).find(' '));
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_EQ(r.err.rfind(tool + ": ", 0), 0u) << r.err;
                const std::string end = "cannot write " + writer.out + ": " + at.refusal + "\n";
                EXPECT_TRUE(r.err.ends_with(end)) << r.err << "does not end with\n" << end;
                EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
                for (const std::string& other : writer.others)
                    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / other))) << other;
            }
            EXPECT_TRUE(at.still(out));
        }
    }
}

class ToolOutputs : public ToolInputs {
protected:
    void SetUp() override
    {
        ToolInputs::SetUp();
        fs::create_directories(m_dir / "src");
        WriteFile(m_dir / "src/a.txt", "a");
    }
};

// An output that is there already is never replaced by a file of the tool's: a FIFO a reader holds
// is written into, one no program reads from is refused at once (never waited on), and so are a
// folder and a link to nothing; through a link to a file, the file is replaced and the link stays.
TEST_F(ToolOutputs, AnOutputThatIsThereIsWrittenIntoOrRefusedNeverReplaced)
{
    const auto isFifo = [](const fs::path& out) { return fs::is_fifo(out); };
    const std::vector<Standing> standing = {
        {"a FIFO a reader holds", [](const fs::path& out) { ASSERT_EQ(mkfifo(out.c_str(), 0600), 0); }, "", isFifo,
         true},
        {"a FIFO no program reads from", [](const fs::path& out) { ASSERT_EQ(mkfifo(out.c_str(), 0600), 0); },
         "it is a FIFO that no program reads from", isFifo, true},
        {"a folder", [](const fs::path& out) { fs::create_directories(out); }, "Is a directory",
         [](const fs::path& out) { return fs::is_directory(fs::symlink_status(out)) && fs::is_empty(out); }, false},
        {"a link to a file",
         [](const fs::path& out) {
             WriteFile(out.parent_path() / "target", "old");
             fs::create_symlink("target", out);
         },
         "",
         [](const fs::path& out) {
             const std::string now = ReadFile(out.parent_path() / "target");
             return fs::is_symlink(out) && fs::read_symlink(out) == "target" && now != "old" && !now.empty();
         },
         false},
        {"a link to nothing", [](const fs::path& out) { fs::create_symlink("nothing", out); },
         "it is a link to nothing; give the file it should name, or remove the link",
         [](const fs::path& out) { return fs::is_symlink(out) && !fs::exists(out.parent_path() / "nothing"); }, false},
    };
    CheckStandingOutputs(m_dir, standing);
}

// Standard output named by a device name is the descriptor the tool was given, whatever it is: a
// file a shell opened with ">>" is appended to, between what the other commands of the same
// redirection write, never replaced. The writer takes every such name.
TEST_F(ToolOutputs, StandardOutputNamedAsADeviceIsTheDescriptorGiven)
{
    ASSERT_EQ(RunTool(m_dir, kPsbJson + " encode desc.json out/doc.psb").exitCode, 0);
    const std::string document = ReadFile(m_dir / "out/doc.psb");
    // Grouped again: RunIn's own redirection of standard output comes after this one.
    const RunResult r = RunIn(m_dir, "{ { echo earlier; timeout 60 " + kPsbJson +
                                         " encode desc.json /dev/stdout; echo later; } >>out/o.bin; }");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(m_dir / "out/o.bin"), "earlier\n" + document + "later\n");

    const fs::path file = m_dir / "out/given.bin";
    WriteFile(file, "kept ");
    for (const std::string form : {"/dev/fd/", "/proc/self/fd/", "/dev/fd/../fd/"}) {
        SCOPED_TRACE(form);
        const int given = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(given, 0);
        std::string error;
        EXPECT_TRUE(WriteOutputs({{form + std::to_string(given), {'+'}}}, &error)) << error;
        close(given);
    }
    EXPECT_EQ(ReadFile(file), "kept +++");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    // A descriptor open for reading only is no output.
    const int reading = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reading, 0);
    std::string error;
    const std::string name = "/dev/fd/" + std::to_string(reading);
    EXPECT_FALSE(WriteOutputs({{name, {'-'}}}, &error));
    EXPECT_EQ(error, "cannot write " + name + ": it is open for reading only");
    close(reading);
    EXPECT_EQ(ReadFile(file), "kept +++");
}

// Device nodes made in the test's folder, never the system's own: a character device is written
// into (one that takes nothing, as /dev/full, fails the run with the system's reason and leaves no
// other output behind), a block device is refused before it is opened. The engine's log file is
// checked the same way. Skipped, with the reason, where no node can be made and opened.
TEST_F(ToolOutputs, ADeviceNodeIsWrittenIntoNeverReplaced)
{
    const fs::path probe = m_dir / "probe";
    if (mknod(probe.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no device node can be made here (" << std::strerror(errno) << "), so none is tested";
    const int opened = open(probe.c_str(), O_WRONLY | O_CLOEXEC);
    if (opened < 0)
        GTEST_SKIP() << "a device node made here cannot be opened (" << std::strerror(errno) << "), so none is tested";
    close(opened);
    const auto node = [](mode_t kind, unsigned major, unsigned minor) {
        return [=](const fs::path& out) { ASSERT_EQ(mknod(out.c_str(), kind | 0666, makedev(major, minor)), 0); };
    };
    const auto isCharacter = [](const fs::path& out) { return fs::is_character_file(fs::symlink_status(out)); };
    const std::vector<Standing> standing = {
        {"a device that takes everything (1, 3)", node(S_IFCHR, 1, 3), "", isCharacter, true},
        {"a device that is always full (1, 7)", node(S_IFCHR, 1, 7), "No space left on device", isCharacter, true},
        {"a block device", node(S_IFBLK, 7, 0),
         "it is a block device; an output is a regular file, which is replaced, or a FIFO or a character device "
         "such as /dev/null, which is written into",
         [](const fs::path& out) { return fs::is_block_file(fs::symlink_status(out)); }, false},
    };
    CheckStandingOutputs(m_dir, standing);
    // The engine's log file: one that takes nothing stops the run at its start.
    Pack({{"main.nut", "print(\"t:ran\\n\");\n"}}, m_key, m_block);
    ASSERT_EQ(mknod((m_dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    const RunResult r = RunIn(m_dir, EngineCommand("ORVEK_TEST_FRAMES=100000", "--log-to-file=full"));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "orvek: --log-to-file=full: the log file cannot be written (No space left on device)\n");
    // A description decoded onto a standard output that takes nothing. The braces keep the
    // command's own redirection from the one RunIn adds.
    ASSERT_EQ(RunTool(m_dir, kPsbJson + " encode desc.json desc.psb").exitCode, 0);
    const RunResult decoded = RunIn(m_dir, "{ timeout 60 " + kPsbJson + " decode desc.psb >full; }");
    EXPECT_EQ(decoded.exitCode, 1);
    EXPECT_EQ(decoded.err, "psbjson: cannot write the JSON of desc.psb to standard output: No space left on device\n");
}

// A link below the folder packed is an entry under its own name holding the file it names, inside
// the folder or outside it: never dropped, never named by its target's path.
TEST_F(ToolOutputs, ALinkInTheFolderPackedIsTheFileItNamesUnderItsOwnName)
{
    WriteFile(m_dir / "src/real.txt", "real");
    WriteFile(m_dir / "outside/out.txt", "from outside");
    fs::create_symlink("real.txt", m_dir / "src/alias.txt");
    fs::create_directories(m_dir / "src/sub");
    fs::create_symlink("../../outside/out.txt", m_dir / "src/sub/out.txt");
    fs::create_symlink(m_dir / "outside/out.txt", m_dir / "src/absolute.txt");
    const RunResult r = RunTool(m_dir, kPack + " archive src out/i.psb.m out/b.bin --block 0");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The index and its entries, packed without a key.
    const auto unpack = [](const std::string& packed) {
        uint8_t* bytes = nullptr;
        size_t size = 0;
        EXPECT_EQ(UnpackContainer(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), &bytes, &size),
                  kUnpackOk);
        std::string plain(reinterpret_cast<const char*>(bytes), size);
        std::free(bytes);
        return plain;
    };
    const std::string index = unpack(ReadFile(m_dir / "out/i.psb.m"));
    const std::string body = ReadFile(m_dir / "out/b.bin");
    const auto document = PSBObject::Load(index.data(), index.size(), kPSBBorrowed);
    ASSERT_TRUE(document && document->IsValid());
    const PSBValueRef entries = document->Root().GetKey("file_info");
    const struct {
        const char* name;
        const char* bytes;
    } kEntries[] = {
        {"a.txt", "a"},       {"absolute.txt", "from outside"}, {"alias.txt", "real"},
        {"real.txt", "real"}, {"sub/out.txt", "from outside"},
    };
    EXPECT_EQ(entries.Count(), std::size(kEntries));
    for (const auto& entry : kEntries) {
        SCOPED_TRACE(entry.name);
        PSBValueRef range;
        ASSERT_TRUE(entries.FindKey(entry.name, &range));
        const auto offset = static_cast<size_t>(range.Item(0).ToInt64());
        const auto size = static_cast<size_t>(range.Item(1).ToInt64());
        ASSERT_LE(offset + size, body.size());
        EXPECT_EQ(unpack(body.substr(offset, size)), entry.bytes);
    }
}

// Standard output named as an output of the run holds that output whole, byte for byte what the
// same run writes into a file; the tool's own lines go to standard error then. Each output of each
// tool that names its outputs, by both of the system's names for it.
TEST_F(ToolOutputs, StandardOutputAsAnOutputHoldsItWhole)
{
    WriteFile(m_dir / "pic.png", PngBytes(3, 2));
    struct Case {
        const char* name;
        std::string command; // OUT stands for the output's path
        std::string line;    // the tool's own line, OUT standing for the path again
    };
    const Case kCases[] = {
        {"sq -c", kSq + " -c -o OUT game.nut", ""},
        {"psbjson encode", kPsbJson + " encode desc.json OUT", ""},
        {"orvek-pack file, for another name than OUT's", kPack + " file plain.txt OUT --name image/p.psb",
         "orvek-pack: packed plain.txt into OUT\n"},
        // Scrambled for the name the stream was given, which is said.
        {"orvek-pack archive, its index", kPack + " archive src OUT out/b.bin",
         "orvek-pack: packed src into OUT and out/b.bin\norvek-pack: note: OUT_INFO OUT is a stream with no file "
         "name of its own; the index is scrambled for the name it was given, NAME, and a game reads an index only by "
         "the name it is scrambled for: give --name NAME, the name it will have (such as script_info.psb.m)\n"},
        {"orvek-pack archive, its body", kPack + " archive src out/i.psb.m OUT",
         "orvek-pack: packed src into out/i.psb.m and OUT\n"},
        {"orvek-convert picture", kConvert + " picture pic.png OUT label", ""},
        {"orvek-listgen", Tool("listgen", "orvek-listgen") + " font OUT", ""},
        {"orvek-moviegen", Tool("moviegen", "orvek-moviegen") + " OUT 2 16 16", ""},
    };
    const auto with = [](std::string text, const std::string& out) {
        for (size_t at = text.find("OUT"); at != std::string::npos;) {
            if (text.compare(at, 4, "OUT_") == 0) { // the tool's word OUT_INFO
                at = text.find("OUT", at + 4);
                continue;
            }
            text.replace(at, 3, out);
            at = text.find("OUT", at + out.size());
        }
        return text;
    };
    for (const Case& c : kCases) {
        for (const std::string name : {"/dev/stdout", "/proc/self/fd/1"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            // What the run writes into a file named as standard output is named (the archive's
            // index is scrambled with its own file name).
            fs::remove_all(m_dir / "out");
            fs::create_directories(m_dir / "out/ref");
            const std::string reference = "out/ref/" + fs::path(name).filename().string();
            RunResult r = RunTool(m_dir, with(c.command, reference));
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const std::string whole = ReadFile(m_dir / reference);
            ASSERT_FALSE(whole.empty());
            fs::remove(m_dir / "out/b.bin");
            fs::remove(m_dir / "out/i.psb.m");
            // The braces keep the command's own redirection from the one RunIn adds.
            r = RunIn(m_dir, "{ timeout 60 " + with(c.command, name) + " >out/stdout; }");
            EXPECT_EQ(r.exitCode, 0) << r.err;
            std::string line = with(c.line, name);
            for (size_t at = line.find(", NAME,"); at != std::string::npos; at = line.find(", NAME,"))
                line.replace(at + 2, 4, fs::path(name).filename().string());
            EXPECT_EQ(r.err, line);
            EXPECT_TRUE(ReadFile(m_dir / "out/stdout") == whole) << "standard output is not the output whole";
        }
    }
    // With --name, an index written into standard output is scrambled for that name: the bytes of
    // the index written into a file of that name, and no note.
    for (const std::string name : {"/dev/stdout", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        fs::remove_all(m_dir / "out");
        fs::create_directories(m_dir / "out/ref");
        RunResult r = RunTool(m_dir, kPack + " archive src out/ref/script_info.psb.m out/b.bin");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string whole = ReadFile(m_dir / "out/ref/script_info.psb.m");
        r = RunIn(m_dir, "{ timeout 60 " + kPack + " archive src " + name +
                             " out/b.bin --name script_info.psb.m >out/stdout; }");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "orvek-pack: packed src into " + name + " and out/b.bin\n");
        EXPECT_TRUE(ReadFile(m_dir / "out/stdout") == whole) << "not the index scrambled for the name given";
    }
    // A file's own name is the name its index is read by: --name is refused for it.
    RunResult named = RunTool(m_dir, kPack + " archive src out/i.psb.m out/b.bin --name script_info.psb.m");
    EXPECT_EQ(named.exitCode, 2);
    EXPECT_EQ(named.err.rfind("orvek-pack: --name is for file: ", 0), 0u) << named.err;
    // A script that does not compile: what the compiler says goes to standard error, and nothing
    // into the closure's standard output.
    WriteFile(m_dir / "bad.nut", "local = ;\n");
    RunResult r = RunIn(m_dir, "{ timeout 60 " + kSq + " -c -o /dev/stdout bad.nut >out/stdout; }");
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.err.find("Error ["), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(m_dir / "out/stdout"), "");
    // A reader that goes before the JSON is all written (head) is a failed write in one line.
    WriteFile(m_dir / "big.json", "{\"r\": {\"$resource\": \"" + std::string(4u << 20, '0') + "\"}}");
    ASSERT_EQ(RunTool(m_dir, kPsbJson + " encode big.json big.psb").exitCode, 0);
    r = RunIn(m_dir,
              "{ { timeout 60 " + kPsbJson + " decode big.psb; echo \"status $?\" >&2; } | head -c 1 >/dev/null; }");
    EXPECT_EQ(r.err, "psbjson: cannot write the JSON of big.psb to standard output: Broken pipe\nstatus 1\n");
}

// The peak memory of `command` run in `dir`, in kilobytes, as GNU time measures it (the command
// forked from a process of its own, whose peak is no part of it), and its exit status.
std::pair<long, int> PeakKilobytes(const fs::path& dir, const std::string& command)
{
    const RunResult r = RunTool(dir, "/usr/bin/time -f %M -o peak.txt " + command);
    return {std::atol(ReadFile(dir / "peak.txt").c_str()), r.exitCode};
}

// What a tool reads is bounded: a size past what the format it writes can state, or past what the
// tool holds for it, is refused with one line before it is read, and a picture stating more pixels
// than a picture converted may have is refused before they are decoded. The reader's rule with this
// test's own bound, at it and one past it; then each tool's bound by its rows.
// A word a tool was given (a name, a path, a kind) is named in its lines shortened: a 4000-byte
// one takes at most 200 bytes of its line, with the count of those left out, in every tool.
TEST_F(ToolInputs, ALongWordIsShortenedInEveryLineThatNamesIt)
{
    const std::string word(4000, 'n');
    WriteFile(m_dir / "plain.txt", "plain");
    const std::string kCommands[] = {
        kPack + " file plain.txt out/x --name " + word,
        kPack + " file " + word + " out/x --name x",
        kPack + " archive " + word + " out/i.psb.m out/b.bin",
        kPsbJson + " encode " + word + " out/x.psb",
        kPsbJson + " decode " + word,
        kSq + " " + word,
        kSq + " -c -o out/x.cnut " + word,
        kConvert + " picture " + word + " out/x.psb l",
        kConvert + " " + word,
        Tool("moviegen", "orvek-moviegen") + " out/m.mpg 2 16 16 " + word,
        Tool("soundgen", "orvek-soundgen") + " --voices " + word + " out f a",
    };
    for (const std::string& command : kCommands) {
        SCOPED_TRACE(command.substr(0, 120));
        const RunResult r = RunTool(m_dir, command);
        EXPECT_NE(r.err.find("...(3800 bytes left out)..."), std::string::npos) << r.err.substr(0, 600);
        for (size_t start = 0; start < r.err.size();) {
            const size_t end = std::min(r.err.find('\n', start), r.err.size());
            EXPECT_LE(end - start, 800u) << r.err.substr(start, 600);
            start = end + 1;
        }
        EXPECT_EQ(r.err.find(word), std::string::npos);
    }
}

TEST_F(ToolInputs, SizesPastWhatAToolHoldsAreRefusedBeforeTheyAreRead)
{
    for (const size_t size : {10u, 11u}) {
        SCOPED_TRACE(size);
        WriteFile(m_dir / "ten.bin", std::string(size, 'x'));
        std::vector<uint8_t> bytes;
        std::string error;
        const bool read = ReadInputFile((m_dir / "ten.bin").string(), &bytes, &error, {10, "more than ten"});
        EXPECT_EQ(read, size == 10);
        EXPECT_EQ(bytes.size(), size == 10 ? 10u : 0u);
        EXPECT_EQ(error, size == 10
                             ? ""
                             : "cannot read " + (m_dir / "ten.bin").string() + ": it holds 11 bytes, more than ten");
    }
    const auto sparse = [&](const char* name, uintmax_t size) {
        std::ofstream(m_dir / name).put('{');
        fs::resize_file(m_dir / name, size);
    };
    sparse("4g.bin", 4294967296u); // one past a 32-bit size
    sparse("64m.json", (64u << 20) + 1);
    // A description of exactly 64 MiB: one resource in hexadecimal digits.
    const std::string lead = "{\"r\": {\"$resource\": \"";
    const std::string end = "\"}}";
    WriteFile(m_dir / "at.json", lead + std::string((64u << 20) - lead.size() - end.size(), '0') + end);
    WriteFile(m_dir / "huge-resource.json", "{\"r\": {\"$resource_file\": \"4g.bin\"}}");
    WriteFile(m_dir / "side.png", PngBytes(16384, 1));
    WriteFile(m_dir / "side-past.png", PngBytes(16385, 1, false));
    WriteFile(m_dir / "area.png", PngBytes(4096, 4096));
    WriteFile(m_dir / "area-past.png", PngBytes(4097, 4096, false));
    WriteFile(m_dir / "claims.png", PngBytes(60000, 60000, false));
    struct Case {
        const char* name;
        std::string command;
        int rc;
        std::string err;
    };
    const std::string picture = "pixels (4096 x 4096) in all: cut it into smaller pictures\n";
    const Case kCases[] = {
        {"a file packed past a packed file's size", kPack + " file 4g.bin out/x.psb --name x.psb", 1,
         "orvek-pack: cannot read 4g.bin: it holds 4294967296 bytes, more than the 4294967295 a packed file's header "
         "can state (and the engine reads in one piece)\n"},
        {"an entry of an archive past a packed file's size",
         "mkdir -p big && ln -sf ../4g.bin big/4g.bin && " + kPack + " archive big out/i.psb.m out/b.bin", 1,
         "orvek-pack: cannot read big/4g.bin: it holds 4294967296 bytes, more than the 4294967295 a packed file's "
         "header can state (and the engine reads in one piece)\n"},
        {"a document decoded past a document's size", kPsbJson + " decode 4g.bin", 1,
         "psbjson: cannot read 4g.bin: it holds 4294967296 bytes, more than the 4294967295 a document can have\n"},
        {"a $resource_file past a document's size", kPsbJson + " encode huge-resource.json out/x.psb", 1,
         "psbjson: huge-resource.json: line 1, column 26: cannot read $resource_file ./4g.bin: it holds 4294967296 "
         "bytes, more than the 4294967295 a document can still hold (at most 4294967295 in all)\n"},
        {"a description at its bound", kPsbJson + " encode at.json out/x.psb", 0, ""},
        {"a description past its bound", kPsbJson + " encode 64m.json out/x.psb", 1,
         "psbjson: cannot read 64m.json: it holds 67108865 bytes, more than the 67108864 a description may have: put "
         "large bytes in $resource_file files\n"},
        {"a picture's side at its bound", kConvert + " picture side.png out/x.psb l", 0, ""},
        {"a picture's side past its bound", kConvert + " picture side-past.png out/x.psb l", 1,
         "orvek-convert: side-past.png: the picture is 16385 x 1 pixels; a picture converted has sides of at most "
         "16384 and at most 16777216 " +
             picture},
        {"a picture's pixels at their bound", kConvert + " picture area.png out/x.psb l", 0, ""},
        {"a picture's pixels past their bound", kConvert + " picture area-past.png out/x.psb l", 1,
         "orvek-convert: area-past.png: the picture is 4097 x 4096 pixels; a picture converted has sides of at most "
         "16384 and at most 16777216 " +
             picture},
        {"a picture of a few kilobytes claiming 60000 x 60000", kConvert + " picture claims.png out/x.psb l", 1,
         "orvek-convert: claims.png: the picture is 60000 x 60000 pixels; a picture converted has sides of at most "
         "16384 and at most 16777216 " +
             picture},
        {"voice lines past their count", Tool("soundgen", "orvek-soundgen") + " --voices 10001 out f a", 2,
         "orvek-soundgen: --voices 10001: give a count of voice lines from 1 to 10000\n"},
        {"no voice line", Tool("soundgen", "orvek-soundgen") + " --voices 0 out f a", 2,
         "orvek-soundgen: --voices 0: give a count of voice lines from 1 to 10000\n"},
        {"a movie's frames past their bound", Tool("moviegen", "orvek-moviegen") + " out/m.mpg 90001 16 16", 2,
         "orvek-moviegen: FRAMES must be a whole number from 1 to 90000, WIDTH and HEIGHT even whole numbers from 2 "
         "to 16384\n"},
        {"a movie's side past its bound", Tool("moviegen", "orvek-moviegen") + " out/m.mpg 2 16386 16", 2,
         "orvek-moviegen: FRAMES must be a whole number from 1 to 90000, WIDTH and HEIGHT even whole numbers from 2 "
         "to 16384\n"},
        {"a movie's side past an int", Tool("moviegen", "orvek-moviegen") + " out/m.mpg 2 4294967312 16", 2,
         "orvek-moviegen: FRAMES must be a whole number from 1 to 90000, WIDTH and HEIGHT even whole numbers from 2 "
         "to 16384\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        const RunResult r = RunTool(m_dir, c.command);
        EXPECT_EQ(r.exitCode, c.rc) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(Outputs().size(), c.rc == 0 ? 1u : 0u);
        // Refused from the size alone, never by reading gigabytes first.
        if (c.rc != 0) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        }
        fs::remove_all(m_dir / "out");
        fs::create_directories(m_dir / "out");
    }
    // A file is packed as it is read, a piece of 1 MiB at a time: one of several pieces and a
    // part unpacks whole, and so does an empty one.
    for (const size_t size : {size_t{0}, size_t{(3u << 20) + 17}}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        WriteFile(m_dir / "pieces.bin", bytes);
        const RunResult r = RunTool(m_dir, kPack + " file pieces.bin out/p.bin --name p.bin --block 0");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string packed = ReadFile(m_dir / "out/p.bin");
        uint8_t* unpacked = nullptr;
        size_t unpackedSize = 0;
        ASSERT_EQ(
            UnpackContainer(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), &unpacked, &unpackedSize),
            kUnpackOk);
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(unpacked), unpackedSize) == bytes);
        std::free(unpacked);
        fs::remove(m_dir / "out/p.bin");
    }
    // At their bounds, the counts are taken: the tool sets to work instead of refusing. Whether it
    // is still at work when the test's 3 s end it (status 124, nothing written) or has finished
    // (status 0, its output written) is the machine's speed and proves nothing either way; the
    // bound is proven by what the tool does at it: no refusal line, no usage status.
    for (const std::string& command : {Tool("soundgen", "orvek-soundgen") + " --voices 10000 out f a",
                                       Tool("moviegen", "orvek-moviegen") + " out/m.mpg 90000 16 16"}) {
        SCOPED_TRACE(command);
        const RunResult r = RunIn(m_dir, "timeout 3 " + command);
        EXPECT_TRUE(r.exitCode == 124 || r.exitCode == 0) << r.exitCode << ": " << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Outputs().empty(), r.exitCode == 124);
        fs::remove_all(m_dir / "out");
        fs::create_directories(m_dir / "out");
    }
    // The picture that claims 60000 x 60000 is refused within a small memory, as is a description
    // past its bound (the peak counts the sanitizers' own).
    for (const std::string& command :
         {kConvert + " picture claims.png out/x.psb l", kPsbJson + " encode 64m.json out/x.psb"}) {
        SCOPED_TRACE(command);
        const auto [kilobytes, status] = PeakKilobytes(m_dir, command);
        EXPECT_EQ(status, 1);
        EXPECT_LT(kilobytes, 300 * 1024);
    }
}

// A run ended by SIGINT, SIGTERM or SIGHUP while it writes leaves no file of its own behind and an
// output that was there as it was, and ends by that signal. The archive's body goes into a FIFO
// that is not read, so the run waits there with its index written to a temporary file.
TEST_F(ToolOutputs, AnInterruptedRunLeavesNothingBehind)
{
    // Bytes that do not pack smaller, past what a pipe holds.
    std::string noise(1u << 20, '\0');
    uint32_t state = 1;
    for (char& c : noise) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    WriteFile(m_dir / "src/noise.bin", noise);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove_all(m_dir / "out");
        fs::create_directories(m_dir / "out");
        WriteFile(m_dir / "out/i.psb.m", "an earlier index");
        ASSERT_EQ(mkfifo((m_dir / "out/b.bin").c_str(), 0600), 0);
        const int reader = open((m_dir / "out/b.bin").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        EngineProcess run(m_dir, kPack + " archive src out/i.psb.m out/b.bin");
        // Waits for the temporary index, for 60 s at most.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto written = [&] {
            for (const auto& entry : fs::directory_iterator(m_dir / "out")) {
                const std::string name = entry.path().filename().string();
                if (name != "i.psb.m" && name != "b.bin")
                    return true;
            }
            return false;
        };
        while (!written() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(written()) << "no temporary file came";
        // The run is blocked in the FIFO's write once the pipe is full.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        run.Signal(signal);
        int status = 0;
        double seconds = 0;
        ASSERT_TRUE(run.WaitForEnd(60, status, seconds)) << run.Err();
        close(reader);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status << "\n" << run.Err();
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(m_dir / "out"))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"b.bin", "i.psb.m"}));
        EXPECT_EQ(ReadFile(m_dir / "out/i.psb.m"), "an earlier index");
    }
}

// The writer's own names never pass what a folder takes, whatever the output's name is: an output
// named by 255 bytes is made and made again (its temporary file beside it has a short name); a file
// an output replaces keeps its permissions; a folder that cannot be written to is what the line
// names; and an output that cannot be put in place after an earlier one was gives that one back.
TEST_F(ToolOutputs, TheWriterReplacesAFileWholeUnderAnyName)
{
    struct Name {
        const char* name;
        size_t length;
    };
    for (const Name n : {Name{"254 bytes", 254}, Name{"255 bytes", 255}}) {
        SCOPED_TRACE(n.name);
        const std::string out = "out/" + std::string(n.length, 'n');
        for (const char* round : {"made", "made again"}) {
            SCOPED_TRACE(round);
            const RunResult r = RunTool(m_dir, kPsbJson + " encode desc.json " + out);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(Outputs(), std::vector<std::string>{out});
        }
        fs::remove(m_dir / out);
    }
    // A name one past what a folder takes is the system's line.
    const RunResult past = RunTool(m_dir, kPsbJson + " encode desc.json out/" + std::string(256, 'n'));
    EXPECT_EQ(past.exitCode, 1);
    EXPECT_EQ(past.err,
              "psbjson: cannot write " + ShownShortInLog("out/" + std::string(256, 'n')) + ": File name too long\n");
    EXPECT_EQ(Outputs(), std::vector<std::string>{});

    for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0755)}) {
        SCOPED_TRACE(static_cast<int>(mode));
        WriteFile(m_dir / "out/kept.psb", "earlier");
        fs::permissions(m_dir / "out/kept.psb", mode);
        const RunResult r = RunTool(m_dir, kPsbJson + " encode desc.json out/kept.psb");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(ReadFile(m_dir / "out/kept.psb"), "earlier");
        EXPECT_EQ(fs::status(m_dir / "out/kept.psb").permissions(), mode);
    }
    fs::remove(m_dir / "out/kept.psb");

    // A folder that cannot be written to is what the line names, for a new file and for one that is
    // there. Root writes anywhere: the calls are made with the file rights of nobody then (this
    // thread's alone).
    const fs::path locked = m_dir / "out/locked";
    fs::create_directories(locked);
    WriteFile(locked / "there.psb", "earlier");
    fs::permissions(locked, fs::perms(0555));
    for (const char* name : {"new.psb", "there.psb"}) {
        SCOPED_TRACE(name);
        const auto was = static_cast<uid_t>(setfsuid(geteuid() == 0 ? 65534 : geteuid()));
        std::string error;
        const bool wrote = WriteOutputs({{(locked / name).string(), {'x'}}}, &error);
        setfsuid(was);
        EXPECT_FALSE(wrote);
        EXPECT_EQ(error, "cannot write " + (locked / name).string() + ": its folder " + locked.string() +
                             " cannot be written to (Permission denied)");
    }
    fs::permissions(locked, fs::perms(0755));
    EXPECT_EQ(ReadFile(locked / "there.psb"), "earlier");
    fs::remove_all(locked);

    // The third output's place becomes a folder while the second, a FIFO, is written: the first,
    // put in place already, is the file it was again, and nothing else is left.
    WriteFile(m_dir / "out/first.bin", "the first as it was");
    ASSERT_EQ(mkfifo((m_dir / "out/second").c_str(), 0600), 0);
    // Opened before the run without waiting, so that the writer finds a reader; read for 30 s at most.
    const int fd = open((m_dir / "out/second").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<bool> madeFolder{false};
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        char buffer[65536];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fd, POLLIN, 0};
            poll(&ready, 1, 20);
            if (read(fd, buffer, sizeof buffer) > 0 && !madeFolder.exchange(true))
                fs::create_directories(m_dir / "out/third/inside");
        }
    });
    std::string error;
    const bool wrote = WriteOutputs({{(m_dir / "out/first.bin").string(), {'1'}},
                                     {(m_dir / "out/second").string(), std::vector<uint8_t>(1u << 20, '2')},
                                     {(m_dir / "out/third").string(), {'3'}}},
                                    &error);
    ended = true;
    reader.join();
    close(fd);
    EXPECT_FALSE(wrote);
    EXPECT_TRUE(madeFolder);
    EXPECT_EQ(error, "cannot write " + (m_dir / "out/third").string() + ": Is a directory");
    EXPECT_EQ(ReadFile(m_dir / "out/first.bin"), "the first as it was");
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"out/first.bin", "out/second", "out/third", "out/third/inside"}));
}

// The engine's log into a FIFO reaches the program reading it line by line, every line of the run,
// as a file gets them; the FIFO is opened once (a reader would see its end at a close).
TEST_F(ToolOutputs, TheEngineLogReachesAFifoReaderLineByLine)
{
    Pack({{"main.nut",
           "for (local i = 0; i < 5; ++i) {\n"
           "    print(\"t:line \" + i + \"\\n\");\n"
           "    wait(1);\n"
           "}\n"}},
         m_key, m_block);
    ASSERT_EQ(mkfifo((m_dir / "log.fifo").c_str(), 0600), 0);
    FifoReader reader(m_dir / "log.fifo", 120);
    const RunResult r = RunIn(m_dir, EngineCommand("ORVEK_TEST_FRAMES=100", "--log-to-file=log.fifo"), 120);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(reader.Take()), "t:line 0\nt:line 1\nt:line 2\nt:line 3\nt:line 4\n") << r.err;
}

TEST_F(ToolInputs, HelpIsTheUsageOnStandardOutputForEveryTool)
{
    const std::vector<std::string> tools = {kSq,
                                            kPack,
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
