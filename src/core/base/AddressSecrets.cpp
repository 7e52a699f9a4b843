#include "src/core/base/AddressSecrets.h"

#include <algorithm>

namespace {

constexpr size_t npos = std::string_view::npos;

// Whether an address's first part is a host alone: a name without a ":" or a bracketed IPv6
// address, then an optional port of digits (maybe none: "host:").
bool IsHostAlone(std::string_view first)
{
    size_t end = std::min(first.find(':'), first.size());
    if (!first.empty() && first.front() == '[') {
        end = first.find(']');
        if (end == npos)
            return false;
        ++end;
    }
    return end == first.size() || (first[end] == ':' && first.find_first_not_of("0123456789", end + 1) == npos);
}

// Appends the address's first part from `start` (up to its path, query or fragment) without what
// stands before its host, and the path after it, each address the path holds ("x/http://u:p@h/")
// treated alike; returns where the query or the fragment starts, or npos when nothing after the
// first part may be shown (a first part that is no host alone and an "@" later: the password may
// hold a "/", "?" or "#", so that its "@" stands past where the first part seems to end).
size_t AppendWithoutUserInfo(std::string& shown, std::string_view url, size_t start)
{
    const size_t firstEnd = std::min(url.find_first_of("/?#", start), url.size());
    const std::string_view first = url.substr(start, firstEnd - start);
    const size_t at = first.rfind('@');
    if (at == npos && !IsHostAlone(first) && url.find('@', firstEnd) != npos) {
        shown.append("...");
        return npos;
    }
    const size_t host = at == npos ? start : start + at + 1;
    const size_t query = std::min(url.find_first_of("?#", firstEnd), url.size());
    // An address written inside the path starts its own first part after its slashes.
    const size_t inner = url.substr(0, query).find("//", firstEnd);
    if (inner == npos) {
        shown.append(url.substr(host, query - host));
        return query;
    }
    const size_t innerStart = std::min(url.find_first_not_of("/\\", inner), query);
    shown.append(url.substr(host, innerStart - host));
    return AppendWithoutUserInfo(shown, url, innerStart);
}

} // namespace

std::string AddressWithoutSecrets(std::string_view url)
{
    // What may be a secret stays out of the log: the user name and password before the host
    // ("http://user:secret@host/"), and the values of the query and the fragment, which often
    // carry a token or a session ("?token=abc" is shown as "?token=..."). The scheme, host, port,
    // path and the query's names still tell which address failed.
    //
    // The user name and password are what stands before an "@" in the address's first part, whatever
    // form the address has, since a mistyped or refused one is shown too ("u:secret@host/",
    // "http:/u:secret@host/", "http:\\u:secret@host/", "mailto:u:secret@x", " http://u:secret@host/"):
    // the first part starts after a scheme that slashes follow (of either kind; the scheme is all
    // that stands before the first ":" when it holds no "/", "?", "#" or "@"), or after the slashes
    // the address starts with, and it runs up to the path, the query or the fragment. The last "@"
    // in it ends the password, which may hold one itself ("user:p@ss@host"). A password may also
    // hold a "/", "?", "#" or ":" ("u:se/cret@host/", "u:pa:?ss@host/"): a first part without an
    // "@" that is no host alone (a name or "[v6]", and a port of digits) while an "@" comes later
    // shows nothing after the scheme. An address that stands inside another's path ("dir/http://")
    // is shown by the same rules.
    size_t start = 0;
    const size_t schemeEnd = url.find(':');
    if (schemeEnd != npos && schemeEnd + 1 < url.size() && (url[schemeEnd + 1] == '/' || url[schemeEnd + 1] == '\\') &&
        url.substr(0, schemeEnd).find_first_of("/\\?#@") == npos)
        start = schemeEnd + 1;
    start = std::min(url.find_first_not_of("/\\", start), url.size());
    std::string shown(url.substr(0, start));
    const size_t query = AppendWithoutUserInfo(shown, url, start);
    if (query == npos || query == url.size())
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
    for (size_t begin = shown.find_first_not_of(" \t"); begin != std::string::npos;
         begin = shown.find_first_not_of(" \t", begin)) {
        begin = hide(begin, std::min(shown.find_first_of(" \t", begin), shown.size()));
    }
    return shown;
}
