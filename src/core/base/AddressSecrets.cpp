#include "src/core/base/AddressSecrets.h"

#include <algorithm>
#include <vector>

namespace {

constexpr size_t npos = std::string_view::npos;

// Where the user name and password the address may hold start: `start`, when the address starts with
// a scheme and slashes or with slashes; otherwise after the first run of two slashes (of either kind)
// that comes before `at` ("dir/http://u:p@h/"), or `start` when none does ("u:p@h/").
size_t UserInfoStart(std::string_view url, size_t start, size_t at)
{
    if (start > 0)
        return start;
    for (size_t i = 0; i + 1 < at; ++i) {
        const auto slash = [](char c) { return c == '/' || c == '\\'; };
        if (slash(url[i]) && slash(url[i + 1]))
            return std::min(url.find_first_not_of("/\\", i), at);
    }
    return start;
}

} // namespace

std::string AddressWithoutSecrets(std::string_view url)
{
    // What may be a secret stays out of the log: the user name and password before the host
    // ("http://user:secret@host/"), and the values of the query and the fragment, which often
    // carry a token or a session ("?token=abc" is shown as "?token=..."). The scheme, host, port,
    // path and the query's names still tell which address failed.
    //
    // A mistyped or refused address is shown too ("u:secret@host/", "http:/u:secret@host/",
    // "http:\\u:secret@host/", "mailto:u:secret@x", " http://u:secret@host/"): the address starts
    // after a scheme that slashes follow (of either kind; the scheme is all that stands before the
    // first ":" when it holds no "/", "?", "#" or "@"), or after the slashes it starts with, or after
    // the first "//" in it ("dir/http://u:secret@host/").
    size_t start = 0;
    const size_t schemeEnd = url.find(':');
    if (schemeEnd != npos && schemeEnd + 1 < url.size() && (url[schemeEnd + 1] == '/' || url[schemeEnd + 1] == '\\') &&
        url.substr(0, schemeEnd).find_first_of("/\\?#@") == npos)
        start = schemeEnd + 1;
    start = std::min(url.find_first_not_of("/\\", start), url.size());
    // The password ends at the text's last "@", whatever stands before it: a URL parser may read
    // "user:2024/1234@host/" as the host "user", its port and a path, or "SE/CRET@host/" as a path,
    // but the one who wrote it meant a password, and a second address glued on ("u:p@h1;u2:p2@h2/")
    // has its own. So nothing between the address's start (after its "//") and that "@" is shown;
    // an "@" in a path or a query costs what stands before it, never a password.
    const size_t at = url.rfind('@');
    size_t host = start;
    std::string shown;
    if (at != npos && at >= start) {
        shown.assign(url.substr(0, UserInfoStart(url, start, at)));
        host = at + 1;
    } else {
        shown.assign(url.substr(0, start));
    }
    const size_t query = std::min(url.find_first_of("?#", host), url.size());
    shown.append(url.substr(host, query - host));
    if (query == url.size())
        return shown;
    const size_t fragment = url.find('#', query);
    if (url[query] == '?') {
        // Each "name=value" keeps its name; a part without "=" is all value.
        const std::string_view parameters = url.substr(query + 1, fragment == npos ? npos : fragment - query - 1);
        shown.push_back('?');
        for (size_t begin = 0;; shown.push_back('&')) {
            const size_t end = std::min(parameters.find('&', begin), parameters.size());
            const std::string_view parameter = parameters.substr(begin, end - begin);
            const size_t equals = parameter.find('=');
            const std::string_view name = parameter.substr(0, equals == npos ? 0 : equals + 1);
            shown.append(name).append(parameter.size() > name.size() ? "..." : "");
            if (end == parameters.size())
                break;
            begin = end + 1;
        }
    }
    if (fragment != npos)
        shown.append(fragment + 1 < url.size() ? "#..." : "#");
    return shown;
}

std::string TextWithoutPasswords(std::string_view text, std::string_view url)
{
    std::string shown(text);
    if (!url.empty()) {
        const std::string hidden = AddressWithoutSecrets(url);
        for (size_t at = shown.find(url); at != std::string::npos; at = shown.find(url, at + hidden.size()))
            shown.replace(at, url.size(), hidden);
    }
    // The part from `begin` to `end` as an address when something stands before an "@" in it (a lone
    // "@", as in FFmpeg's "[mov @ 0x5599]", hides nothing); where it ends now.
    auto hide = [&](size_t begin, size_t end) {
        const std::string part = shown.substr(begin, end - begin);
        const size_t at = part.rfind('@');
        if (at == std::string::npos || at == 0)
            return end;
        const std::string hidden = AddressWithoutSecrets(part);
        shown.replace(begin, part.size(), hidden);
        return begin + hidden.size();
    };
    // What a library quotes is taken whole, from its first quote to its last: a password may hold a
    // quote or a space. The rest, word by word.
    for (const char quote : {'\'', '"'}) {
        const size_t first = shown.find(quote);
        const size_t last = shown.rfind(quote);
        if (first != std::string::npos && last > first + 1)
            hide(first + 1, last);
    }
    // A password may hold a blank too ("http://u:98 7654@host/"): a word with an "@" but no "://"
    // before it is taken with the words back to the nearest one that starts an address ("://"), when
    // no "@" stands between them. The parts are hidden from the last on, so that the places of the
    // ones before stay as they are.
    struct Word {
        size_t begin;
        size_t end;
    };
    std::vector<Word> words;
    for (size_t begin = shown.find_first_not_of(" \t"); begin != std::string::npos;) {
        const size_t end = std::min(shown.find_first_of(" \t", begin), shown.size());
        words.push_back({begin, end});
        begin = shown.find_first_not_of(" \t", end);
    }
    auto view = [&](const Word& w) { return std::string_view(shown).substr(w.begin, w.end - w.begin); };
    std::vector<Word> parts;
    size_t taken = 0; // words before this one belong to a part already
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = view(words[i]);
        const size_t at = word.rfind('@');
        if (at == std::string_view::npos || at == 0)
            continue;
        size_t first = i;
        if (word.substr(0, at).find("://") == std::string_view::npos) {
            for (size_t j = i; j > taken; --j) {
                const std::string_view before = view(words[j - 1]);
                if (before.find('@') != std::string_view::npos)
                    break;
                if (before.find("://") != std::string_view::npos) {
                    first = j - 1;
                    break;
                }
            }
        }
        parts.push_back({words[first].begin, words[i].end});
        taken = i + 1;
    }
    for (auto part = parts.rbegin(); part != parts.rend(); ++part)
        hide(part->begin, part->end);
    return shown;
}
