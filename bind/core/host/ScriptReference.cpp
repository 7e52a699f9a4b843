#include "bind/core/host/ScriptReference.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "bind/core/sqbind/SQBind.h"

namespace {

using sqobject::BindingRecord;
using sqobject::ScriptType;

// One slot of a table or class as the machine holds it.
struct Slot {
    std::string name;
    SQObjectType type = OT_NULL;
    HSQOBJECT object{};
    std::string valueText; // scalars
};

std::string ScalarText(HSQUIRRELVM v, SQInteger idx)
{
    switch (sq_gettype(v, idx)) {
    case OT_INTEGER: {
        SQInteger i = 0;
        sq_getinteger(v, idx, &i);
        return std::to_string(i);
    }
    case OT_FLOAT: {
        SQFloat f = 0;
        sq_getfloat(v, idx, &f);
        std::ostringstream out;
        out << f;
        return out.str();
    }
    case OT_BOOL: {
        SQBool b = SQFalse;
        sq_getbool(v, idx, &b);
        return b ? "true" : "false";
    }
    case OT_STRING: {
        const SQChar* s = nullptr;
        sq_getstring(v, idx, &s);
        return std::string("\"") + (s ? s : "") + "\"";
    }
    default: return {};
    }
}

// The slots of the table or class on top of the stack, sorted by name; pops it.
std::vector<Slot> SlotsOfTop(HSQUIRRELVM v)
{
    std::vector<Slot> slots;
    sq_pushnull(v);
    while (SQ_SUCCEEDED(sq_next(v, -2))) {
        const SQChar* key = nullptr;
        if (sq_gettype(v, -2) == OT_STRING && SQ_SUCCEEDED(sq_getstring(v, -2, &key)) && key) {
            Slot slot;
            slot.name = key;
            slot.type = sq_gettype(v, -1);
            sq_getstackobj(v, -1, &slot.object);
            slot.valueText = ScalarText(v, -1);
            slots.push_back(std::move(slot));
        }
        sq_pop(v, 2);
    }
    sq_pop(v, 2);
    std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.name < b.name; });
    return slots;
}

bool IsFunction(SQObjectType type) { return type == OT_NATIVECLOSURE || type == OT_CLOSURE; }

// ---- descriptions from the sources ------------------------------------------------------------

class SourceComments {
public:
    explicit SourceComments(std::string root) : m_root(std::move(root)) {}

    // The description of the class registered as `name` in `file`.
    std::string ForClass(const std::string& file, const std::string& name)
    {
        const std::string& text = Text(file);
        const std::string quoted = "\"" + name + "\"";
        std::string nativeName;
        for (size_t at = text.find(quoted); at != std::string::npos && nativeName.empty();
             at = text.find(quoted, at + 1))
            nativeName = BuilderClassBefore(text, at);
        for (const std::string& candidate : {HeaderOf(file), file}) {
            if (!nativeName.empty()) {
                std::string found =
                    CommentAbove(candidate, [&](const std::string& line) { return DeclaresClass(line, nativeName); });
                if (!found.empty())
                    return found;
            }
            // A file about one script class says so in its opening comment.
            std::string top =
                CommentAbove(candidate, [](const std::string& line) { return line.rfind("#include", 0) == 0; });
            if (top.find(quoted) != std::string::npos)
                return top;
        }
        return {};
    }

    // The description of the member or function `name` registered in `file`: the comment above the
    // declaration of the native function that its registration line names.
    std::string ForMember(const std::string& file, const std::string& name)
    {
        const std::string& text = Text(file);
        std::string native;
        const std::string quoted = "\"" + name + "\"";
        for (size_t at = text.find(quoted); at != std::string::npos && native.empty(); at = text.find(quoted, at + 1))
            native = RegisteredNative(text, at + quoted.size());
        const size_t colons = native.rfind("::");
        if (colons != std::string::npos)
            native = native.substr(colons + 2);
        if (native.empty())
            return {};
        for (const std::string& candidate : {HeaderOf(file), file}) {
            std::string found =
                CommentAbove(candidate, [&](const std::string& line) { return DeclaresFunction(line, native); });
            if (!found.empty())
                return found;
        }
        return {};
    }

private:
    static std::string HeaderOf(const std::string& file)
    {
        const size_t dot = file.rfind('.');
        return dot == std::string::npos ? file : file.substr(0, dot) + ".h";
    }

    const std::string& Text(const std::string& file)
    {
        auto [it, added] = m_texts.try_emplace(file);
        if (added && !m_root.empty() && !file.empty()) {
            std::ifstream in(m_root + "/" + file, std::ios::binary);
            std::ostringstream all;
            all << in.rdbuf();
            it->second = all.str();
        }
        return it->second;
    }

    const std::vector<std::string>& Lines(const std::string& file)
    {
        auto [it, added] = m_lines.try_emplace(file);
        if (added) {
            std::istringstream in(Text(file));
            for (std::string l; std::getline(in, l);)
                it->second.push_back(l);
        }
        return it->second;
    }

    static bool IsWord(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
    static size_t SkipSpace(const std::string& text, size_t at)
    {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        return at;
    }

    // The native class of a registration `ClassBuilder<T...>(v, "Name"` whose quoted name starts at
    // `quoted`, or "".
    static std::string BuilderClassBefore(const std::string& text, size_t quoted)
    {
        size_t at = quoted;
        const auto back = [&] {
            while (at > 0 && std::isspace(static_cast<unsigned char>(text[at - 1])))
                --at;
        };
        back();
        if (at == 0 || text[at - 1] != ',')
            return {};
        --at;
        back();
        const size_t wordEnd = at;
        while (at > 0 && IsWord(text[at - 1]))
            --at;
        if (at == wordEnd)
            return {};
        back();
        if (at == 0 || text[at - 1] != '(')
            return {};
        --at;
        back();
        if (at == 0 || text[at - 1] != '>')
            return {};
        const size_t close = at - 1;
        const size_t open = text.rfind("ClassBuilder<", close);
        if (open == std::string::npos || close - open > 160 || text.find('>', open) != close)
            return {};
        size_t begin = SkipSpace(text, open + 13), end = begin;
        while (end < close && IsWord(text[end]))
            ++end;
        return text.substr(begin, end - begin);
    }

    // The native named by a registration `"name", &Native` whose quoted name ends at `after`, or "".
    static std::string RegisteredNative(const std::string& text, size_t after)
    {
        size_t at = SkipSpace(text, after);
        if (at >= text.size() || text[at] != ',')
            return {};
        at = SkipSpace(text, at + 1);
        if (at >= text.size() || text[at] != '&')
            return {};
        const size_t begin = ++at;
        if (at >= text.size() || !(std::isalpha(static_cast<unsigned char>(text[at])) || text[at] == '_'))
            return {};
        while (at < text.size() && (IsWord(text[at]) || text[at] == ':'))
            ++at;
        return text.substr(begin, at - begin);
    }

    // A line that opens the declaration of class or struct `name`.
    static bool DeclaresClass(const std::string& line, const std::string& name)
    {
        size_t at = SkipSpace(line, 0);
        for (const char* keyword : {"class", "struct"}) {
            const size_t length = std::strlen(keyword);
            if (line.compare(at, length, keyword) != 0 || at + length >= line.size() ||
                !std::isspace(static_cast<unsigned char>(line[at + length])))
                continue;
            const size_t begin = SkipSpace(line, at + length);
            const size_t end = begin + name.size();
            return line.compare(begin, name.size(), name) == 0 && (end == line.size() || !IsWord(line[end]));
        }
        return false;
    }

    // A line that declares or defines the function `name`: return type and qualifiers, then the name
    // and its opening parenthesis.
    static bool DeclaresFunction(const std::string& line, const std::string& name)
    {
        const auto typeChar = [](char c) { return IsWord(c) || std::strchr(":<>,*& ", c) != nullptr; };
        for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
            if (at == 0 || !std::strchr(" \t*&:", line[at - 1]))
                continue;
            if (!std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(at - 1), typeChar))
                continue;
            const size_t after = SkipSpace(line, at + name.size());
            if (after < line.size() && line[after] == '(')
                return true;
        }
        return false;
    }

    // The first sentence of the `//` comment lines right above the first line of `file` that
    // `matches` and has any.
    template <class Matches>
    std::string CommentAbove(const std::string& file, const Matches& matches)
    {
        const std::vector<std::string>& lines = Lines(file);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (!matches(lines[i]))
                continue;
            size_t first = i;
            while (first > 0) {
                const std::string& above = lines[first - 1];
                const size_t start = above.find_first_not_of(" \t");
                if (start == std::string::npos || above.compare(start, 2, "//") != 0)
                    break;
                --first;
            }
            if (first == i)
                continue;
            std::string joined;
            for (size_t k = first; k < i; ++k) {
                std::string part = lines[k].substr(lines[k].find("//") + 2);
                const size_t start = part.find_first_not_of(' ');
                part = start == std::string::npos ? "" : part.substr(start);
                if (part.empty())
                    break; // a paragraph break ends the short description
                joined += (joined.empty() ? "" : " ") + part;
            }
            return FirstSentence(joined);
        }
        return {};
    }

    static std::string FirstSentence(const std::string& text)
    {
        size_t end = text.find(". ");
        std::string sentence = end == std::string::npos ? text : text.substr(0, end + 1);
        std::string escaped;
        for (char c : sentence) {
            if (c == '|')
                escaped += '\\';
            escaped += c;
        }
        return escaped;
    }

    std::string m_root;
    std::map<std::string, std::string> m_texts;
    std::map<std::string, std::vector<std::string>> m_lines;
};

// The path of a registration's source from the repository root (the compiler may have been given
// it absolute or relative to the build folder).
std::string RepositoryPath(const char* file)
{
    const std::string path = file ? file : "";
    size_t best = std::string::npos;
    for (const char* top : {"bind/", "src/", "dudavezaz/", "character_animation/"}) {
        for (size_t at = path.find(top); at != std::string::npos; at = path.find(top, at + 1)) {
            if (at == 0 || path[at - 1] == '/') {
                best = std::min(best, at);
                break;
            }
        }
    }
    return best == std::string::npos ? path : path.substr(best);
}

// ---- the reference ----------------------------------------------------------------------------

class ReferenceWriter {
public:
    ReferenceWriter(HSQUIRRELVM v, const std::string& sourceRoot) : m_v(v), m_comments(sourceRoot)
    {
        for (const BindingRecord& record : sqobject::BindingRecords()) {
            if (record.kind == BindingRecord::Kind::Class)
                m_classes[record.owner] = &record;
            else
                m_members[{record.owner, record.name}] = &record;
        }
    }

    std::string Write()
    {
        m_out << "# Script reference\n\n"
                 "Every class, global function and constant the engine gives its scripts, written by\n"
                 "`orvek --print-script-reference SOURCE_DIR` from the engine's own registrations; the test\n"
                 "`docs.script_reference` fails when this file differs from what the engine prints. After changing a\n"
                 "binding, write it again from the repository folder:\n\n"
                 "    build/test/src/app/orvek --print-script-reference . > docs/script-reference.md\n\n"
                 "Argument types: `integer`, `float`, `bool`, `string`, `any` or a class; a missing argument reads\n"
                 "as 0, 0.0, false or \"\", and a number where a flag is wanted is true when it is not 0. `(...)`\n"
                 "marks a function that reads its own arguments (its description says which). Colours are\n"
                 "0xRRGGBBAA unless a description says otherwise. The descriptions are the first sentence of the\n"
                 "comment above each native in the engine's sources. A class lists its own members; those of its\n"
                 "base class are listed there.\n\n";
        sq_pushroottable(m_v);
        const std::vector<Slot> root = SlotsOfTop(m_v);
        std::vector<const Slot*> classes, functions, values, tables;
        for (const Slot& slot : root) {
            if (slot.type == OT_CLASS)
                classes.push_back(&slot);
            else if (IsFunction(slot.type))
                functions.push_back(&slot);
            else if (slot.type == OT_TABLE)
                tables.push_back(&slot);
            else if (!slot.valueText.empty())
                values.push_back(&slot);
        }
        for (const Slot* slot : classes)
            m_classNames[ClassTag(slot->object)] = slot->name;

        m_out << "## Classes\n\n";
        for (const Slot* slot : classes)
            WriteClass(*slot);
        m_out << "## Global functions\n\n";
        WriteMembers(nullptr, functions, nullptr, "");
        m_out << "## Global values\n\n";
        for (const Slot* slot : values)
            m_out << "- `" << slot->name << "` = `" << slot->valueText << "`\n";
        m_out << "\n";
        if (!tables.empty())
            m_out << "## Global tables\n\n";
        for (const Slot* slot : tables)
            WriteGroup(*slot, slot->name);
        WriteConstants();
        return m_out.str();
    }

private:
    const void* ClassTag(const HSQOBJECT& object)
    {
        sq_pushobject(m_v, object);
        const void* tag = sqobject::ClassTagAt(m_v, -1);
        sq_pop(m_v, 1);
        return tag;
    }

    std::string TypeText(const ScriptType& type)
    {
        if (type.classTag) {
            auto it = m_classNames.find(type.classTag);
            return it != m_classNames.end() ? it->second : "instance";
        }
        return type.name;
    }

    void WriteClass(const Slot& slot)
    {
        sq_pushobject(m_v, slot.object);
        const void* tag = sqobject::ClassTagAt(m_v, -1);
        std::vector<Slot> members = SlotsOfTop(m_v);
        sq_pushobject(m_v, slot.object);
        sq_getbase(m_v, -1);
        std::vector<Slot> inherited;
        std::string baseName;
        if (sq_gettype(m_v, -1) == OT_CLASS) {
            HSQOBJECT base;
            sq_getstackobj(m_v, -1, &base);
            auto it = m_classNames.find(ClassTag(base));
            baseName = it != m_classNames.end() ? it->second : "";
            inherited = SlotsOfTop(m_v);
        } else {
            sq_pop(m_v, 1);
        }
        sq_pop(m_v, 1);

        auto record = m_classes.find(tag);
        const std::string file = record != m_classes.end() ? RepositoryPath(record->second->file) : "";
        m_out << "### " << slot.name;
        if (!baseName.empty())
            m_out << " (extends " << baseName << ")";
        m_out << "\n\n";
        const std::string about = m_comments.ForClass(file, slot.name);
        if (!about.empty())
            m_out << about << "\n\n";
        if (record != m_classes.end())
            m_out << (record->second->constructible ? "Scripts make one with `" + slot.name + "(...)`.\n\n"
                                                    : "Made by the engine only.\n\n");
        std::vector<const Slot*> own, groups;
        for (const Slot& member : members) {
            if (member.name == "constructor" || member.name == "weakref")
                continue;
            if (member.type == OT_TABLE) {
                groups.push_back(&member);
                continue;
            }
            const bool fromBase = std::any_of(inherited.begin(), inherited.end(), [&](const Slot& b) {
                return b.name == member.name && b.type == member.type &&
                       b.object._unVal.pRefCounted == member.object._unVal.pRefCounted;
            });
            if (!fromBase)
                own.push_back(&member);
        }
        WriteMembers(tag, own, &file, slot.name);
        for (const Slot* group : groups)
            WriteGroup(*group, slot.name + "." + group->name);
    }

    void WriteMembers(const void* owner, const std::vector<const Slot*>& slots, const std::string* classFile,
                      const std::string& className)
    {
        if (slots.empty()) {
            m_out << "No members of its own.\n\n";
            return;
        }
        m_out << "| name | arguments | returns | description |\n|---|---|---|---|\n";
        for (const Slot* slot : slots) {
            auto it = m_members.find({owner, slot->name});
            const BindingRecord* record = it != m_members.end() ? it->second : nullptr;
            std::string arguments, result, description;
            if (!IsFunction(slot->type)) {
                arguments = "(value)";
                result = slot->valueText.empty() ? "" : "`" + slot->valueText + "`";
            } else if (!record) {
                arguments = slot->type == OT_CLOSURE ? "(script)" : "(...)";
                description = owner || classFile ? "" : "From the script language's library.";
            } else {
                if (record->raw) {
                    arguments = "(...)";
                } else {
                    arguments = "(";
                    for (size_t i = 0; i < record->arguments.size(); ++i)
                        arguments += (i ? ", " : "") + TypeText(record->arguments[i]);
                    arguments += ")";
                    result = TypeText(record->result);
                }
                description = m_comments.ForMember(RepositoryPath(record->file), slot->name);
                if (description.empty() && classFile)
                    description = m_comments.ForMember(*classFile, slot->name);
            }
            const bool isStatic = record && record->isStatic && !className.empty();
            m_out << "| `" << slot->name << "`" << (isStatic ? " (static)" : "") << " | `" << arguments << "` | "
                  << (result.empty() ? "" : (result[0] == '`' ? result : "`" + result + "`")) << " | " << description
                  << " |\n";
        }
        m_out << "\n";
    }

    // A table of named values (its scalar entries), in value order (names break ties, as sorted).
    void WriteGroup(const Slot& slot, const std::string& title)
    {
        sq_pushobject(m_v, slot.object);
        std::vector<Slot> entries = SlotsOfTop(m_v);
        std::stable_sort(entries.begin(), entries.end(), [](const Slot& a, const Slot& b) {
            if (a.type != OT_INTEGER || b.type != OT_INTEGER)
                return false;
            return std::stoll(a.valueText) < std::stoll(b.valueText);
        });
        m_out << "### " << title << "\n\n";
        for (const Slot& entry : entries) {
            if (!entry.valueText.empty())
                m_out << "- `" << title << "." << entry.name << "` = " << entry.valueText << "\n";
        }
        m_out << "\n";
    }

    void WriteConstants()
    {
        m_out << "## Constants\n\n";
        sq_pushconsttable(m_v);
        const std::vector<Slot> constants = SlotsOfTop(m_v);
        std::vector<const Slot*> plain;
        for (const Slot& slot : constants) {
            if (slot.type != OT_TABLE) {
                if (!slot.valueText.empty())
                    plain.push_back(&slot);
                continue;
            }
            WriteGroup(slot, slot.name);
        }
        if (!plain.empty()) {
            m_out << "### Single constants\n\n";
            for (const Slot* slot : plain)
                m_out << "- `" << slot->name << "` = " << slot->valueText << "\n";
            m_out << "\n";
        }
    }

    HSQUIRRELVM m_v;
    SourceComments m_comments;
    std::ostringstream m_out;
    std::map<const void*, const BindingRecord*> m_classes;
    std::map<std::pair<const void*, std::string>, const BindingRecord*> m_members;
    std::map<const void*, std::string> m_classNames;
};

} // namespace

std::string WriteScriptReference(HSQUIRRELVM v, const std::string& sourceRoot)
{
    const SQInteger top = sq_gettop(v);
    std::string text = ReferenceWriter(v, sourceRoot).Write();
    sq_settop(v, top);
    return text;
}
