// Fuzz target: script text through the compiler, as `sq`, LoadScriptBuffer, resources run by
// "exec" and compilestring reach it, with and without line instructions. What compiles must write
// as a closure stream and read back to the same bytes.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "squirrel/src/sqclosurefile.h"
#include "squirrel/src/sqcompiler.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Appends each chunk the writer hands over to one string and returns its full size, so the writer
// sees every write fully taken; a failed write aborts, so the returned bytes are always a whole
// stream.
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
    FuzzRequire(written, "a compiled script does not write");
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Each text is compiled twice, without and with line instructions, so both forms of the proto
    // are written and read back.
    for (const bool lineinfo : {false, true}) {
        sq::LocalConstTable consts;
        std::unique_ptr<sq::FuncProtoData> proto;
        sq::CompileError error;
        // A rejected text must still report a message and a line of at least 1; nothing is written
        // for it.
        if (!sq::CompileBuffer(text, "fuzz.nut", lineinfo, consts, proto, error)) {
            FuzzRequire(!error.message.empty(), "a compile failure without a message");
            FuzzRequire(error.line >= 1, "a compile failure without a line");
            continue;
        }
        const std::string bytes = WriteStream(*proto);
        size_t position = 0;
        std::unique_ptr<sq::FuncProtoData> back;
        std::string readError;
        const bool read = sq::ReadClosureData(
            [&](void* out, int32_t want) {
                // Serves the written bytes in order; with 10 bytes left and 16 wanted it gives 10,
                // and once they run out it returns 0.
                const size_t take = std::min(bytes.size() - position, static_cast<size_t>(want));
                std::memcpy(out, bytes.data() + position, take);
                position += take;
                return static_cast<int32_t>(take);
            },
            back, readError);
        FuzzRequire(read, "the reader refuses what the compiler wrote");
        // Writing what was read must give the same bytes as the first write.
        FuzzRequire(WriteStream(*back) == bytes, "a compiled closure does not read back unchanged");
    }
    return 0;
}
