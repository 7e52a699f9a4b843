// Compiler from source text to function prototypes, producing exactly the instruction
// sequences that compiled closure files of the original toolchain contain.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "squirrel/src/sqprotodata.h"

namespace sq {

// The compile-time view of the VM's const table. `const` and `enum` declarations are
// executed by the compiler and land here; identifiers are resolved against it.
class ConstTableAccess {
public:
    virtual ~ConstTableAccess() = default;
    // A constant: a scalar, an enum (`isTable`) or any other VM value (an External literal).
    struct Value {
        bool isTable = false;
        ProtoLiteral literal;        // when !isTable
        std::shared_ptr<void> table; // when isTable: handle passed back to LookupMember
    };
    virtual std::optional<Value> Lookup(const std::string& name) = 0;
    virtual std::optional<Value> LookupMember(const std::shared_ptr<void>& table, const std::string& key) = 0;
    virtual void AddConst(const std::string& name, const ProtoLiteral& value) = 0;
    // Members in declaration order; a repeated key replaces the earlier value.
    virtual void AddEnum(const std::string& name, const std::vector<std::pair<std::string, ProtoLiteral>>& members) = 0;
};

// A const table kept by the compiler alone (for tools that have no VM).
class LocalConstTable final : public ConstTableAccess {
public:
    std::optional<Value> Lookup(const std::string& name) override;
    std::optional<Value> LookupMember(const std::shared_ptr<void>& table, const std::string& key) override;
    void AddConst(const std::string& name, const ProtoLiteral& value) override;
    void AddEnum(const std::string& name, const std::vector<std::pair<std::string, ProtoLiteral>>& members) override;

private:
    using Members = std::vector<std::pair<std::string, ProtoLiteral>>;
    struct Entry {
        std::string name;
        ProtoLiteral scalar;
        std::shared_ptr<Members> members;
    };
    std::vector<Entry> m_entries;
};

struct CompileError {
    std::string message;
    int32_t line = 0;
    int32_t column = 0;
};

// Compiles a whole script (the body of a function named "main"). `feed` returns the next
// character code, 0 at the end. `lineinfo` adds LINE instructions for a debug hook.
// On failure returns false and fills `err` (position = the lexer's current position).
bool CompileSource(const std::function<int32_t()>& feed, const std::string& sourcename, bool lineinfo,
                   ConstTableAccess& consts, std::unique_ptr<FuncProtoData>& out, CompileError& err);

// Convenience over a byte buffer; a zero byte ends the text early, as with any feed.
bool CompileBuffer(const std::string& text, const std::string& sourcename, bool lineinfo, ConstTableAccess& consts,
                   std::unique_ptr<FuncProtoData>& out, CompileError& err);

} // namespace sq
