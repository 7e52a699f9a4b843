#include "squirrel/stdlib/sqstdrex.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

using sqstd::SQRex;

namespace {

// Renders what a script sees: match, search and capture of one subject, or the compile error.
std::string Describe(const char* pattern, std::string_view subject)
{
    SQRex rex;
    if (!rex.Compile(pattern))
        return "error: " + rex.error();
    std::string out = std::string("match=") + (rex.MatchAll(subject) ? "true" : "false");
    SQRex::Match m;
    out += " search=";
    out += rex.Search(subject, 0, m) ? std::to_string(m.begin) + ".." + std::to_string(m.end) : "null";
    out += " capture=";
    if (!rex.Search(subject, 0, m)) {
        out += "null";
    } else {
        for (const auto& c : rex.Captures()) {
            out += "[";
            out += std::to_string(c.begin) + "," + std::to_string(c.end) + "]";
        }
    }
    out += " subexp=" + std::to_string(rex.SubExpCount());
    return out;
}

struct Case {
    const char* pattern;
    const char* subject;
    const char* expected;
};

const Case kCases[] = {
    {"abc", "xxabcxx", "match=false search=2..5 capture=[2,5] subexp=1"},
    {"a*b", "aaab", "match=true search=0..4 capture=[0,4] subexp=1"},
    {"a+", "baaa", "match=false search=1..4 capture=[1,4] subexp=1"},
    {"a?b", "b", "match=true search=0..1 capture=[0,1] subexp=1"},
    {"(a|b)+c", "xxababcyy", "match=false search=2..7 capture=[2,7][2,3] subexp=2"}, // first capture kept
    {"^ab", "cab", "match=false search=null capture=null subexp=1"},
    {"ab$", "abab", "match=false search=2..4 capture=[2,4] subexp=1"},
    {"[^a-z]+", "abcDEF12ghi", "match=false search=3..8 capture=[3,8] subexp=1"},
    {"[a-cx-z]+", "dddbazyq", "match=false search=3..7 capture=[3,7] subexp=1"},
    {"[-a]+", "x-a-y", "match=false search=1..4 capture=[1,4] subexp=1"},
    {"(\\w+)@(\\w+)\\.com", "mail bob@example.com now", "match=false search=5..20 capture=[5,20][5,8][9,16] subexp=3"},
    {"\\a+\\A", "abc1", "match=true search=0..4 capture=[0,4] subexp=1"},
    {"\\p+", "ab,.;cd", "match=false search=2..5 capture=[2,5] subexp=1"},
    {"a{2,3}", "aaaa", "match=false search=0..3 capture=[0,3] subexp=1"},
    {"a{2}", "aaaa", "match=false search=0..2 capture=[0,2] subexp=1"},
    {"a{2,}", "aaaaa", "match=true search=0..5 capture=[0,5] subexp=1"},
    {"(?:ab)+", "ababab", "match=true search=0..6 capture=[0,6] subexp=1"},
    {".*x", "abcxdefx", "match=false search=0..4 capture=[0,4] subexp=1"}, // stops at the first x
    {"a.*b", "a1b2b", "match=false search=0..3 capture=[0,3] subexp=1"},
    {"x*", "", "match=true search=null capture=null subexp=1"},
    {"x*", "abc", "match=false search=0..0 capture=[0,0] subexp=1"},
    {"(a)(b)?(c)", "ac", "match=true search=0..2 capture=[0,2][0,1][0,0][1,2] subexp=4"},
    {"(.*)=(.*)", "key=value", "match=true search=0..9 capture=[0,9][0,3][4,9] subexp=3"},
    {"(foo|bar)baz", "barbaz", "match=true search=0..6 capture=[0,6][0,3] subexp=2"},
    {"(a|ab)c", "abc", "match=false search=null capture=null subexp=2"}, // no backtracking into "|"
    {"(ab|a)c", "abc", "match=true search=0..3 capture=[0,3][0,2] subexp=2"},
    {"(a)*", "aaa", "match=true search=0..3 capture=[0,3][0,1] subexp=2"},
    {"\\bfoo", "a foo", "match=false search=null capture=null subexp=1"},
    {"[z-a]", "a", "match=false search=null capture=null subexp=1"},
    {"a*?", "aa?", "match=true search=0..3 capture=[0,3] subexp=1"},
    // Sound behaviour: single-byte tests fail at the end of the text instead of matching its terminator.
    {"a.", "a", "match=false search=null capture=null subexp=1"},
    // A repetition that matches nothing ends instead of looping forever.
    {"(a*)*x", "yx", "match=false search=1..2 capture=[1,2][0,0] subexp=2"},
    // An element never starts empty: "|" and ")" there are literal characters.
    {"(|a)b", "x|ab", "match=false search=1..4 capture=[1,4][1,3] subexp=2"},
    {"a||b", "x|b", "match=false search=1..3 capture=[1,3] subexp=1"},
    {"a||b", "ab", "match=false search=0..1 capture=[0,1] subexp=1"},
    {"(|)", "a|", "match=false search=1..2 capture=[1,2][1,2] subexp=2"},
    // "*", "+" and "{" with nothing to repeat are literal characters.
    {"*a", "x*a", "match=false search=1..3 capture=[1,3] subexp=1"},
    {"+", "a+b", "match=false search=1..2 capture=[1,2] subexp=1"},
    {"{(\\w+)}", "say {name} now", "match=false search=4..10 capture=[4,10][5,9] subexp=2"},
    {"a|*b", "x*b", "match=false search=1..3 capture=[1,3] subexp=1"},
    {"(*)", "a*", "match=false search=1..2 capture=[1,2][1,2] subexp=2"},
    {"(?:+)c", "+c", "match=true search=0..2 capture=[0,2] subexp=1"},
    {"^*", "*a", "match=false search=0..1 capture=[0,1] subexp=1"},
    {"a*{", "aa{", "match=true search=0..3 capture=[0,3] subexp=1"},
    {"a{2}{1}", "aa{1}", "match=true search=0..5 capture=[0,5] subexp=1"},
    {"a?{*", "a{{", "match=true search=0..3 capture=[0,3] subexp=1"},
    // Compile errors.
    {"a(*", "", "error: expected paren"},
    {"(a?*)", "", "error: expected paren"},
    {"(a{2}+b)", "", "error: expected paren"},
    {"a+*", "", "error: unexpected character"},
    {"a{2}+", "", "error: unexpected character"},
    {"a*+b", "", "error: unexpected character"},
    {"a|b**", "", "error: unexpected character"},
    {"[abc", "", "error: letter expected"},
    {"(", "", "error: letter expected"},
    {"a|", "", "error: letter expected"},
    {"a)", "", "error: unexpected character"},
    {"a**", "", "error: unexpected character"},
    {"[a-", "", "error: invalid range"},
    {"[a-]", "", "error: letter expected"},
    {"[]", "", "error: empty class"},
    {"[\\d-z]", "", "error: cannot use character classes in ranges"},
    {"a{,2}", "", "error: number expected"},
    {"a{2", "", "error: , or } expected"},
    {"a{2,3", "", "error: expected paren"},
    {"a{1234567890}", "", "error: overflow in numeric constant"},
    {"(?x)", "", "error: expected paren"},
    {"(ab", "", "error: expected paren"},
    {"()", "", "error: expected paren"},
    {"(a|)", "", "error: expected paren"},
    {"(?:)", "", "error: expected paren"},
    {"()*x", "", "error: expected paren"},
    {"^|", "|a", "match=false search=0..1 capture=[0,1] subexp=1"},
    {"\x01", "", "error: letter expected"},
    {"\xe9", "", "error: letter expected"},
};

TEST(SQRex, MatchesSearchesAndCapturesLikeScriptsExpect)
{
    for (const Case& c : kCases)
        EXPECT_EQ(Describe(c.pattern, c.subject), c.expected) << "pattern " << c.pattern << " on '" << c.subject << "'";
}

// A counted repetition whose body matches nothing where it stands: the repetitions still required
// count as matched there (the body would match nothing again at the same place), instead of the
// count stopping short of its minimum. At the end of the text repetition stops whatever the count.
// Expected values are what scripts written for the stock runtime get.
TEST(SQRex, CountedRepetitionsOfAnEmptyMatch)
{
    const Case cases[] = {
        {"a(b?){2}c", "ac", "match=true search=0..2 capture=[0,2][0,0] subexp=2"},
        {"(?:x?){2}y", "y", "match=true search=0..1 capture=[0,1] subexp=1"},
        {"a(b?){3,}c", "ac", "match=true search=0..2 capture=[0,2][0,0] subexp=2"},
        {"a(?:b?){2,4}c", "xac", "match=false search=1..3 capture=[1,3] subexp=1"},
        {"a(b?){2}", "a", "match=false search=null capture=null subexp=2"},
        // control: the first repetition takes "b", the second matches nothing before "c"
        {"a(b?){2}c", "abc", "match=true search=0..3 capture=[0,3][1,2] subexp=2"},
        // "\b" at the end of the text reads its terminator as the current byte, which is no space.
        {"\\b", "", "match=true search=null capture=null subexp=1"},
        {"\\B", "", "match=false search=null capture=null subexp=1"},
        {"a\\b", "a", "match=true search=0..1 capture=[0,1] subexp=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Describe(c.pattern, c.subject), c.expected) << "pattern " << c.pattern << " on '" << c.subject << "'";
}

// "invalid range" compares the node number of a range's first character with the byte after "-"
// (the original's quirk): every range before it takes two nodes, so the check fires one node
// earlier per range.
TEST(SQRex, InvalidRangeCountsTwoNodesPerEarlierRange)
{
    SQRex rex;
    const std::string head = "[a-c]";
    EXPECT_FALSE(rex.Compile(head + std::string(53, 'a') + "[0-9]"));
    EXPECT_EQ(rex.error(), "invalid range");
    EXPECT_TRUE(rex.Compile(head + std::string(52, 'a') + "[0-9]")) << rex.error();
    // a one-character set before it takes a node less than the range
    EXPECT_TRUE(rex.Compile("[a]" + std::string(53, 'a') + "[0-9]")) << rex.error();
}

// The end of a range is one character read as a single character is ("\]" is "]", "\t" a tab,
// "\\" a backslash, "\d" the letter d), while "invalid range" still compares the first element's
// node number with the byte after "-" as written, before a class escape as the start is reported.
// Expected values are what scripts written for the stock runtime get.
TEST(SQRex, RangeEndIsOneCharacterCheckedInTheOriginalOrder)
{
    struct RangeCase {
        std::string pattern;
        const char* subject;
        const char* expected;
    };
    const RangeCase cases[] = {
        {"[ -\\]]", "]", "match=true search=0..1 capture=[0,1] subexp=1"},
        {"[ -\\]]", "\\", "match=true search=0..1 capture=[0,1] subexp=1"},
        {"[a-\\t]", "t", "match=false search=null capture=null subexp=1"}, // a..tab holds nothing
        {"[a-\\n]x", "nx", "match=false search=null capture=null subexp=1"},
        {"[0-\\\\]", "5", "match=true search=0..1 capture=[0,1] subexp=1"},
        {"[0-\\\\]", "\\", "match=true search=0..1 capture=[0,1] subexp=1"},
        {"[0-\\\\]", "]", "match=false search=null capture=null subexp=1"},
        {"[^c-\\t-]{1,2}", "-c\t", "match=false search=1..3 capture=[1,3] subexp=1"},
        {"[a-\\d]", "c", "match=true search=0..1 capture=[0,1] subexp=1"},
        // node 12 is past the tab but not past the "\" the check reads
        {"bbbbbbbbbb[a-\\t]", "bbbbbbbbbbt", "match=false search=null capture=null subexp=1"},
        // a control byte whose code is past the node number gets by the check, not the reader
        {"[a-\x1f]", "", "error: letter expected"},
        {"[\\d-", "", "error: invalid range"},
        // 66 characters: "\d" is node 62, past "0"
        {std::string(60, 'a') + "[\\d-0]", "", "error: invalid range"},
        {std::string(47, 'a') + "[\\d-0]", "", "error: invalid range"},
        {std::string(46, 'a') + "[\\d-0]", "", "error: cannot use character classes in ranges"},
    };
    for (const RangeCase& c : cases)
        EXPECT_EQ(Describe(c.pattern.c_str(), c.subject), c.expected)
            << "pattern " << c.pattern << " on '" << c.subject << "'";
}

TEST(SQRex, SearchFromAnOffsetTreatsItAsTheTextStart)
{
    SQRex rex;
    ASSERT_TRUE(rex.Compile("o"));
    SQRex::Match m;
    ASSERT_TRUE(rex.Search("foo boo", 3, m));
    EXPECT_EQ(m.begin, 5);

    ASSERT_TRUE(rex.Compile("^b"));
    EXPECT_TRUE(rex.Search("a b", 2, m));
    EXPECT_FALSE(rex.Search("a b", 1, m));

    ASSERT_TRUE(rex.Compile("(\\w+)=(\\w+)"));
    ASSERT_TRUE(rex.Search("  a=b c=d", 5, m));
    auto caps = rex.Captures();
    ASSERT_EQ(caps.size(), 3u);
    EXPECT_EQ(caps[1].begin, 6);
    EXPECT_EQ(caps[1].end, 7);
    EXPECT_EQ(caps[2].begin, 8);
    EXPECT_EQ(caps[2].end, 9);
}

TEST(SQRex, OffsetsOutsideTheTextFindNothing)
{
    SQRex rex;
    ASSERT_TRUE(rex.Compile("a"));
    SQRex::Match m;
    EXPECT_FALSE(rex.Search("aaa", -1, m));
    EXPECT_FALSE(rex.Search("aaa", 3, m));
    EXPECT_FALSE(rex.Search("aaa", 100, m));
}

TEST(SQRex, SubjectEndsAtItsFirstZeroByte)
{
    SQRex rex;
    ASSERT_TRUE(rex.Compile("b"));
    SQRex::Match m;
    EXPECT_FALSE(rex.Search(std::string_view("a\0b", 3), 0, m));
    ASSERT_TRUE(rex.Compile("a$"));
    EXPECT_TRUE(rex.MatchAll(std::string_view("a\0b", 3)));
}

// `unit` `count` times over.
std::string Times(std::string_view unit, int count)
{
    std::string out;
    out.reserve(unit.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out += unit;
    return out;
}

// Groups nested `levels` deep around "a", each holding an alternation whose second branch is the
// next group repeated: every level costs the matcher a group, an alternation and a quantifier.
std::string NestedAlternations(int levels) { return Times("(?:x|", levels) + "a" + Times("+)", levels); }

// What a script sees of a pattern too long to list captures of: the compile error, or match and
// search with the number of groups, or the error a match was given up with.
std::string Outcome(const std::string& pattern, const std::string& subject)
{
    SQRex rex;
    if (!rex.Compile(pattern))
        return "error: " + rex.error();
    const bool whole = rex.MatchAll(subject);
    if (!rex.error().empty())
        return "match error: " + rex.error();
    SQRex::Match m;
    const bool found = rex.Search(subject, 0, m);
    if (!rex.error().empty())
        return "search error: " + rex.error();
    return std::string("match=") + (whole ? "true" : "false") +
           " search=" + (found ? std::to_string(m.begin) + ".." + std::to_string(m.end) : "null") +
           " subexp=" + std::to_string(rex.SubExpCount());
}

// Runs `body` on a thread whose stack holds `bytes`: a regexp that needs more than its depth
// bounds allow for crashes the test, even where the main thread's stack would have held it.
void RunOnStack(size_t bytes, const std::function<void()>& body)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Scripts run on the main thread, whose stack is 8 MB by default, and the regexp must leave most
// of it to the script machine's own calls (a hundred nested levels at most, under 1 MB even with
// the sanitizers). At its bounds it needs under 1.5 MB with the sanitizers and 0.4 MB without, so
// the whole table runs on a quarter of the default stack.
constexpr size_t kRegexpStack = 2u << 20;

// Long, deep and wide patterns and long subjects: a flat pattern of any length and any alternation
// compile and match in loops; only nesting and quantifiers that follow one another go deeper, up
// to a bound past which the pattern fails with an error instead of overflowing the stack.
TEST(SQRex, DeepPatternsFailWithAnErrorInsteadOfOverflowingTheStack)
{
    constexpr int nest = SQRex::kMaxNesting;
    constexpr int depth = SQRex::kMaxMatchDepth;
    const std::string tooDeep = "regexp: pattern too deep";
    struct DeepCase {
        const char* name;
        std::string pattern;
        std::string subject;
        std::string expected;
    };
    const std::string longA(1000000, 'a');
    const std::vector<DeepCase> cases = {
        {"flat, 300,000 characters", Times("a", 300000), Times("a", 300000), "match=true search=0..300000 subexp=1"},
        {"flat, 50,000 quantifiers each followed by a set", Times("a+[bc]", 50000), Times("aab", 50000),
         "match=true search=0..150000 subexp=1"},
        {"groups nested at the bound", Times("(", nest) + "a" + Times(")", nest), "a",
         "match=true search=0..1 subexp=" + std::to_string(nest + 1)},
        {"groups nested one past the bound", Times("(", nest + 1) + "a" + Times(")", nest + 1), "a",
         "error: " + tooDeep},
        {"100,000 nested groups", Times("(", 100000) + "a" + Times(")", 100000), "a", "error: " + tooDeep},
        {"100,000 groups never closed", Times("(?:", 100000), "a", "error: " + tooDeep},
        {"alternation and quantifier in every group, at the bound", NestedAlternations(nest), "a",
         "match=true search=0..1 subexp=1"},
        {"alternation and quantifier in every group, one past the bound", NestedAlternations(nest + 1), "a",
         "error: " + tooDeep},
        {"100,000 alternatives", Times("a|", 100000) + "b", "b", "match=true search=0..1 subexp=1"},
        {"100,000 alternatives in a repeated group", std::string("(").append(Times("a|", 100000)) + "b)+c", "abbac",
         "match=true search=0..5 subexp=2"},
        // The root group and the last quantifier's body take a level each.
        {"quantifiers in a row at the bound", Times("a+", depth - 2), Times("a", depth),
         "match=true search=0.." + std::to_string(depth) + " subexp=1"},
        {"quantifiers in a row one past the bound", Times("a+", depth - 1), Times("a", depth),
         "match error: " + tooDeep},
        {"quantifiers in a row past the bound, subject shorter", Times("a+", 100000), "aaa",
         "match=false search=null subexp=1"},
        {"100,000 quantified boundaries", Times("\\b+", 100000), "a", "match error: " + tooDeep},
        {"a star over 1,000,000 bytes", "a*b", longA + "b", "match=true search=0..1000001 subexp=1"},
        {"a repeated alternation over 1,000,000 bytes", "(a|b)*c", Times("ab", 500000) + "c",
         "match=true search=0..1000001 subexp=2"},
        {"nested quantifiers over 1,000,000 bytes that fail at the end", "^(a+)+b", longA,
         "match=false search=null subexp=2"},
        {"any byte over 1,000,000 bytes", ".+", longA, "match=true search=0..1000000 subexp=1"},
    };
    RunOnStack(kRegexpStack, [&] {
        for (const DeepCase& c : cases)
            EXPECT_EQ(Outcome(c.pattern, c.subject), c.expected) << c.name;
    });
}

TEST(SQRex, UncompiledEngineMatchesNothing)
{
    SQRex rex;
    SQRex::Match m;
    EXPECT_FALSE(rex.MatchAll("a"));
    EXPECT_FALSE(rex.Search("a", 0, m));
    EXPECT_FALSE(rex.Compile("(")); // a failed compile leaves no pattern behind
    EXPECT_FALSE(rex.compiled());
}

} // namespace
