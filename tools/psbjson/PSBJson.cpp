/*
 * Converts between JSON text and PSB documents in both directions. JsonReader walks the text with
 * one cursor, m_pos, and builds a PSBWriterValue tree through the mutually recursive ParseValue,
 * ParseObject and ParseArray. An object whose single key is a marker name ("$int64", "$float",
 * "$double", "$resource", "$resource_file", "$extra") stands for a value that plain JSON cannot
 * carry, and "$resource_file" pulls its bytes from a file below baseDir. PSBJsonEncode hands the
 * finished tree to PSBWriter, while JsonWriter prints a PSBValueRef back as indented JSON using
 * the same markers, so decoded text reads back as the same kinds.
 */
#include "tools/psbjson/PSBJson.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "src/core/base/DebugLog.h"
#include "src/core/base/ShownShortInLog.h"
#include "tools/files/ToolFiles.h"

namespace {

// Deepest nesting ParseValue accepts before it recurses, which keeps the parser's recursion
// bounded; the root value sits at depth 0.
constexpr uint32_t kMaxNesting = 1000;
// Alignment handed to SetResource for every resource the reader stores.
constexpr uint32_t kResourceAlignment = 4;
// A document's offsets are 32-bit: what it holds ends before 4 GiB.
constexpr uint64_t kLargestDocumentBytes = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------
// Reading

class JsonReader {
public:
    // baseDir is held by reference, so the caller's string must outlive the reader. filesRead may
    // be null, in which case the files read are not reported.
    JsonReader(std::string_view text, const std::string& baseDir, std::vector<std::string>* filesRead)
        : m_text(text),
          m_baseDir(baseDir),
          m_filesRead(filesRead)
    {}

    // Accepts exactly one value with only whitespace around it. On failure, error gets the first
    // message Fail recorded, and root may hold a partly built value.
    bool Parse(PSBWriterValue* root, std::string* error)
    {
        // substr clamps at the end of the text, so text shorter than three bytes compares unequal
        // instead of failing.
        if (m_text.substr(0, 3) == "\xEF\xBB\xBF")
            m_pos = 3; // a UTF-8 byte order mark left by editors
        SkipSpace();
        if (!ParseValue(*root, 0)) {
            *error = m_error;
            return false;
        }
        SkipSpace();
        if (m_pos != m_text.size()) {
            Fail("unexpected text after the value");
            *error = m_error;
            return false;
        }
        return true;
    }

private:
    bool Fail(const std::string& message)
    {
        if (!m_error.empty())
            return false;
        uint32_t line = 1, column = 1;
        for (size_t i = 0; i < m_pos && i < m_text.size(); ++i) {
            if (m_text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        m_error = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
        return false;
    }

    void SkipSpace()
    {
        // Only the four JSON whitespace characters are skipped; comments are not accepted.
        while (m_pos < m_text.size() &&
               (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r')) {
            ++m_pos;
        }
    }

    // Advances only on a match and does not check that the word ends there. "trueX" reads true,
    // then fails at 'X' in the caller.
    bool Literal(const char* word)
    {
        const size_t n = std::strlen(word);
        if (m_text.substr(m_pos, n) != word)
            return false;
        m_pos += n;
        return true;
    }

    // Picks the parse by the first character.
    bool ParseValue(PSBWriterValue& out, uint32_t depth)
    {
        if (depth > kMaxNesting)
            return Fail("nested too deeply");
        if (m_pos >= m_text.size())
            return Fail("unexpected end of input");
        const char c = m_text[m_pos];
        if (c == '{')
            return ParseObject(out, depth);
        if (c == '[')
            return ParseArray(out, depth);
        if (c == '"') {
            std::string s;
            if (!ParseString(&s))
                return false;
            out.SetString(s);
            return true;
        }
        // Each comma expression stores the value and then yields true.
        if (Literal("true"))
            return out.SetBool(true), true;
        if (Literal("false"))
            return out.SetBool(false), true;
        if (Literal("null"))
            return out.SetNull(), true;
        if (c == '-' || (c >= '0' && c <= '9'))
            return ParsePlainNumber(out);
        // Reached for any other opening character, such as a single quote or "+5".
        return Fail(std::string("unexpected character '") + c + "'");
    }

    // Encodes a code point up to 0x10FFFF in one to four bytes. U+00E9 takes the two-byte branch:
    // 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
    static void AppendUtf8(std::string& out, uint32_t c)
    {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3F)), out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }

    // Reads exactly four hex digits in either letter case, advancing past each digit it looks at,
    // including a bad one.
    bool Hex4(uint32_t* value)
    {
        // All four digits are checked for room up front, so the loop never reads past the end.
        if (m_pos + 4 > m_text.size())
            return Fail("incomplete \\u escape");
        *value = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = m_text[m_pos++];
            const int digit = h >= '0' && h <= '9'   ? h - '0'
                              : h >= 'a' && h <= 'f' ? h - 'a' + 10
                              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return Fail("bad \\u escape");
            *value = *value << 4 | uint32_t(digit);
        }
        return true;
    }

    // A JSON string; PSB strings and keys end at a zero byte, so "\u0000" is refused.
    bool ParseString(std::string* out)
    {
        // Callers call this only with the cursor on the opening quote. Bytes of 0x80 and above are
        // copied as they are, without a UTF-8 check.
        ++m_pos; // opening quote
        while (true) {
            if (m_pos >= m_text.size())
                return Fail("unterminated string");
            const char c = m_text[m_pos];
            if (c == '"') {
                ++m_pos;
                return true;
            }
            // JSON requires raw control characters, tab and newline included, to be escaped.
            if (static_cast<unsigned char>(c) < 0x20)
                return Fail("control character in string");
            if (c != '\\') {
                *out += c;
                ++m_pos;
                continue;
            }
            // A backslash that is the last byte of the input is treated as an unterminated string.
            if (++m_pos >= m_text.size())
                return Fail("unterminated string");
            const char e = m_text[m_pos++];
            switch (e) {
            case '"': *out += '"'; break;
            case '\\': *out += '\\'; break;
            case '/': *out += '/'; break;
            case 'b': *out += '\b'; break;
            case 'f': *out += '\f'; break;
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            case 't': *out += '\t'; break;
            case 'u': {
                uint32_t unit = 0;
                if (!Hex4(&unit))
                    return false;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    uint32_t low = 0;
                    if (!Literal("\\u") || !Hex4(&low) || low < 0xDC00 || low > 0xDFFF)
                        return Fail("unpaired surrogate in \\u escape");
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    return Fail("unpaired surrogate in \\u escape");
                }
                if (unit == 0)
                    return Fail("zero character in string (PSB texts end at a zero byte)");
                AppendUtf8(*out, unit);
                break;
            }
            default: return Fail(std::string("bad escape '\\") + e + "'");
            }
        }
    }

    // The text of a JSON number at m_pos; `integral` tells whether it has no
    // fraction and no exponent.
    bool NumberToken(std::string_view* token, bool* integral)
    {
        // Callers guarantee that m_pos is inside the text. The grammar is JSON's: an optional '-',
        // no '+', and no leading zeros.
        const size_t start = m_pos;
        if (m_text[m_pos] == '-')
            ++m_pos;
        auto digits = [&] {
            const size_t from = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
                ++m_pos;
            return m_pos - from;
        };
        const size_t intStart = m_pos;
        if (digits() == 0)
            return Fail("bad number");
        // "01" is refused with the cursor reset so the message points at the 0; "0" and "0.5"
        // pass.
        if (m_text[intStart] == '0' && m_pos - intStart > 1)
            return (m_pos = intStart), Fail("leading zero in number");
        *integral = true;
        // "1." fails for lack of fraction digits. "1.0" is read as non-integral, so it becomes a
        // float rather than an integer.
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            if (digits() == 0)
                return Fail("bad number");
            *integral = false;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
                ++m_pos;
            if (digits() == 0)
                return Fail("bad number");
            *integral = false;
        }
        *token = m_text.substr(start, m_pos - start);
        return true;
    }

    // The whole token must be consumed. A value beyond int64, such as 9223372036854775808, fails
    // with result_out_of_range.
    bool ToInt64(std::string_view token, int64_t* value)
    {
        const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), *value);
        return ec == std::errc() && end == token.data() + token.size();
    }

    // Also refuses values that are not finite; a decimal beyond the double range, such as 1e400,
    // fails in from_chars.
    bool ToDouble(std::string_view token, double* value)
    {
        const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), *value);
        return ec == std::errc() && end == token.data() + token.size() && std::isfinite(*value);
    }

    // A number with no fraction and no exponent becomes a 64-bit long; any other number becomes a
    // 32-bit float. So 1 is stored as a long, 1e2 as float 100, and 0.1 as the nearest float. Full
    // double precision needs the "$double" marker.
    bool ParsePlainNumber(PSBWriterValue& out)
    {
        const size_t start = m_pos;
        std::string_view token;
        bool integral = false;
        if (!NumberToken(&token, &integral))
            return false;
        if (integral) {
            int64_t v = 0;
            if (!ToInt64(token, &v))
                return (m_pos = start), Fail("integer outside the 64-bit range");
            out.SetLong(v);
            return true;
        }
        double d = 0;
        // A value that fits a double but not a float turns into infinity when narrowed and is
        // refused. 3.5e38, for example, is above the float maximum.
        if (!ToDouble(token, &d) || std::isinf(static_cast<float>(d))) {
            return (m_pos = start), Fail("number outside the float range (use {\"$double\": ...})");
        }
        out.SetFloat(static_cast<float>(d));
        return true;
    }

    // Marker numbers: a JSON number or one of the texts "nan", "inf", "-inf"
    // (and for $int64 a decimal integer text).
    bool ParseMarkerNumber(const std::string& marker, PSBWriterValue& out)
    {
        SkipSpace();
        const size_t start = m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == '"') {
            std::string text;
            if (!ParseString(&text))
                return false;
            // A quoted integer is accepted, such as {"$int64": "9223372036854775807"}, and must
            // convert exactly.
            if (marker == "$int64") {
                int64_t v = 0;
                if (!ToInt64(text, &v))
                    return (m_pos = start), Fail("$int64 needs an integer");
                out.SetLong(v);
                return true;
            }
            double d = 0;
            if (text == "nan")
                d = std::nan("");
            else if (text == "inf")
                d = INFINITY;
            else if (text == "-inf")
                d = -INFINITY;
            else
                return (m_pos = start), Fail(marker + " text must be \"nan\", \"inf\" or \"-inf\"");
            if (marker == "$float")
                out.SetFloat(static_cast<float>(d));
            else
                out.SetDouble(d);
            return true;
        }
        // Anything other than a quoted text or a number start, such as {"$float": true}, is
        // refused here.
        if (m_pos >= m_text.size() || !(m_text[m_pos] == '-' || (m_text[m_pos] >= '0' && m_text[m_pos] <= '9'))) {
            return Fail(marker + " needs a number");
        }
        std::string_view token;
        bool integral = false;
        if (!NumberToken(&token, &integral))
            return false;
        if (marker == "$int64") {
            int64_t v = 0;
            // 1.0 and 1e3 are refused because they are not integral tokens.
            if (!integral || !ToInt64(token, &v))
                return (m_pos = start), Fail("$int64 needs an integer in the 64-bit range");
            out.SetLong(v);
            return true;
        }
        double d = 0;
        // Applies to "$double" as well: 1e400 fails even though it is written as a number.
        if (!ToDouble(token, &d))
            return (m_pos = start), Fail(marker + " number out of range");
        if (marker == "$float") {
            if (std::isinf(static_cast<float>(d)))
                return (m_pos = start), Fail("$float number outside the float range");
            out.SetFloat(static_cast<float>(d));
        } else {
            out.SetDouble(d);
        }
        return true;
    }

    // Decodes pairs of hex digits. Odd length is refused, and empty text gives zero bytes. Each
    // pair is parsed separately, so "0g" fails because from_chars stops at 'g'.
    bool HexBytes(const std::string& hex, std::vector<uint8_t>* bytes)
    {
        if (hex.size() % 2)
            return false;
        bytes->clear();
        for (size_t i = 0; i < hex.size(); i += 2) {
            uint8_t b = 0;
            const auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, b, 16);
            if (ec != std::errc() || end != hex.data() + i + 2)
                return false;
            bytes->push_back(b);
        }
        return true;
    }

    // Paths follow the engine's rule for names from documents: relative, with
    // no ".." part, joined to the base folder.
    bool ReadResourceFile(const std::string& path, std::vector<uint8_t>* bytes)
    {
        // Empty paths and paths starting with "/" are refused.
        if (path.empty() || path[0] == '/')
            return Fail("$resource_file path must be relative: " + ShownShortInLog(path));
        // Splits at every "/" and refuses a part that is exactly "..". For "a/..", the parts are
        // "a" then ".." (slash clamped to size), so it is refused. "a..b" and "..a" pass.
        size_t from = 0;
        while (from <= path.size()) {
            const size_t slash = std::min(path.find('/', from), path.size());
            if (path.compare(from, slash - from, "..") == 0 && slash - from == 2) {
                return Fail("$resource_file path must not contain '..': " + ShownShortInLog(path));
            }
            from = slash + 1;
        }
        // With an empty baseDir, the path is used as given.
        const std::string full = m_baseDir.empty() ? path : m_baseDir + "/" + path;
        std::string error;
        // Refused before it is read when the document could not hold it beside what it holds.
        const InputBound bound{kLargestDocumentBytes - m_resourceBytes,
                               "more than the " + std::to_string(kLargestDocumentBytes - m_resourceBytes) +
                                   " a document can still hold (at most " + std::to_string(kLargestDocumentBytes) +
                                   " in all)"};
        if (!ReadInputFile(full, bytes, &error, bound)) {
            // "cannot read PATH: why" as "cannot read $resource_file PATH: why".
            const std::string_view lead = "cannot read ";
            // Only messages that begin with "cannot read " are rewritten; any other message passes
            // through unchanged.
            if (error.starts_with(lead))
                error.insert(lead.size(), "$resource_file ");
            return Fail(error);
        }
        // The joined path is recorded, and only after a successful read.
        if (m_filesRead)
            m_filesRead->push_back(full);
        return true;
    }

    bool ParseMarker(const std::string& marker, PSBWriterValue& out)
    {
        if (marker == "$int64" || marker == "$float" || marker == "$double")
            return ParseMarkerNumber(marker, out);
        SkipSpace();
        const size_t start = m_pos;
        if (m_pos >= m_text.size() || m_text[m_pos] != '"')
            return Fail(marker + " needs a string");
        std::string text;
        if (!ParseString(&text))
            return false;
        std::vector<uint8_t> bytes;
        // The cursor goes back to the path string so that a read failure points at it. The second
        // ParseString then only moves the cursor past that same string again, and its result is
        // not used.
        if (marker == "$resource_file") {
            m_pos = start;
            if (!ReadResourceFile(text, &bytes))
                return false;
            ParseString(&text);
        } else if (!HexBytes(text, &bytes)) {
            return (m_pos = start), Fail(marker + " needs an even number of hexadecimal digits");
        }
        // A running total over every resource in the document, hex and file alike. When the total
        // passes the limit, the resource that crossed it is refused.
        m_resourceBytes += bytes.size();
        if (m_resourceBytes > kLargestDocumentBytes)
            return (m_pos = start), Fail("the document's resources pass the " + std::to_string(kLargestDocumentBytes) +
                                         " bytes a document can hold");
        // Only "$extra" sets the last flag; "$resource" and "$resource_file" both store ordinary
        // resources.
        out.SetResource(bytes.data(), bytes.size(), kResourceAlignment, marker == "$extra");
        return true;
    }

    // Must list the same six names as JsonWriter's set. That way the writer refuses exactly the
    // objects the reader would take as markers.
    static bool IsMarker(const std::string& key)
    {
        static const std::set<std::string> kMarkers = {"$int64",    "$float",         "$double",
                                                       "$resource", "$resource_file", "$extra"};
        return kMarkers.count(key) != 0;
    }

    // SetObject runs before any key is read, so "{}" yields an empty object. A marker is
    // recognised only as the first key, and the marked value then replaces the whole object.
    bool ParseObject(PSBWriterValue& out, uint32_t depth)
    {
        ++m_pos; // {
        SkipSpace();
        out.SetObject();
        if (m_pos < m_text.size() && m_text[m_pos] == '}') {
            ++m_pos;
            return true;
        }
        bool first = true;
        while (true) {
            SkipSpace();
            if (m_pos >= m_text.size() || m_text[m_pos] != '"')
                return Fail("expected a key string");
            const size_t keyAt = m_pos;
            std::string key;
            if (!ParseString(&key))
                return false;
            SkipSpace();
            if (m_pos >= m_text.size() || m_text[m_pos] != ':')
                return Fail("expected ':'");
            ++m_pos;
            SkipSpace();
            // A marker is an object with exactly one key, which is a marker name.
            if (first && IsMarker(key)) {
                PSBWriterValue marked;
                if (!ParseMarker(key, marked))
                    return false;
                SkipSpace();
                // {"$int64": 5, "a": 1} is refused, with the cursor moved back to the marker key.
                if (m_pos < m_text.size() && m_text[m_pos] == '}') {
                    ++m_pos;
                    out = std::move(marked);
                    return true;
                }
                m_pos = keyAt;
                return Fail("a marker object such as \"" + key + "\" must have no other key");
            }
            // A marker name after other keys is refused too, so marker names can never be ordinary
            // keys.
            if (IsMarker(key))
                return (m_pos = keyAt), Fail("a marker object such as \"" + key + "\" must have no other key");
            const auto* members = out.Members();
            // Checked before parsing, so a repeated key is refused with the position of its second
            // occurrence.
            if (members->count(key))
                return (m_pos = keyAt), Fail("duplicate key \"" + key + "\"");
            if (!ParseValue(out.Member(key), depth + 1))
                return false;
            first = false;
            SkipSpace();
            // After a trailing comma, as in {"a":1,}, the next pass finds '}' and fails with
            // "expected a key string".
            if (m_pos < m_text.size() && m_text[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_pos < m_text.size() && m_text[m_pos] == '}') {
                ++m_pos;
                return true;
            }
            return Fail("expected ',' or '}'");
        }
    }

    bool ParseArray(PSBWriterValue& out, uint32_t depth)
    {
        ++m_pos; // [
        SkipSpace();
        out.SetList();
        if (m_pos < m_text.size() && m_text[m_pos] == ']') {
            ++m_pos;
            return true;
        }
        while (true) {
            SkipSpace();
            // Each element is parsed in place into a newly appended slot. "[1,]" fails with
            // "unexpected character ']'".
            if (!ParseValue(out.Append(), depth + 1))
                return false;
            SkipSpace();
            if (m_pos < m_text.size() && m_text[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_pos < m_text.size() && m_text[m_pos] == ']') {
                ++m_pos;
                return true;
            }
            return Fail("expected ',' or ']'");
        }
    }

    std::string_view m_text;
    const std::string& m_baseDir;
    std::vector<std::string>* m_filesRead;
    uint64_t m_resourceBytes = 0; // of every resource so far: a document holds at most 4 GiB - 1
    // Byte offset of the cursor in m_text.
    size_t m_pos = 0;
    std::string m_error;
};

// ---------------------------------------------------------------------------
// Writing

class JsonWriter {
public:
    // Recursive; indent is the column where the current value's line starts, and children go two
    // spaces deeper. The list [1, 2] prints as "[", "  1,", "  2" and "]" on separate lines.
    bool Write(const PSBValueRef& v, uint32_t indent, std::string& out)
    {
        switch (v.Kind()) {
        case kPSBKindNull: out += "null"; return true;
        case kPSBKindBool: out += v.ToBool() ? "true" : "false"; return true;
        case kPSBKindInt: {
            const uint8_t code = v.TypeByte()[0];
            // Values of the 64-bit integer class are wrapped in "$int64"; other integers print as
            // plain numbers.
            if (PSBClassOf(code) == PSBTypeClass::kInt64) {
                out += "{\"$int64\": " + std::to_string(v.ToInt64()) + "}";
            } else {
                out += std::to_string(v.ToInt());
            }
            return true;
        }
        case kPSBKindFloat:
            // Doubles are wrapped in "$double". Other floats print as number text that always
            // contains '.' or 'e', which the reader takes back as a float.
            if (v.TypeByte()[0] == kPSBTypeDouble) {
                out += "{\"$double\": " + DoubleText(v.ToDouble()) + "}";
            } else {
                out += FloatText(v.ToFloat());
            }
            return true;
        case kPSBKindString: Quote(v.ToString(), out); return true;
        case kPSBKindResource: {
            // Bytes print as lowercase hex, two digits each, which HexBytes reads back; null data
            // prints as empty hex.
            out += v.IsExtraResource() ? "{\"$extra\": \"" : "{\"$resource\": \"";
            static const char kDigits[] = "0123456789abcdef";
            const uint8_t* data = v.ResourceData();
            for (uint32_t i = 0; data && i < v.ResourceSize(); ++i) {
                out += kDigits[data[i] >> 4];
                out += kDigits[data[i] & 15];
            }
            out += "\"}";
            return true;
        }
        case kPSBKindList: {
            if (v.Count() == 0) {
                out += "[]";
                return true;
            }
            out += "[\n";
            for (uint32_t i = 0; i < v.Count(); ++i) {
                out.append(indent + 2, ' ');
                if (!Write(v.Item(i), indent + 2, out))
                    return false;
                out += i + 1 < v.Count() ? ",\n" : "\n";
            }
            out.append(indent, ' ');
            out += "]";
            return true;
        }
        case kPSBKindObject: {
            if (v.Count() == 0) {
                out += "{}";
                return true;
            }
            std::vector<std::string> names;
            // names[j] is printed as the key of MemberAt(j), so the two are taken to list members
            // in the same order.
            v.KeyNames(&names);
            static const std::set<std::string> kMarkers = {"$int64",    "$float",         "$double",
                                                           "$resource", "$resource_file", "$extra"};
            // An object whose single key is a marker name would be read back as that marker, so it
            // is refused instead of written.
            if (names.size() == 1 && kMarkers.count(names[0])) {
                m_error = "an object whose only key is \"" + names[0] + "\" cannot be described (it reads as a marker)";
                return false;
            }
            out += "{\n";
            for (uint32_t j = 0; j < v.Count(); ++j) {
                out.append(indent + 2, ' ');
                Quote(names[j], out);
                out += ": ";
                uint32_t keyIndex = 0;
                if (!Write(v.MemberAt(j, &keyIndex), indent + 2, out))
                    return false;
                out += j + 1 < v.Count() ? ",\n" : "\n";
            }
            out.append(indent, ' ');
            out += "}";
            return true;
        }
        // Any other kind makes the write fail.
        default: return false;
        }
    }

    // Set only when an object cannot be written because it would read back as a marker.
    const std::string& Error() const { return m_error; }

private:
    // Shortest text that reads back as the same float, always with a '.' or an
    // exponent so that it reads back as a float and not as an integer.
    static std::string FloatText(float f)
    {
        // JSON has no NaN or infinity numbers, so these go out as "$float" markers, which
        // ParseMarkerNumber accepts as texts.
        if (std::isnan(f))
            return "{\"$float\": \"nan\"}";
        if (std::isinf(f))
            return f > 0 ? "{\"$float\": \"inf\"}" : "{\"$float\": \"-inf\"}";
        char text[64];
        // to_chars without a precision gives the shortest text that reads back as the same float.
        // 1.0f gives "1", which becomes "1.0"; 1e20f gives "1e+20", which is kept as it is.
        const auto [end, ec] = std::to_chars(text, text + sizeof text, f);
        std::string s(text, end);
        if (s.find_first_of(".e") == std::string::npos)
            s += ".0";
        return s;
    }

    // Needs no ".0" because its text always sits inside a "$double" marker. NaN and infinity
    // become the quoted texts that ParseMarkerNumber accepts.
    static std::string DoubleText(double d)
    {
        if (std::isnan(d))
            return "\"nan\"";
        if (std::isinf(d))
            return d > 0 ? "\"inf\"" : "\"-inf\"";
        char text[64];
        const auto [end, ec] = std::to_chars(text, text + sizeof text, d);
        return std::string(text, end);
    }

    // JSON string; bytes that are not UTF-8 are replaced by U+FFFD.
    static void Quote(std::string_view s, std::string& out)
    {
        out += '"';
        const auto* p = reinterpret_cast<const uint8_t*>(s.data());
        for (size_t i = 0; i < s.size();) {
            const uint8_t c = p[i];
            if (c < 0x80) {
                switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (c < 0x20) {
                        char esc[8];
                        std::snprintf(esc, sizeof esc, "\\u%04x", c);
                        out += esc;
                    } else {
                        out += char(c);
                    }
                }
                ++i;
                continue;
            }
            // Well-formed sequences are copied whole. A bad lead byte is replaced by U+FFFD, and
            // the scan resumes at the very next byte.
            const size_t length = Utf8SequenceLength(p + i, s.size() - i);
            if (length == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(s.substr(i, length));
                i += length;
            }
        }
        out += '"';
    }

    // Length of a well-formed UTF-8 sequence at p, or 0.
    static size_t Utf8SequenceLength(const uint8_t* p, size_t available)
    {
        uint32_t c = p[0];
        size_t length = 0;
        if ((c & 0xE0) == 0xC0)
            c &= 0x1F, length = 2;
        else if ((c & 0xF0) == 0xE0)
            c &= 0x0F, length = 3;
        else if ((c & 0xF8) == 0xF0)
            c &= 0x07, length = 4;
        else
            return 0;
        if (length > available)
            return 0;
        for (size_t k = 1; k < length; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return 0;
            c = c << 6 | (p[k] & 0x3F);
        }
        static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kMin[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return 0;
        return length;
    }

    std::string m_error;
};

} // namespace

// Parses the text into root; files named by "$resource_file" are read relative to baseDir.
bool PSBJsonToValue(std::string_view json, const std::string& baseDir, PSBWriterValue* root, std::string* error,
                    std::vector<std::string>* filesRead)
{
    JsonReader reader(json, baseDir, filesRead);
    return reader.Parse(root, error);
}

bool PSBJsonEncode(std::string_view json, const std::string& baseDir, std::vector<uint8_t>* document,
                   std::string* error, std::vector<std::string>* filesRead)
{
    PSBWriterValue root;
    if (!PSBJsonToValue(json, baseDir, &root, error, filesRead))
        return false;
    // Every writer failure is reported with the same fixed message.
    PSBWriter writer;
    if (!writer.WriteToBytes(document, root)) {
        *error = "document too large for the format";
        return false;
    }
    return true;
}

// json is cleared first and may hold partial text when the write fails. A successful result ends
// with one newline.
bool PSBJsonDecode(const PSBValueRef& value, std::string* json, std::string* error)
{
    JsonWriter writer;
    json->clear();
    if (!writer.Write(value, 0, *json)) {
        *error = writer.Error();
        return false;
    }
    *json += "\n";
    return true;
}
