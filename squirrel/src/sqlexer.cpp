/*
 * Turns characters pulled one at a time from a feed callback into tokens for the compiler. The
 * constructor reads one character ahead into m_cur. Lex then skips whitespace and comments and
 * dispatches on that character. It returns either the character itself for single-character
 * punctuation or a Token code, and records it through Ret into curtoken and prevtoken.
 * Identifiers, strings and numbers go to ReadId, ReadString and LexNumber, which leave their
 * payload in svalue, nvalue or fvalue to be read before the next Lex call. Every error throws
 * CompileFailure without a position, and line counting is spread over Lex, block comments and
 * verbatim strings.
 */
#include "squirrel/src/sqlexer.h"

#include <cstdlib>
#include <cstring>

namespace sq {
namespace {

// One reserved word with its token, read in both directions: ReadId maps spelling to token, and
// TokenText maps token to spelling.
struct Keyword {
    const char* text;
    int32_t tok;
};

// Searched linearly and in full by both users. Only keywords are listed, so operator tokens such
// as TK_EQ or TK_SHIFTL are not found here.
constexpr Keyword kKeywords[] = {
    {"while", TK_WHILE},
    {"do", TK_DO},
    {"if", TK_IF},
    {"else", TK_ELSE},
    {"break", TK_BREAK},
    {"continue", TK_CONTINUE},
    {"return", TK_RETURN},
    {"null", TK_NULL},
    {"function", TK_FUNCTION},
    {"local", TK_LOCAL},
    {"for", TK_FOR},
    {"foreach", TK_FOREACH},
    {"in", TK_IN},
    {"typeof", TK_TYPEOF},
    {"delegate", TK_DELEGATE},
    {"delete", TK_DELETE},
    {"try", TK_TRY},
    {"catch", TK_CATCH},
    {"throw", TK_THROW},
    {"clone", TK_CLONE},
    {"yield", TK_YIELD},
    {"resume", TK_RESUME},
    {"switch", TK_SWITCH},
    {"case", TK_CASE},
    {"default", TK_DEFAULT},
    {"this", TK_THIS},
    {"parent", TK_PARENT},
    {"class", TK_CLASS},
    {"extends", TK_EXTENDS},
    {"constructor", TK_CONSTRUCTOR},
    {"instanceof", TK_INSTANCEOF},
    {"vargc", TK_VARGC},
    {"vargv", TK_VARGV},
    {"true", TK_TRUE},
    {"false", TK_FALSE},
    {"static", TK_STATIC},
    {"enum", TK_ENUM},
    {"const", TK_CONST},
};

// C-locale classification; bytes >= 0x80 are never letters or digits.
bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }
bool IsOctDigit(int32_t c) { return c >= '0' && c <= '7'; }
bool IsXDigit(int32_t c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsAlpha(int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAlnum(int32_t c) { return IsAlpha(c) || IsDigit(c); }
// Tab, CR and LF fall in this range, but Lex handles them before its default case, so only the
// other control bytes reach the control-character error.
bool IsCntrl(int32_t c) { return (c >= 0 && c < 0x20) || c == 0x7F; }
// Precondition: IsXDigit(c). Anything that is not a digit or lowercase a–f is treated as
// uppercase; for example 'c' gives 12 and 'C' gives 12.
uint32_t HexValue(int32_t c)
{
    if (IsDigit(c))
        return uint32_t(c - '0');
    if (c >= 'a' && c <= 'f')
        return uint32_t(c - 'a' + 10);
    return uint32_t(c - 'A' + 10);
}

// Eight hex digits fill the 32-bit accumulator exactly. Leading zeros also count toward this
// limit.
constexpr size_t kMaxHexDigits = 8;

} // namespace

// Priming the lookahead here means the feed is called once before any token is asked for, and Lex
// can always start from a valid m_cur.
Lexer::Lexer(Feed feed) : m_feed(std::move(feed)) { Next(); }

// Returns "(null)" for any token not in the keyword table, which includes every operator token.
const char* Lexer::TokenText(int32_t tok)
{
    for (const Keyword& k : kKeywords) {
        if (k.tok == tok)
            return k.text;
    }
    return "(null)";
}

void Lexer::Error(const char* msg) { throw CompileFailure{msg}; }

// Both an explicit 0 and a negative value whose low byte is 0 (such as -256) map to kEob and end
// the input.
void Lexer::Next()
{
    int32_t t = m_feed();
    if (t > 0xFF)
        Error("Invalid character");
    // Values are taken as bytes (a negative feed value becomes its low byte).
    m_cur = t != 0 ? int32_t(uint8_t(t)) : kEob;
}

void Lexer::LexBlockComment()
{
    for (;;) {
        switch (m_cur) {
        case '*':
            NextChar();
            if (m_cur == '/') {
                NextChar();
                return;
            }
            continue;
        case '\n':
            ++currentline;
            NextChar();
            continue;
        // Error never returns, so this case cannot fall into the default.
        case kEob: Error("missing \"*/\" in comment");
        default: NextChar();
        }
    }
}

// lasttokenline keeps the line where the previous token ended. After this call, a difference from
// currentline shows that a newline separated the two tokens.
int32_t Lexer::Lex()
{
    lasttokenline = currentline;
    while (m_cur != kEob) {
        switch (m_cur) {
        case '\t':
        case '\r':
        case ' ': NextChar(); continue;
        // A newline updates curtoken without returning, so after "a\nb" the token b is returned
        // with prevtoken equal to '\n'.
        case '\n':
            ++currentline;
            prevtoken = curtoken;
            curtoken = '\n';
            NextChar();
            // NextChar has just incremented the column, so it is reset afterwards, which makes the
            // first character of the new line column 1.
            currentcolumn = 1;
            continue;
        case '/':
            NextChar();
            switch (m_cur) {
            case '*':
                NextChar();
                LexBlockComment();
                continue;
            // Stops on the newline without consuming it, so the '\n' case above still counts the
            // line.
            case '/': do { NextChar();
                } while (m_cur != '\n' && m_cur != kEob);
                continue;
            case '=': NextChar(); return Ret(TK_DIVEQ);
            case '>': NextChar(); return Ret(TK_ATTR_CLOSE);
            default: return Ret('/');
            }
        case '=':
            NextChar();
            if (m_cur != '=')
                return Ret('=');
            NextChar();
            return Ret(TK_EQ);
        // Each two-character form wins over '<'. For example, "a<-1" lexes as identifier,
        // TK_NEWSLOT, 1, not as a less-than followed by a minus.
        case '<':
            NextChar();
            if (m_cur == '=') {
                NextChar();
                return Ret(TK_LE);
            }
            if (m_cur == '-') {
                NextChar();
                return Ret(TK_NEWSLOT);
            }
            if (m_cur == '<') {
                NextChar();
                return Ret(TK_SHIFTL);
            }
            if (m_cur == '/') {
                NextChar();
                return Ret(TK_ATTR_OPEN);
            }
            return Ret('<');
        case '>':
            NextChar();
            if (m_cur == '=') {
                NextChar();
                return Ret(TK_GE);
            }
            // ">>>" gives TK_USHIFTR and ">>" gives TK_SHIFTR; a lone '>' is returned as itself.
            if (m_cur == '>') {
                NextChar();
                if (m_cur == '>') {
                    NextChar();
                    return Ret(TK_USHIFTR);
                }
                return Ret(TK_SHIFTR);
            }
            return Ret('>');
        case '!':
            NextChar();
            if (m_cur != '=')
                return Ret('!');
            NextChar();
            return Ret(TK_NE);
        // '@' is valid only as the prefix of a double-quoted verbatim string, so "@'x'" is an
        // error.
        case '@':
            NextChar();
            if (m_cur != '"')
                Error("string expected");
            return Ret(ReadString('"', true));
        // Single-quoted input also goes through ReadString, which turns it into a TK_INTEGER
        // character constant.
        case '"':
        case '\'': return Ret(ReadString(m_cur, false));
        case '{':
        case '}':
        case '(':
        case ')':
        case '[':
        case ']':
        case ';':
        case ',':
        case '?':
        case '^':
        // These are returned as their own character codes, which stay below TK_IDENTIFIER (258)
        // and so never collide with Token values.
        case '~': {
            int32_t ret = m_cur;
            NextChar();
            return Ret(ret);
        }
        // Only "." and "..." are valid here. Digits are dispatched in the default case alone, so
        // ".5" lexes as '.' followed by the integer 5.
        case '.':
            NextChar();
            if (m_cur != '.')
                return Ret('.');
            NextChar();
            if (m_cur != '.')
                Error("invalid token '..'");
            NextChar();
            return Ret(TK_VARPARAMS);
        case '&':
            NextChar();
            if (m_cur != '&')
                return Ret('&');
            NextChar();
            return Ret(TK_AND);
        case '|':
            NextChar();
            if (m_cur != '|')
                return Ret('|');
            NextChar();
            return Ret(TK_OR);
        case ':':
            NextChar();
            if (m_cur != ':')
                return Ret(':');
            NextChar();
            return Ret(TK_DOUBLE_COLON);
        case '*':
            NextChar();
            if (m_cur == '=') {
                NextChar();
                return Ret(TK_MULEQ);
            }
            return Ret('*');
        case '%':
            NextChar();
            if (m_cur == '=') {
                NextChar();
                return Ret(TK_MODEQ);
            }
            return Ret('%');
        case '-':
            NextChar();
            if (m_cur == '=') {
                NextChar();
                return Ret(TK_MINUSEQ);
            }
            if (m_cur == '-') {
                NextChar();
                return Ret(TK_MINUSMINUS);
            }
            return Ret('-');
        case '+':
            NextChar();
            if (m_cur == '=') {
                NextChar();
                return Ret(TK_PLUSEQ);
            }
            if (m_cur == '+') {
                NextChar();
                return Ret(TK_PLUSPLUS);
            }
            return Ret('+');
        // Any other byte that is not a control byte, including bytes at or above 0x80, is returned
        // as a one-character token.
        default:
            if (IsDigit(m_cur))
                return Ret(LexNumber());
            if (IsAlpha(m_cur) || m_cur == '_')
                return Ret(ReadId());
            {
                int32_t c = m_cur;
                if (IsCntrl(c))
                    Error("unexpected character(control)");
                NextChar();
                return Ret(c);
            }
        }
    }
    // End of input skips Ret, so curtoken and prevtoken still describe the last real token.
    return TK_EOB;
}

// Entered on a letter or '_'. The keyword match is case-sensitive, so "While" is an identifier.
int32_t Lexer::ReadId()
{
    svalue.clear();
    do {
        svalue.push_back(char(m_cur));
        NextChar();
    } while (IsAlnum(m_cur) || m_cur == '_');
    for (const Keyword& k : kKeywords) {
        if (svalue == k.text)
            return k.tok;
    }
    return TK_IDENTIFIER;
}

// Entered with m_cur on the opening delimiter. A verbatim string keeps backslashes literally and
// allows newlines; a normal string decodes escapes and rejects newlines.
int32_t Lexer::ReadString(int32_t delim, bool verbatim)
{
    svalue.clear();
    NextChar();
    for (;;) {
        while (m_cur != delim) {
            switch (m_cur) {
            case kEob: Error("unfinished string");
            case '\n':
                if (!verbatim)
                    Error("newline in a constant");
                svalue.push_back(char(m_cur));
                NextChar();
                // Lines are counted only here, for newlines inside verbatim strings, since a
                // normal string has already failed.
                ++currentline;
                break;
            case '\\':
                if (verbatim) {
                    svalue.push_back('\\');
                    NextChar();
                    break;
                }
                NextChar();
                switch (m_cur) {
                // Takes one to four hex digits and keeps only the low byte. "\x41" gives 'A', and
                // "\x12345" gives byte 0x34 followed by a literal '5'.
                case 'x': {
                    NextChar();
                    if (!IsXDigit(m_cur))
                        Error("hexadecimal number expected");
                    uint32_t v = 0;
                    for (int n = 0; n < 4 && IsXDigit(m_cur); ++n) {
                        v = v * 16 + HexValue(m_cur);
                        NextChar();
                    }
                    svalue.push_back(char(v & 0xFF));
                    break;
                }
                case 't':
                    svalue.push_back('\t');
                    NextChar();
                    break;
                case 'a':
                    svalue.push_back('\a');
                    NextChar();
                    break;
                case 'b':
                    svalue.push_back('\b');
                    NextChar();
                    break;
                case 'n':
                    svalue.push_back('\n');
                    NextChar();
                    break;
                case 'r':
                    svalue.push_back('\r');
                    NextChar();
                    break;
                case 'v':
                    svalue.push_back('\v');
                    NextChar();
                    break;
                case 'f':
                    svalue.push_back('\f');
                    NextChar();
                    break;
                // std::string holds the embedded NUL, so svalue can be longer than strlen of its
                // data.
                case '0':
                    svalue.push_back('\0');
                    NextChar();
                    break;
                case '\\':
                    svalue.push_back('\\');
                    NextChar();
                    break;
                case '"':
                    svalue.push_back('"');
                    NextChar();
                    break;
                case '\'':
                    svalue.push_back('\'');
                    NextChar();
                    break;
                default: Error("unrecognised escaper char");
                }
                break;
            default: svalue.push_back(char(m_cur)); NextChar();
            }
        }
        // Consumes the closing delimiter. In a verbatim string a second '"' makes the outer loop
        // continue, so @"a""b" yields a"b.
        NextChar();
        if (verbatim && m_cur == '"') { // "" inside a verbatim string stands for one quote
            svalue.push_back('"');
            NextChar();
        } else {
            break;
        }
    }
    // A character constant must decode to exactly one byte: '' and 'ab' are errors, while '\n' is
    // valid.
    if (delim == '\'') {
        if (svalue.empty())
            Error("empty constant");
        if (svalue.size() > 1)
            Error("constant too long");
        // The byte is sign-extended, so a constant holding byte 0xE9 gives nvalue -23.
        nvalue = int32_t(static_cast<signed char>(svalue[0]));
        return TK_INTEGER;
    }
    return TK_STRING_LITERAL;
}

// Entered on the first digit. "0x" or "0X" starts hex digits; a '0' followed by an octal digit
// starts octal, with the leading 0 dropped; anything else is decimal or float.
int32_t Lexer::LexNumber()
{
    enum { kInt, kFloat, kHex, kScientific, kOctal } type = kInt;
    const int32_t first = m_cur;
    std::string text;
    NextChar();
    // A lone "0", or "09", fails this test and goes to the decimal branch, so "09" is the integer
    // 9.
    if (first == '0' && (m_cur == 'x' || m_cur == 'X' || IsOctDigit(m_cur))) {
        if (IsOctDigit(m_cur)) {
            type = kOctal;
            while (IsOctDigit(m_cur)) {
                text.push_back(char(m_cur));
                NextChar();
            }
            // A non-octal digit right after the octal run is rejected; for example "018" fails on
            // '8'.
            if (IsDigit(m_cur))
                Error("invalid octal number");
        } else {
            NextChar();
            type = kHex;
            while (IsXDigit(m_cur)) {
                text.push_back(char(m_cur));
                NextChar();
            }
            if (text.size() > kMaxHexDigits)
                Error("too many digits for an Hex number");
        }
    } else {
        text.push_back(char(first));
        // Example: "1.5e-3" collects every character into text, and strtod then parses it.
        while (m_cur == '.' || IsDigit(m_cur) || m_cur == 'e' || m_cur == 'E') {
            if (m_cur == '.')
                type = kFloat;
            if (m_cur == 'e' || m_cur == 'E') {
                // An exponent is only accepted once a '.' has been seen.
                if (type != kFloat)
                    Error("invalid numeric format");
                type = kScientific;
                text.push_back(char(m_cur));
                NextChar();
                if (m_cur == '+' || m_cur == '-') {
                    text.push_back(char(m_cur));
                    NextChar();
                }
                if (!IsDigit(m_cur))
                    Error("exponent expected");
            }
            // After an exponent this pushes the digit that follows 'e' or its sign, which keeps
            // the loop going over the remaining digits.
            text.push_back(char(m_cur));
            NextChar();
        }
    }
    // Integers accumulate in 32 unsigned bits and are then reinterpreted as signed, so 0xFFFFFFFF
    // gives nvalue -1.
    uint32_t value = 0;
    switch (type) {
    case kFloat:
    // strtod parses in double precision and the result is then narrowed to float.
    case kScientific: fvalue = float(std::strtod(text.c_str(), nullptr)); return TK_FLOAT;
    case kInt:
        for (char c : text)
            value = value * 10 + uint32_t(c - '0');
        break;
    case kHex:
        for (char c : text)
            value = value * 16 + HexValue(c);
        break;
    case kOctal:
        for (char c : text)
            value = value * 8 + uint32_t(c - '0');
        break;
    }
    nvalue = int32_t(value);
    return TK_INTEGER;
}

} // namespace sq
