#include "squirrel/stdlib/sqstdrex.h"

#include <algorithm>

namespace sqstd {
namespace {

// C-locale classification, independent of the process locale.
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsAlpha(unsigned char c) { return IsLower(c) || IsUpper(c); }
bool IsAlnum(unsigned char c) { return IsAlpha(c) || IsDigit(c); }
bool IsXDigit(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsCntrl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsPrint(unsigned char c) { return c >= 0x20 && c < 0x7F; }
bool IsPunct(unsigned char c) { return IsPrint(c) && c != ' ' && !IsAlnum(c); }

bool IsClassLetter(char c)
{
    switch (c) {
    case 'a':
    case 'A':
    case 'w':
    case 'W':
    case 's':
    case 'S':
    case 'd':
    case 'D':
    case 'x':
    case 'X':
    case 'c':
    case 'C':
    case 'p':
    case 'P':
    case 'l':
    case 'u': return true;
    default: return false;
    }
}

constexpr uint16_t kUnbounded = 0xFFFF;

// Only nesting recurses: the compiler descends a call per group, the matcher a call per group,
// alternation and quantifier it is inside and per quantifier whose successor is tried from inside
// the one before it; sequences and alternatives are walked in loops. Both depths are bounded
// (SQRex::kMaxNesting, SQRex::kMaxMatchDepth) so that no pattern or subject a script hands over
// runs the thread out of stack.
constexpr const char* kTooDeep = "regexp: pattern too deep";

} // namespace

bool MatchClassEscape(char cls, unsigned char c)
{
    switch (cls) {
    case 'a': return IsAlpha(c);
    case 'A': return !IsAlpha(c);
    case 'w': return IsAlnum(c) || c == '_';
    case 'W': return !IsAlnum(c) && c != '_';
    case 's': return IsSpace(c);
    case 'S': return !IsSpace(c);
    case 'd': return IsDigit(c);
    case 'D': return !IsDigit(c);
    case 'x': return IsXDigit(c);
    case 'X': return !IsXDigit(c);
    case 'c': return IsCntrl(c);
    case 'C': return !IsCntrl(c);
    case 'p': return IsPunct(c);
    case 'P': return !IsPunct(c);
    case 'l': return IsLower(c);
    case 'u': return IsUpper(c);
    default: return false;
    }
}

int SQRex::NewNode(Op op, int value)
{
    Node n;
    n.op = op;
    n.value = value;
    m_nodes.push_back(n);
    return static_cast<int>(m_nodes.size()) - 1;
}

bool SQRex::Compile(std::string_view pattern)
{
    const size_t zero = pattern.find('\0');
    m_pattern.assign(pattern.substr(0, zero));
    m_pos = 0;
    m_nodes.clear();
    m_error.clear();
    m_groupCount = 1;
    m_nesting = 0;
    try {
        const int root = NewNode(Op::Group, 0);
        const int body = ParseList();
        m_nodes[root].left = body;
        if (m_pos < m_pattern.size())
            throw "unexpected character"; // an unmatched ")"
    } catch (const char* message) {
        m_error = message;
        m_nodes.clear();
        m_groupCount = 0;
        return false;
    }
    m_captures.assign(m_groupCount, Capture{});
    return true;
}

// list: sequence ['|' list]; an alternation takes the whole remaining sequences, so "a|b|c"
// is Or(a, Or(b, c)). Built in a loop; nodes are numbered in the order of the pattern's text.
int SQRex::ParseList()
{
    int sequence = ParseSequence();
    int head = -1;
    int last = -1;
    while (Peek() == '|') {
        ++m_pos;
        const int alternation = NewNode(Op::Or);
        m_nodes[alternation].left = sequence;
        if (last != -1)
            m_nodes[last].right = alternation;
        else
            head = alternation;
        last = alternation;
        sequence = ParseSequence();
    }
    if (last == -1)
        return sequence;
    m_nodes[last].right = sequence;
    return head;
}

// sequence: ['^'] element {element}
int SQRex::ParseSequence()
{
    int first = -1;
    int last = -1;
    if (Peek() == '^') {
        ++m_pos;
        first = last = NewNode(Op::Bol);
    }
    // A sequence is never empty: a "|" or ")" where it starts is a literal character, and at the
    // end of the pattern the element parser reports "letter expected" (so "(", "a|" and "()" do
    // not compile).
    for (;;) {
        const int element = ParseElement();
        if (last != -1)
            m_nodes[last].next = element;
        else
            first = element;
        last = element;
        // A "*" or "+" here follows a quantifier: it ends the sequence, and the caller reports the
        // character it cannot place ("unexpected character", or "expected paren" inside a group).
        // Any other character, "{" included, starts the next element.
        const char c = Peek();
        if (c == '|' || c == ')' || c == '\0' || c == '*' || c == '+')
            return first;
    }
}

int SQRex::ParseNumber()
{
    uint32_t value = 0;
    int digits = 0;
    while (IsDigit(static_cast<unsigned char>(Peek()))) {
        if (++digits > 9)
            throw "overflow in numeric constant";
        value = value * 10 + static_cast<uint32_t>(Peek() - '0');
        ++m_pos;
    }
    return static_cast<uint16_t>(value); // counts are 16-bit
}

// element: atom [quantifier]
int SQRex::ParseElement()
{
    int node = ParseAtom();
    const char q = Peek();
    if (q == '*' || q == '+' || q == '?' || q == '{') {
        ++m_pos;
        uint16_t min = 0, max = kUnbounded;
        if (q == '+') {
            min = 1;
        } else if (q == '?') {
            max = 1;
        } else if (q == '{') {
            if (!IsDigit(static_cast<unsigned char>(Peek())))
                throw "number expected";
            min = static_cast<uint16_t>(ParseNumber());
            if (Peek() == '}') {
                max = min;
            } else if (Peek() == ',') {
                ++m_pos;
                max = IsDigit(static_cast<unsigned char>(Peek())) ? static_cast<uint16_t>(ParseNumber()) : kUnbounded;
                if (Peek() != '}')
                    throw "expected paren";
            } else {
                throw ", or } expected";
            }
            ++m_pos;
        }
        const int repeat = NewNode(Op::Repeat);
        m_nodes[repeat].left = node;
        m_nodes[repeat].min = min;
        m_nodes[repeat].max = max;
        node = repeat;
    }
    return node;
}

int SQRex::ParseAtom()
{
    switch (Peek()) {
    case '(': {
        ++m_pos;
        if (++m_nesting > kMaxNesting)
            throw kTooDeep;
        int group;
        if (Peek() == '?') {
            ++m_pos;
            if (Peek() != ':')
                throw "expected paren";
            ++m_pos;
            group = NewNode(Op::NoCapGroup);
        } else {
            group = NewNode(Op::Group, m_groupCount++);
        }
        const int body = ParseList();
        m_nodes[group].left = body;
        if (Peek() != ')')
            throw "expected paren";
        ++m_pos;
        --m_nesting;
        return group;
    }
    case '[': ++m_pos; return ParseSet();
    case '$': ++m_pos; return NewNode(Op::Eol);
    case '.': ++m_pos; return NewNode(Op::Any);
    // "*", "+" and "{" where nothing precedes them to repeat (the start of the pattern, of a group,
    // of an alternative, or "{" after a quantifier) are literal characters, as "?" is.
    default: return ParseEscapeOrChar(false);
    }
}

// One byte of the pattern: a printable character, or an escape that stands for one ("\n", "\t",
// "\r", "\f", "\v", and "\" before any other character for that character).
char SQRex::ParseChar()
{
    const char c = Peek();
    if (c != '\\') {
        if (!IsPrint(static_cast<unsigned char>(c)))
            throw "letter expected";
        ++m_pos;
        return c;
    }
    ++m_pos;
    const char e = Peek();
    if (e == '\0')
        throw "letter expected";
    ++m_pos;
    switch (e) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case 'f': return '\f';
    case 'v': return '\v';
    default: return e;
    }
}

int SQRex::ParseEscapeOrChar(bool inSet)
{
    if (Peek() == '\\') {
        const char e = Peek(1);
        if (IsClassLetter(e)) {
            m_pos += 2;
            return NewNode(Op::ClassEsc, e);
        }
        // Inside a set "\b" is the letter b.
        if (!inSet && (e == 'b' || e == 'B')) {
            m_pos += 2;
            return NewNode(e == 'b' ? Op::Boundary : Op::NotBoundary);
        }
    }
    return NewNode(Op::Char, ParseChar());
}

int SQRex::ParseSet()
{
    const int set = NewNode(Op::Set);
    if (Peek() == '^') {
        ++m_pos;
        m_nodes[set].op = Op::NegSet;
    }
    if (Peek() == ']')
        throw "empty class";
    int last = -1;
    while (Peek() != ']') {
        // At the end of the pattern this reports "letter expected".
        int element = ParseEscapeOrChar(true);
        if (Peek() == '-') {
            ++m_pos;
            // Scripts see the original's checks in the original's order. The first compares the
            // node number of the range's first element with the byte after "-" as written (the
            // "\" of an escaped end): it refuses an end of pattern there, a control byte below
            // that number, and any end at all once the pattern before it is long enough (so a
            // class escape as the start may be reported as this rather than as a class).
            const signed char written = static_cast<signed char>(Peek());
            if (element > written)
                throw "invalid range";
            if (m_nodes[element].op == Op::ClassEsc)
                throw "cannot use character classes in ranges";
            // A range is a node of its own; the node of its first character stays allocated
            // unused, which moves the numbers that check sees. The end is one byte, read as a
            // single character is (so "\]" is "]", "\t" a tab, and a control byte "letter
            // expected") but never as a class: "\d" there is the letter d. A "]" right after
            // "-" is the end rather than the close of the set.
            const int range = NewNode(Op::Range, m_nodes[element].value);
            m_nodes[range].left = ParseChar();
            element = range;
        }
        if (last != -1)
            m_nodes[last].next = element;
        else
            m_nodes[set].left = element;
        last = element;
    }
    ++m_pos;
    return set;
}

bool SQRex::InSet(int node, unsigned char c) const
{
    for (; node != -1; node = m_nodes[node].next) {
        const Node& n = m_nodes[node];
        switch (n.op) {
        case Op::Range: {
            const signed char sc = static_cast<signed char>(c);
            if (sc >= static_cast<signed char>(n.value) && sc <= static_cast<signed char>(n.left))
                return true;
            break;
        }
        case Op::ClassEsc:
            if (MatchClassEscape(static_cast<char>(n.value), c))
                return true;
            break;
        default:
            if (static_cast<char>(c) == static_cast<char>(n.value))
                return true;
            break;
        }
    }
    return false;
}

const char* SQRex::MatchChain(int node, const char* at, int depth)
{
    for (; node != -1 && at; node = m_nodes[node].next)
        at = MatchNode(node, at, -1, depth);
    return at;
}

// `depth` counts the calls above this one; past the bound the whole match is given up.
const char* SQRex::MatchNode(int index, const char* at, int next, int depth)
{
    if (depth >= kMaxMatchDepth)
        throw kTooDeep;
    const Node& n = m_nodes[index];
    // Single-byte tests fail at the end of the text rather than matching its terminator.
    const bool more = at < m_eol;
    const unsigned char c = more ? static_cast<unsigned char>(*at) : 0;
    switch (n.op) {
    case Op::Char: return more && static_cast<char>(c) == static_cast<char>(n.value) ? at + 1 : nullptr;
    case Op::Any: return more ? at + 1 : nullptr;
    case Op::ClassEsc: return more && MatchClassEscape(static_cast<char>(n.value), c) ? at + 1 : nullptr;
    case Op::Set:
    case Op::NegSet: return more && InSet(n.left, c) == (n.op == Op::Set) ? at + 1 : nullptr;
    case Op::Range: return nullptr; // only inside sets
    case Op::Bol: return at == m_bol ? at : nullptr;
    case Op::Eol: return at == m_eol ? at : nullptr;
    case Op::Boundary:
    case Op::NotBoundary: {
        bool boundary;
        if (!more) {
            // At the end the terminator stands for the current byte: it is no white space, so
            // an empty text is a boundary. The byte after it is never read.
            boundary = at == m_bol || !IsSpace(static_cast<unsigned char>(at[-1]));
        } else {
            const unsigned char after = static_cast<unsigned char>(at[1]); // the copy is zero-terminated
            boundary =
                (at == m_bol && !IsSpace(c)) || (!IsSpace(c) && IsSpace(after)) || (IsSpace(c) && !IsSpace(after));
        }
        return boundary == (n.op == Op::Boundary) ? at : nullptr;
    }
    case Op::Or: {
        // "a|b|c" nests to the right: the alternatives are tried in a loop, not a call deeper each.
        const Node* alternation = &n;
        for (;;) {
            if (const char* left = MatchChain(alternation->left, at, depth + 1))
                return left;
            const Node& right = m_nodes[alternation->right];
            if (right.op != Op::Or || right.next != -1)
                return MatchChain(alternation->right, at, depth + 1);
            alternation = &right;
        }
    }
    case Op::Group:
    case Op::NoCapGroup: {
        int capture = -1;
        if (n.op == Op::Group && n.value == m_nextCapture) {
            capture = m_nextCapture++;
            m_captures[capture] = Capture{at, 0};
        }
        const char* cur = at;
        for (int child = n.left; child != -1; child = m_nodes[child].next) {
            const int successor = m_nodes[child].next != -1 ? m_nodes[child].next : next;
            cur = MatchNode(child, cur, successor, depth + 1);
            if (!cur) {
                if (capture != -1)
                    m_captures[capture] = Capture{};
                return nullptr;
            }
        }
        if (capture != -1)
            m_captures[capture].length = static_cast<int>(cur - m_captures[capture].begin);
        return cur;
    }
    case Op::Repeat: {
        const int stop = n.next != -1 ? n.next : next;
        int count = 0;
        const char* good = at;
        const char* cur = at;
        while (n.max == kUnbounded || count < n.max) {
            const char* after = MatchNode(n.left, cur, stop, depth + 1);
            if (!after)
                break;
            ++count;
            const bool consumed = after != cur;
            good = cur = after;
            const bool inBounds = count >= n.min && (n.max == kUnbounded || count <= n.max);
            if (stop != -1) {
                const Node& s = m_nodes[stop];
                if (!(s.op == Op::Repeat && s.min == 0)) {
                    int stopNext = s.next;
                    if (stopNext == -1 && next != -1)
                        stopNext = m_nodes[next].next;
                    if (MatchNode(stop, cur, stopNext, depth + 1) && inBounds)
                        break;
                }
            }
            if (cur >= m_eol)
                break;
            // A repetition that consumed nothing matches nothing again at the same place, so
            // the repetitions still required count as matched here rather than looping.
            if (!consumed) {
                count = std::max(count, static_cast<int>(n.min));
                break;
            }
        }
        if (count >= n.min && (n.max == kUnbounded || count <= n.max))
            return good;
        return nullptr;
    }
    }
    return nullptr;
}

bool SQRex::RunAt(const char* at, const char*& end)
{
    m_nextCapture = 0;
    m_captures.assign(m_groupCount, Capture{});
    const char* result;
    try {
        result = MatchNode(0, at, -1, 0);
    } catch (const char* message) {
        m_error = message;
        m_captures.assign(m_groupCount, Capture{});
        return false;
    }
    if (!result)
        return false;
    end = result;
    return true;
}

bool SQRex::MatchAll(std::string_view subject)
{
    if (!compiled())
        return false;
    m_error.clear();
    m_subject.assign(subject.substr(0, subject.find('\0')));
    m_bol = m_subject.c_str();
    m_eol = m_bol + m_subject.size();
    const char* end = nullptr;
    return RunAt(m_bol, end) && end == m_eol;
}

bool SQRex::Search(std::string_view subject, int start, Match& whole)
{
    if (!compiled())
        return false;
    m_error.clear();
    m_subject.assign(subject.substr(0, subject.find('\0')));
    const int length = static_cast<int>(m_subject.size());
    if (start < 0 || start >= length)
        return false; // an empty rest of text never matches, and offsets outside it are refused
    const char* text = m_subject.c_str();
    m_bol = text + start;
    m_eol = text + length;
    for (const char* at = m_bol; at < m_eol; ++at) {
        const char* end = nullptr;
        if (RunAt(at, end)) {
            whole = Match{static_cast<int>(at - text), static_cast<int>(end - text)};
            return true;
        }
        if (!m_error.empty())
            return false;
    }
    return false;
}

std::vector<SQRex::Match> SQRex::Captures() const
{
    std::vector<Match> out;
    const char* text = m_subject.c_str();
    for (const Capture& c : m_captures) {
        if (c.begin && c.length > 0)
            out.push_back(Match{static_cast<int>(c.begin - text), static_cast<int>(c.begin - text) + c.length});
        else
            out.push_back(Match{});
    }
    return out;
}

} // namespace sqstd
