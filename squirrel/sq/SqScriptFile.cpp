/*
 * Turns a script file's bytes into a closure on the VM stack, and a closure back into bytes.
 * LoadScriptBytes checks the leading bytes: FA FA sends the whole buffer to sq_readclosure through
 * ByteReader. Otherwise a byte-order mark chooses how TextFeed decodes, and sq_compile pulls one
 * character at a time from it; with no mark, each byte is one character. ClosureBytes collects
 * sq_writeclosure's output into a vector through AppendBytes. Each reader keeps a pointer to the
 * caller's vector, so that vector must outlive the call.
 */
#include "squirrel/sq/SqScriptFile.h"

#include <algorithm>
#include <cstring>

namespace {

// Character feed over the file's bytes, decoding the encodings a byte-order mark announces.
// Characters above 0xFF reach the compiler as they are and make it fail with its own message.
struct TextFeed {
    enum class Encoding { Bytes, Utf8, Utf16LE, Utf16BE } encoding = Encoding::Bytes;
    const std::vector<unsigned char>* data = nullptr;
    size_t pos = 0;

    // Returns -1 past the end of the data. Each decoder turns that into the 0 that ends the
    // compiler's input.
    int32_t NextByte() { return pos < data->size() ? (*data)[pos++] : -1; }

    SQInteger Next()
    {
        switch (encoding) {
        case Encoding::Bytes: {
            int32_t c = NextByte();
            return c < 0 ? 0 : c;
        }
        case Encoding::Utf8: {
            int32_t c = NextByte();
            if (c < 0)
                return 0;
            if (c < 0x80)
                return c;
            // The lead byte sets how many continuation bytes follow, and the mask keeps its
            // payload bits. For example, 0xE2 gives 2 extra bytes and a mask of 0x3F >> 2 = 0x0F,
            // which keeps 0x2; each following byte then adds 6 bits. A lone continuation byte gets
            // 0 extra and keeps its low 6 bits. A sequence cut short by the end returns 0.
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            uint32_t cp = uint32_t(c) & (0x3Fu >> extra);
            for (int i = 0; i < extra; ++i) {
                int32_t n = NextByte();
                if (n < 0)
                    return 0;
                cp = (cp << 6) | (uint32_t(n) & 0x3F);
            }
            return SQInteger(cp);
        }
        case Encoding::Utf16LE:
        case Encoding::Utf16BE: {
            int32_t a = NextByte();
            int32_t b = NextByte();
            if (a < 0 || b < 0)
                return 0;
            // Each 16-bit unit is returned on its own, and surrogate pairs are not combined. A
            // character beyond 0xFFFF therefore arrives as two values above 0xFF.
            return encoding == Encoding::Utf16LE ? (b << 8 | a) : (a << 8 | b);
        }
        }
        return 0;
    }

    static SQInteger Feed(SQUserPointer up) { return static_cast<TextFeed*>(up)->Next(); }
};

struct ByteReader {
    const std::vector<unsigned char>* data;
    size_t pos = 0;
    static SQInteger Read(SQUserPointer up, SQUserPointer buf, SQInteger size)
    {
        auto* r = static_cast<ByteReader*>(up);
        if (size <= 0)
            return 0;
        // Clamps the read to what is left, so near the end it returns fewer bytes than asked, and
        // 0 once the data is used up.
        size_t take = std::min(r->data->size() - r->pos, size_t(size));
        std::memcpy(buf, r->data->data() + r->pos, take);
        r->pos += take;
        return SQInteger(take);
    }
};

SQInteger AppendBytes(SQUserPointer up, SQUserPointer buf, SQInteger size)
{
    auto* bytes = static_cast<std::vector<unsigned char>*>(up);
    const auto* from = static_cast<const unsigned char*>(buf);
    // Accepts every byte it is given and reports the full size as written.
    bytes->insert(bytes->end(), from, from + size);
    return size;
}

} // namespace

SQRESULT LoadScriptBytes(HSQUIRRELVM v, const std::vector<unsigned char>& data, const std::string& path,
                         bool printerror)
{
    if (data.size() >= 2 && data[0] == 0xFA && data[1] == 0xFA) {
        // The reader starts at position 0, so sq_readclosure sees the FA FA tag bytes itself.
        ByteReader r{&data};
        return sq_readclosure(v, &ByteReader::Read, &r);
    }
    TextFeed feed;
    feed.data = &data;
    if (data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        feed.encoding = TextFeed::Encoding::Utf8;
        feed.pos = 3;
    } else if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        feed.encoding = TextFeed::Encoding::Utf16LE;
        feed.pos = 2;
    } else if (data.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
        feed.encoding = TextFeed::Encoding::Utf16BE;
        feed.pos = 2;
    }
    // printerror becomes the compiler's raiseerror flag, which decides whether a compile error is
    // also reported as well as left as the last error.
    return sq_compile(v, &TextFeed::Feed, &feed, path.c_str(), printerror ? SQTrue : SQFalse);
}

SQRESULT ClosureBytes(HSQUIRRELVM v, std::vector<unsigned char>* bytes)
{
    // AppendBytes only appends, so clearing first leaves the vector holding just this closure.
    bytes->clear();
    return sq_writeclosure(v, &AppendBytes, bytes);
}
