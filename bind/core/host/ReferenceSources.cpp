#include "bind/core/host/ReferenceSources.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

bool IsWord(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string Trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    const size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// The offset of the bracket closing the one at `open` (the same kind), or npos. Quotes are
// skipped; comments are not expected inside the brackets this is used on.
size_t MatchingClose(const std::string& text, size_t open)
{
    const char opening = text[open];
    const char closing = opening == '(' ? ')' : opening == '{' ? '}' : opening == '[' ? ']' : '>';
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            for (++i; i < text.size() && text[i] != c; ++i)
                i += text[i] == '\\';
            continue;
        }
        if (c == opening)
            ++depth;
        else if (c == closing && --depth == 0)
            return i;
    }
    return std::string::npos;
}

// The class or struct whose body a `{` after `header` opens; "" for a namespace; "#" for any other
// block (a function body, an initialiser, an enumeration). Keywords inside <> or () do not count:
// `template <class T> struct Arg<T*> {` opens "Arg".
std::string BlockNameOf(const std::string& header)
{
    int angle = 0, paren = 0;
    std::string name = "#";
    for (size_t i = 0; i < header.size(); ++i) {
        const char c = header[i];
        angle += c == '<' ? 1 : c == '>' && angle > 0 ? -1 : 0;
        paren += c == '(' ? 1 : c == ')' && paren > 0 ? -1 : 0;
        if (angle || paren || !std::isalpha(static_cast<unsigned char>(c)) || (i > 0 && IsWord(header[i - 1])))
            continue;
        size_t end = i;
        while (end < header.size() && IsWord(header[end]))
            ++end;
        const std::string word = header.substr(i, end - i);
        if (word == "namespace" || word == "extern")
            return "";
        if (word == "enum")
            return "#";
        if (word == "class" || word == "struct") {
            size_t at = end;
            while (at < header.size() && IsSpace(header[at]))
                ++at;
            size_t nameEnd = at;
            while (nameEnd < header.size() && IsWord(header[nameEnd]))
                ++nameEnd;
            if (nameEnd > at)
                name = header.substr(at, nameEnd - at);
        }
        i = end - 1;
    }
    return name;
}

// A line that declares or defines the function `name`: a return type and qualifiers, then the
// name and its opening parenthesis. Returns the offset of the name in the line, or npos.
size_t FunctionNameIn(const std::string& line, const std::string& name)
{
    const auto typeChar = [](char c) { return IsWord(c) || std::strchr(":<>,*& \t", c) != nullptr; };
    for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
        if (at == 0 || !std::strchr(" \t*&:", line[at - 1]))
            continue;
        size_t after = at + name.size();
        while (after < line.size() && IsSpace(line[after]))
            ++after;
        if (after >= line.size() || line[after] != '(')
            continue;
        const std::string before = Trim(line.substr(0, at));
        if (before.empty() || !std::all_of(before.begin(), before.end(), typeChar))
            continue;
        // A call in a statement, not a declaration: `return Foo(`.
        const std::string first = before.substr(0, before.find_first_of(" \t"));
        if (first == "return" || first == "else" || first == "case" || first == "new" || first == "delete" ||
            first == "throw" || first == "co_return")
            continue;
        return at;
    }
    return std::string::npos;
}

bool IsTypeWord(const std::string& word)
{
    static const char* const kWords[] = {"int",  "float", "double",   "bool",   "char",
                                         "long", "short", "unsigned", "signed", "void"};
    return std::any_of(std::begin(kWords), std::end(kWords), [&](const char* w) { return word == w; });
}

// The name a parameter declaration gives (`const std::string& label = ""` -> "label"), or "".
std::string ParameterName(std::string parameter)
{
    int depth = 0;
    for (size_t i = 0; i < parameter.size(); ++i) {
        const char c = parameter[i];
        depth += std::strchr("(<[{", c) ? 1 : std::strchr(")>]}", c) ? -1 : 0;
        if (c == '=' && depth == 0) {
            parameter.resize(i);
            break;
        }
    }
    parameter = Trim(parameter);
    size_t begin = parameter.size();
    while (begin > 0 && IsWord(parameter[begin - 1]))
        --begin;
    if (begin == parameter.size() || begin == 0)
        return {};
    const std::string name = parameter.substr(begin);
    const std::string rest = Trim(parameter.substr(0, begin));
    if (rest.empty() || IsTypeWord(name) || std::isdigit(static_cast<unsigned char>(name[0])))
        return {};
    const char last = rest.back();
    return IsWord(last) || last == '*' || last == '&' || last == '>' ? name : std::string();
}

// A form line: `name(...)`, optionally followed by `-> type`.
bool IsFormLine(const std::string& line)
{
    size_t at = 0;
    while (at < line.size() && IsWord(line[at]))
        ++at;
    if (at == 0 || std::isdigit(static_cast<unsigned char>(line[0])) || at >= line.size() || line[at] != '(')
        return false;
    const size_t close = MatchingClose(line, at);
    if (close == std::string::npos)
        return false;
    const std::string rest = Trim(line.substr(close + 1));
    return rest.empty() || rest.rfind("->", 0) == 0;
}

} // namespace

// ---- files ----------------------------------------------------------------------------------

std::string ReferenceSources::RepositoryPath(const char* compiled)
{
    const std::string path = compiled ? compiled : "";
    for (size_t at = 0; at < path.size();) {
        const std::string tail = path.substr(at);
        if (tail[0] != '.' && tail[0] != '/' && !Text(tail).empty())
            return tail;
        const size_t slash = path.find('/', at);
        at = slash == std::string::npos ? path.size() : slash + 1;
    }
    return path;
}

const std::string& ReferenceSources::Text(const std::string& file)
{
    auto [it, added] = m_texts.try_emplace(file);
    if (added && !m_root.empty() && !file.empty()) {
        std::ifstream in(m_root + "/" + file, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        it->second = all.str();
    }
    return it->second;
}

const std::vector<size_t>& ReferenceSources::LineStarts(const std::string& file)
{
    auto [it, added] = m_lineStarts.try_emplace(file);
    if (added) {
        const std::string& text = Text(file);
        it->second.push_back(0);
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n' && i + 1 < text.size())
                it->second.push_back(i + 1);
        }
    }
    return it->second;
}

size_t ReferenceSources::LineCount(const std::string& file) { return Text(file).empty() ? 0 : LineStarts(file).size(); }

std::string ReferenceSources::Line(const std::string& file, size_t line)
{
    const std::vector<size_t>& starts = LineStarts(file);
    if (line >= starts.size() || Text(file).empty())
        return {};
    const std::string& text = Text(file);
    const size_t end = text.find('\n', starts[line]);
    return text.substr(starts[line], (end == std::string::npos ? text.size() : end) - starts[line]);
}

// For each line, the block it starts in: a class's name, "" at namespace level, "#" inside any
// other block. Comments, strings and characters are skipped.
const std::vector<std::string>& ReferenceSources::Scopes(const std::string& file)
{
    auto [it, added] = m_scopes.try_emplace(file);
    if (!added)
        return it->second;
    const std::string& text = Text(file);
    std::vector<std::string>& scopes = it->second;
    std::vector<std::string> stack;
    std::string header;
    scopes.assign(LineCount(file), "");
    size_t line = 0;
    const auto newline = [&] {
        if (++line < scopes.size())
            scopes[line] = stack.empty() ? "" : stack.back();
        header += ' ';
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            newline();
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i + 1 < text.size() && text[i + 1] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            for (i += 2; i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/'); ++i) {
                if (text[i] == '\n')
                    newline();
            }
            ++i;
        } else if (c == '"' || (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
            for (++i; i < text.size() && text[i] != c && text[i] != '\n'; ++i)
                i += text[i] == '\\';
        } else if (c == '{') {
            stack.push_back(BlockNameOf(header));
            header.clear();
        } else if (c == '}') {
            if (!stack.empty())
                stack.pop_back();
            header.clear();
        } else if (c == ';') {
            header.clear();
        } else {
            header += c;
        }
    }
    return scopes;
}

// For each name followed by `(`, the lines where it is (once per line, in order).
const std::map<std::string, std::vector<size_t>>& ReferenceSources::Calls(const std::string& file)
{
    auto [it, added] = m_calls.try_emplace(file);
    if (!added)
        return it->second;
    for (size_t index = 0; index < LineCount(file); ++index) {
        const std::string line = Line(file, index);
        for (size_t at = 0; at < line.size();) {
            if (!IsWord(line[at])) {
                ++at;
                continue;
            }
            const size_t begin = at;
            while (at < line.size() && IsWord(line[at]))
                ++at;
            size_t after = at;
            while (after < line.size() && IsSpace(line[after]))
                ++after;
            if (after < line.size() && line[after] == '(') {
                std::vector<size_t>& lines = it->second[line.substr(begin, at - begin)];
                if (lines.empty() || lines.back() != index)
                    lines.push_back(index);
            }
        }
    }
    return it->second;
}

// ---- blocks -----------------------------------------------------------------------------------

// The `///` lines of the comment block right above `line` (over a `template <...>` line), without
// their marker.
std::vector<std::string> ReferenceSources::DocAbove(const std::string& file, size_t line)
{
    size_t first = line;
    if (first > 0 && Trim(Line(file, first - 1)).rfind("template", 0) == 0)
        --first;
    std::vector<std::string> block;
    while (first > 0) {
        const std::string above = Trim(Line(file, first - 1));
        if (above.rfind("//", 0) != 0)
            break;
        --first;
        if (above.rfind("///", 0) == 0 && above.rfind("////", 0) != 0)
            block.insert(block.begin(), Trim(above.substr(3)));
    }
    return block;
}

void ReferenceSources::Fill(ReferenceDoc& doc, const std::vector<std::string>& block, const std::string& file)
{
    doc.file = file;
    for (const std::string& line : block) {
        if (IsFormLine(line)) {
            doc.forms.push_back(line);
        } else if (!line.empty()) {
            doc.text += (doc.text.empty() ? "" : " ") + line;
        }
    }
}

// ---- registrations ----------------------------------------------------------------------------

// The quoted `name` of a registration made at `line` (1-based): on that line or the next (a call
// broken over lines), else the nearest before it (a list of names that a loop registers), else
// the nearest after it.
std::optional<ReferenceSources::Site> ReferenceSources::FindQuoted(const std::string& file, unsigned line,
                                                                   const std::string& name)
{
    const std::string quoted = "\"" + name + "\"";
    const size_t count = LineCount(file);
    const auto at = [&](size_t index) -> std::optional<Site> {
        const size_t column = Line(file, index).find(quoted);
        if (column == std::string::npos)
            return std::nullopt;
        return Site{index, LineStarts(file)[index] + column};
    };
    const size_t registration = line > 0 ? line - 1 : 0;
    for (size_t index = registration; index < std::min(count, registration + 2); ++index) {
        if (auto site = at(index))
            return site;
    }
    for (size_t index = std::min(registration, count); index-- > 0;) {
        if (auto site = at(index))
            return site;
    }
    for (size_t index = registration + 2; index < count; ++index) {
        if (auto site = at(index))
            return site;
    }
    return std::nullopt;
}

// The native the call around the quoted name at `site` names with `&`: `&Class::Name` or `&Name`
// among the call's arguments or in template arguments before them; "" when there is none.
std::string ReferenceSources::NativeNamedAt(const std::string& file, const Site& site)
{
    const std::string& text = Text(file);
    int depth = 0;
    size_t open = std::string::npos;
    for (size_t i = site.offset; i-- > 0;) {
        const char c = text[i];
        if (c == ';' || c == '}')
            break;
        if (c == ')') {
            ++depth;
        } else if (c == '(') {
            if (depth == 0) {
                open = i;
                break;
            }
            --depth;
        }
    }
    if (open == std::string::npos)
        return {};
    const size_t close = MatchingClose(text, open);
    const size_t end = close == std::string::npos ? text.size() : close;
    // `&Name` at `i`: the qualified name, or "".
    const auto nativeAt = [&](size_t i) -> std::string {
        if (text[i] != '&' || (i > 0 && text[i - 1] == '&') || i + 1 >= end ||
            !(std::isalpha(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_'))
            return {};
        size_t at = i + 1;
        while (at < end && (IsWord(text[at]) || (text[at] == ':' && at + 1 < end && text[at + 1] == ':')))
            at += text[at] == ':' ? 2 : 1;
        return text.substr(i + 1, at - i - 1);
    };
    for (size_t i = open; i < end; ++i) {
        if (std::string native = nativeAt(i); !native.empty())
            return native;
    }
    // In the template arguments of the call: `BindMethod<C, &C::Name>(v, "name")`.
    const size_t lineStart = text.rfind('\n', open) == std::string::npos ? 0 : text.rfind('\n', open) + 1;
    for (size_t i = open; i-- > lineStart;) {
        if (std::string native = nativeAt(i); !native.empty())
            return native;
    }
    return {};
}

// The class that `name`, written at `offset` of the file, stands for: the type of the nearest
// `using name = Type;` before it (`using L = SQAffineLayer;` in a registration), else `name`.
std::string ReferenceSources::Unaliased(const std::string& file, size_t offset, const std::string& name)
{
    const std::string& text = Text(file);
    const std::string alias = "using " + name + " = ";
    const size_t at = name.empty() ? std::string::npos : text.rfind(alias, offset);
    if (at == std::string::npos)
        return name;
    size_t end = at + alias.size();
    while (end < text.size() && (IsWord(text[end]) || text[end] == ':'))
        ++end;
    const std::string type = text.substr(at + alias.size(), end - at - alias.size());
    const size_t colons = type.rfind("::");
    return type.substr(colons == std::string::npos ? 0 : colons + 2);
}

// The class native of `ClassBuilder<Native...>` on the line of `site`, unaliased; "" when the line
// has none.
std::string ReferenceSources::ClassNativeAt(const std::string& file, const Site& site)
{
    const std::string text = Line(file, site.line);
    const size_t builder = text.find("ClassBuilder<");
    if (builder == std::string::npos)
        return {};
    size_t end = builder + 13;
    while (end < text.size() && IsWord(text[end]))
        ++end;
    return Unaliased(file, site.offset, text.substr(builder + 13, end - builder - 13));
}

// The registering file and its header or source, then (with `includes`) the headers that either
// includes. Asked for each entry a file registers, so kept.
const std::vector<std::string>& ReferenceSources::Candidates(const std::string& file, bool includes)
{
    auto [it, added] = m_candidates.try_emplace({file, includes});
    if (!added)
        return it->second;
    // The header first: a native declared there and defined in the source is described in the header.
    std::vector<std::string> files{file};
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos) {
        const std::string stem = file.substr(0, dot);
        if (file.compare(dot, std::string::npos, ".h") == 0)
            files.push_back(stem + ".cpp");
        else
            files.insert(files.begin(), stem + ".h");
    }
    const size_t own = files.size();
    for (size_t k = 0; includes && k < own; ++k) {
        std::istringstream in(Text(files[k]));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("#include \"", 0) != 0)
                continue;
            const size_t end = line.find('"', 10);
            if (end != std::string::npos)
                files.push_back(line.substr(10, end - 10));
        }
    }
    std::vector<std::string>& unique = it->second;
    for (const std::string& candidate : files) {
        if (std::find(unique.begin(), unique.end(), candidate) == unique.end() && !Text(candidate).empty())
            unique.push_back(candidate);
    }
    return unique;
}

// Adds to `found` every declaration or definition of `function` in `file`, in the class `scope`
// when it is given (inside the class's body, or qualified `scope::function` outside it).
void ReferenceSources::AddDeclarations(const std::string& file, const std::string& scope, const std::string& function,
                                       std::vector<Declaration>& found)
{
    const std::vector<std::string>& scopes = Scopes(file);
    const auto calls = Calls(file).find(function);
    if (calls == Calls(file).end())
        return;
    for (const size_t index : calls->second) {
        const std::string line = Line(file, index);
        const size_t at = FunctionNameIn(line, function);
        if (at == std::string::npos || scopes[index] == "#")
            continue;
        std::string owner = scopes[index];
        if (at >= 2 && line.compare(at - 2, 2, "::") == 0) {
            size_t end = at - 2;
            if (end > 0 && line[end - 1] == '>') {
                const size_t open = line.rfind('<', end - 1);
                end = open == std::string::npos ? end : open;
            }
            size_t begin = end;
            while (begin > 0 && IsWord(line[begin - 1]))
                --begin;
            owner = line.substr(begin, end - begin);
        }
        if (!scope.empty() && owner != scope)
            continue;
        const size_t open = LineStarts(file)[index] + line.find('(', at);
        found.push_back({file, index, ParametersAt(file, open)});
    }
}

// Fills `doc` from the first of `declarations` with a `///` block above it and returns that one;
// else `doc.file` names the first declaration (where its text belongs) and the answer is null.
const ReferenceSources::Declaration* ReferenceSources::Describe(ReferenceDoc& doc,
                                                                const std::vector<Declaration>& declarations)
{
    for (const Declaration& d : declarations) {
        const std::vector<std::string> above = DocAbove(d.file, d.line);
        if (!above.empty()) {
            Fill(doc, above, d.file);
            return &d;
        }
    }
    if (!declarations.empty())
        doc.file = declarations.front().file;
    return nullptr;
}

std::vector<std::string> ReferenceSources::ParametersAt(const std::string& file, size_t open)
{
    const std::string& text = Text(file);
    const size_t close = MatchingClose(text, open);
    if (close == std::string::npos)
        return {};
    std::vector<std::string> names;
    int depth = 0;
    size_t start = open + 1;
    for (size_t i = open + 1; i <= close; ++i) {
        const char c = text[i];
        if (i < close && std::strchr("(<[{", c)) {
            ++depth;
        } else if (i < close && std::strchr(")>]}", c)) {
            --depth;
        } else if ((c == ',' && depth == 0) || i == close) {
            const std::string parameter = Trim(text.substr(start, i - start));
            if (!(parameter.empty() && names.empty() && i == close))
                names.push_back(ParameterName(parameter));
            start = i + 1;
        }
    }
    return names;
}

// ---- entries ----------------------------------------------------------------------------------

ReferenceDoc ReferenceSources::ForMember(const std::string& file, unsigned line, const std::string& name, int arity)
{
    ReferenceDoc doc;
    doc.file = file;
    const std::optional<Site> site = FindQuoted(file, line, name);
    if (!site)
        return doc;
    const std::vector<std::string> block = DocAbove(file, site->line);
    if (!block.empty())
        Fill(doc, block, file);
    doc.native = NativeNamedAt(file, *site);
    if (doc.native.empty())
        return doc;
    const size_t colons = doc.native.rfind("::");
    const std::string function = colons == std::string::npos ? doc.native : doc.native.substr(colons + 2);
    std::string scope = colons == std::string::npos ? "" : doc.native.substr(0, colons);
    scope = scope.substr(scope.rfind("::") == std::string::npos ? 0 : scope.rfind("::") + 2);
    std::vector<Declaration> declarations;
    for (const std::string& candidate : Candidates(file))
        AddDeclarations(candidate, scope, function, declarations);
    if (declarations.empty() && !scope.empty()) {
        // A namespace (`&SQSystem::GetFps`) or an alias of the class (`using H = ...`): any
        // declaration of the name in the registration's own files.
        for (const std::string& candidate : Candidates(file, false))
            AddDeclarations(candidate, "", function, declarations);
    }
    if (arity >= 0) {
        // Overloads: those taking the converted number of arguments.
        const auto fits = [&](const Declaration& d) { return static_cast<int>(d.parameters.size()) == arity; };
        if (std::any_of(declarations.begin(), declarations.end(), fits))
            std::erase_if(declarations, [&](const Declaration& d) { return !fits(d); });
    }
    if (declarations.empty())
        return doc;
    const Declaration* described = block.empty() ? Describe(doc, declarations) : nullptr;
    if (arity >= 0) {
        const auto named = [](const Declaration& d) {
            return std::none_of(d.parameters.begin(), d.parameters.end(),
                                [](const std::string& p) { return p.empty(); });
        };
        const Declaration* chosen = described && named(*described) ? described : nullptr;
        for (const Declaration& d : declarations) {
            if (!chosen && named(d))
                chosen = &d;
        }
        doc.parameters = (chosen ? chosen : &declarations.front())->parameters;
    }
    return doc;
}

ReferenceDoc ReferenceSources::ForConstant(const std::string& file, unsigned line, const std::string& name)
{
    ReferenceDoc doc;
    doc.file = file;
    if (const std::optional<Site> site = FindQuoted(file, line, name))
        Fill(doc, DocAbove(file, site->line), file);
    return doc;
}

ReferenceDoc ReferenceSources::ForConstructor(const std::string& file, unsigned line, const std::string& name)
{
    ReferenceDoc doc;
    doc.file = file;
    const std::optional<Site> site = FindQuoted(file, line, name);
    if (!site)
        return doc;
    const std::vector<std::string> block = DocAbove(file, site->line);
    if (!block.empty()) {
        Fill(doc, block, file);
        return doc;
    }
    // The class native's "Create" or "Construct".
    const std::string native = ClassNativeAt(file, *site);
    if (native.empty())
        return doc;
    std::vector<Declaration> declarations;
    for (const char* function : {"Create", "Construct"}) {
        for (const std::string& candidate : Candidates(file))
            AddDeclarations(candidate, native, function, declarations);
    }
    Describe(doc, declarations);
    return doc;
}

// ---- the script language's library -----------------------------------------------------------

size_t ReferenceSources::LineOf(const std::string& file, size_t offset)
{
    const std::vector<size_t>& starts = LineStarts(file);
    return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
}

// The offset of the opening quote of entry `index` of the registration table in `file` whose
// entries are `names`, in order: the first `{"names[0]"` followed by `{"names[1]"` and so on.
std::optional<size_t> ReferenceSources::TableEntry(const std::string& file, const std::vector<std::string>& names,
                                                   size_t index)
{
    const std::string& text = Text(file);
    if (names.empty() || index >= names.size())
        return std::nullopt;
    const std::string first = "{\"" + names[0] + "\"";
    for (size_t at = text.find(first); at != std::string::npos; at = text.find(first, at + 1)) {
        size_t entry = at, wanted = at;
        bool whole = true;
        for (size_t k = 1; whole && k < names.size(); ++k) {
            entry = text.find("{\"", entry + 1);
            whole = entry != std::string::npos && text.compare(entry + 2, names[k].size(), names[k]) == 0 &&
                    text.compare(entry + 2 + names[k].size(), 1, "\"") == 0;
            wanted = k == index ? entry : wanted;
        }
        if (whole)
            return wanted + 1;
    }
    return std::nullopt;
}

ReferenceDoc ReferenceSources::ForLibraryEntry(const std::string& file, unsigned line,
                                               const std::vector<std::string>& names, size_t index)
{
    ReferenceDoc doc;
    doc.file = file;
    std::optional<size_t> quote = TableEntry(file, names, index);
    if (!quote) {
        if (const std::optional<Site> site = FindQuoted(file, line, names[index]))
            quote = site->offset;
    }
    if (!quote)
        return doc;
    const std::string& text = Text(file);
    const size_t lineIndex = LineOf(file, *quote);
    // Only the first entry of a line owns the block above it: one packed after another would
    // otherwise take that one's description.
    const size_t lineStart = LineStarts(file)[lineIndex];
    if (text.substr(lineStart, *quote - lineStart).find("{\"") == std::string::npos) {
        const std::vector<std::string> block = DocAbove(file, lineIndex);
        if (!block.empty()) {
            Fill(doc, block, file);
            return doc;
        }
    }
    // The native the entry names: `{"name", Native, ...}` or `{"name", ns::Native, ...}`.
    size_t at = text.find('"', *quote + 1);
    if (at == std::string::npos)
        return doc;
    at = text.find_first_not_of(" \t\r\n,", at + 1);
    size_t end = at;
    while (end < text.size() && (IsWord(text[end]) || text[end] == ':'))
        ++end;
    if (at == std::string::npos || end == at)
        return doc;
    doc.native = text.substr(at, end - at);
    const size_t colons = doc.native.rfind("::");
    const std::string function = colons == std::string::npos ? doc.native : doc.native.substr(colons + 2);
    std::vector<Declaration> declarations;
    for (const std::string& candidate : Candidates(file))
        AddDeclarations(candidate, "", function, declarations);
    Describe(doc, declarations);
    return doc;
}

ReferenceDoc ReferenceSources::ForQuotedName(const std::vector<std::string>& files, const std::string& name)
{
    ReferenceDoc doc;
    const std::string quoted = "\"" + name + "\"";
    for (const std::string& file : files) {
        const size_t at = Text(file).find(quoted);
        if (at == std::string::npos)
            continue;
        Fill(doc, DocAbove(file, LineOf(file, at)), file);
        return doc;
    }
    return doc;
}

// ---- class descriptions -----------------------------------------------------------------------

std::string ReferenceSources::ClassDescription(const std::string& file, unsigned line, const std::string& name)
{
    // The first sentence of the plain comment lines right above the first line that `matches`.
    const auto commentAbove = [&](const std::string& source, const auto& matches) -> std::string {
        for (size_t i = 0; i < LineCount(source); ++i) {
            if (!matches(Line(source, i)))
                continue;
            size_t first = i;
            while (first > 0 && Trim(Line(source, first - 1)).rfind("//", 0) == 0)
                --first;
            if (first == i)
                continue;
            std::string joined;
            for (size_t k = first; k < i; ++k) {
                const std::string part = Trim(Trim(Line(source, k)).substr(2));
                if (part.empty())
                    break; // a paragraph break ends the short description
                joined += (joined.empty() ? "" : " ") + part;
            }
            const size_t end = joined.find(". ");
            return end == std::string::npos ? joined : joined.substr(0, end + 1);
        }
        return {};
    };
    const std::string quoted = "\"" + name + "\"";
    const std::optional<Site> site = FindQuoted(file, line, name);
    const std::string native = site ? ClassNativeAt(file, *site) : std::string();
    const auto declaresNative = [&](const std::string& text) {
        const std::string trimmed = Trim(text);
        for (const char* keyword : {"class ", "struct "}) {
            const size_t length = std::strlen(keyword);
            if (trimmed.compare(0, length, keyword) != 0)
                continue;
            const std::string rest = Trim(trimmed.substr(length));
            if (rest.compare(0, native.size(), native) == 0 &&
                (rest.size() == native.size() || !IsWord(rest[native.size()])))
                return true;
        }
        return false;
    };
    const size_t dot = file.rfind('.');
    const std::string header = dot == std::string::npos ? file : file.substr(0, dot) + ".h";
    for (const std::string& candidate : {header, file}) {
        if (native.empty())
            continue;
        // A `///` block above the class's declaration is its whole description.
        for (size_t i = 0; i < LineCount(candidate); ++i) {
            if (!declaresNative(Line(candidate, i)))
                continue;
            ReferenceDoc doc;
            Fill(doc, DocAbove(candidate, i), candidate);
            if (!doc.text.empty())
                return doc.text;
            break;
        }
    }
    for (const std::string& candidate : {header, file}) {
        if (!native.empty()) {
            const std::string found = commentAbove(candidate, declaresNative);
            if (!found.empty())
                return found;
        }
        // A file about one script class says so in its opening comment.
        const std::string top =
            commentAbove(candidate, [](const std::string& text) { return text.rfind("#include", 0) == 0; });
        if (top.find(quoted) != std::string::npos)
            return top;
    }
    return {};
}
