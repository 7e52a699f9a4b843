// The string library: "format", "strip", "lstrip", "rstrip", "split" and the class "regexp".
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "squirrel/stdlib/sqstdlib.h"
#include "squirrel/stdlib/sqstdrex.h"

namespace sqstd {

namespace {

constexpr size_t kMaxSpecLength = 20; // flags, width and precision together

bool IsFormatFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// C white space of the "C" locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

template <typename T>
void AppendPrintf(std::string& out, const char* spec, T value)
{
    char small[128];
    int n = std::snprintf(small, sizeof small, spec, value);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n)); // may hold a zero byte ("%c" of 0)
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::snprintf(big.data(), big.size(), spec, value);
    out.append(big.data(), static_cast<size_t>(n));
}

// The stock "format": values are checked against their conversion one by one while the text is
// built; "%s" wants a string.
SQInteger StringFormat(HSQUIRRELVM v)
{
    const SQChar* fmt = nullptr;
    sq_getstring(v, 2, &fmt);
    const size_t len = static_cast<size_t>(sq_getsize(v, 2));
    const SQInteger top = sq_gettop(v);
    SQInteger nparam = 3;
    std::string out;
    size_t pos = 0;
    while (pos < len) {
        if (fmt[pos] != '%') {
            out.push_back(fmt[pos++]);
            continue;
        }
        if (pos + 1 < len && fmt[pos + 1] == '%') {
            out.push_back('%');
            pos += 2;
            continue;
        }
        if (nparam > top)
            return sq_throwerror(v, "not enough paramters for the given format string");
        FormatSpec spec;
        if (const char* err = ReadFormatSpec(fmt, len, pos, spec))
            return sq_throwerror(v, err);
        const SQObjectType type = sq_gettype(v, nparam);
        switch (FormatKindOf(spec.conversion)) {
        case FormatKind::String: {
            const SQChar* s = nullptr;
            if (SQ_FAILED(sq_getstring(v, nparam, &s)))
                return sq_throwerror(v, "string expected for the specified format");
            AppendFormattedString(out, spec, s);
            break;
        }
        case FormatKind::Integer: {
            SQInteger i = 0;
            if (!(type & SQOBJECT_NUMERIC))
                return sq_throwerror(v, "integer expected for the specified format");
            sq_getinteger(v, nparam, &i);
            AppendFormattedInteger(out, spec, i);
            break;
        }
        case FormatKind::Float: {
            SQFloat f = 0;
            if (!(type & SQOBJECT_NUMERIC))
                return sq_throwerror(v, "float expected for the specified format");
            sq_getfloat(v, nparam, &f);
            AppendFormattedFloat(out, spec, f);
            break;
        }
        case FormatKind::Invalid: return sq_throwerror(v, "invalid format");
        }
        ++nparam;
    }
    sq_pushstring(v, out.data(), sq_checkedlength(out.size()));
    return 1;
}

const SQChar* StringArg(HSQUIRRELVM v, SQInteger idx, SQInteger& len)
{
    const SQChar* s = nullptr;
    sq_getstring(v, idx, &s);
    len = sq_getsize(v, idx);
    return s;
}

// ---- regexp ------------------------------------------------------------------------------

// Identifies instances of "regexp" among instances of other classes.
int g_regexpTag;

SQInteger RegexpRelease(SQUserPointer p, SQInteger)
{
    delete static_cast<SQRex*>(p);
    return 1;
}

// The compiled pattern of the instance in slot 1. An instance made without running the
// constructor ("regexp.instance()") has none and fails instead of being used.
SQRex* GetRex(HSQUIRRELVM v)
{
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, &g_regexpTag)) || !p) {
        sq_throwerror(v, "the regexp has no compiled pattern");
        return nullptr;
    }
    return static_cast<SQRex*>(p);
}

void PushMatch(HSQUIRRELVM v, const SQRex::Match& m)
{
    sq_newtable(v);
    sq_pushstring(v, "begin", -1);
    sq_pushinteger(v, m.begin);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "end", -1);
    sq_pushinteger(v, m.end);
    sq_newslot(v, -3, SQFalse);
}

SQInteger RegexpConstructor(HSQUIRRELVM v)
{
    SQInteger len = 0;
    const SQChar* pattern = StringArg(v, 2, len);
    // Owned here until the instance takes it: a compile that runs out of memory frees it.
    auto rex = std::make_unique<SQRex>();
    if (!rex->Compile(std::string_view(pattern, static_cast<size_t>(len))))
        return sq_throwerror(v, rex->error().c_str());
    SQUserPointer old = nullptr;
    if (SQ_SUCCEEDED(sq_getinstanceup(v, 1, &old, nullptr)) && old)
        delete static_cast<SQRex*>(old);
    sq_setinstanceup(v, 1, rex.release());
    sq_setreleasehook(v, 1, RegexpRelease);
    return 0;
}

// The shared arguments of "search" and "capture": the text and an optional start. A start outside
// the text finds nothing (never reads outside the string).
bool SearchFromArgs(HSQUIRRELVM v, SQRex& rex, SQRex::Match& m)
{
    SQInteger len = 0;
    const SQChar* s = StringArg(v, 2, len);
    SQInteger start = 0;
    // A start that is no position (NaN, a float outside the integers) finds nothing either.
    if (sq_gettop(v) > 2 && SQ_FAILED(sq_getindex(v, 3, &start)))
        start = -1;
    return rex.Search(std::string_view(s, static_cast<size_t>(len)), start, m);
}

// A search that found nothing returns null; one given up because it went too deep is an error.
SQInteger NoMatch(HSQUIRRELVM v, const SQRex& rex)
{
    return rex.error().empty() ? 0 : sq_throwerror(v, rex.error().c_str());
}

SQInteger RegexpSearch(HSQUIRRELVM v)
{
    SQRex* rex = GetRex(v);
    if (!rex)
        return SQ_ERROR;
    SQRex::Match m;
    if (!SearchFromArgs(v, *rex, m))
        return NoMatch(v, *rex);
    PushMatch(v, m);
    return 1;
}

SQInteger RegexpMatch(HSQUIRRELVM v)
{
    SQRex* rex = GetRex(v);
    if (!rex)
        return SQ_ERROR;
    SQInteger len = 0;
    const SQChar* s = StringArg(v, 2, len);
    const bool matched = rex->MatchAll(std::string_view(s, static_cast<size_t>(len)));
    if (!matched && !rex->error().empty())
        return sq_throwerror(v, rex->error().c_str());
    sq_pushbool(v, matched ? SQTrue : SQFalse);
    return 1;
}

SQInteger RegexpCapture(HSQUIRRELVM v)
{
    SQRex* rex = GetRex(v);
    if (!rex)
        return SQ_ERROR;
    SQRex::Match m;
    if (!SearchFromArgs(v, *rex, m))
        return NoMatch(v, *rex);
    const std::vector<SQRex::Match> captures = rex->Captures();
    sq_newarray(v, 0);
    for (const SQRex::Match& c : captures) {
        PushMatch(v, c);
        sq_arrayappend(v, -2);
    }
    return 1;
}

SQInteger RegexpSubExpCount(HSQUIRRELVM v)
{
    SQRex* rex = GetRex(v);
    if (!rex)
        return SQ_ERROR;
    sq_pushinteger(v, rex->SubExpCount());
    return 1;
}

SQInteger RegexpTypeOf(HSQUIRRELVM v)
{
    sq_pushstring(v, "regexp", -1);
    return 1;
}

const SQRegFunction kRegexpMembers[] = {
    /// regexp(pattern: string)
    /// Compiles the pattern: a character stands for itself, and so does a sign after `\`; `.` is any byte; `[abc]`,
    /// `[a-z]` and `[^...]` are sets; `\d`, `\w`, `\s`, `\a`, `\x`, `\p` and `\c` are digits, word characters, white
    /// space, letters, hex digits, punctuation and control bytes, and in upper case their opposites; `\l` and `\u`
    /// are lower and upper case letters; `^` and `$` the start and end; `(...)` a group and `(?:...)` one that
    /// captures nothing; `a|b` either; `*`, `+`, `?` and `{n,m}` repeats. A repeat stops where the rest of the pattern
    /// first fits and never gives back. Only ASCII may stand in the pattern (a byte above 127 fails with "letter
    /// expected"); a wrong pattern fails with its error.
    {"constructor", RegexpConstructor, 2, ".s"},
    /// search(text: string, start: integer = 0) -> table or null
    /// The first match at or after byte `start`: a table of `begin` and `end` (the byte after the match), or null.
    {"search", RegexpSearch, -2, "xsn"},
    /// match(text: string) -> bool
    /// Whether the pattern matches the whole text.
    {"match", RegexpMatch, 2, "xs"},
    /// capture(text: string, start: integer = 0) -> array or null
    /// The first match at or after byte `start` as an array of `begin`/`end` tables: the whole match first, then
    /// each capturing group in the order of its `(` ({begin = 0, end = 0} for one that took nothing); null
    /// without a match.
    {"capture", RegexpCapture, -2, "xsn"},
    /// subexpcount() -> integer
    /// The number of capturing groups plus one, for the whole match.
    {"subexpcount", RegexpSubExpCount, 1, "x"},
    /// _typeof() -> string
    /// Gives "regexp": what `typeof` says of one.
    {"_typeof", RegexpTypeOf, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

// ---- format conversions --------------------------------------------------------------------

const char* ReadFormatSpec(const char* fmt, size_t len, size_t& pos, FormatSpec& spec)
{
    const size_t start = pos++; // the '%'
    while (pos < len && IsFormatFlag(fmt[pos]))
        ++pos;
    for (int digits = 0; pos < len && IsDigit(fmt[pos]); ++digits, ++pos) {
        if (digits == 2)
            return "width format too long";
    }
    if (pos < len && fmt[pos] == '.') {
        ++pos;
        for (int digits = 0; pos < len && IsDigit(fmt[pos]); ++digits, ++pos) {
            if (digits == 2)
                return "precision format too long";
        }
    }
    if (pos - start - 1 > kMaxSpecLength)
        return "format too long";
    spec.conversion = pos < len ? fmt[pos] : '\0';
    if (pos < len)
        ++pos;
    spec.text.assign(fmt + start, pos - start);
    return nullptr;
}

FormatKind FormatKindOf(char conversion)
{
    switch (conversion) {
    case 'd':
    case 'i':
    case 'c':
    case 'o':
    case 'u':
    case 'x':
    case 'X': return FormatKind::Integer;
    case 'f':
    case 'g':
    case 'G':
    case 'e':
    case 'E': return FormatKind::Float;
    case 's': return FormatKind::String;
    default: return FormatKind::Invalid;
    }
}

void AppendFormattedInteger(std::string& out, const FormatSpec& spec, SQInteger value)
{
    AppendPrintf(out, spec.text.c_str(), static_cast<int>(value));
}

void AppendFormattedFloat(std::string& out, const FormatSpec& spec, SQFloat value)
{
    AppendPrintf(out, spec.text.c_str(), static_cast<double>(value));
}

void AppendFormattedString(std::string& out, const FormatSpec& spec, const SQChar* value)
{
    AppendPrintf(out, spec.text.c_str(), value);
}

// ---- strip and split ---------------------------------------------------------------------

SQInteger StringStrip(HSQUIRRELVM v)
{
    SQInteger len = 0;
    const SQChar* s = StringArg(v, 2, len);
    SQInteger b = 0, e = len;
    while (b < e && IsSpace(s[b]))
        ++b;
    while (e > b && IsSpace(s[e - 1]))
        --e;
    sq_pushstring(v, s + b, e - b);
    return 1;
}

SQInteger StringLStrip(HSQUIRRELVM v)
{
    SQInteger len = 0;
    const SQChar* s = StringArg(v, 2, len);
    SQInteger b = 0;
    while (b < len && IsSpace(s[b]))
        ++b;
    sq_pushstring(v, s + b, len - b);
    return 1;
}

// A string made only of white space strips to the empty string (not to its first character).
SQInteger StringRStrip(HSQUIRRELVM v)
{
    SQInteger len = 0;
    const SQChar* s = StringArg(v, 2, len);
    SQInteger e = len;
    while (e > 0 && IsSpace(s[e - 1]))
        --e;
    sq_pushstring(v, s, e);
    return 1;
}

// Pieces between any of the separator characters; runs of separators give no empty pieces.
// Text and separators end at their first zero byte.
SQInteger StringSplit(HSQUIRRELVM v)
{
    const SQChar* str = nullptr;
    const SQChar* seps = nullptr;
    sq_getstring(v, 2, &str);
    sq_getstring(v, 3, &seps);
    if (seps[0] == '\0')
        return sq_throwerror(v, "empty separators string");
    sq_newarray(v, 0);
    const char* p = str;
    while (*p) {
        p += std::strspn(p, seps);
        if (!*p)
            break;
        const size_t n = std::strcspn(p, seps);
        sq_pushstring(v, p, static_cast<SQInteger>(n));
        sq_arrayappend(v, -2);
        p += n;
    }
    return 1;
}

// ---- registration ------------------------------------------------------------------------

void RegisterRegexpClass(HSQUIRRELVM v)
{
    /// A regular expression: a pattern compiled once and searched for in text, byte by byte.
    sq_pushstring(v, "regexp", -1);
    sq_newclass(v, SQFalse);
    sq_settypetag(v, -1, &g_regexpTag);
    RegisterFunctions(v, kRegexpMembers);
    sq_newslot(v, -3, SQFalse);
}

void RegisterStringLib(HSQUIRRELVM v)
{
    static const SQRegFunction kFunctions[] = {
        {"format", StringFormat, -2, ".s"}, {"strip", StringStrip, 2, ".s"},  {"lstrip", StringLStrip, 2, ".s"},
        {"rstrip", StringRStrip, 2, ".s"},  {"split", StringSplit, 3, ".ss"}, {nullptr, nullptr, 0, nullptr},
    };
    RegisterRegexpClass(v);
    RegisterFunctions(v, kFunctions);
}

} // namespace sqstd
