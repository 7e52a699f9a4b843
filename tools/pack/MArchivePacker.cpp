#include "tools/pack/MArchivePacker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "src/core/base/DebugLog.h"
#include "src/core/base/ShownShortInLog.h"
#include "src/core/base/MRegularFile.h"
#include "src/core/base/MTextEncoding.h"
#include "src/core/config/MArchiveKeySettings.h"
#include "src/core/file/MFileContainer.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/psb/PSBWriter.h"
#include "src/win/Disk/MContainerCodec.h"
#include "tools/files/ToolFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  orvek-pack archive SRC_DIR OUT_INFO OUT_BODY [--key KEY] [--block N] [--store]\n"
    "  orvek-pack file IN OUT --name NAME [--key KEY] [--block N]\n";

// How the engine's name of a file is formed, for the lines that refuse a name.
constexpr const char* kNameRule =
    "the name is the file's path below the data folder as the script gives it, folders separated by "
    "\"/\", such as image/title.psb (Resource.loadRaw and Sound.load read that name, Resource.load the "
    "name with \".m\" added)";

// "--help" adds what each part means to the usage, with the defaults of the engine's built-in
// settings that --key and --block stand for.
std::string HelpText(const MArchiveKeySettings& builtIn)
{
    return "\n"
           "archive: every file below SRC_DIR becomes an entry named by its path there, packed for the\n"
           "engine to read through Resource.load (which asks for the name with \".m\"): the script\n"
           "archive, or a data archive that the scripts mount with\n"
           "System.mountArchive(PREFIX, OUT_INFO, OUT_BODY) and read as PREFIX followed by the path, such\n"
           "as Resource.load(\"data/save.psb\") for SRC_DIR/save.psb mounted under \"data/\". OUT_INFO is\n"
           "the index (script_info.psb.m for the script archive) and OUT_BODY the body (script_body.bin).\n"
           "file: IN packed on its own into OUT, for the engine to read under NAME: the path the script\n"
           "gives, below the data folder (image/title.psb, which Resource.loadRaw and Sound.load read;\n"
           "image/title.psb.m is what Resource.load(\"image/title.psb\") reads). Only the part of NAME\n"
           "after its last \"/\" counts, letter case aside.\n"
           "\n"
           "  --key KEY     archive key, " +
           std::string(kArchiveKeyRule) +
           ": the game's ARCHIVE_KEY\n"
           "                (default " +
           builtIn.key +
           ", the engine's built-in ARCHIVE_KEY)\n"
           "  --block N     key-block length in bytes, 0 to 2147483647: the game's ARCHIVE_KEY_LENGTH\n"
           "                (default " +
           std::to_string(builtIn.blockLength) +
           ", the engine's built-in one; 0: not scrambled, for ARCHIVE_KEY_LENGTH = 0)\n"
           "  --store       archive: keep the files as they are instead of packing them; each must be a\n"
           "                file packed with orvek-pack file --name PREFIX/PATH (PATH its path below\n"
           "                SRC_DIR) and the same --key and --block. For files read by their name\n"
           "                without \".m\" (Sound.load, Resource.loadRaw), which the entries of a packed\n"
           "                archive are not\n"
           "  --name NAME   file: the name the engine reads the packed file by\n"
           "  --help        print this and exit\n"
           "\n"
           "Give --key and --block what the game's orvek.txt sets; leave out what it leaves out.\n";
}

bool ParseBlockLength(const std::string& text, uint32_t* value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    uint64_t read = 0;
    for (const char c : text) {
        read = read * 10 + static_cast<uint64_t>(c - '0');
        if (read > static_cast<uint64_t>(kLargestKeyBlockLength))
            return false;
    }
    *value = static_cast<uint32_t>(read);
    return true;
}

// The last part of a name, as the descrambler hashes it (after its last "/" or "\").
std::string_view LastPart(std::string_view name)
{
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// What the system opens: a name of a file or a folder of at most 255 bytes, a path of at most 4095
// (and the data folder's own path comes before the name).
constexpr size_t kLongestNamePart = 255;
constexpr size_t kLongestName = 4095;

// A packed file's header states its unpacked size in 32 bits, and the engine reads a file into one
// buffer of at most that many bytes.
constexpr uint64_t kLargestPackedInput = 0xFFFFFFFFu;

const InputBound& PackedInputBound()
{
    static const InputBound bound{kLargestPackedInput,
                                  "more than the 4294967295 a packed file's header can state (and the engine reads "
                                  "in one piece)"};
    return bound;
}

} // namespace

std::string UnreadableNameReason(const std::string& name)
{
    if (name.empty())
        return "it is empty";
    if (name.front() == '/')
        return "it starts with \"/\"";
    if (name.find('\\') != std::string::npos)
        return "it holds a \"\\\"; the engine's names separate folders with \"/\": " + NormalizePath(name);
    if (!IsConfinedRelativePath(name))
        return "it has a \"..\" part";
    if (name.find("//") != std::string::npos)
        return "it holds \"//\"; in the engine's form it is " + NormalizePath(name);
    if (name.back() == '/')
        return "it ends with \"/\", as a folder does";
    // A name from a script never holds one, and a line that shows it would be broken by it.
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "it holds the control character " + ShownShortInLog(std::string_view(&c, 1)) +
                   ", which no name a script gives holds";
    }
    // The engine opens a packed file by its name below the data folder, as the system names files.
    for (size_t start = 0; start < name.size();) {
        const size_t slash = std::min(name.find('/', start), name.size());
        if (slash - start > kLongestNamePart)
            return "its part \"" + ShownShortInLog(name.substr(start, 20)) + "...\" is " +
                   std::to_string(slash - start) + " bytes long, and no file or folder is named by more than " +
                   std::to_string(kLongestNamePart);
        start = slash + 1;
    }
    if (name.size() > kLongestName)
        return "it is " + std::to_string(name.size()) +
               " bytes long, and no file below the data folder is opened by a "
               "name of more than " +
               std::to_string(kLongestName);
    // "." names the folder it is in, never a file.
    if (name == "." || name.ends_with("/."))
        return "it ends with \".\", which names a folder";
    return {};
}

// Whether the packed bytes are no more than the engine reads in one piece; `error` names `name` otherwise.
static bool FitsOneRead(const std::vector<uint8_t>& packed, const std::string& name, std::string* error)
{
    if (packed.size() <= kLargestPackedInput)
        return true;
    *error = ShownShortInLog(name) + " packs into " + std::to_string(packed.size()) + " bytes, more than the " +
             std::to_string(kLargestPackedInput) + " the engine reads in one piece";
    return false;
}

// Scrambles packed bytes for the name they are read by, when the options have a key.
static void ScrambleFor(std::vector<uint8_t>& packed, std::string_view requestName, const MPackOptions& options)
{
    if (!options.key.empty() && options.blockLength != 0)
        DescrambleContainer(packed.data(), packed.size(), requestName, options.key, options.blockLength);
}

std::vector<uint8_t> PackFileBytes(const std::vector<uint8_t>& data, std::string_view requestName,
                                   const MPackOptions& options)
{
    std::vector<uint8_t> packed = PackContainer(data.data(), data.size());
    ScrambleFor(packed, requestName, options);
    return packed;
}

bool PackArchive(std::vector<MPackEntry> entries, const std::string& indexFileName, const MPackOptions& options,
                 std::vector<uint8_t>* index, std::vector<uint8_t>* body, std::string* error)
{
    std::sort(entries.begin(), entries.end(), [](const MPackEntry& a, const MPackEntry& b) { return a.name < b.name; });
    for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].name == entries[i - 1].name) {
            *error = "duplicate entry name: " + entries[i].name;
            return false;
        }
    }
    body->clear();
    PSBWriterValue root;
    root.Member("id").SetString("archive");
    root.Member("version").SetFloat(1.0f);
    PSBWriterValue& suffixes = root.Member("expire_suffix_list");
    suffixes.SetList();
    suffixes.Append().SetString(".m");
    PSBWriterValue& fileInfo = root.Member("file_info");
    fileInfo.SetObject();
    for (const MPackEntry& entry : entries) {
        const std::vector<uint8_t> stored =
            options.store ? entry.data : PackFileBytes(entry.data, entry.name + ".m", options);
        // Data that does not pack smaller grows by a few bytes in a thousand.
        if (!FitsOneRead(stored, entry.name, error))
            return false;
        PSBWriterValue& range = fileInfo.Member(entry.name);
        range.SetList();
        range.Append().SetLong(static_cast<int64_t>(body->size()));
        range.Append().SetLong(static_cast<int64_t>(stored.size()));
        body->insert(body->end(), stored.begin(), stored.end());
    }
    std::vector<uint8_t> document;
    PSBWriter writer;
    if (!writer.WriteToBytes(&document, root)) {
        *error = "the index does not fit a document";
        return false;
    }
    *index = PackFileBytes(document, indexFileName, options);
    return true;
}

bool CollectFolderEntries(const std::string& sourceDir, std::vector<MPackEntry>* entries, std::string* error)
{
    struct stat info {};
    if (stat(sourceDir.c_str(), &info) != 0) {
        *error = "cannot read " + ShownShortInLog(sourceDir) + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = "cannot read " + ShownShortInLog(sourceDir) + ": it is " +
                 (S_ISREG(info.st_mode) ? std::string("a file") : std::string(NonRegularKind(info))) + ", not a folder";
        return false;
    }
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(sourceDir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Links are not followed into folders: a link to a folder is named like a FIFO would be
        // rather than left out of the archive without a word.
        const fs::file_status own = it->symlink_status(ec);
        if (ec)
            break;
        if (fs::is_directory(own))
            continue;
        const std::string path = it->path().string();
        if (fs::is_symlink(own)) {
            const fs::file_status target = it->status(ec);
            ec.clear();
            if (!fs::is_regular_file(target)) {
                *error = "cannot read " + ShownShortInLog(path) + ": it is a link to " +
                         (fs::is_directory(target) ? std::string("a folder, which is not followed")
                          : fs::exists(target)     ? std::string("something that is not a regular file")
                                                   : std::string("nothing"));
                return false;
            }
        }
        // Named by its own path below the folder: a link is packed as the file it names, under the
        // link's name, wherever that file lies (fs::relative would name it by its target's path).
        MPackEntry entry;
        entry.name = it->path().lexically_relative(sourceDir).generic_string();
        std::string readError;
        if (!ReadInputFile(path, &entry.data, &readError, PackedInputBound())) {
            *error = readError;
            return false;
        }
        entries->push_back(std::move(entry));
    }
    if (ec) {
        *error = "cannot list " + ShownShortInLog(sourceDir) + ": " + ec.message();
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::string error;
    return WriteOutputs({{path, bytes}}, &error);
}

namespace {

// The command line without "--help": the options (--key and --block taking the built-in settings'
// values when left out) and the words that are no option. False with the line to show in `error`.
bool ParsePackArguments(const std::vector<std::string>& args, std::vector<std::string>* positional,
                        MPackOptions* options, std::string* name, bool* haveName, std::string* error)
{
    const MArchiveKeySettings builtIn = BuiltInArchiveKeySettings();
    options->key = builtIn.key;
    options->blockLength = builtIn.blockLength;
    std::map<std::string, std::string> given; // option -> its first value
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        // The engine reads one key and one block length; an option given twice would leave one
        // of its values unused without a word, as a key set twice in the settings file does.
        if ((a == "--key" || a == "--block" || a == "--name") && hasValue) {
            if (const auto [first, added] = given.emplace(a, args[i + 1]); !added) {
                *error = "orvek-pack: " + a + " is given twice (" + a + " " + ShownShortInLog(first->second) + " and " +
                         a + " " + ShownShortInLog(args[i + 1]) + "); give it once\n";
                return false;
            }
        }
        if (a == "--key" && hasValue) {
            options->key = args[++i];
            // The engine refuses such a key and reads every archive unscrambled: none of them
            // would load.
            if (!IsArchiveKey(options->key)) {
                *error = "orvek-pack: --key " + ShownShortInLog(options->key) +
                         " is not an archive key: ARCHIVE_KEY is " + std::string(kArchiveKeyRule) + " (0-9, a-f)\n";
                return false;
            }
        } else if (a == "--block" && hasValue) {
            if (!ParseBlockLength(args[++i], &options->blockLength)) {
                *error = "orvek-pack: bad block length: " + ShownShortInLog(args[i]) +
                         " (a whole number of bytes from 0 to 2147483647, as ARCHIVE_KEY_LENGTH)\n";
                return false;
            }
        } else if (a == "--name" && hasValue) {
            *name = args[++i];
            *haveName = true;
        } else if (a == "--store") {
            options->store = true;
        } else if (a.rfind("--", 0) == 0) {
            *error = "orvek-pack: unknown or incomplete option: " + ShownShortInLog(a) + "\n" + kUsage;
            return false;
        } else {
            positional->push_back(a);
        }
    }
    return true;
}

// Whether the packed bytes unpack once descrambled for `name` with the options' key.
bool UnpacksFor(std::vector<uint8_t> packed, std::string_view name, const MPackOptions& options)
{
    if (!options.key.empty() && options.blockLength != 0)
        DescrambleContainer(packed.data(), packed.size(), name, options.key, options.blockLength);
    uint8_t* out = nullptr;
    size_t size = 0;
    if (UnpackContainer(packed.data(), packed.size(), &out, &size) != kUnpackOk)
        return false;
    std::free(out);
    return true;
}

// Why the engine could not read an entry of the archive being packed, as a line; empty when it
// can. An entry's name is its path below the source folder; the mount prefix comes before it.
std::string EntryProblem(const std::string& sourceDir, const MPackEntry& entry, const MPackOptions& options)
{
    const std::string shown = ShownShortInLog((fs::path(sourceDir) / entry.name).string());
    // Every "\" of a requested name is read as "/": no name finds such an entry.
    if (entry.name.find('\\') != std::string::npos)
        return "orvek-pack: " + shown + " cannot be read from an archive: the engine reads each \"\\\" of a name as " +
               "\"/\", so no name finds it; rename it\n";
    const bool packed = IsContainerBytes(entry.data.data(), entry.data.size());
    if (!options.store) {
        if (!packed)
            return {};
        return "orvek-pack: " + shown +
               " is packed already (it starts with the \"mdf\" mark of a packed file): give the plain file, or "
               "--store to keep packed files as they are\n";
    }
    const std::string_view last = LastPart(entry.name);
    if (!packed)
        return "orvek-pack: --store keeps files as they are, and " + shown +
               " is not packed: the engine unpacks every file it reads from an archive; pack it with orvek-pack "
               "file --name PREFIX/" +
               ShownShortInLog(entry.name) +
               " first (PREFIX the folder the archive is mounted as), or leave out --store\n";
    // Read as PREFIX/NAME (Resource.loadRaw, Sound.load) or as PREFIX/NAME.m (Resource.load): a
    // name that ends in the archive's ".m" loses it to the lookup, so only the second reaches it.
    const bool plainNameReaches = !entry.name.ends_with(".m");
    if ((plainNameReaches && UnpacksFor(entry.data, last, options)) ||
        UnpacksFor(entry.data, std::string(last) + ".m", options))
        return {};
    return "orvek-pack: " + shown + " does not unpack with this --key and --block for the name it is read by " +
           "(PREFIX/" + ShownShortInLog(entry.name) +
           (plainNameReaches ? " or PREFIX/" + ShownShortInLog(entry.name) : "") +
           ".m, PREFIX the folder the archive is mounted as): pack it with orvek-pack file --name PREFIX/" +
           ShownShortInLog(entry.name) + " and the same --key and --block\n";
}

// True when `path` names standard output or a descriptor (/dev/stdout, /dev/fd/N): its name, such
// as "stdout", is no name a game will read the output by.
bool IsStreamOutput(const std::string& path) { return NamesStandardOutput(path) || DescriptorNamed(path) >= 0; }

int PackArchiveCommand(const std::vector<std::string>& paths, const MPackOptions& options, const std::string* name,
                       std::string* out, std::string* err)
{
    // The index is scrambled for the name the engine reads it by: its own file name, or for one
    // written into a stream, which has none, the name --name gives.
    const bool indexIntoStream = IsStreamOutput(paths[1]);
    if (name && !indexIntoStream) {
        *err =
            "orvek-pack: --name is for file: the entries of an archive are named by their paths below SRC_DIR, and "
            "its index by its own file name (--name names an index written into a stream, such as /dev/stdout)\n" +
            std::string(kUsage);
        return 2;
    }
    if (name) {
        if (const std::string why = UnreadableNameReason(*name); !why.empty()) {
            *err = "orvek-pack: --name \"" + ShownShortInLog(*name) +
                   "\" is no name the engine reads a file by: " + why + "; " + kNameRule + "\n";
            return 2;
        }
    }
    const std::string& sourceDir = paths[0];
    std::vector<ToolOutput> outputs = {{paths[1], {}}, {paths[2], {}}};
    if (SameOutputPath(paths[1], paths[2])) {
        *err = "orvek-pack: OUT_INFO and OUT_BODY are the same file, " + ShownShortInLog(paths[1]) +
               ": the index and the body need a name each\n";
        return 2;
    }
    // Written inside the folder it packs, the archive would take its own index and body in as
    // entries on the next run.
    for (const size_t output : {1, 2}) {
        if (LiesBelow(paths[output], sourceDir)) {
            *err = "orvek-pack: " + std::string(output == 1 ? "OUT_INFO " : "OUT_BODY ") +
                   ShownShortInLog(paths[output]) + " lies inside SRC_DIR " + ShownShortInLog(sourceDir) +
                   ", whose files are the archive's entries: write the index and the body outside it, such as "
                   "into the data folder\n";
            return 2;
        }
    }
    std::vector<MPackEntry> entries;
    std::string error;
    if (!CollectFolderEntries(sourceDir, &entries, &error)) {
        *err = "orvek-pack: " + error + "\n";
        return 1;
    }
    // The engine would mount an index of no entry and find none of the game's files in it.
    if (entries.empty()) {
        *err = "orvek-pack: SRC_DIR " + ShownShortInLog(sourceDir) +
               " holds no file: an archive of nothing gives the engine no entry to read; put the files to pack in it\n";
        return 1;
    }
    for (const MPackEntry& entry : entries) {
        if (std::string problem = EntryProblem(sourceDir, entry, options); !problem.empty()) {
            *err = problem;
            return 1;
        }
    }
    // A link (or a second name) in the folder may name an output outside it: that file is read as
    // an entry and would then be replaced by the archive that holds it.
    for (const MPackEntry& entry : entries) {
        const std::string path = (fs::path(sourceDir) / entry.name).string();
        for (const size_t output : {1, 2}) {
            if (SameExistingFile(path, paths[output])) {
                *err = "orvek-pack: " + std::string(output == 1 ? "OUT_INFO " : "OUT_BODY ") +
                       ShownShortInLog(paths[output]) + " is the file " + ShownShortInLog(path) +
                       ", an entry of SRC_DIR " + ShownShortInLog(sourceDir) +
                       ": the archive would replace a file it packs; write the index and the body where no file of "
                       "SRC_DIR names them\n";
                return 2;
            }
        }
    }
    const std::string indexFileName = name ? std::string(LastPart(*name)) : fs::path(paths[1]).filename().string();
    if (!PackArchive(std::move(entries), indexFileName, options, &outputs[0].bytes, &outputs[1].bytes, &error)) {
        *err = "orvek-pack: " + error + "\n";
        return 1;
    }
    // The index and the body go together: when either cannot be written, neither is left.
    if (!WriteOutputs(outputs, &error)) {
        *err = "orvek-pack: cannot write the archive files " + ShownShortInLog(paths[1]) + " and " +
               ShownShortInLog(paths[2]) + ": " + error + "\n";
        return 1;
    }
    // Names shown as the error lines show them: one with a line end stays on its line. Into standard
    // error when standard output is one of the archive's files, which it would end up in.
    const bool intoStandardOutput = AnyNamesStandardOutput({paths[1], paths[2]});
    *(intoStandardOutput ? err : out) = std::string(intoStandardOutput ? "orvek-pack: " : "") +
                                        (options.store ? "stored the packed files of " : "packed ") +
                                        ShownShortInLog(sourceDir) + " into " + ShownShortInLog(paths[1]) + " and " +
                                        ShownShortInLog(paths[2]) + "\n";
    if (indexIntoStream && !name)
        *err += "orvek-pack: note: OUT_INFO " + ShownShortInLog(paths[1]) +
                " is a stream with no file name of its own; the index is scrambled for the name it was given, " +
                ShownShortInLog(indexFileName) +
                ", and a game reads an index only by the name it is scrambled for: give --name NAME, the name it "
                "will have (such as script_info.psb.m)\n";
    return 0;
}

int PackFileCommand(const std::vector<std::string>& paths, const std::string& name, const MPackOptions& options,
                    std::string* out, std::string* err)
{
    if (const std::string why = UnreadableNameReason(name); !why.empty()) {
        *err = "orvek-pack: --name \"" + ShownShortInLog(name) + "\" is no name the engine reads a file by: " + why +
               "; " + kNameRule + "\n";
        return 2;
    }
    if (SameExistingFile(paths[0], paths[1])) {
        *err = "orvek-pack: OUT " + ShownShortInLog(paths[1]) +
               " is IN itself: the packed file would replace the plain one; give OUT a path of its own, such as "
               "the file's place in the data folder\n";
        return 2;
    }
    // Packed as it is read, a piece at a time: what is held is the packed file, never the input too.
    std::vector<uint8_t> packed;
    bool packedAlready = false;
    std::string error;
    const bool read = ReadInputPieces(paths[0], PackedInputBound(), &error, [&](int fd, uint64_t size) -> std::string {
        uint8_t head[4];
        const ssize_t got = pread(fd, head, sizeof head, 0);
        if (got < 0)
            return std::strerror(errno);
        if (IsContainerBytes(head, static_cast<size_t>(got))) {
            packedAlready = true;
            return {};
        }
        int readError = 0;
        const auto next = [&](uint8_t* to, size_t count) -> long {
            ssize_t n;
            do
                n = ::read(fd, to, count);
            while (n < 0 && errno == EINTR);
            if (n < 0)
                readError = errno;
            return static_cast<long>(n);
        };
        if (PackContainerPieces(static_cast<uint32_t>(size), next, &packed))
            return {};
        return readError != 0 ? std::strerror(readError) : "it changed size while it was read";
    });
    if (!read) {
        *err = "orvek-pack: " + error + "\n";
        return 1;
    }
    if (packedAlready) {
        *err = "orvek-pack: " + ShownShortInLog(paths[0]) +
               " is packed already (it starts with the \"mdf\" mark of a packed file): give the plain file\n";
        return 1;
    }
    ScrambleFor(packed, name, options);
    if (!FitsOneRead(packed, paths[0], &error)) {
        *err = "orvek-pack: " + error + "\n";
        return 1;
    }
    // Moved in, never copied (an initializer list's items are copied).
    std::vector<ToolOutput> outputs(1);
    outputs[0].path = paths[1];
    outputs[0].bytes = std::move(packed);
    if (!WriteOutputs(outputs, &error)) {
        *err = "orvek-pack: " + error + "\n";
        return 1;
    }
    const bool intoStandardOutput = NamesStandardOutput(paths[1]);
    *(intoStandardOutput ? err : out) = (intoStandardOutput ? "orvek-pack: packed " : "packed ") +
                                        ShownShortInLog(paths[0]) + " into " + ShownShortInLog(paths[1]) + "\n";
    // The engine reads a file by its own name (as it is, or with ".m" as an entry of an archive of
    // packed files): one packed for a name whose last part is neither unpacks only once renamed,
    // which a staging file may well be, so this is a note and the file is written. What went into
    // a stream (/dev/stdout, a FIFO) has no name of its own to keep.
    const std::string own = fs::path(paths[1]).filename().string();
    const std::string packedFor = AsciiLower(LastPart(name));
    struct stat written {};
    const bool isFile = !intoStandardOutput && DescriptorNamed(paths[1]) < 0 && stat(paths[1].c_str(), &written) == 0 &&
                        S_ISREG(written.st_mode);
    if (isFile && packedFor != AsciiLower(own) && packedFor != AsciiLower(own + ".m")) {
        const size_t slash = name.rfind('/');
        const std::string fitting = (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + own;
        *err += "orvek-pack: note: " + ShownShortInLog(paths[1]) + " is packed for the name " + ShownShortInLog(name) +
                ", but the engine reads a file by its own name, " + ShownShortInLog(own) +
                ", and so does not unpack it where it is; give --name " + ShownShortInLog(fitting) +
                ", or rename the file " + ShownShortInLog(std::string(LastPart(name))) + "\n";
    }
    return 0;
}

// The line for a command line whose words do not make a command, with the usage after it.
std::string CommandLineProblem(const std::vector<std::string>& positional, const MPackOptions& options, bool haveName)
{
    if (positional.empty())
        return "orvek-pack: no command: give archive or file (orvek-pack --help says what each does)\n";
    const std::string& command = positional[0];
    const size_t paths = positional.size() - 1;
    if (command == "archive") {
        if (haveName)
            return "orvek-pack: --name is for file: the entries of an archive are named by their paths below "
                   "SRC_DIR, and its index by its own file name (--name names an index written into a stream, such "
                   "as /dev/stdout)\n";
        if (paths < 3)
            return "orvek-pack: archive needs three paths, SRC_DIR OUT_INFO OUT_BODY; it was given " +
                   std::to_string(paths) + "\n";
        return "orvek-pack: archive takes three paths, SRC_DIR OUT_INFO OUT_BODY; " + ShownShortInLog(positional[4]) +
               " is one more\n";
    }
    if (command == "file") {
        if (options.store)
            return "orvek-pack: --store is for archive: file always packs IN (to put files packed by file into an "
                   "archive as they are, give archive --store)\n";
        if (paths < 2)
            return "orvek-pack: file needs two paths, IN OUT; it was given " + std::to_string(paths) + "\n";
        if (paths > 2)
            return "orvek-pack: file takes two paths, IN OUT; " + ShownShortInLog(positional[3]) + " is one more\n";
        // A file packed without the name the engine reads it by would be scrambled for no name.
        return "orvek-pack: file needs --name NAME, the name the engine reads the packed file by (its path below "
               "the data folder, such as image/title.psb)\n";
    }
    return "orvek-pack: unknown command " + ShownShortInLog(command) + ": give archive or file\n";
}

} // namespace

int RunPackCommand(const std::vector<std::string>& args, std::string* out, std::string* err)
{
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        *out = std::string(kUsage) + HelpText(BuiltInArchiveKeySettings());
        return 0;
    }
    std::vector<std::string> positional;
    MPackOptions options;
    std::string name;
    bool haveName = false;
    if (!ParsePackArguments(args, &positional, &options, &name, &haveName, err))
        return 2;
    if (positional.size() == 4 && positional[0] == "archive")
        return PackArchiveCommand({positional.begin() + 1, positional.end()}, options, haveName ? &name : nullptr, out,
                                  err);
    if (positional.size() == 3 && positional[0] == "file" && haveName && !options.store)
        return PackFileCommand({positional.begin() + 1, positional.end()}, name, options, out, err);
    *err = CommandLineProblem(positional, options, haveName) + kUsage;
    return 2;
}
