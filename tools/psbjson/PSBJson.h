#pragma once

// Conversion between PSB documents and a readable JSON description, used to
// make test fixtures with our own writer and to inspect documents.
//
// Plain JSON maps naturally: objects, arrays, strings, true/false/null;
// integers become the shortest integer encoding and other numbers 32-bit
// floats. One-key objects act as markers for the rest:
//   {"$int64": n}            64-bit integer (n a number or a decimal string)
//   {"$float": x}            32-bit float   (x a number or "nan", "inf", "-inf")
//   {"$double": x}           64-bit float
//   {"$resource": "hex"}     resource bytes
//   {"$resource_file": "p"}  resource bytes read from a file; p is relative to
//                            the JSON file's folder and has no ".." part
//   {"$extra": "hex"}        extra resource (the document becomes version 4)
// Resources are placed at 4-byte alignment.
//
// Decoding writes the same form back, so encode(decode(document)) rebuilds a
// document our writer produced from such a description byte for byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBWriter.h"

// Parses a description into a writer tree. `baseDir` resolves
// "$resource_file" paths; the paths of the files read are added to
// `filesRead` when it is given. On failure returns false with
// "line L, column C: ..." in `error`.
bool PSBJsonToValue(std::string_view json, const std::string& baseDir, PSBWriterValue* root, std::string* error,
                    std::vector<std::string>* filesRead = nullptr);

// Parses a description and writes it as a PSB document.
bool PSBJsonEncode(std::string_view json, const std::string& baseDir, std::vector<uint8_t>* document,
                   std::string* error, std::vector<std::string>* filesRead = nullptr);

// Writes the description of a value (normally a document's root), indented by
// two spaces, ending with a newline. Fails only for an object whose single key
// is a marker name, which the description cannot express.
bool PSBJsonDecode(const PSBValueRef& value, std::string* json, std::string* error);
