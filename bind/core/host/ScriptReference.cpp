/*
 * Writes the Markdown script reference from the live script machine and the engine's sources.
 * Write reads the root table, the const table and each type's default delegate. It matches each
 * slot with a binding record, looked up by owner class tag and name, or with a library
 * registration. It asks ReferenceSources for the `///` block that describes the slot, then emits
 * the tables. Every missing or inconsistent description becomes a Gap, and CheckScriptReference
 * groups these by file. A RunnerLibrary, read from a second machine, marks each library slot that
 * `sq` lacks or holds in another form. Write fills m_classNames and m_typeNames before any section
 * is written, because TypeText and TypeProblem read them.
 */
#include "bind/core/host/ScriptReference.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "bind/core/host/ReferenceSources.h"
#include "bind/core/sqbind/SQBind.h"
#include "squirrel/include/sqlibraryrecord.h"
#include "squirrel/stdlib/sqstdlib.h"

namespace {

using sqobject::BindingRecord;
using sqobject::ScriptType;

// One slot of a table or class as the machine holds it.
struct Slot {
    std::string name;
    SQObjectType type = OT_NULL;
    // Handle to the value, used later to push it again with sq_pushobject or to compare identity
    // through _unVal.pRefCounted.
    HSQOBJECT object{};
    // Empty for anything ScalarText does not write; callers use that emptiness to mean "not a
    // value to list".
    std::string valueText; // scalars
};

// Text of the scalar at `idx`: integers in decimal, floats through a default ostream, bools as
// words and strings in double quotes; every other kind, null included, gives "", so a null global
// is never listed as a value.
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
        // A default ostream keeps six significant digits: 3.14159265 is written "3.14159", and 1e7
        // "1e+07".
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
        // Quotes inside the string are written as they are, with no escaping.
        return std::string("\"") + (s ? s : "") + "\"";
    }
    default: return {};
    }
}

// An array as "[item, ...]", its items written as scalars ("?" for any other kind).
std::string ArrayText(HSQUIRRELVM v, const HSQOBJECT& array)
{
    // Pushes the array for the loop and pops it at the end, so the stack is as it was; e.g. [1,
    // "a", {}] gives `[1, "a", ?]`.
    sq_pushobject(v, array);
    std::string text = "[";
    for (SQInteger i = 0, n = sq_getsize(v, -1); i < n; ++i) {
        // The index is pushed and sq_get replaces it with the item, which the pop below removes,
        // keeping the array at -1 on every pass.
        sq_pushinteger(v, i);
        sq_get(v, -2);
        const std::string item = ScalarText(v, -1);
        text += (i ? ", " : "") + (item.empty() ? std::string("?") : item);
        sq_pop(v, 1);
    }
    sq_pop(v, 1);
    return text + "]";
}

// The slots of the table or class on top of the stack, sorted by name; pops it.
std::vector<Slot> SlotsOfTop(HSQUIRRELVM v)
{
    std::vector<Slot> slots;
    // A null iterator starts sq_next at the first slot; each step pushes key at -2 and value at
    // -1, which the loop pops again.
    sq_pushnull(v);
    while (SQ_SUCCEEDED(sq_next(v, -2))) {
        const SQChar* key = nullptr;
        // Only string keys are kept; a slot reached by a non-string key is skipped.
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
    // Pops the iterator and the container the caller pushed, which is why every caller pushes a
    // table or class and never pops it afterwards.
    sq_pop(v, 2);
    // Byte order of names, so "Zeta" sorts before "alpha".
    std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.name < b.name; });
    return slots;
}

// Script closures and native closures alike count as functions.
bool IsFunction(SQObjectType type) { return type == OT_NATIVECLOSURE || type == OT_CLOSURE; }

// "1 file", "2 files".
std::string Counted(size_t count, const std::string& noun)
{
    // Zero takes the plural: Counted(0, "file") is "0 files".
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Puts a backslash before each '|' so the text cannot split a Markdown table cell: "a|b" becomes
// "a\|b"; no other character is changed.
std::string Escaped(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        if (c == '|')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Strips spaces only, not tabs; a text of nothing but spaces gives "".
std::string Trimmed(const std::string& text)
{
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// ---- forms ------------------------------------------------------------------------------------

// One way of calling an entry, as its form line writes it: `name(arg: type = value, ...) -> type`.
struct Form {
    struct Argument {
        // `fallback` holds the text after `=`; an empty fallback marks an argument that must be
        // given, which CountProblem counts.
        std::string name, type, fallback;
    };
    std::string name;
    std::vector<Argument> arguments;
    bool more = false; // ends with `...`
    // The type after `->`, or "" when the form line has no result.
    std::string result;

    // E.g. arguments a: integer and b: string = "x" with `...` give `(a: integer, b: string = "x",
    // ...)`; no arguments with `...` give `(...)`, and none at all give `()`.
    std::string ArgumentsText() const
    {
        std::string text = "(";
        for (size_t i = 0; i < arguments.size(); ++i) {
            text += (i ? ", " : "") + arguments[i].name + ": " + arguments[i].type;
            if (!arguments[i].fallback.empty())
                text += " = " + arguments[i].fallback;
        }
        text += more ? (arguments.empty() ? "..." : ", ...") : "";
        return text + ")";
    }
};

// "_x1" passes; "1x" (leading digit), "a-b" and "" do not.
bool IsIdentifier(const std::string& text)
{
    return !text.empty() && !std::isdigit(static_cast<unsigned char>(text[0])) &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The form of `line`, or nullopt with `error` saying what is wrong with it.
std::optional<Form> ParseForm(const std::string& line, std::string& error)
{
    Form form;
    // The name is everything before the first '(' and the result everything after the last ')'.
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    form.name = line.substr(0, open);
    // Example: "len() -> integer" has open 3 and close 4, so rest is "-> integer".
    const std::string rest = Trimmed(line.substr(close + 1));
    if (!rest.empty()) {
        // The first two characters of the rest are taken as the `->` and dropped, leaving
        // "integer".
        form.result = Trimmed(rest.substr(2));
        if (form.result.empty()) {
            error = "`->` without a type";
            return std::nullopt;
        }
    }
    // The text between the brackets is cut at each comma: "x: number = 0, ..." gives parts "x:
    // number = 0" and "...".
    const std::string inside = Trimmed(line.substr(open + 1, close - open - 1));
    std::vector<std::string> parts;
    // The empty guard leaves "f()" with no parts. A trailing comma, as in "a: integer,", adds an
    // empty last part, which then fails as not `name: type`.
    for (size_t start = 0; !inside.empty() && start <= inside.size();) {
        const size_t comma = inside.find(',', start);
        parts.push_back(Trimmed(inside.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        // `...` is accepted only as the last part, and only sets `more`.
        if (part == "...") {
            if (i + 1 != parts.size()) {
                error = "`...` must come last";
                return std::nullopt;
            }
            form.more = true;
            continue;
        }
        // Name before the first colon, type after it, and a fallback after the first '=' in the
        // type. E.g. "n: integer = 1" gives name n, type integer, fallback "1".
        const size_t colon = part.find(':');
        Form::Argument argument;
        argument.name = Trimmed(part.substr(0, colon));
        if (colon == std::string::npos || !IsIdentifier(argument.name)) {
            error = "argument `" + part + "` is not `name: type`";
            return std::nullopt;
        }
        std::string type = part.substr(colon + 1);
        const size_t equals = type.find('=');
        if (equals != std::string::npos) {
            argument.fallback = Trimmed(type.substr(equals + 1));
            type.resize(equals);
        }
        argument.type = Trimmed(type);
        // "n: = 1" fails for its empty type, and "n: integer =" fails for its empty fallback.
        if (argument.type.empty() || (equals != std::string::npos && argument.fallback.empty())) {
            error = "argument `" + part + "` is not `name: type` or `name: type = value`";
            return std::nullopt;
        }
        form.arguments.push_back(std::move(argument));
    }
    return form;
}

// The alternatives of a type written `A or B or C`.
std::vector<std::string> Alternatives(const std::string& type)
{
    // Whitespace-separated words with every "or" dropped: "integer or null" gives ["integer",
    // "null"], and an empty type gives none.
    std::vector<std::string> words;
    std::istringstream in(type);
    for (std::string word; in >> word;) {
        if (word != "or")
            words.push_back(word);
    }
    return words;
}

// ---- gaps -------------------------------------------------------------------------------------

enum class GapKind { Constructor, Sentence, Arguments, Constant };

struct Gap {
    // "" when no source could be found; GapReport then lists it under "(no source)".
    std::string file;    // where the missing text belongs
    std::string subject; // "Class.member", "function", "GROUP.NAME"
    // Selects which count of the summary line in GapReport the gap adds to.
    GapKind kind;
    // Optional; with "" the report line shows the kind alone.
    std::string detail;
};

// The words a report line uses for each kind.
const char* GapKindText(GapKind kind)
{
    switch (kind) {
    case GapKind::Constructor: return "constructor line";
    case GapKind::Sentence: return "sentence";
    case GapKind::Arguments: return "arguments";
    case GapKind::Constant: return "constant sentence";
    }
    return "";
}

// ---- the script language's library ----------------------------------------------------------

// The sections of the library's global functions and values, by the files that register them.
struct GlobalSection {
    // `about` is printed under the title when it is not empty.
    std::string title, about;
    // Paths from the source root. A library slot goes to the first section whose list holds the
    // file that registered it.
    std::vector<std::string> files;
};
// Sections are written in this order, followed by those WriteLibrary adds for files no section
// lists.
const GlobalSection kGlobalSections[] = {
    {"Base functions",
     "The language's own functions, in the root table of every script.",
     {"squirrel/src/sqbaselib.cpp"}},
    {"Math",
     "Every math function but `abs`, `iabs`, `min`, `max`, `rand` and `srand` reads its arguments as floats (an\n"
     "integer is converted) and gives a float; floats are single precision.",
     {"squirrel/stdlib/sqstdmath.cpp", "bind/core/script/ScriptMath.cpp"}},
    {"Text",
     "Formatting, trimming and splitting text, printing formatted text, and the regular expressions of the\n"
     "class `regexp`. Positions in text count bytes, as the methods of strings do.",
     {"squirrel/stdlib/sqstdstring.cpp", "bind/core/script/ScriptString.cpp"}},
    {"Errors and the call stack",
     "The error output (where uncaught errors and the call stack are written) and what happens on an\n"
     "error.",
     {"squirrel/stdlib/sqstdaux.cpp", "bind/core/script/ScriptAux.cpp", "bind/core/script/ScriptLanguage.cpp"}},
};

// The methods of each type, one default delegate each (integers, floats and bools share one, and
// so do script and native functions).
struct TypeSection {
    const char* title;
    // The type whose default delegate gives the section's methods; OT_INTEGER and OT_CLOSURE also
    // stand for the types that share their delegate.
    SQObjectType type;
    // Prefix of each gap subject, e.g. "string.len".
    const char* subject; // the type's name in the gap list
    const char* about;
};
// One section per default delegate, written in this order by WriteLibrary and also read by
// RunnerLibrary to fetch the runner's delegates.
const TypeSection kTypeSections[] = {
    {"Strings", OT_STRING, "string",
     "Every position, length and count of these methods is in bytes of UTF-8, except in `mblen`,\n"
     "`mbsubstr` and `mbnext`, which count characters. A Japanese character takes three bytes:\n"
     "`\"夜行\".len()` is 6, `\"夜行\".slice(0, 2)` cuts the first character in half, and\n"
     "`\"夜行\".mbsubstr(0, 1)` gives `\"夜\"`. Indexing, `s[i]`, gives the byte at `i` as an integer from\n"
     "-128 to 127."},
    {"Integers, floats and bools", OT_INTEGER, "number",
     "Integers, floats and bools share these methods. Integers are 32 bits, floats single precision."},
    {"Tables", OT_TABLE, "table",
     "A slot of the same name in the table or in its delegate comes before these methods."},
    {"Arrays", OT_ARRAY, "array", "Indices start at 0; a negative start or end counts from the end where it says so."},
    {"Functions", OT_CLOSURE, "function", "Script functions and the engine's native functions alike."},
    {"Generators", OT_GENERATOR, "generator",
     "A generator is what calling a function that contains `yield` gives; `resume` runs it to its next\n"
     "`yield`."},
    {"Threads", OT_THREAD, "thread",
     "The language's own threads, made by `newthread`, which run until they `suspend`; the engine's script\n"
     "threads are the class `Thread`, made by `fork`."},
    {"Classes", OT_CLASS, "class",
     "These are reached by calling them only (`C.instance()`), and a member of the class of the same\n"
     "name comes first."},
    {"Instances", OT_INSTANCE, "instance", "A member of the instance's class of the same name comes first."},
    {"Weak references", OT_WEAKREF, "weakref",
     "A weak reference, made by `weakref()`, does not keep its value alive. Read from a table slot, an\n"
     "array element or a field it gives its value instead."},
};

// Printed once, at the head of WriteLibrary.
constexpr const char* kLibraryAbout =
    "## The script language's library\n\n"
    "The functions the script language itself gives every script, with the engine's additions, as the\n"
    "engine's script machine holds them; then the methods each kind of value has, called with a dot\n"
    "(`\"abc\".len()`, `list.sort()`). A function that returns nothing returns null.\n\n"
    "An index, a slice bound or a position (`a[i]`, `insert`, `slice`, `find`, `substr`, ...) is a\n"
    "number in the integers: a float is cut toward zero, but NaN or a float past the integers (1.0e12)\n"
    "is no index, and fails or finds nothing as one past the end does. A count or a size (`resize`,\n"
    "the length of `substr`) reads such a float as the nearer end of the integers, NaN as 0.\n\n"
    "The stand-alone runner `sq` (`sq file.nut`) gives its scripts the stock language alone, so a script\n"
    "tried there first meets these differences. A name marked \"not in `sq`\" is one of the engine's\n"
    "additions: `sq` lacks it, and a call fails there with \"the index 'iabs' does not exist\" (with that\n"
    "name). One marked \"differs in `sq`\" is there in the stock form, which its description tells. The\n"
    "classes, global functions and values of the sections above are the engine's alone, but for `ARGS`;\n"
    "and `sq` writes what scripts print, and its errors, to standard output.\n\n";

// Printed once, before the type sections.
constexpr const char* kMethodsAbout =
    "## Methods of values\n\n"
    "Every value but null has the methods of its type; `x.tostring()` works on all of them.\n\n";

// ---- what the stand-alone runner has ------------------------------------------------------------

// How a slot of the engine's library stands beside the same place in the runner `sq`.
enum class InRunner { Same, Missing, Differs };

// The marks of the name column; a member that differs says in its description how `sq`'s does.
constexpr const char* kMissingMark = " (not in `sq`)";
// Appended after the name in a row or heading by RunnerMark.
constexpr const char* kDiffersMark = " (differs in `sq`)";

// Text that follows a name for each InRunner value; Same adds nothing.
const char* RunnerMark(InRunner in)
{
    switch (in) {
    case InRunner::Same: return "";
    case InRunner::Missing: return kMissingMark;
    case InRunner::Differs: return kDiffersMark;
    }
    return "";
}

// The library of the stand-alone runner, read from a machine of its own with the runner's
// libraries: the slots of its root table, of each class in it and of each type's default
// delegate, kept as what they are (a native's function and parameter check, a value's text).
class RunnerLibrary {
public:
    // Opens a separate machine, registers the runner's libraries into its root table and records
    // root slots, class members and delegates. It then closes the machine; Entry keeps no handle
    // into it, so the tables remain usable.
    RunnerLibrary()
    {
        HSQUIRRELVM v = sq_open(1024);
        sq_pushroottable(v);
        sqstd::RegisterRunnerLibraries(v);
        // Pops the root table pushed for registration; it is pushed again below for SlotsOfTop,
        // which pops it.
        sq_pop(v, 1);
        sq_pushroottable(v);
        for (const Slot& slot : SlotsOfTop(v)) {
            m_root[slot.name] = EntryOf(slot);
            if (slot.type == OT_CLASS) {
                // Pushed so that TableOf, through SlotsOfTop, reads the class's members and pops
                // it.
                sq_pushobject(v, slot.object);
                m_classes[slot.name] = TableOf(v);
            }
        }
        for (const TypeSection& section : kTypeSections) {
            // Only a type whose delegate is got receives a table; Method reports Missing for every
            // method of the others.
            if (SQ_SUCCEEDED(sq_getdefaultdelegate(v, section.type)))
                m_delegates[section.type] = TableOf(v);
        }
        sq_close(v);
    }

    // How a slot of the engine's root table stands against the runner's root.
    InRunner Global(const Slot& slot) const { return Compare(m_root, slot); }
    // A class the runner lacks makes each of its members Missing.
    InRunner ClassMember(const std::string& className, const Slot& slot) const
    {
        auto it = m_classes.find(className);
        return it == m_classes.end() ? InRunner::Missing : Compare(it->second, slot);
    }
    InRunner Method(SQObjectType type, const Slot& slot) const
    {
        auto it = m_delegates.find(type);
        return it == m_delegates.end() ? InRunner::Missing : Compare(it->second, slot);
    }

private:
    struct Entry {
        // What is compared: the slot's type, the native and parameter check that
        // sq::NativeFunction and sq::NativeParamsCheck give for its object, and its scalar text.
        SQObjectType type = OT_NULL;
        std::optional<SQFUNCTION> function;
        std::optional<SQInteger> check;
        std::string valueText;
    };
    using Table = std::map<std::string, Entry>;

    // Built for both machines alike, so a slot from the engine and one from the runner can be
    // compared field by field.
    static Entry EntryOf(const Slot& slot)
    {
        return {slot.type, sq::NativeFunction(slot.object), sq::NativeParamsCheck(slot.object), slot.valueText};
    }
    // The slots of the table or class on top of the stack; pops it.
    static Table TableOf(HSQUIRRELVM v)
    {
        Table table;
        for (const Slot& slot : SlotsOfTop(v))
            table[slot.name] = EntryOf(slot);
        return table;
    }
    // A class is the same when it is there: its members are compared one by one.
    static InRunner Compare(const Table& table, const Slot& slot)
    {
        auto it = table.find(slot.name);
        if (it == table.end())
            return InRunner::Missing;
        const Entry own = EntryOf(slot);
        const bool same = own.type == it->second.type && own.function == it->second.function &&
                          own.check == it->second.check && own.valueText == it->second.valueText;
        // Reads as (same || class) ? Same : Differs; a class found by name is Same, and its
        // members get their own marks through ClassMember.
        return same || slot.type == OT_CLASS ? InRunner::Same : InRunner::Differs;
    }

    Table m_root;
    // The members of each class of the runner's root, by class name.
    std::map<std::string, Table> m_classes;
    // The methods of each default delegate, by the type it was fetched for.
    std::map<SQObjectType, Table> m_delegates;
};

// ---- the reference ----------------------------------------------------------------------------

class ReferenceWriter {
public:
    // Indexes every binding record by kind. Classes are keyed by owner tag; members and constants
    // by (owner, name), where a null owner means global. A later record with the same key replaces
    // an earlier one.
    ReferenceWriter(HSQUIRRELVM v, const std::string& sourceRoot) : m_v(v), m_sources(sourceRoot)
    {
        for (const BindingRecord& record : sqobject::BindingRecords()) {
            if (record.kind == BindingRecord::Kind::Class)
                m_classes[record.owner] = &record;
            else if (record.kind == BindingRecord::Kind::Constant)
                m_constants[{record.owner, record.name}] = &record;
            else
                m_members[{record.owner, record.name}] = &record;
        }
    }

    // Empty until Write has run.
    const std::vector<Gap>& Gaps() const { return m_gaps; }

    // Writes the whole reference in one pass: the fixed preface, then classes, global functions,
    // values and tables, then constants, then the library. It must run before Gaps is read.
    std::string Write()
    {
        m_out << "# Script reference\n\n"
                 "Every class, global function and constant the engine gives its scripts, and at the end the\n"
                 "script language's own library and the methods of its values, written by\n"
                 "`orvek --print-script-reference SOURCE_DIR` from the engine's own registrations and the\n"
                 "descriptions beside each native in its sources; the test `docs.script_reference` fails when\n"
                 "this file differs from what the engine prints. After changing a binding, write it again from\n"
                 "the repository folder:\n\n"
                 "    build/test/src/app/orvek --print-script-reference . > docs/script-reference.md\n\n"
                 "`orvek --print-script-reference --check . [FOLDER]` lists what still lacks a description.\n\n"
                 "Arguments are written `name: type`. A type is `integer`, `float`, `number` (either), `bool`,\n"
                 "`string`, `array`, `table`, `function`, `class`, `instance`, `generator`, `thread`, `weakref`,\n"
                 "`null`, `any` or a class by name, and `A or B` takes either;\n"
                 "`= value` marks an argument that may be left out and the value it then takes, and `...` further\n"
                 "arguments that the description explains. A member that takes its arguments in several forms\n"
                 "lists each form on a line of its own, its result beside it. A class's first line says how\n"
                 "scripts make one; one \"made by the engine only\" comes from the engine's own methods. Colours\n"
                 "are 0xRRGGBBAA unless a description says otherwise. A class lists its own members; those of\n"
                 "its base class are listed there. In a class that extends Object, a getter `getName()` is read\n"
                 "as the member `name` too, and a setter `setName(value)` written as `name = value`\n"
                 "(`record.root` is `record.getRoot()`).\n\n"
                 "An argument of another type than the one written is converted, never refused: where an\n"
                 "`integer` or `float` is wanted, a float is cut toward zero for an integer (one past the integers\n"
                 "is the nearer of 2147483647 and -2147483648, NaN is 0), `true` and `false` are 1 and 0, and a\n"
                 "string, `null` or any other value is 0 (`setFileId(\"2\")` is slot 0); where a `bool` is wanted,\n"
                 "a number is true when it is not 0 once cut (0.5 is false), `null` is false and any other value\n"
                 "true; where a `string` is wanted, the value is written as text. A member whose description names\n"
                 "what it raises for another value checks that argument itself.\n\n";
        sq_pushroottable(m_v);
        // SlotsOfTop pops the root table pushed above.
        std::vector<Slot> root = SlotsOfTop(m_v);
        // A global array (ARGS) is listed with the values, written as its items.
        for (Slot& slot : root) {
            if (slot.type == OT_ARRAY)
                slot.valueText = ArrayText(m_v, slot.object);
        }
        // A slot that is no class, function or table and has no text, such as null or an instance,
        // is left out of every list.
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
        // Fills the tag-to-name map and the set of class names before any section is written;
        // TypeText and TypeProblem depend on both.
        for (const Slot* slot : classes)
            m_classNames[ClassTag(slot->object)] = slot->name;
        for (const auto& [tag, name] : m_classNames)
            m_typeNames.insert(name);

        // What comes with the script language has no record of the engine's registrations.
        std::vector<const Slot*> library;
        // Collects a slot into `library` when it has no record, and returns true so erase_if
        // removes it from the engine's list.
        const auto fromLibrary = [&](const Slot* slot, bool recorded) {
            if (!recorded)
                library.push_back(slot);
            return !recorded;
        };
        // A class counts as the engine's when its tag has a class record; a function or value when
        // a global record of its name exists. Tables are never moved to the library.
        std::erase_if(classes, [&](const Slot* s) { return fromLibrary(s, m_classes.count(ClassTag(s->object)) > 0); });
        std::erase_if(functions, [&](const Slot* s) {
            return fromLibrary(s, m_members.count({nullptr, s->name}) > 0);
        });
        std::erase_if(values, [&](const Slot* s) { return fromLibrary(s, m_constants.count({nullptr, s->name}) > 0); });

        m_out << "## Classes\n\n";
        for (const Slot* slot : classes)
            WriteClass(*slot);
        // The functions and values headings are always written, and an empty list then prints its
        // "No members" or "None" line; the tables heading appears only when there are tables.
        m_out << "## Global functions\n\n";
        WriteMembers(nullptr, functions, "");
        m_out << "## Global values\n\n";
        WriteValues(nullptr, "", values);
        if (!tables.empty())
            m_out << "## Global tables\n\n";
        for (const Slot* slot : tables)
            WriteGroup(nullptr, *slot, slot->name);
        WriteConstants();
        WriteLibrary(library);
        return m_out.str();
    }

private:
    // Pushes the class, reads its tag and pops it, leaving the stack as it was.
    const void* ClassTag(const HSQOBJECT& object)
    {
        sq_pushobject(m_v, object);
        const void* tag = sqobject::ClassTagAt(m_v, -1);
        sq_pop(m_v, 1);
        return tag;
    }

    // A class-typed value is written as the root name of its class. It is written "instance" when
    // that class is not among the root classes, and otherwise as the recorded type name.
    std::string TypeText(const ScriptType& type)
    {
        if (type.classTag) {
            auto it = m_classNames.find(type.classTag);
            return it != m_classNames.end() ? it->second : "instance";
        }
        return type.name;
    }

    void AddGap(const std::string& file, const std::string& subject, GapKind kind, const std::string& detail = "")
    {
        m_gaps.push_back({file, subject, kind, detail});
    }

    // What is wrong with a type of a form line, or "".
    std::string TypeProblem(const std::string& type)
    {
        // Built-in type words; a root class name is accepted too, through m_typeNames.
        static const std::set<std::string> kTypes = {"integer", "float",    "number",    "bool",   "string",
                                                     "array",   "table",    "function",  "null",   "any",
                                                     "class",   "instance", "generator", "thread", "weakref"};
        // Each alternative must be known, and the first unknown one is reported: "integer or
        // Image" passes when Image is a root class, "int" gives "unknown type `int`".
        const std::vector<std::string> words = Alternatives(type);
        if (words.empty())
            return "an empty type";
        for (const std::string& word : words) {
            if (!kTypes.count(word) && !m_typeNames.count(word))
                return "unknown type `" + word + "`";
        }
        return {};
    }

    // The forms of `name` among a block's form lines; problems become gaps of `subject`.
    std::vector<Form> FormsOf(const ReferenceDoc& doc, const std::string& name, const std::string& subject)
    {
        // A form line that fails to parse, or names an unknown type, becomes a gap and is left
        // out; the forms returned are the valid ones named `name`.
        std::vector<Form> forms;
        for (const std::string& line : doc.forms) {
            std::string error;
            std::optional<Form> form = ParseForm(line, error);
            if (form && form->name != name)
                continue; // a form of another entry sharing the native
            if (!form) {
                AddGap(doc.file, subject, GapKind::Arguments, "form `" + line + "`: " + error);
                continue;
            }
            // Each argument's problem overwrites the last, so only the last bad argument type is
            // named.
            for (const Form::Argument& argument : form->arguments) {
                const std::string problem = TypeProblem(argument.type);
                if (!problem.empty())
                    error = problem;
            }
            if (!form->result.empty() && !TypeProblem(form->result).empty())
                error = TypeProblem(form->result);
            if (!error.empty()) {
                AddGap(doc.file, subject, GapKind::Arguments, "form `" + line + "`: " + error);
                continue;
            }
            forms.push_back(std::move(*form));
        }
        // Adds one gap when no line even starts with `name(`. A line of this entry that failed to
        // parse is already a gap, and this guard keeps it from being reported twice.
        if (forms.empty() && !doc.forms.empty() &&
            std::all_of(doc.forms.begin(), doc.forms.end(), [&](auto& l) { return l.rfind(name + "(", 0) != 0; }))
            AddGap(doc.file, subject, GapKind::Arguments, "its block's forms name another entry");
        return forms;
    }

    // An empty text is a gap without detail. Otherwise the text's last character must be '.', so
    // "Gives the width" is reported, and so is a text ending ".)".
    void CheckSentence(const ReferenceDoc& doc, const std::string& subject, GapKind kind)
    {
        if (doc.text.empty())
            AddGap(doc.file, subject, kind);
        else if (doc.text.back() != '.')
            AddGap(doc.file, subject, kind, "does not end with a full stop");
    }

    void WriteClass(const Slot& slot)
    {
        // SlotsOfTop pops the class pushed here; its tag is read first, while it is on the stack.
        sq_pushobject(m_v, slot.object);
        const void* tag = sqobject::ClassTagAt(m_v, -1);
        std::vector<Slot> members = SlotsOfTop(m_v);
        sq_pushobject(m_v, slot.object);
        // Pushes the base class, or another value when there is none.
        sq_getbase(m_v, -1);
        std::vector<Slot> inherited;
        std::string baseName;
        // A base class's slots are read and popped, and its name shown only when it is a root
        // class; any non-class value is popped instead.
        if (sq_gettype(m_v, -1) == OT_CLASS) {
            HSQOBJECT base;
            sq_getstackobj(m_v, -1, &base);
            auto it = m_classNames.find(ClassTag(base));
            baseName = it != m_classNames.end() ? it->second : "";
            inherited = SlotsOfTop(m_v);
        } else {
            sq_pop(m_v, 1);
        }
        // Pops the class pushed a second time, so the stack is back where it started.
        sq_pop(m_v, 1);

        // Write removed every class without a record before calling this, so at() finds one.
        const BindingRecord& record = *m_classes.at(tag);
        const std::string file = m_sources.RepositoryPath(record.file);
        m_out << "### " << slot.name;
        if (!baseName.empty())
            m_out << " (extends " << baseName << ")";
        m_out << "\n\n";
        const std::string about = m_sources.ClassDescription(file, record.line, slot.name);
        if (!about.empty())
            m_out << Escaped(about) << "\n\n";
        WriteConstructor(tag, record, slot.name);
        std::vector<const Slot*> own, groups, values;
        for (const Slot& member : members) {
            // The constructor is described by WriteConstructor, and weakref is never listed.
            if (member.name == "constructor" || member.name == "weakref")
                continue;
            if (member.type == OT_TABLE) {
                groups.push_back(&member);
                continue;
            }
            // A member whose name, type and pointer equal a slot of the base is inherited and left
            // for the base's own section; an override has its own object and is listed.
            const bool fromBase = std::any_of(inherited.begin(), inherited.end(), [&](const Slot& b) {
                return b.name == member.name && b.type == member.type &&
                       b.object._unVal.pRefCounted == member.object._unVal.pRefCounted;
            });
            if (fromBase)
                continue;
            if (IsFunction(member.type))
                own.push_back(&member);
            else
                values.push_back(&member);
        }
        WriteMembers(tag, own, slot.name);
        if (!values.empty())
            WriteValues(tag, slot.name + ".", values);
        for (const Slot* group : groups)
            WriteGroup(tag, *group, slot.name + "." + group->name);
    }

    // Picks one of three openings: made by the engine only, made with no arguments, or the
    // constructor's forms read from the sources.
    void WriteConstructor(const void* tag, const BindingRecord& record, const std::string& name)
    {
        if (!record.constructible) {
            m_out << "Made by the engine only.\n\n";
            return;
        }
        if (!record.constructorReadsArguments) {
            m_out << "Scripts make one with `" << name << "()`.\n\n";
            return;
        }
        const std::string file = m_sources.RepositoryPath(record.file);
        ReferenceDoc doc = m_sources.ForConstructor(file, record.line, name);
        // The forms come from the block of the class registration first, then from the member
        // record named "constructor", read as a raw native (arity -1).
        if (doc.forms.empty()) {
            // A class made without the builder names its constructor's native at its registration.
            auto constructor = m_members.find({tag, "constructor"});
            if (constructor != m_members.end()) {
                ReferenceDoc own = m_sources.ForMember(m_sources.RepositoryPath(constructor->second->file),
                                                       constructor->second->line, "constructor", -1);
                if (!own.forms.empty())
                    doc = own;
            }
        }
        // Constructor forms must be named like the class to be taken.
        const std::vector<Form> forms = FormsOf(doc, name, name);
        if (forms.empty()) {
            // A gap is added only when the block has no form lines at all; lines that failed to
            // parse are already gaps from FormsOf.
            if (doc.forms.empty())
                AddGap(doc.file, name, GapKind::Constructor);
            m_out << "Scripts make one with `" << name << "(...)`.\n\n";
            return;
        }
        m_out << "Scripts make one with ";
        // Three forms are written "`A(...)`, `A(...)` or `A(...)`": commas between them and "or"
        // before the last.
        for (size_t i = 0; i < forms.size(); ++i)
            m_out << (i == 0                  ? ""
                      : i + 1 == forms.size() ? " or "
                                              : ", ")
                  << "`" << name << forms[i].ArgumentsText() << "`";
        m_out << ".";
        if (!doc.text.empty())
            m_out << " " << Escaped(doc.text);
        m_out << "\n\n";
    }

    // `arguments` and `results` hold one entry per form, in the same order; `description` is the
    // block's text.
    struct Row {
        std::vector<std::string> arguments, results;
        std::string description;
    };

    // With forms, each is checked against the recorded conversion and shown even when a gap is
    // added. Without forms, the arguments are built from the declaration's parameter names and the
    // converted types.
    Row ConvertedRow(const BindingRecord& record, const ReferenceDoc& doc, const std::vector<Form>& forms,
                     const std::string& subject)
    {
        Row row;
        const std::string result = TypeText(record.result);
        if (!forms.empty()) {
            // Forms written for a converted member must agree with what the native converts.
            for (const Form& form : forms) {
                std::string problem;
                // E.g. "f(a: integer, ...)" against a native of one argument gives "the form takes
                // 1 argument or more, the native 1".
                if (form.more || form.arguments.size() != record.arguments.size()) {
                    problem = "the form takes " + Counted(form.arguments.size(), "argument") +
                              (form.more ? " or more" : "") + ", the native " + std::to_string(record.arguments.size());
                }
                for (size_t i = 0; problem.empty() && i < form.arguments.size(); ++i) {
                    const std::string converted = TypeText(record.arguments[i]);
                    const std::vector<std::string> said = Alternatives(form.arguments[i].type);
                    // A converted "any" or "instance" accepts whatever type the form writes; any
                    // other converted type must be one of the form's alternatives.
                    if (converted != "any" && converted != "instance" &&
                        std::find(said.begin(), said.end(), converted) == said.end())
                        problem = "argument " + form.arguments[i].name + " converts as " + converted;
                }
                const std::vector<std::string> gives = Alternatives(form.result);
                // An empty result text on one side but not the other is a mismatch: a form with
                // "-> integer" for a native whose result text is empty gives "the native returns
                // nothing".
                if (problem.empty() && result.empty() != form.result.empty())
                    problem = result.empty() ? "the native returns nothing" : "the native returns " + result;
                else if (problem.empty() && !result.empty() && result != "any" && result != "instance" &&
                         std::find(gives.begin(), gives.end(), result) == gives.end())
                    problem = "the native returns " + result;
                if (!problem.empty())
                    AddGap(doc.file, subject, GapKind::Arguments, problem);
                row.arguments.push_back(form.ArgumentsText());
                row.results.push_back(form.result);
            }
            return row;
        }
        std::string arguments = "(";
        // No declaration and a declaration of another parameter count are two different gaps.
        const std::vector<std::string> names = doc.parameters.value_or(std::vector<std::string>());
        if (!doc.parameters)
            AddGap(doc.file, subject, GapKind::Arguments,
                   doc.native.empty() ? "its registration names no native"
                                      : "no declaration of " + doc.native + " with " +
                                            std::to_string(record.arguments.size()) + " parameters found");
        else if (names.size() != record.arguments.size())
            AddGap(doc.file, subject, GapKind::Arguments, "the declaration of " + doc.native + " differs in count");
        // The recorded arguments set the count. E.g. arguments (integer, string) with parameters
        // {"w", ""} give "(w: integer, string)" and a gap for parameter 2.
        for (size_t i = 0; i < record.arguments.size(); ++i) {
            const std::string name = i < names.size() ? names[i] : "";
            if (doc.parameters && i < names.size() && name.empty())
                AddGap(doc.file, subject, GapKind::Arguments,
                       "parameter " + std::to_string(i + 1) + " of " + doc.native + " has no name");
            arguments += (i ? ", " : "") + (name.empty() ? "" : name + ": ") + TypeText(record.arguments[i]);
        }
        row.arguments.push_back(arguments + ")");
        row.results.push_back(result);
        return row;
    }

    // A null owner and an empty className mean global functions, whose subjects are bare names and
    // which never get the static mark.
    void WriteMembers(const void* owner, const std::vector<const Slot*>& slots, const std::string& className)
    {
        if (slots.empty()) {
            m_out << "No members of its own.\n\n";
            return;
        }
        m_out << kMembersHead;
        for (const Slot* slot : slots) {
            const std::string subject = className.empty() ? slot->name : className + "." + slot->name;
            auto it = m_members.find({owner, slot->name});
            const BindingRecord* record = it != m_members.end() ? it->second : nullptr;
            Row row;
            // A slot without a record gets "(...)" and a gap filed under its class's registering
            // file, or under "" for a global.
            if (!record) {
                AddGap(m_classes.count(owner) ? m_sources.RepositoryPath(m_classes.at(owner)->file) : "", subject,
                       GapKind::Arguments, "made outside the binding kit: it has no record");
                row.arguments.push_back("(...)");
            } else {
                // A raw native reads its own arguments, so -1 tells ForMember not to match a
                // parameter count.
                const int arity = record->raw ? -1 : static_cast<int>(record->arguments.size());
                const ReferenceDoc doc =
                    m_sources.ForMember(m_sources.RepositoryPath(record->file), record->line, slot->name, arity);
                const std::vector<Form> forms = FormsOf(doc, slot->name, subject);
                // Converted natives are checked by ConvertedRow. Raw ones depend on their form
                // lines alone, and fall back to "(...)" when they have none.
                if (!record->raw) {
                    row = ConvertedRow(*record, doc, forms, subject);
                } else if (forms.empty()) {
                    if (doc.forms.empty())
                        AddGap(doc.file, subject, GapKind::Arguments, "no form line");
                    row.arguments.push_back("(...)");
                } else {
                    for (const Form& form : forms) {
                        row.arguments.push_back(form.ArgumentsText());
                        row.results.push_back(form.result);
                    }
                }
                // Every recorded member must have a described sentence, whatever its arguments.
                CheckSentence(doc, subject, GapKind::Sentence);
                row.description = doc.text;
            }
            WriteRow(slot->name, record && record->isStatic && !className.empty() ? " (static)" : "", row);
        }
        m_out << "\n";
    }

    // Header of every member table, both the engine's and the library's.
    static constexpr const char* kMembersHead = "| name | arguments | returns | description |\n|---|---|---|---|\n";

    // `mark` follows the name: " (static)", or how the member stands in `sq` (RunnerMark).
    void WriteRow(const std::string& name, const std::string& mark, Row row)
    {
        // One result for every form when they agree.
        if (std::all_of(row.results.begin(), row.results.end(), [&](auto& r) { return r == row.results[0]; }))
            row.results.resize(std::min<size_t>(row.results.size(), 1));
        m_out << "| `" << name << "`" << mark << " | " << CodeLines(row.arguments) << " | " << CodeLines(row.results)
              << " | " << Escaped(row.description) << " |\n";
    }

    // Cells of several lines, each in code; empty lines stay empty.
    static std::string CodeLines(const std::vector<std::string>& lines)
    {
        std::string cell;
        for (size_t i = 0; i < lines.size(); ++i)
            cell += (i ? "<br>" : "") + (lines[i].empty() ? std::string() : "`" + Escaped(lines[i]) + "`");
        return cell;
    }

    // One row per constant or value; `prefix` + name is its full name, `path` its recorded name.
    void WriteConstantRows(const void* owner, const std::string& prefix, const std::string& pathPrefix,
                           const std::vector<const Slot*>& slots)
    {
        m_out << "| name | value | meaning |\n|---|---|---|\n";
        for (const Slot* slot : slots) {
            const std::string subject = prefix + slot->name;
            auto it = m_constants.find({owner, pathPrefix + slot->name});
            std::string meaning;
            // A value without a record still gets its row, with an empty meaning.
            if (it == m_constants.end()) {
                AddGap("", subject, GapKind::Constant, "made outside the binding kit: it has no record");
            } else {
                const ReferenceDoc doc =
                    m_sources.ForConstant(m_sources.RepositoryPath(it->second->file), it->second->line, slot->name);
                CheckSentence(doc, subject, GapKind::Constant);
                meaning = doc.text;
            }
            m_out << "| `" << subject << "` | `" << Escaped(slot->valueText) << "` | " << Escaped(meaning) << " |\n";
        }
        m_out << "\n";
    }

    // Prints "None." for an empty list, so each values heading always has content.
    void WriteValues(const void* owner, const std::string& prefix, const std::vector<const Slot*>& slots)
    {
        if (slots.empty()) {
            m_out << "None.\n\n";
            return;
        }
        WriteConstantRows(owner, prefix, "", slots);
    }

    // A table of named values (its scalar entries), in value order (names break ties, as sorted).
    void WriteGroup(const void* owner, const Slot& slot, const std::string& title)
    {
        sq_pushobject(m_v, slot.object);
        std::vector<Slot> entries = SlotsOfTop(m_v);
        std::stable_sort(entries.begin(), entries.end(), [](const Slot& a, const Slot& b) {
            if (a.type != OT_INTEGER || b.type != OT_INTEGER)
                return false;
            return std::stoll(a.valueText) < std::stoll(b.valueText);
        });
        m_out << "### " << title << "\n\n";
        // The group's own description: above the line that names it, beside its first entry's record.
        auto first = entries.empty() ? m_constants.end() : m_constants.find({owner, slot.name + "." + entries[0].name});
        if (first != m_constants.end()) {
            const ReferenceDoc doc =
                m_sources.ForConstant(m_sources.RepositoryPath(first->second->file), first->second->line, slot.name);
            if (!doc.text.empty())
                m_out << Escaped(doc.text) << "\n\n";
        }
        // Only entries with a scalar text get rows; nested tables and other values are dropped.
        std::vector<const Slot*> scalars;
        for (const Slot& entry : entries) {
            if (!entry.valueText.empty())
                scalars.push_back(&entry);
        }
        WriteConstantRows(owner, title + ".", slot.name + ".", scalars);
    }

    // Tables of the const table become groups, written as they are met in name order; the
    // remaining scalars follow under one heading.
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
            WriteGroup(nullptr, slot, slot.name);
        }
        if (!plain.empty()) {
            m_out << "### Single constants\n\n";
            WriteConstantRows(nullptr, "", "", plain);
        }
    }

    // ---- the script language's library --------------------------------------------------------

    // The files of the registrations into `target` (a table or class), as paths from the root, in
    // the order they were first registered.
    std::vector<std::string> RegisteringFiles(const void* target)
    {
        std::vector<std::string> files;
        for (const sq::LibraryRegistration& registration : sq::LibraryRegistrations()) {
            if (registration.target != target)
                continue;
            const std::string file = m_sources.RepositoryPath(registration.file.c_str());
            if (std::find(files.begin(), files.end(), file) == files.end())
                files.push_back(file);
        }
        return files;
    }

    // What the sources say of the slot of `target` (a table or class): beside the entry of the
    // registration table that made it, else beside its name in quotes in `files`.
    ReferenceDoc LibraryDoc(const HSQOBJECT& target, const Slot& slot, const std::vector<std::string>& files)
    {
        if (const std::optional<sq::LibraryOrigin> origin = sq::FindLibraryOrigin(target, slot.name, slot.object)) {
            const sq::LibraryRegistration& registration = *origin->registration;
            std::vector<std::string> names;
            for (const sq::LibraryRegistration::Entry& entry : registration.entries)
                names.push_back(entry.name);
            return m_sources.ForLibraryEntry(m_sources.RepositoryPath(registration.file.c_str()), registration.line,
                                             names, origin->index);
        }
        return m_sources.ForQuotedName(files, slot.name);
    }

    // What is wrong with the number of arguments of `form` under a native's parameter check (the
    // parameters with `this`, negative for "at least", 0 for no check), or "".
    static std::string CountProblem(const Form& form, SQInteger check)
    {
        const size_t most = form.arguments.size();
        const size_t least = static_cast<size_t>(std::count_if(
            form.arguments.begin(), form.arguments.end(), [](const Form::Argument& a) { return a.fallback.empty(); }));
        if (check > 0) {
            const size_t wanted = static_cast<size_t>(check - 1);
            if (form.more || least != wanted || most != wanted)
                return "its parameter check takes exactly " + Counted(wanted, "argument");
        } else if (check < 0 && least < static_cast<size_t>(-check - 1)) {
            return "its parameter check takes at least " + Counted(static_cast<size_t>(-check - 1), "argument");
        }
        return {};
    }

    // The row of a library function: its forms (named `name`), checked against the native's
    // parameter check, and its sentence.
    Row LibraryRow(const ReferenceDoc& doc, const std::string& name, const std::string& subject,
                   std::optional<SQInteger> check, GapKind missingForm = GapKind::Arguments)
    {
        Row row;
        if (doc.file.empty()) {
            AddGap("", subject, GapKind::Arguments, "no registration of it found in the sources");
            row.arguments.push_back("(...)");
            return row;
        }
        const std::vector<Form> forms = FormsOf(doc, name, subject);
        if (forms.empty()) {
            // For a constructor the gap is of kind Constructor and has no detail.
            if (doc.forms.empty())
                AddGap(doc.file, subject, missingForm, missingForm == GapKind::Arguments ? "no form line" : "");
            row.arguments.push_back("(...)");
        }
        for (const Form& form : forms) {
            // A slot with no parameter check is not checked for counts.
            if (const std::string problem = check ? CountProblem(form, *check) : ""; !problem.empty())
                AddGap(doc.file, subject, GapKind::Arguments, problem);
            row.arguments.push_back(form.ArgumentsText());
            row.results.push_back(form.result);
        }
        CheckSentence(doc, subject, GapKind::Sentence);
        row.description = doc.text;
        return row;
    }

    // A member of the library that `sq` has in another form must say in its description how
    // `sq`'s differs, so that a script tried there first meets no surprise.
    void CheckRunnerSentence(const Row& row, const std::string& file, const std::string& subject, InRunner in)
    {
        if (in == InRunner::Differs && !row.description.empty() && row.description.find("`sq`") == std::string::npos)
            AddGap(file, subject, GapKind::Sentence, "does not say how `sq`'s differs");
    }

    // The row of a slot of the library, marked with how it stands in `sq`.
    void WriteLibraryRow(const ReferenceDoc& doc, const Slot& slot, const std::string& subject, InRunner in)
    {
        // The count check uses the engine's own native parameter check for the slot.
        const Row row = LibraryRow(doc, slot.name, subject, sq::NativeParamsCheck(slot.object));
        CheckRunnerSentence(row, doc.file, subject, in);
        WriteRow(slot.name, RunnerMark(in), row);
    }

    // The function slots of a table or class of the library, one row each; `prefix` + name is
    // the subject of a gap, and `inRunner` tells how a slot stands in `sq`.
    template <class InRunnerOf>
    void WriteLibraryMembers(const HSQOBJECT& target, const std::vector<const Slot*>& slots, const std::string& prefix,
                             const InRunnerOf& inRunner)
    {
        // The registering files are found once per target and shared by every slot's search.
        const std::vector<std::string> files = RegisteringFiles(target._unVal.pRefCounted);
        m_out << kMembersHead;
        for (const Slot* slot : slots)
            WriteLibraryRow(LibraryDoc(target, *slot, files), *slot, prefix + slot->name, inRunner(*slot));
        m_out << "\n";
    }

    // A class of the library: the line above its registration describes it, its "constructor"
    // entry says how scripts make one.
    void WriteLibraryClass(const Slot& slot)
    {
        const void* target = slot.object._unVal.pRefCounted;
        const std::vector<std::string> files = RegisteringFiles(target);
        // A class heading is one level below its section; m_runner.Global marks it Missing only
        // when `sq` has no slot of its name.
        m_out << "#### " << slot.name << RunnerMark(m_runner.Global(slot)) << "\n\n";
        // Only the first registration into the class supplies its description, looked for near
        // that registration's line under the class's name.
        for (const sq::LibraryRegistration& registration : sq::LibraryRegistrations()) {
            if (registration.target != target)
                continue;
            const ReferenceDoc about = m_sources.ForConstant(m_sources.RepositoryPath(registration.file.c_str()),
                                                             registration.line, slot.name);
            CheckSentence(about, slot.name, GapKind::Sentence);
            if (!about.text.empty())
                m_out << Escaped(about.text) << "\n\n";
            break;
        }
        sq_pushobject(m_v, slot.object);
        const std::vector<Slot> members = SlotsOfTop(m_v);
        std::vector<const Slot*> functions;
        for (const Slot& member : members) {
            // Every slot but "constructor" is listed as a member, whether or not it is a function.
            if (member.name != "constructor") {
                functions.push_back(&member);
                continue;
            }
            const ReferenceDoc doc = LibraryDoc(slot.object, member, files);
            const Row row =
                LibraryRow(doc, slot.name, slot.name, sq::NativeParamsCheck(member.object), GapKind::Constructor);
            m_out << "Scripts make one with ";
            // Several forms are joined by " or "; the "(...)" fallback of LibraryRow prints as
            // `Name(...)`.
            for (size_t i = 0; i < row.arguments.size(); ++i)
                m_out << (i ? " or " : "") << "`" << slot.name << row.arguments[i] << "`";
            m_out << "." << (row.description.empty() ? "" : " " + Escaped(row.description)) << "\n\n";
        }
        WriteLibraryMembers(slot.object, functions, slot.name + ".",
                            [&](const Slot& member) { return m_runner.ClassMember(slot.name, member); });
    }

    void WriteLibrary(const std::vector<const Slot*>& library)
    {
        m_out << kLibraryAbout;
        // The root's handle is kept only to identify its registrations and origins; the table
        // itself is popped at once.
        sq_pushroottable(m_v);
        HSQOBJECT root;
        sq_getstackobj(m_v, -1, &root);
        sq_pop(m_v, 1);
        const std::vector<std::string> rootFiles = RegisteringFiles(root._unVal.pRefCounted);

        // Each slot goes to the section of the file that registers it; a file of no section makes
        // one of its own, named by its path.
        std::vector<GlobalSection> sections(std::begin(kGlobalSections), std::end(kGlobalSections));
        std::vector<std::vector<const Slot*>> bySection(sections.size());
        std::map<const Slot*, ReferenceDoc> docs;
        for (const Slot* slot : library) {
            std::string file;
            // A class is placed by the first file registering into it. Any other slot is placed by
            // the file where its description was found, and that doc is kept for writing.
            if (slot->type == OT_CLASS) {
                const std::vector<std::string> own = RegisteringFiles(slot->object._unVal.pRefCounted);
                file = own.empty() ? "" : own.front();
            } else {
                docs[slot] = LibraryDoc(root, *slot, rootFiles);
                file = docs[slot].file;
            }
            auto section = std::find_if(sections.begin(), sections.end(), [&](const GlobalSection& s) {
                return std::find(s.files.begin(), s.files.end(), file) != s.files.end() ||
                       (file.empty() && s.files.empty());
            });
            // An unlisted file gets a section titled by its path. An empty file gets one titled
            // "Found in no source", which later unfound slots then match through its file list
            // {""}.
            if (section == sections.end()) {
                sections.push_back({file.empty() ? "Found in no source" : file, "", {file}});
                bySection.emplace_back();
                section = sections.end() - 1;
            }
            bySection[static_cast<size_t>(section - sections.begin())].push_back(slot);
        }
        // Within a section: functions first, then a values table, then classes, each in root name
        // order; a section with no slots is skipped.
        for (size_t i = 0; i < sections.size(); ++i) {
            if (bySection[i].empty())
                continue;
            m_out << "### " << sections[i].title << "\n\n";
            if (!sections[i].about.empty())
                m_out << sections[i].about << "\n\n";
            std::vector<const Slot*> values, classes;
            bool first = true;
            for (const Slot* slot : bySection[i]) {
                if (slot->type == OT_CLASS) {
                    classes.push_back(slot);
                } else if (!IsFunction(slot->type)) {
                    values.push_back(slot);
                } else {
                    // The table head is printed before the first function only, so a section
                    // without functions has none.
                    m_out << (first ? kMembersHead : "");
                    first = false;
                    WriteLibraryRow(docs[slot], *slot, slot->name, m_runner.Global(*slot));
                }
            }
            m_out << (first ? "" : "\n");
            if (!values.empty()) {
                m_out << "| name | value | meaning |\n|---|---|---|\n";
                for (const Slot* slot : values) {
                    // Non-class slots all got a doc in the placing loop above.
                    const ReferenceDoc& doc = docs[slot];
                    if (doc.file.empty())
                        AddGap("", slot->name, GapKind::Constant, "no registration of it found in the sources");
                    else
                        CheckSentence(doc, slot->name, GapKind::Constant);
                    const InRunner in = m_runner.Global(*slot);
                    // The text is wrapped in a Row only to reuse the runner check.
                    CheckRunnerSentence(Row{{}, {}, doc.text}, doc.file, slot->name, in);
                    m_out << "| `" << slot->name << "`" << RunnerMark(in) << " | `" << Escaped(slot->valueText)
                          << "` | " << Escaped(doc.text) << " |\n";
                }
                m_out << "\n";
            }
            for (const Slot* slot : classes)
                WriteLibraryClass(*slot);
        }

        // The methods of each type: its default delegate.
        m_out << kMethodsAbout;
        for (const TypeSection& section : kTypeSections) {
            // A type whose delegate cannot be got is left out.
            if (SQ_FAILED(sq_getdefaultdelegate(m_v, section.type)))
                continue;
            HSQOBJECT delegate;
            // The handle is taken before SlotsOfTop pops the delegate.
            sq_getstackobj(m_v, -1, &delegate);
            const std::vector<Slot> methods = SlotsOfTop(m_v);
            std::vector<const Slot*> slots;
            for (const Slot& method : methods)
                slots.push_back(&method);
            m_out << "### " << section.title << "\n\n" << section.about << "\n\n";
            // Gap subjects read like "string.len".
            WriteLibraryMembers(delegate, slots, std::string(section.subject) + ".",
                                [&](const Slot& method) { return m_runner.Method(section.type, method); });
        }
    }

    HSQUIRRELVM m_v;
    ReferenceSources m_sources;
    // Built with the writer, so each ReferenceWriter opens and closes its own runner machine.
    RunnerLibrary m_runner;
    std::ostringstream m_out;
    // Record pointers by class tag, as the constructor indexed them.
    std::map<const void*, const BindingRecord*> m_classes;
    std::map<std::pair<const void*, std::string>, const BindingRecord*> m_members;
    std::map<std::pair<const void*, std::string>, const BindingRecord*> m_constants;
    // Tags of root classes to their names, filled at the start of Write.
    std::map<const void*, std::string> m_classNames;
    // The same names as a set, accepted as types in form lines.
    std::set<std::string> m_typeNames;
    std::vector<Gap> m_gaps;
};

// The gap list grouped by the file each text belongs in, with counts.
std::string GapReport(const std::vector<Gap>& gaps, size_t& shown, const std::string& folder)
{
    std::map<std::string, std::vector<const Gap*>> byFile;
    std::map<GapKind, size_t> byKind;
    shown = 0;
    for (const Gap& gap : gaps) {
        if (!folder.empty() && gap.file.rfind(folder, 0) != 0)
            continue;
        byFile[gap.file].push_back(&gap);
        ++byKind[gap.kind];
        ++shown;
    }
    std::ostringstream out;
    // Files in map order, so "(no source)", for the empty path, comes first.
    for (const auto& [file, list] : byFile) {
        out << (file.empty() ? "(no source)" : file) << ": " << list.size() << "\n";
        for (const Gap* gap : list) {
            out << "  " << gap->subject << ": " << GapKindText(gap->kind);
            if (!gap->detail.empty())
                out << " (" << gap->detail << ")";
            out << "\n";
        }
    }
    // Every kind is named in the summary, with 0 for a kind that has no gaps.
    out << "gaps: " << shown << " in " << Counted(byFile.size(), "file") << " (constructor lines "
        << byKind[GapKind::Constructor] << ", member sentences " << byKind[GapKind::Sentence] << ", member arguments "
        << byKind[GapKind::Arguments] << ", constants " << byKind[GapKind::Constant] << ")\n";
    return out.str();
}

} // namespace

std::string WriteScriptReference(HSQUIRRELVM v, const std::string& sourceRoot)
{
    // The stack height is saved and set back after Write, whatever Write left on it.
    const SQInteger top = sq_gettop(v);
    std::string text = ReferenceWriter(v, sourceRoot).Write();
    sq_settop(v, top);
    return text;
}

ScriptReferenceCheck CheckScriptReference(HSQUIRRELVM v, const std::string& sourceRoot, const std::string& folder)
{
    // Writes the reference only to collect its gaps; the text is discarded.
    const SQInteger top = sq_gettop(v);
    ReferenceWriter writer(v, sourceRoot);
    writer.Write();
    sq_settop(v, top);
    ScriptReferenceCheck check;
    check.report = GapReport(writer.Gaps(), check.gaps, folder);
    return check;
}
