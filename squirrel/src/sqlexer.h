// Tokeniser of the scripting language. Pulls characters one at a time from a feed; a feed
// value of 0 ends the input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace sq {

enum Token : int32_t {
    TK_EOB = 0,
    TK_IDENTIFIER = 258,
    TK_STRING_LITERAL,
    TK_INTEGER,
    TK_FLOAT,
    TK_DELEGATE,
    TK_DELETE,
    TK_EQ,
    TK_NE,
    TK_LE,
    TK_GE,
    TK_SWITCH,
    TK_ARROW,
    TK_AND,
    TK_OR,
    TK_IF,
    TK_ELSE,
    TK_WHILE,
    TK_BREAK,
    TK_FOR,
    TK_DO,
    TK_NULL,
    TK_FOREACH,
    TK_IN,
    TK_NEWSLOT,
    TK_MODULO,
    TK_LOCAL,
    TK_CLONE,
    TK_FUNCTION,
    TK_RETURN,
    TK_TYPEOF,
    TK_UMINUS,
    TK_PLUSEQ,
    TK_MINUSEQ,
    TK_CONTINUE,
    TK_YIELD,
    TK_TRY,
    TK_CATCH,
    TK_THROW,
    TK_SHIFTL,
    TK_SHIFTR,
    TK_RESUME,
    TK_DOUBLE_COLON,
    TK_CASE,
    TK_DEFAULT,
    TK_THIS,
    TK_PLUSPLUS,
    TK_MINUSMINUS,
    TK_PARENT,
    TK_USHIFTR,
    TK_CLASS,
    TK_EXTENDS,
    TK_CONSTRUCTOR,
    TK_INSTANCEOF,
    TK_VARPARAMS,
    TK_VARGC,
    TK_VARGV,
    TK_TRUE,
    TK_FALSE,
    TK_MULEQ,
    TK_DIVEQ,
    TK_MODEQ,
    TK_ATTR_OPEN,
    TK_ATTR_CLOSE,
    TK_STATIC,
    TK_ENUM,
    TK_CONST,
};

// Thrown by the lexer and the compiler; the compiler adds the position.
struct CompileFailure {
    std::string message;
    int32_t line = 0; // 0: where the lexer stands
    int32_t column = 0;
};

class Lexer {
public:
    using Feed = std::function<int32_t()>;
    explicit Lexer(Feed feed);

    int32_t Lex();
    // Spelling of a keyword or operator token (for "expected '%s'").
    static const char* TokenText(int32_t tok);

    int32_t prevtoken = -1;
    int32_t curtoken = -1;
    int32_t currentline = 1;
    int32_t lasttokenline = 1;
    int32_t currentcolumn = 0;
    std::string svalue; // identifier or string literal contents
    int32_t nvalue = 0;
    float fvalue = 0.0f;

private:
    static constexpr int32_t kEob = 0;
    void Next();
    void NextChar()
    {
        Next();
        ++currentcolumn;
    }
    int32_t Ret(int32_t t)
    {
        prevtoken = curtoken;
        curtoken = t;
        return t;
    }
    [[noreturn]] void Error(const char* msg);
    void LexBlockComment();
    int32_t LexNumber();
    int32_t ReadString(int32_t delim, bool verbatim);
    int32_t ReadId();

    Feed m_feed;
    int32_t m_cur = 0;
};

} // namespace sq
