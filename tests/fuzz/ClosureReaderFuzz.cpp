// Fuzz target: a compiled closure stream (FA FA ...) through the validating reader, on its own
// and into a virtual machine as sq_readclosure loads it. What reads must write back to a stream
// that reads to the same closure.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "squirrel/include/squirrel.h"
#include "squirrel/src/sqclosurefile.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Cursor over the fuzz bytes; each reader below gets its own, starting at position zero.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t position = 0;

    // Copies at most what is left and returns that count, zero once the input is spent; position
    // never passes size, so size - position cannot wrap.
    int32_t Read(void* out, size_t want)
    {
        const size_t take = std::min(size - position, want);
        if (take > 0)
            std::memcpy(out, data + position, take);
        position += take;
        return static_cast<int32_t>(take);
    }
};

// A refused stream must come with a non-empty error message.
bool ReadStream(Input& input, std::unique_ptr<sq::FuncProtoData>& proto)
{
    std::string error;
    const bool read = sq::ReadClosureData(
        [&](void* out, int32_t want) { return input.Read(out, static_cast<size_t>(want)); }, proto, error);
    FuzzRequire(read || !error.empty(), "a refused stream without a message");
    return read;
}

// The sink appends each chunk whole and reports its full size as written.
std::string WriteStream(const sq::FuncProtoData& proto)
{
    std::string bytes, error;
    const bool written = sq::WriteClosureData(
        proto,
        [&](const void* data, int32_t size) {
            bytes.append(static_cast<const char*>(data), static_cast<size_t>(size));
            return size;
        },
        error);
    FuzzRequire(written, "a closure that was read does not write");
    return bytes;
}

// A short read returns its count; a read at the end of input returns -1 rather than zero.
SQInteger ReadForVm(SQUserPointer up, SQUserPointer out, SQInteger want)
{
    const int32_t got = static_cast<Input*>(up)->Read(out, static_cast<size_t>(want));
    return got > 0 ? got : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input{data, size};
    std::unique_ptr<sq::FuncProtoData> proto;
    // Round trip: read, write, read the written bytes back, write again; both writes must give the
    // same bytes.
    if (ReadStream(input, proto)) {
        const std::string bytes = WriteStream(*proto);
        Input again{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
        std::unique_ptr<sq::FuncProtoData> back;
        FuzzRequire(ReadStream(again, back), "a written closure does not read");
        FuzzRequire(WriteStream(*back) == bytes, "a closure does not read back unchanged");
    }

    // A fresh cursor, since the first reader has already consumed the input.
    HSQUIRRELVM v = sq_open(64);
    Input forVm{data, size};
    // On success exactly one closure must be pushed above this top; on failure the stack must be
    // left at this height.
    const SQInteger top = sq_gettop(v);
    if (SQ_SUCCEEDED(sq_readclosure(v, ReadForVm, &forVm))) {
        FuzzRequire(sq_gettop(v) == top + 1 && sq_gettype(v, -1) == OT_CLOSURE, "a loaded closure is not pushed");
        sq_pop(v, 1);
    } else {
        FuzzRequire(sq_gettop(v) == top, "a refused closure leaves the stack changed");
    }
    sq_close(v);
    return 0;
}
