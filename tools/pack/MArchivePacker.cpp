#include "tools/pack/MArchivePacker.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "src/core/base/DebugLog.h"
#include "src/core/config/MArchiveKeySettings.h"
#include "src/core/file/MFileContainer.h"
#include "src/core/psb/PSBWriter.h"
#include "src/win/Disk/MContainerCodec.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  orvek-pack archive SRC_DIR OUT_INFO OUT_BODY [--key KEY] [--block N] [--store]\n"
    "  orvek-pack file IN OUT --name NAME [--key KEY] [--block N]\n";

// "--help" adds what each part means to the usage, with the defaults of the engine's built-in
// settings that --key and --block stand for.
std::string HelpText(const MArchiveKeySettings& builtIn)
{
    return "\n"
           "archive: every file below SRC_DIR becomes an entry named by its path there; OUT_INFO is the\n"
           "index (script_info.psb.m for the script archive) and OUT_BODY the body (script_body.bin).\n"
           "file: IN packed on its own into OUT, for the engine to read under NAME (its path below the\n"
           "data folder, such as image/title.psb).\n"
           "\n"
           "  --key KEY     archive key, " +
           std::string(kArchiveKeyRule) +
           ": the game's ARCHIVE_KEY\n"
           "                (default " +
           builtIn.key +
           ", the engine's built-in ARCHIVE_KEY)\n"
           "  --block N     key-block length in bytes: the game's ARCHIVE_KEY_LENGTH (default " +
           std::to_string(builtIn.blockLength) +
           ",\n"
           "                the engine's built-in one; 0: not scrambled, for ARCHIVE_KEY_LENGTH = 0)\n"
           "  --store       archive entries kept as they are, not packed\n"
           "  --name NAME   the name the engine reads the packed file by\n"
           "  --help        print this and exit\n"
           "\n"
           "Give --key and --block what the game's orvek.txt sets; leave out what it leaves out.\n";
}

bool ParseBlockLength(const std::string& text, uint32_t* value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return false;
    *value = static_cast<uint32_t>(std::stoul(text));
    return true;
}

} // namespace

std::vector<uint8_t> PackFileBytes(const std::vector<uint8_t>& data, std::string_view requestName,
                                   const MPackOptions& options)
{
    std::vector<uint8_t> packed = PackContainer(data.data(), data.size());
    if (!options.key.empty() && options.blockLength != 0)
        DescrambleContainer(packed.data(), packed.size(), requestName, options.key, options.blockLength);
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
    std::error_code ec;
    if (!fs::is_directory(sourceDir, ec)) {
        *error = "not a folder: " + sourceDir;
        return false;
    }
    for (auto it = fs::recursive_directory_iterator(sourceDir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        MPackEntry entry;
        entry.name = fs::relative(it->path(), sourceDir, ec).generic_string();
        if (!ReadWholeFile(it->path().string(), &entry.data)) {
            *error = "cannot read " + it->path().string();
            return false;
        }
        entries->push_back(std::move(entry));
    }
    if (ec) {
        *error = "cannot list " + sourceDir + ": " + ec.message();
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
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
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--key" && hasValue) {
            options->key = args[++i];
            // The engine refuses such a key and reads every archive unscrambled: none of them
            // would load.
            if (!IsArchiveKey(options->key)) {
                *error = "orvek-pack: --key " + ShownInLog(options->key) + " is not an archive key: ARCHIVE_KEY is " +
                         std::string(kArchiveKeyRule) + " (0-9, a-f)\n";
                return false;
            }
        } else if (a == "--block" && hasValue) {
            if (!ParseBlockLength(args[++i], &options->blockLength)) {
                *error = "orvek-pack: bad block length: " + args[i] + "\n";
                return false;
            }
        } else if (a == "--name" && hasValue) {
            *name = args[++i];
            *haveName = true;
        } else if (a == "--store") {
            options->store = true;
        } else if (a.rfind("--", 0) == 0) {
            *error = "orvek-pack: unknown or incomplete option: " + a + "\n" + kUsage;
            return false;
        } else {
            positional->push_back(a);
        }
    }
    return true;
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

    if (positional.size() == 4 && positional[0] == "archive" && !haveName) {
        std::vector<MPackEntry> entries;
        std::string error;
        if (!CollectFolderEntries(positional[1], &entries, &error)) {
            *err = "orvek-pack: " + error + "\n";
            return 1;
        }
        std::vector<uint8_t> index;
        std::vector<uint8_t> body;
        const std::string indexFileName = fs::path(positional[2]).filename().string();
        if (!PackArchive(std::move(entries), indexFileName, options, &index, &body, &error)) {
            *err = "orvek-pack: " + error + "\n";
            return 1;
        }
        if (!WriteWholeFile(positional[2], index) || !WriteWholeFile(positional[3], body)) {
            *err = "orvek-pack: cannot write the archive files\n";
            return 1;
        }
        *out = "packed " + positional[1] + " into " + positional[2] + " and " + positional[3] + "\n";
        return 0;
    }
    if (positional.size() == 3 && positional[0] == "file" && haveName && !options.store) {
        std::vector<uint8_t> data;
        if (!ReadWholeFile(positional[1], &data)) {
            *err = "orvek-pack: cannot read " + positional[1] + "\n";
            return 1;
        }
        if (!WriteWholeFile(positional[2], PackFileBytes(data, name, options))) {
            *err = "orvek-pack: cannot write " + positional[2] + "\n";
            return 1;
        }
        *out = "packed " + positional[1] + " into " + positional[2] + "\n";
        return 0;
    }
    // A file packed without the name the engine reads it by would be scrambled for no name.
    if (positional.size() == 3 && positional[0] == "file" && !haveName)
        *err =
            "orvek-pack: file needs --name NAME, the name the engine reads the packed file by (its path "
            "below the data folder, such as image/title.psb)\n";
    *err += kUsage;
    return 2;
}
