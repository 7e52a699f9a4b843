#pragma once
// What a log line may show of an address, and of a library's text that may quote one: never a
// password, nor the values of a query or a fragment (tokens, sessions). Not escaped for a line:
// ShownInLog (DebugLog.h) comes after.

#include <string>
#include <string_view>

/// The address without the user name and password before its host, whatever characters they hold
/// (all that stands between the address's "//" and the last "@" of the text, "/", "?", "#" and ";"
/// included: "http://user:2024/1234@host/" is shown as "http://host/"), and with the values of its query and its fragment shown as "..." (names kept: "?token=...&page=").
/// Any text is taken as an address, a mistyped or refused one too ("u:secret@host/",
/// "http:/u:secret@host/"), and an address inside its path by the same rules ("dir/http://...").
std::string AddressWithoutSecrets(std::string_view url);

/// A library's text (the HTTP transport's reason for a failure, FFmpeg's messages) with the
/// passwords of the addresses it may quote hidden as AddressWithoutSecrets hides them: each
/// occurrence of `url` (empty: none is known), what stands between its first and last single (or
/// double) quote, and each word outside them, that holds an "@" (libcurl quotes a proxy setting it
/// refuses whole: 'http://u:secret@[::1'), an address glued to the word before it included
/// ("dir/http://u:secret@host/"), and with the words before it back to the one that starts its
/// address when its password holds a blank ("http://u:98 7654@host/"). A word with an "@" that is no
/// address may lose what stands before it, back to an address before it: a password never shows, at
/// the cost of such words.
std::string TextWithoutPasswords(std::string_view text, std::string_view url);
