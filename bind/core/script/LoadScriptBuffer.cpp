#include "bind/core/script/LoadScriptBuffer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kClosureTag = 0xFAFA;
constexpr uint16_t kUtf8MarkStart = 0xBBEF; // EF BB read as a little-endian tag
constexpr uint16_t kUcs2LittleEndian = 0xFEFF;
constexpr uint16_t kUcs2BigEndian = 0xFFFE;

// Closure read: copies what is left up to n bytes; -1 when nothing could be copied.
SQInteger ReadClosureBytes(SQUserPointer up, SQUserPointer dest, SQInteger n)
{
    auto* r = static_cast<ScriptBufferReader*>(up);
    const int32_t left = r->size - r->position;
    const int32_t count = std::min<int32_t>(n, left);
    if (count <= 0)
        return -1;
    std::memcpy(dest, r->data + r->position, static_cast<size_t>(count));
    r->position += count;
    return count;
}

int ReadByte(ScriptBufferReader& r) { return r.position < r.size ? r.data[r.position++] : -1; }

// Bytes are handed to the compiler as signed 8-bit characters (0x80..0xFF give negative codes).
SQInteger AsCharCode(int byte) { return static_cast<SQInteger>(static_cast<int8_t>(static_cast<uint8_t>(byte))); }

SQInteger AsciiFeed(SQUserPointer up)
{
    const int b = ReadByte(*static_cast<ScriptBufferReader*>(up));
    return b < 0 ? 0 : AsCharCode(b);
}

// Text after a byte-order mark reaches the 8-bit compiler as UTF-8 bytes, so string literals keep
// every character: a UTF-8 text is checked character by character and passed through, a UCS-2
// text is converted. `pending` holds the bytes of the current character not yet handed out.
struct EncodedFeed {
    ScriptBufferReader reader;
    uint8_t pending[4] = {};
    int pendingCount = 0;
    int pendingNext = 0;
    bool ended = false;
};

bool HasPending(const EncodedFeed& f) { return f.pendingNext < f.pendingCount; }

// Every byte value is a valid character code here (0xFF gives -1), so whether a byte is pending
// is asked separately, never read from the code.
SQInteger TakePending(EncodedFeed& f) { return AsCharCode(f.pending[f.pendingNext++]); }

// One UTF-8 character into `pending`; false at the end of the data, on an invalid lead byte and
// when the data ends inside a sequence (the text ends there).
bool ReadUtf8Char(EncodedFeed& f)
{
    const int lead = ReadByte(f.reader);
    if (lead <= 0)
        return false;
    int length = 1;
    switch (lead >> 4) {
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB: return false;
    case 0xC:
    case 0xD: length = 2; break;
    case 0xE: length = 3; break;
    case 0xF: length = 4; break;
    default: break;
    }
    f.pending[0] = static_cast<uint8_t>(lead);
    for (int i = 1; i < length; ++i) {
        const int b = ReadByte(f.reader);
        if (b < 0)
            return false;
        f.pending[i] = static_cast<uint8_t>(b);
    }
    f.pendingCount = length;
    f.pendingNext = 0;
    return true;
}

void EncodeUtf8(EncodedFeed& f, uint32_t cp)
{
    uint8_t* p = f.pending;
    if (cp < 0x80) {
        p[0] = static_cast<uint8_t>(cp);
        f.pendingCount = 1;
    } else if (cp < 0x800) {
        p[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
        p[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        f.pendingCount = 2;
    } else if (cp < 0x10000) {
        p[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        p[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        p[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        f.pendingCount = 3;
    } else {
        p[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
        p[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
        p[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        p[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        f.pendingCount = 4;
    }
    f.pendingNext = 0;
}

// One two-byte unit; -1 when fewer than two bytes are left (an odd last byte is dropped).
int32_t ReadUnit(ScriptBufferReader& r, bool bigEndian)
{
    if (r.size - r.position < 2)
        return -1;
    const uint8_t a = r.data[r.position], b = r.data[r.position + 1];
    r.position += 2;
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
}

// One UCS-2 character into `pending` as UTF-8; a surrogate pair joins into one code point and a
// lone surrogate becomes U+FFFD.
bool ReadUcs2Char(EncodedFeed& f, bool bigEndian)
{
    const int32_t unit = ReadUnit(f.reader, bigEndian);
    if (unit <= 0)
        return false;
    uint32_t cp = static_cast<uint32_t>(unit);
    if (cp >= 0xD800 && cp < 0xDC00) {
        const int32_t saved = f.reader.position;
        const int32_t low = ReadUnit(f.reader, bigEndian);
        if (low >= 0xDC00 && low < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
        } else {
            f.reader.position = saved;
            cp = 0xFFFD;
        }
    } else if (cp >= 0xDC00 && cp < 0xE000) {
        cp = 0xFFFD;
    }
    EncodeUtf8(f, cp);
    return true;
}

template <bool (*ReadChar)(EncodedFeed&)>
SQInteger EncodedFeedFn(SQUserPointer up)
{
    auto& f = *static_cast<EncodedFeed*>(up);
    if (HasPending(f))
        return TakePending(f);
    if (f.ended || !ReadChar(f)) {
        f.ended = true;
        return 0;
    }
    return TakePending(f);
}

bool ReadUcs2Le(EncodedFeed& f) { return ReadUcs2Char(f, false); }
bool ReadUcs2Be(EncodedFeed& f) { return ReadUcs2Char(f, true); }

} // namespace

SQInteger LoadScriptBuffer(HSQUIRRELVM v, const void* data, SQInteger size, const SQChar* sourcename, SQBool raiseerror)
{
    ScriptBufferReader reader;
    reader.data = static_cast<const uint8_t*>(data);
    reader.size = data ? std::max<SQInteger>(size, 0) : 0;

    uint16_t tag = 0;
    if (reader.size >= 2) {
        tag = static_cast<uint16_t>(reader.data[0] | reader.data[1] << 8);
        reader.position = 2;
    } else {
        reader.position = reader.size;
    }

    if (reader.size >= 2 && tag == kClosureTag) {
        reader.position = 0;
        return SQ_SUCCEEDED(sq_readclosure(v, ReadClosureBytes, &reader)) ? 0 : -1;
    }

    EncodedFeed encoded;
    SQLEXREADFUNC feed = nullptr;
    SQUserPointer feedData = &encoded;
    switch (tag) {
    case kUtf8MarkStart: {
        const int third = ReadByte(reader);
        if (third < 0) {
            sq_throwerror(v, "io error");
            return -1;
        }
        if (third != 0xBF) {
            sq_throwerror(v, "Unrecognozed ecoding");
            return -1;
        }
        feed = EncodedFeedFn<ReadUtf8Char>;
        break;
    }
    case kUcs2LittleEndian: feed = EncodedFeedFn<ReadUcs2Le>; break;
    case kUcs2BigEndian: feed = EncodedFeedFn<ReadUcs2Be>; break;
    default:
        reader.position = 0;
        feed = AsciiFeed;
        feedData = &encoded.reader;
        break;
    }
    encoded.reader = reader;
    return SQ_SUCCEEDED(sq_compile(v, feed, feedData, sourcename, raiseerror)) ? 0 : -1;
}
