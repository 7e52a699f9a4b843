#pragma once
// A copy of an installed face file (the first face of a collection) whose "hhea" ascender and
// descender, or whose "head" units per em, can be rewritten, as a damaged file would have them; the
// rest stays as installed. Written into this run's fixture folder under `name`.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/font/FontFixturePath.h"

class DamagedFace {
public:
    explicit DamagedFace(const std::string& from, const std::string& name = "damaged-face.otf")
        : path(FontFixturePath(name))
    {
        std::ifstream in(from, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const size_t font = bytes.size() > 16 && bytes.compare(0, 4, "ttcf") == 0 ? U32(12) : 0;
        const size_t tables = bytes.size() > font + 6 ? U16(font + 4) : 0;
        for (size_t i = 0; i < tables && font + 12 + i * 16 + 16 <= bytes.size(); ++i) {
            const size_t record = font + 12 + i * 16;
            if (bytes.compare(record, 4, "hhea") == 0)
                hhea = U32(record + 8);
            if (bytes.compare(record, 4, "head") == 0)
                head = U32(record + 8);
        }
    }
    bool Valid() const { return hhea != 0 && head != 0; }
    int UnitsPerEm() const { return static_cast<int>(U16(head + 18)); }
    int BoxLeft() const { return static_cast<int16_t>(U16(head + 36)); }
    int BoxBottom() const { return static_cast<int16_t>(U16(head + 38)); }
    int BoxRight() const { return static_cast<int16_t>(U16(head + 40)); }
    int BoxTop() const { return static_cast<int16_t>(U16(head + 42)); }
    int Ascender() const { return static_cast<int16_t>(U16(hhea + 4)); }
    int Descender() const { return static_cast<int16_t>(U16(hhea + 6)); }
    // Writes the file with these line metrics.
    void Write(int ascender, int descender)
    {
        Put16(hhea + 4, ascender);
        Put16(hhea + 6, descender);
        Save();
    }
    // Writes the file with this em, its line as installed.
    void WriteEm(int unitsPerEm)
    {
        Put16(head + 18, unitsPerEm);
        Save();
    }
    const std::string path;

private:
    void Save() const
    {
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    size_t U16(size_t at) const
    {
        return (static_cast<size_t>(static_cast<uint8_t>(bytes[at])) << 8) | static_cast<uint8_t>(bytes[at + 1]);
    }
    size_t U32(size_t at) const { return (U16(at) << 16) | U16(at + 2); }
    void Put16(size_t at, int value)
    {
        bytes[at] = static_cast<char>((value >> 8) & 0xFF);
        bytes[at + 1] = static_cast<char>(value & 0xFF);
    }
    std::string bytes;
    size_t hhea = 0, head = 0;
};
