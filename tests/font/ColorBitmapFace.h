#pragma once
// A colour bitmap face written by the test: a font file of colour bitmaps only (CBDT and CBLC
// tables, each glyph a PNG), at the sizes the test gives, each glyph a few solid bands of colour so
// that a scaled drawing of it can be told apart colour by colour. The PNG images are stored without
// compression (deflate's stored blocks), so that the file needs nothing but this header.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace ColorBitmapFace {

/// A glyph: its character and its colour (0xAARRGGBB, straight alpha) at pixel (x, y) of a
/// `size` x `size` bitmap.
struct Glyph {
    char32_t code;
    uint32_t (*texel)(int x, int y, int size);
};

namespace detail {

inline void Put16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v >> 8 & 0xFF);
    out += static_cast<char>(v & 0xFF);
}
inline void Put32(std::string& out, uint32_t v)
{
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}
inline void Put8(std::string& out, int v) { out += static_cast<char>(v & 0xFF); }

inline uint32_t Crc32(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<uint8_t>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void Chunk(std::string& png, const char* type, const std::string& data)
{
    Put32(png, static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    Put32(png, Crc32(typed));
}

// A `size` x `size` RGBA image, its rows filtered with "none", deflated as stored blocks.
inline std::string Png(const Glyph& glyph, int size)
{
    std::string raw;
    for (int y = 0; y < size; ++y) {
        raw += '\0';
        for (int x = 0; x < size; ++x) {
            const uint32_t t = glyph.texel(x, y, size);
            Put8(raw, static_cast<int>(t >> 16));
            Put8(raw, static_cast<int>(t >> 8));
            Put8(raw, static_cast<int>(t));
            Put8(raw, static_cast<int>(t >> 24));
        }
    }
    std::string zlib = "\x78\x01";
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        Put8(zlib, at + n >= raw.size() ? 1 : 0);
        zlib += static_cast<char>(n & 0xFF);
        zlib += static_cast<char>(n >> 8);
        zlib += static_cast<char>(~n & 0xFF);
        zlib += static_cast<char>(~n >> 8 & 0xFF);
        zlib += raw.substr(at, n);
        if (raw.empty())
            break;
    }
    uint32_t a = 1, b = 0;
    for (const char c : raw) {
        a = (a + static_cast<uint8_t>(c)) % 65521;
        b = (b + a) % 65521;
    }
    Put32(zlib, b << 16 | a);
    std::string header;
    Put32(header, static_cast<uint32_t>(size));
    Put32(header, static_cast<uint32_t>(size));
    header.append("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, no filter, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", zlib);
    Chunk(png, "IEND", "");
    return png;
}

} // namespace detail

/// Writes the face to `path`: glyph 0 is blank, glyph i + 1 is glyphs[i]; at each size s of
/// `sizes` (pixels an em), a glyph is s x s with its top 4/5 s above the baseline and advances s;
/// the line is 4/5 s above the baseline and 1/5 s below it.
inline void Write(const std::string& path, const std::vector<Glyph>& glyphs, const std::vector<int>& sizes)
{
    using namespace detail;
    const uint32_t count = static_cast<uint32_t>(glyphs.size());
    const auto ascent = [](int s) { return s * 4 / 5; };
    // CBDT: each size's glyph records, one after another.
    std::string cbdt;
    Put32(cbdt, 0x00030000);
    std::vector<std::vector<uint32_t>> offsets; // of each size's records, from its first
    std::vector<uint32_t> starts;
    for (const int s : sizes) {
        starts.push_back(static_cast<uint32_t>(cbdt.size()));
        offsets.emplace_back();
        for (const Glyph& glyph : glyphs) {
            offsets.back().push_back(static_cast<uint32_t>(cbdt.size()) - starts.back());
            const std::string png = Png(glyph, s);
            Put8(cbdt, s); // height, width, bearing x and y, advance
            Put8(cbdt, s);
            Put8(cbdt, 0);
            Put8(cbdt, ascent(s));
            Put8(cbdt, s);
            Put32(cbdt, static_cast<uint32_t>(png.size()));
            cbdt += png;
        }
        offsets.back().push_back(static_cast<uint32_t>(cbdt.size()) - starts.back());
    }
    // CBLC: the sizes, then for each its one index subtable (format 1, images of format 17).
    std::string cblc;
    Put32(cblc, 0x00030000);
    Put32(cblc, static_cast<uint32_t>(sizes.size()));
    std::string indexes;
    const uint32_t indexesStart = 8 + 48 * static_cast<uint32_t>(sizes.size());
    for (size_t n = 0; n < sizes.size(); ++n) {
        const int s = sizes[n];
        const uint32_t arrayOffset = indexesStart + static_cast<uint32_t>(indexes.size());
        std::string index;
        Put16(index, 1); // first and last glyph, subtable 8 bytes on
        Put16(index, count);
        Put32(index, 8);
        Put16(index, 1);
        Put16(index, 17);
        Put32(index, starts[n]);
        for (const uint32_t offset : offsets[n])
            Put32(index, offset);
        Put32(cblc, arrayOffset);
        Put32(cblc, static_cast<uint32_t>(index.size()));
        Put32(cblc, 1); // subtables
        Put32(cblc, 0); // colour reference
        for (int direction = 0; direction < 2; ++direction) {
            const int line[12] = {ascent(s), ascent(s) - s, s, 1, 0, 0, 0, 0, ascent(s), ascent(s) - s, 0, 0};
            for (const int v : line)
                Put8(cblc, v);
        }
        Put16(cblc, 1);
        Put16(cblc, count);
        Put8(cblc, s);
        Put8(cblc, s);
        Put8(cblc, 32); // bit depth
        Put8(cblc, 1);  // horizontal metrics
        indexes += index;
    }
    cblc += indexes;
    // cmap: one format-12 subtable for Unicode.
    std::string cmap;
    Put16(cmap, 0);
    Put16(cmap, 1);
    Put16(cmap, 3);
    Put16(cmap, 10);
    Put32(cmap, 12);
    Put16(cmap, 12);
    Put16(cmap, 0);
    Put32(cmap, 16 + 12 * count);
    Put32(cmap, 0);
    Put32(cmap, count);
    std::vector<std::pair<char32_t, uint32_t>> codes;
    for (uint32_t i = 0; i < count; ++i)
        codes.push_back({glyphs[i].code, i + 1});
    std::sort(codes.begin(), codes.end());
    for (const auto& [code, id] : codes) {
        Put32(cmap, static_cast<uint32_t>(code));
        Put32(cmap, static_cast<uint32_t>(code));
        Put32(cmap, id);
    }
    constexpr int kUnits = 1000;
    std::string head;
    Put32(head, 0x00010000);
    Put32(head, 0x00010000);
    Put32(head, 0); // checksum adjustment
    Put32(head, 0x5F0F3CF5);
    Put16(head, 0x000B);
    Put16(head, kUnits);
    head += std::string(16, '\0'); // created, modified
    Put16(head, 0);                // the box
    Put16(head, static_cast<uint32_t>(-200 & 0xFFFF));
    Put16(head, kUnits);
    Put16(head, 800);
    Put16(head, 0); // style, smallest size, direction, location format, glyph format
    Put16(head, 8);
    Put16(head, 2);
    Put16(head, 0);
    Put16(head, 0);
    std::string hhea;
    Put32(hhea, 0x00010000);
    Put16(hhea, 800);
    Put16(hhea, static_cast<uint32_t>(-200 & 0xFFFF));
    Put16(hhea, 0);
    Put16(hhea, kUnits);
    for (int i = 0; i < 3; ++i)
        Put16(hhea, 0);
    Put16(hhea, 1); // caret rise, then its run and offset, four reserved, the metric format
    for (int i = 0; i < 7; ++i)
        Put16(hhea, 0);
    Put16(hhea, count + 1);
    std::string hmtx;
    for (uint32_t i = 0; i <= count; ++i) {
        Put16(hmtx, kUnits);
        Put16(hmtx, 0);
    }
    std::string maxp;
    Put32(maxp, 0x00005000);
    Put16(maxp, count + 1);

    // The tables in the order of their tags, each on a four-byte boundary.
    const std::vector<std::pair<std::string, std::string*>> tables = {{"CBDT", &cbdt}, {"CBLC", &cblc}, {"cmap", &cmap},
                                                                      {"head", &head}, {"hhea", &hhea}, {"hmtx", &hmtx},
                                                                      {"maxp", &maxp}};
    std::string file;
    Put32(file, 0x00010000);
    Put16(file, static_cast<uint32_t>(tables.size()));
    Put16(file, 64); // search range, entry selector, range shift for 7 tables
    Put16(file, 2);
    Put16(file, static_cast<uint32_t>(tables.size() * 16 - 64));
    uint32_t offset = 12 + 16 * static_cast<uint32_t>(tables.size());
    std::string body;
    for (const auto& [tag, data] : tables) {
        file += tag;
        Put32(file, 0); // checksum, not checked
        Put32(file, offset + static_cast<uint32_t>(body.size()));
        Put32(file, static_cast<uint32_t>(data->size()));
        body += *data;
        body.resize((body.size() + 3) / 4 * 4, '\0');
    }
    std::ofstream(path, std::ios::binary) << file << body;
}

} // namespace ColorBitmapFace
