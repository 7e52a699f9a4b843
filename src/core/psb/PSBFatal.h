#pragma once

// The one exit for fatal document errors ("psb: ..." texts).
//
// A document that is read with a required key missing or a value of the wrong
// class is a broken game build, not a runtime condition: the engine prints the
// message to standard output and aborts. Tests and tools replace the handler
// (for example with one that throws) to observe those paths.

#include <string>

class PSBObject;

// Receives the fully formatted message. A handler must not return normally:
// when it does, the program still aborts.
using PSBFatalHandler = void (*)(const std::string& message);

// Installs a handler and returns the previous one. Null restores the default
// handler, which writes the message to standard output as a line (a line end
// added when the message has none) and calls abort().
PSBFatalHandler SetPSBFatalHandler(PSBFatalHandler handler);

// Formats the message printf-style and hands it to the current handler.
[[noreturn]] void PSBFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// " (in the document [NAME])", the end of a fatal line about a document read from a file (its name
// shown as the log shows names); empty for a document made in memory or none.
std::string PSBDocumentNote(const PSBObject* document);
