// The regular-expression engine behind the script class "regexp".
//
// Patterns compile to a tree of nodes; matching walks it without backtracking into
// alternations, and quantifiers stop repeating as soon as their successor fits. Scripts
// depend on those exact results, so the engine keeps that model rather than a general one.
//
// Compiling and matching recurse only as deep as groups nest (and, when matching, as quantifiers
// follow one another); both depths are bounded, so a pattern too deep for the stack fails with
// "regexp: pattern too deep" instead of overflowing it, whatever its length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sqstd {

class SQRex {
public:
    struct Match {
        int begin = 0; // byte offset in the subject
        int end = 0;   // exclusive
    };

    // Compiles `pattern` (up to its first zero byte). On failure returns false and leaves the
    // message ("letter expected", "expected paren", "regexp: pattern too deep", ...) in error().
    bool Compile(std::string_view pattern);
    const std::string& error() const { return m_error; }
    bool compiled() const { return !m_nodes.empty(); }

    // The whole subject (up to its first zero byte) must match from offset 0.
    // MatchAll and Search return false also when the match had to be given up because it went
    // too deep; error() then holds "regexp: pattern too deep" (and is empty after any other result).
    bool MatchAll(std::string_view subject);
    // First match at or after `start`; false when there is none or `start` lies outside the text.
    bool Search(std::string_view subject, int start, Match& whole);
    // Captures of the last successful MatchAll/Search: element 0 is the whole match, then one per
    // capturing group in the order of its "("; a group that captured nothing reads {0, 0}.
    std::vector<Match> Captures() const;
    // Number of capturing groups plus one.
    int SubExpCount() const { return m_groupCount; }

    // Groups nest at most this deep in a pattern that compiles.
    static constexpr int kMaxNesting = 1000;
    // Matching goes at most this many nodes deep: a group, an alternation and a quantifier take a
    // level each, and so does every quantifier whose successor is tried from inside the one before
    // it ("a+b+c+..."). Room for the deepest nesting that compiles, three levels a group.
    static constexpr int kMaxMatchDepth = 4 * kMaxNesting;

private:
    enum class Op : uint8_t {
        Char,
        Any,
        Set,
        NegSet,
        ClassEsc,
        Range,
        Bol,
        Eol,
        Boundary,
        NotBoundary,
        Group,
        NoCapGroup,
        Or,
        Repeat
    };
    struct Node {
        Op op;
        int value = 0;             // Char: byte; ClassEsc: class letter; Range: low byte; Group: capture number
        int left = -1;             // Set/NegSet/Group/Or/Repeat: first node of the body; Range: high byte
        int right = -1;            // Or: second alternative
        int next = -1;             // successor in the chain
        uint16_t min = 0, max = 0; // Repeat bounds; max 0xFFFF means unbounded
    };
    struct Capture {
        const char* begin = nullptr;
        int length = 0;
    };

    int NewNode(Op op, int value = 0);
    // Parser; each returns a node index or throws a message (const char*).
    int ParseList();
    int ParseSequence();
    int ParseElement();
    int ParseAtom();
    int ParseSet();
    int ParseEscapeOrChar(bool inSet);
    char ParseChar();
    int ParseNumber();
    char Peek(size_t ahead = 0) const { return m_pos + ahead < m_pattern.size() ? m_pattern[m_pos + ahead] : '\0'; }

    const char* MatchNode(int node, const char* at, int next, int depth);
    const char* MatchChain(int first, const char* at, int depth);
    bool InSet(int first, unsigned char c) const;
    bool RunAt(const char* at, const char*& end);

    std::vector<Node> m_nodes;
    std::string m_pattern;
    size_t m_pos = 0;
    int m_nesting = 0; // groups open at m_pos
    std::string m_error;
    int m_groupCount = 0;

    // Per-match state.
    std::string m_subject; // zero-terminated copy of the text being matched
    const char* m_bol = nullptr;
    const char* m_eol = nullptr;
    std::vector<Capture> m_captures;
    int m_nextCapture = 0;
};

// Classification of one byte by a class escape letter (a A w W s S d D x X c C p P l u),
// with the C locale's rules.
bool MatchClassEscape(char cls, unsigned char c);

} // namespace sqstd
