// Compiled closure files (the FA FA stream of the 32-bit build): writer and validating reader.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "squirrel/src/sqprotodata.h"

namespace sq {

constexpr uint16_t kClosureStreamTag = 0xFAFA;

// Both return the number of bytes transferred; anything other than `size` is a failure.
using ClosureWriteFn = std::function<int32_t(const void* buf, int32_t size)>;
using ClosureReadFn = std::function<int32_t(void* buf, int32_t size)>;

// Writes the whole stream; on failure returns false with the library's message in `err`.
bool WriteClosureData(const FuncProtoData& proto, const ClosureWriteFn& write, std::string& err);

// Reads a whole stream (starting at the FA FA tag). Everything is validated (counts, literal
// and function indices, stack slots, jump targets, sub-codes), so the VM can trust the result.
bool ReadClosureData(const ClosureReadFn& read, std::unique_ptr<FuncProtoData>& out, std::string& err);

// Name of a full type tag ("table", "integer", ...) as used by the serialisation messages;
// "(null)" for a value that is no type.
const char* TypeTagName(uint32_t tag);

} // namespace sq
