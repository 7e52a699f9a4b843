#pragma once
// What the engine's sources say about each script registration, for the script reference.
//
// A description is the block of `///` lines directly above one of two places (other `//` lines
// in the same comment block are developer notes and are skipped):
//   1. the line where the registration writes the entry's name in quotes
//      (`.Method("getWidth", ...)`, `{"MODE_1V", 1},`, `ClassBuilder<SQImage>(v, "Image", ...)`);
//   2. else the declaration or definition of the native that the registration names
//      (`&SQImage::GetWidth`, `&Inform`, `BindMethod<C, &C::IsAvailable>`), in the registering
//      file, its header or source, or a header either of them includes.
// A block may start with form lines, `name(arg: type, ...) -> type`, one per form the entry takes;
// the rest of its lines are the description. Parameter names of converted natives are read from
// the declaration found by rule 2.
#include <map>
#include <optional>
#include <string>
#include <vector>

// The `///` block found for one entry.
struct ReferenceDoc {
    std::vector<std::string> forms; // form lines as written
    std::string text;               // the description: the other lines, joined
    // Where the block was found, else where it belongs (the native's declaration, else the
    // registration), as a path from the source root.
    std::string file;
    // The parameter names of the native's declaration ("" for an unnamed one), when one was found.
    std::optional<std::vector<std::string>> parameters;
    std::string native; // the native the registration names ("Class::Name" as written), or ""
};

class ReferenceSources {
public:
    explicit ReferenceSources(std::string root) : m_root(std::move(root)) {}

    // The path of a registration's source as the compiler was given it (absolute, or relative to
    // the build folder) made relative to the root: its longest tail that names a file there.
    std::string RepositoryPath(const char* compiled);

    // The entry `name` registered at `file`:`line` (a path from the root, 1-based). `arity` is
    // the number of converted arguments, or -1 for a native that reads its own.
    ReferenceDoc ForMember(const std::string& file, unsigned line, const std::string& name, int arity);
    // A constant: its entry `name` written in quotes in `file` near `line`.
    ReferenceDoc ForConstant(const std::string& file, unsigned line, const std::string& name);
    // The constructor of the class registered as `name` at `file`:`line`: above the registration,
    // else above the class native's "Create" or "Construct".
    ReferenceDoc ForConstructor(const std::string& file, unsigned line, const std::string& name);
    // A function of the script language's library: entry `index` of a registration table whose
    // entries are named `names` in order (`{"name", Native, ...}` each), registered by a call at
    // `file`:`line`. Its block is the one above the entry when the entry begins its line (an entry
    // that shares a line has none of its own), else the one above the native the entry names.
    ReferenceDoc ForLibraryEntry(const std::string& file, unsigned line, const std::vector<std::string>& names,
                                 size_t index);
    // A slot of the library that no registration table made (a value, a native under a second
    // name): the block above the first line of `files` that writes `name` in quotes. `doc.file`
    // is "" when none of them does.
    ReferenceDoc ForQuotedName(const std::vector<std::string>& files, const std::string& name);
    // The `///` block above the declaration of the class registered as `name` at `file`:`line`;
    // else the first sentence of the plain comment there, or of the opening comment of its header
    // when that names the class.
    std::string ClassDescription(const std::string& file, unsigned line, const std::string& name);

private:
    struct Site {
        size_t line = 0;   // 0-based
        size_t offset = 0; // of the opening quote in the file's text
    };
    struct Declaration {
        std::string file;
        size_t line = 0;
        std::vector<std::string> parameters;
    };

    const std::string& Text(const std::string& file);
    const std::vector<size_t>& LineStarts(const std::string& file);
    const std::vector<std::string>& Scopes(const std::string& file);
    const std::map<std::string, std::vector<size_t>>& Calls(const std::string& file);
    std::string Line(const std::string& file, size_t line);
    size_t LineCount(const std::string& file);

    std::optional<Site> FindQuoted(const std::string& file, unsigned line, const std::string& name);
    std::optional<size_t> TableEntry(const std::string& file, const std::vector<std::string>& names, size_t index);
    size_t LineOf(const std::string& file, size_t offset);
    std::vector<std::string> DocAbove(const std::string& file, size_t line);
    std::string NativeNamedAt(const std::string& file, const Site& site);
    std::string Unaliased(const std::string& file, size_t offset, const std::string& name);
    std::string ClassNativeAt(const std::string& file, const Site& site);
    const std::vector<std::string>& Candidates(const std::string& file, bool includes = true);
    void AddDeclarations(const std::string& file, const std::string& scope, const std::string& function,
                         std::vector<Declaration>& found);
    const Declaration* Describe(ReferenceDoc& doc, const std::vector<Declaration>& declarations);
    std::vector<std::string> ParametersAt(const std::string& file, size_t offset);
    void Fill(ReferenceDoc& doc, const std::vector<std::string>& block, const std::string& file);

    std::string m_root;
    std::map<std::string, std::string> m_texts;
    std::map<std::string, std::vector<size_t>> m_lineStarts;
    std::map<std::string, std::vector<std::string>> m_scopes;
    std::map<std::string, std::map<std::string, std::vector<size_t>>> m_calls;
    std::map<std::pair<std::string, bool>, std::vector<std::string>> m_candidates;
};
