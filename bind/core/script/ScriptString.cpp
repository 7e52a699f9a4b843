#include "bind/core/script/ScriptString.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "squirrel/stdlib/sqstdlib.h"
#include "src/core/base/MSaturatingInt.h"

namespace ScriptString {

namespace {

std::string_view ThisString(HSQUIRRELVM v)
{
    const SQChar* s = nullptr;
    sq_getstring(v, 1, &s);
    return std::string_view(s, static_cast<size_t>(sq_getsize(v, 1)));
}

std::string_view StringAt(HSQUIRRELVM v, SQInteger idx)
{
    const SQChar* s = nullptr;
    sq_getstring(v, idx, &s);
    return std::string_view(s, static_cast<size_t>(sq_getsize(v, idx)));
}

// An optional integer argument (numbers and bools read by the engine's integer rule).
SQInteger OptInteger(HSQUIRRELVM v, SQInteger idx, SQInteger fallback)
{
    SQInteger i = fallback;
    if (sq_gettop(v) >= idx)
        sq_getinteger(v, idx, &i);
    return i;
}

bool HasArg(HSQUIRRELVM v, SQInteger idx) { return sq_gettop(v) >= idx; }

// An optional index or position argument: false when it is no index (NaN or a float outside the
// integers), which each function refuses as it refuses one past the end.
bool OptIndex(HSQUIRRELVM v, SQInteger idx, SQInteger fallback, SQInteger& out)
{
    out = fallback;
    return !HasArg(v, idx) || SQ_SUCCEEDED(sq_getindex(v, idx, &out));
}

void PushString(HSQUIRRELVM v, std::string_view s) { sq_pushstring(v, s.data(), sq_checkedlength(s.size())); }

// ---- library functions -------------------------------------------------------------------

SQInteger FormatFunction(HSQUIRRELVM v)
{
    std::string out;
    if (!Format(v, 2, out))
        return SQ_ERROR;
    PushString(v, out);
    return 1;
}

// Formats, then writes through `fn` as "%*s" with the text's length as the width.
SQInteger WriteFormatted(HSQUIRRELVM v, SQPRINTFUNCTION fn)
{
    std::string out;
    if (!Format(v, 2, out))
        return SQ_ERROR;
    if (fn)
        fn(v, "%*s", static_cast<int>(sq_checkedlength(out.size())), out.c_str());
    return 0;
}

SQInteger PrintfFunction(HSQUIRRELVM v) { return WriteFormatted(v, sq_getprintfunc(v)); }
SQInteger ErrPrintfFunction(HSQUIRRELVM v) { return WriteFormatted(v, sq_geterrorfunc(v)); }

// ---- number conversions ------------------------------------------------------------------

SQInteger StringToInteger(HSQUIRRELVM v)
{
    ParsedNumber n;
    const SQChar* s = nullptr;
    sq_getstring(v, 1, &s);
    if (!ParseNumber(s, n))
        return sq_throwerror(v, "cannot convert the string");
    sq_pushinteger(v, n.isFloat ? SaturatingInt<SQInteger>(n.real) : n.integer);
    return 1;
}

SQInteger StringToFloat(HSQUIRRELVM v)
{
    ParsedNumber n;
    const SQChar* s = nullptr;
    sq_getstring(v, 1, &s);
    if (!ParseNumber(s, n))
        return sq_throwerror(v, "cannot convert the string");
    sq_pushfloat(v, n.isFloat ? n.real : static_cast<SQFloat>(n.integer));
    return 1;
}

// ---- string default delegate additions ---------------------------------------------------

SQInteger StringRFind(HSQUIRRELVM v)
{
    const std::string_view s = ThisString(v);
    const std::string_view sub = StringAt(v, 2);
    const SQInteger len = static_cast<SQInteger>(s.size());
    SQInteger start = 0;
    if (!OptIndex(v, 3, 0, start) || start < 0 || start >= len)
        return 0;
    if (sub.empty()) {
        sq_pushinteger(v, len);
        return 1;
    }
    SQInteger last = -1;
    for (size_t at = s.find(sub, static_cast<size_t>(start)); at != std::string_view::npos; at = s.find(sub, at + 1)) {
        last = static_cast<SQInteger>(at);
    }
    if (last < 0)
        return 0;
    sq_pushinteger(v, last);
    return 1;
}

SQInteger StringSubstr(HSQUIRRELVM v)
{
    const std::string_view s = ThisString(v);
    const SQInteger len = static_cast<SQInteger>(s.size());
    SQInteger start = 0;
    if (!OptIndex(v, 2, 0, start))
        return sq_throwerror(v, "wrong indexes");
    if (start < 0)
        start += len;
    // 64-bit sums: start + length must not wrap.
    const int64_t end = HasArg(v, 3) ? int64_t{start} + OptInteger(v, 3, 0) : int64_t{len};
    if (end < start)
        return sq_throwerror(v, "wrong indexes");
    if (end > len)
        return sq_throwerror(v, "slice out of range");
    // A start still before the string after counting from the end is refused, never read.
    if (start < 0)
        return sq_throwerror(v, "wrong indexes");
    PushString(v, s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    return 1;
}

SQInteger StringCharAt(HSQUIRRELVM v)
{
    const std::string_view s = ThisString(v);
    const SQInteger len = static_cast<SQInteger>(s.size());
    SQInteger at = 0;
    if (!OptIndex(v, 2, 0, at))
        return sq_throwerror(v, "slice out of range");
    int64_t index = at;
    if (index < 0)
        index += len;
    if (index + 1 > len || index < 0)
        return sq_throwerror(v, "slice out of range");
    PushString(v, s.substr(static_cast<size_t>(index), 1));
    return 1;
}

SQInteger StringReplace(HSQUIRRELVM v)
{
    const std::string_view s = ThisString(v);
    const std::string_view search = StringAt(v, 2);
    const std::string_view replacement = StringAt(v, 3);
    // An empty search string matches nowhere: the text comes back unchanged (a scan for it would
    // never advance).
    if (search.empty()) {
        sq_push(v, 1);
        return 1;
    }
    std::string out;
    size_t from = 0;
    for (size_t at = s.find(search); at != std::string_view::npos; at = s.find(search, from)) {
        out.append(s.substr(from, at - from));
        out.append(replacement);
        from = at + search.size();
    }
    out.append(s.substr(from));
    PushString(v, out);
    return 1;
}

SQInteger StringSplitBy(HSQUIRRELVM v)
{
    const std::string_view s = ThisString(v);
    const std::string_view sep = StringAt(v, 2);
    sq_newarray(v, 0);
    // An empty separator gives the whole string as the one piece (a scan for it would never advance).
    if (sep.empty()) {
        PushString(v, s);
        sq_arrayappend(v, -2);
        return 1;
    }
    size_t from = 0;
    for (size_t at = s.find(sep); at != std::string_view::npos; at = s.find(sep, from)) {
        PushString(v, s.substr(from, at - from));
        sq_arrayappend(v, -2);
        from = at + sep.size();
    }
    PushString(v, s.substr(from));
    sq_arrayappend(v, -2);
    return 1;
}

SQInteger StringMbNext(HSQUIRRELVM v)
{
    const std::string_view s = ThisString(v);
    SQInteger pos = 0;
    // A negative position has no character either, nor one that is no position: 0 ends a
    // stepping loop instead of reading before the string.
    if (!OptIndex(v, 2, 0, pos) || pos < 0 || pos >= static_cast<SQInteger>(s.size())) {
        sq_pushinteger(v, 0);
        return 1;
    }
    sq_pushinteger(v, MbCharLength(s, pos));
    return 1;
}

SQInteger StringMbLen(HSQUIRRELVM v)
{
    const std::string_view s = ThisString(v);
    sq_pushinteger(v, MbCharCount(s, static_cast<SQInteger>(s.size())));
    return 1;
}

// Advances over characters from byte `pos` while `count` is below `until`; stays inside the text
// even when a lead byte claims more bytes than remain.
SQInteger AdvanceChars(std::string_view s, SQInteger pos, int64_t& count, int64_t until)
{
    const SQInteger len = static_cast<SQInteger>(s.size());
    while (count < until && pos < len && s[static_cast<size_t>(pos)] != '\0') {
        pos += MbCharLength(s, pos);
        ++count;
    }
    return pos < len ? pos : len;
}

SQInteger StringMbSubstr(HSQUIRRELVM v)
{
    const std::string_view s = ThisString(v);
    const SQInteger total = MbCharCount(s, static_cast<SQInteger>(s.size()));
    SQInteger first = 0;
    if (!OptIndex(v, 2, 0, first))
        return sq_throwerror(v, "wrong indexes");
    int64_t start = first;
    if (start < 0)
        start += total;
    const int64_t end = HasArg(v, 3) ? start + OptInteger(v, 3, 0) : int64_t{total};
    if (end < start)
        return sq_throwerror(v, "wrong indexes");
    if (end > total)
        return sq_throwerror(v, "slice out of range");
    int64_t count = 0;
    const SQInteger from = AdvanceChars(s, 0, count, start);
    const SQInteger last = AdvanceChars(s, from, count, end);
    PushString(v, s.substr(static_cast<size_t>(from), static_cast<size_t>(last - from)));
    return 1;
}

const SQRegFunction kDelegateFunctions[] = {
    /// tointeger() -> integer
    /// The number the string starts with, as an integer: "0x" or "0b" at the very start reads base 16 or 2, text
    /// holding a "." a float (then truncated), else base 10; blanks and a sign may lead, what follows the number is
    /// ignored and the number stops at the 32-bit limits, a float's too. A string that starts with no number fails with
    /// "cannot convert the string". `sq` reads no "0x" or "0b": there "0x10" gives 0 and "0b101" 0, as the stock
    /// language reads them.
    {"tointeger", StringToInteger, 1, "s"},
    /// tofloat() -> float
    /// The number the string starts with, read as `tointeger` reads it, as a float; a string that starts with no
    /// number fails with "cannot convert the string". `sq` reads no "0x" or "0b": there "0x10" gives 0.0.
    {"tofloat", StringToFloat, 1, "s"},
    /// rfind(text: string, start: integer = 0) -> integer or null
    /// The byte position of the last `text` that begins at or after byte `start`, or null; an empty `text` gives
    /// the length, and a start outside the string null.
    {"rfind", StringRFind, -2, "ssn"},
    /// substr(start: integer = 0, length: integer = len() - start) -> string
    /// The `length` bytes from byte `start`, to the end when `length` is left out; a negative start counts from the
    /// end. Like `slice` it counts bytes and can cut a character in half (`mbsubstr` counts characters). A
    /// negative length, or a start still before the string, fails with "wrong indexes", a range past the end with
    /// "slice out of range".
    {"substr", StringSubstr, -1, "snn"},
    /// charAt(index: integer = 0) -> string
    /// The one byte at `index` as a string (a negative index counts from the end): a whole character only for
    /// ASCII. An index outside the string fails with "slice out of range".
    {"charAt", StringCharAt, -1, "sn"},
    /// replace(search: string, replacement: string) -> string
    /// The string with every `search`, found left to right without overlapping, replaced by `replacement`; an empty
    /// `search` changes nothing.
    {"replace", StringReplace, 3, "sss"},
    /// split(separator: string) -> array
    /// The pieces between the occurrences of the whole `separator`, empty ones kept ("a,,b" gives "a", "" and
    /// "b"); an empty separator gives the string as the one piece. Unlike the global `split` it cuts only at the
    /// whole separator, so a Japanese one works.
    {"split", StringSplitBy, 2, "ss"},
    /// mbnext(position: integer = 0) -> integer
    /// The length in bytes of the UTF-8 character that starts at byte `position`, 0 outside the string or at a zero
    /// byte; step through the characters with `position += s.mbnext(position)` until it gives 0.
    {"mbnext", StringMbNext, -1, "sn"},
    /// mblen() -> integer
    /// The number of UTF-8 characters ("夜行a" has 3), a stray run of continuation bytes counting as one.
    {"mblen", StringMbLen, 1, "s"},
    /// mbsubstr(start: integer = 0, length: integer = mblen() - start) -> string
    /// The `length` characters from character `start`, to the end when `length` is left out, counted in UTF-8
    /// characters so that none is cut; a negative start counts from the end. A negative length fails with "wrong
    /// indexes", a range past the end with "slice out of range".
    {"mbsubstr", StringMbSubstr, -1, "snn"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

bool Format(HSQUIRRELVM v, SQInteger fmtIndex, std::string& out)
{
    const SQChar* fmt = nullptr;
    if (SQ_FAILED(sq_getstring(v, fmtIndex, &fmt))) {
        sq_throwerror(v, "string expected for the specified format");
        return false;
    }
    const size_t len = static_cast<size_t>(sq_getsize(v, fmtIndex));
    const SQInteger top = sq_gettop(v);
    auto fail = [&](const char* message) {
        sq_settop(v, top);
        sq_throwerror(v, message);
        return false;
    };

    // First pass: convert every value before any text is built ("%s" through tostring, which may
    // run script code and uses the shared scratch buffer).
    SQInteger nparam = fmtIndex + 1;
    for (size_t pos = 0; pos < len;) {
        if (fmt[pos] != '%') {
            ++pos;
            continue;
        }
        if (pos + 1 < len && fmt[pos + 1] == '%') {
            pos += 2;
            continue;
        }
        if (nparam > top)
            return fail("not enough paramters for the given format string");
        sqstd::FormatSpec spec;
        if (const char* err = sqstd::ReadFormatSpec(fmt, len, pos, spec))
            return fail(err);
        switch (sqstd::FormatKindOf(spec.conversion)) {
        case sqstd::FormatKind::Integer:
        case sqstd::FormatKind::Float: sq_push(v, nparam); break;
        case sqstd::FormatKind::String: sq_tostring(v, nparam); break;
        case sqstd::FormatKind::Invalid: return fail("invalid format");
        }
        ++nparam;
    }

    // Second pass: build the text from the converted values, in order.
    out.clear();
    SQInteger value = top + 1;
    for (size_t pos = 0; pos < len;) {
        if (fmt[pos] != '%') {
            out.push_back(fmt[pos++]);
            continue;
        }
        if (pos + 1 < len && fmt[pos + 1] == '%') {
            out.push_back('%');
            pos += 2;
            continue;
        }
        sqstd::FormatSpec spec;
        sqstd::ReadFormatSpec(fmt, len, pos, spec);
        switch (sqstd::FormatKindOf(spec.conversion)) {
        case sqstd::FormatKind::Integer: {
            SQInteger i = 0;
            if (SQ_FAILED(sq_getinteger(v, value, &i)))
                return fail("integer expected for the specified format");
            sqstd::AppendFormattedInteger(out, spec, i);
            break;
        }
        case sqstd::FormatKind::Float: {
            SQFloat f = 0;
            if (SQ_FAILED(sq_getfloat(v, value, &f)))
                return fail("float expected for the specified format");
            sqstd::AppendFormattedFloat(out, spec, f);
            break;
        }
        case sqstd::FormatKind::String: {
            const SQChar* s = nullptr;
            if (SQ_FAILED(sq_getstring(v, value, &s)))
                return fail("string expected for the specified format");
            sqstd::AppendFormattedString(out, spec, s);
            break;
        }
        case sqstd::FormatKind::Invalid: break; // refused by the first pass
        }
        ++value;
    }
    sq_settop(v, top);
    return true;
}

bool ParseNumber(const SQChar* text, ParsedNumber& out)
{
    auto readInteger = [&](const char* from, int base) {
        char* end = nullptr;
        errno = 0;
        long long r = std::strtoll(from, &end, base);
        if (end == from)
            return false;
        if (r > INT32_MAX)
            r = INT32_MAX;
        if (r < INT32_MIN)
            r = INT32_MIN;
        out.isFloat = false;
        out.integer = static_cast<SQInteger>(r);
        return true;
    };
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return readInteger(text + 2, 16);
    if (text[0] == '0' && (text[1] == 'b' || text[1] == 'B'))
        return readInteger(text + 2, 2);
    if (std::strchr(text, '.')) {
        char* end = nullptr;
        const double d = std::strtod(text, &end);
        if (end == text)
            return false;
        out.isFloat = true;
        out.real = static_cast<SQFloat>(d);
        return true;
    }
    return readInteger(text, 10);
}

SQInteger MbCharLength(std::string_view text, SQInteger pos)
{
    const SQInteger len = static_cast<SQInteger>(text.size());
    if (pos < 0 || pos >= len)
        return 0;
    const auto b = static_cast<unsigned char>(text[static_cast<size_t>(pos)]);
    if (b == 0)
        return 0;
    if (b < 0x80)
        return 1;
    if (b < 0xC0) {
        SQInteger n = 0;
        while (pos + n < len && (static_cast<unsigned char>(text[static_cast<size_t>(pos + n)]) & 0xC0) == 0x80)
            ++n;
        return n;
    }
    if (b < 0xE0)
        return 2;
    if (b < 0xF0)
        return 3;
    if (b < 0xF8)
        return 4;
    if (b < 0xFC)
        return 5;
    if (b < 0xFE)
        return 6;
    return 1;
}

SQInteger MbCharCount(std::string_view text, SQInteger count)
{
    if (count < 1)
        return 0;
    const SQInteger len = static_cast<SQInteger>(text.size());
    SQInteger pos = 0, chars = 0;
    while (pos < len && text[static_cast<size_t>(pos)] != '\0') {
        ++chars;
        pos += MbCharLength(text, pos);
        if (pos >= count)
            break;
    }
    return chars;
}

void RegisterLibrary(HSQUIRRELVM v)
{
    static const SQRegFunction kFunctions[] = {
        /// printf(format: string, ...)
        /// Writes the text that `format` makes of the further arguments to the print output, standard error; it adds
        /// no line end.
        {"printf", PrintfFunction, -2, ".s"},
        /// errprintf(format: string, ...)
        /// Writes the text that `format` makes of the further arguments to the error output; it adds no line end.
        {"errprintf", ErrPrintfFunction, -2, ".s"},
        /// format(format: string, ...) -> string
        /// The text of `format` with each `%` conversion replaced by the next argument, as C's printf writes it:
        /// `%d`, `%i`, `%x`, `%X`, `%o`, `%u` and `%c` an integer (a float truncated), `%f`, `%e` and `%g` a float,
        /// `%s` any value as `tostring` gives it, `%%` a percent sign. Flags, widths and precisions of up to two
        /// digits come between (`%-8s`, `%05.2f`); a width counts bytes, 3 for a Japanese character. Too few
        /// arguments fail with "not enough paramters for the given format string", other letters with "invalid
        /// format"; extra arguments are ignored. In `sq`, the stock form, `%s` takes a string only ("string
        /// expected for the specified format") and the number conversions no bool.
        {"format", FormatFunction, -2, ".s"},
        /// strip(text: string) -> string
        /// The text without the white space (spaces, tabs, line ends) at its start and end.
        {"strip", sqstd::StringStrip, 2, ".s"},
        /// lstrip(text: string) -> string
        /// The text without the white space at its start.
        {"lstrip", sqstd::StringLStrip, 2, ".s"},
        /// rstrip(text: string) -> string
        /// The text without the white space at its end.
        {"rstrip", sqstd::StringRStrip, 2, ".s"},
        /// split(text: string, separators: string) -> array
        /// The pieces of `text` between any of the bytes of `separators`, empty pieces left out (split("a, b", ", ")
        /// gives "a" and "b"); an empty `separators` fails with "empty separators string". Each separator is one
        /// byte, so give ASCII ones: to cut at a Japanese character use the string method `split`.
        {"split", sqstd::StringSplit, 3, ".ss"},
        {nullptr, nullptr, 0, nullptr},
    };
    sqstd::RegisterRegexpClass(v);
    sqstd::RegisterFunctions(v, kFunctions);
}

void RegisterDelegateFunctions(HSQUIRRELVM v)
{
    sq_getdefaultdelegate(v, OT_STRING);
    sqstd::RegisterFunctions(v, kDelegateFunctions);
    sq_poptop(v);
}

} // namespace ScriptString
