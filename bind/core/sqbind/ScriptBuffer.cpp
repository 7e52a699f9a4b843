#include "bind/core/sqbind/ScriptBuffer.h"

#include <cstring>

namespace sqobject {
namespace {

struct ByteReader {
    const uint8_t* data;
    uint32_t size;
    uint32_t at;
};

SQInteger ReadBytes(SQUserPointer up, SQUserPointer out, SQInteger count)
{
    auto* r = static_cast<ByteReader*>(up);
    if (count <= 0)
        return 0;
    const uint32_t left = r->size - r->at;
    const uint32_t n = static_cast<uint32_t>(count) < left ? static_cast<uint32_t>(count) : left;
    std::memcpy(out, r->data + r->at, n);
    r->at += n;
    return static_cast<SQInteger>(n);
}

void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Ucs2ToUtf8(const uint8_t* data, uint32_t size, bool bigEndian)
{
    std::string out;
    for (uint32_t i = 0; i + 1 < size; i += 2) {
        uint32_t c = bigEndian ? (data[i] << 8 | data[i + 1]) : (data[i + 1] << 8 | data[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < size) {
            const uint32_t low = bigEndian ? (data[i + 2] << 8 | data[i + 3]) : (data[i + 3] << 8 | data[i + 2]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace

bool CompileScriptBuffer(HSQUIRRELVM v, const uint8_t* data, uint32_t size, const std::string& name,
                         bool raiseError)
{
    if (!data)
        size = 0;
    if (size >= 2 && data[0] == 0xFA && data[1] == 0xFA) {
        ByteReader reader{data, size, 0};
        return SQ_SUCCEEDED(sq_readclosure(v, &ReadBytes, &reader));
    }
    if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        const std::string text = Ucs2ToUtf8(data + 2, size - 2, data[0] == 0xFE);
        return SQ_SUCCEEDED(sq_compilebuffer(v, text.data(), static_cast<SQInteger>(text.size()), name.c_str(),
                                             raiseError ? SQTrue : SQFalse));
    }
    uint32_t skip = 0;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        skip = 3;
    const char* text = size ? reinterpret_cast<const char*>(data + skip) : "";
    return SQ_SUCCEEDED(sq_compilebuffer(v, text, static_cast<SQInteger>(size - skip), name.c_str(),
                                         raiseError ? SQTrue : SQFalse));
}

}  // namespace sqobject
