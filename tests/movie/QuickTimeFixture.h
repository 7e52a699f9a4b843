#pragma once
// QuickTime files written box by box, for tests of what a movie's tables may claim: tracks of a
// given number of samples in one chunk, of pictures or sound, and fragments. The samples' bytes
// are zeros: these movies are opened, not watched.
#include <cstdint>
#include <string>
#include <vector>

namespace quicktime {

inline std::string Big32(uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string Big16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

// A box: 32-bit size, type, contents; a full box has version and flags first.
inline std::string Box(const char* type, const std::string& contents)
{
    return Big32(static_cast<uint32_t>(8 + contents.size())) + std::string(type, 4) + contents;
}
inline std::string FullBox(const char* type, uint32_t versionAndFlags, const std::string& contents)
{
    return Box(type, Big32(versionAndFlags) + contents);
}

struct Track {
    bool sound = false;        // a sound track (raw 8-bit) instead of pictures (mpeg4, 16 x 16)
    uint32_t samples = 25;     // in one chunk
    uint32_t sampleSize = 1;   // every sample's size
    uint32_t timeUnit = 1;     // every sample's duration
    std::string extraTables;   // further boxes of its sample table
    uint32_t chunkOffset = 36; // where its one chunk starts: the start of the data
    bool dataHandler = false;  // a data handler's "hdlr" in its media information, as QuickTime writes
    std::string userData;      // further boxes of the track, after its media
    std::string entryBoxes;    // boxes of its (picture) sample description, after its fixed fields
};

inline std::string TrackBox(uint32_t id, const Track& t)
{
    const std::string matrix =
        Big32(0x10000) + std::string(12, '\0') + Big32(0x10000) + std::string(12, '\0') + Big32(0x40000000);
    const std::string tkhd = FullBox("tkhd", 3,
                                     Big32(0) + Big32(0) + Big32(id) + Big32(0) + Big32(t.samples) +
                                         std::string(16, '\0') + matrix + Big32(16 << 16) + Big32(16 << 16));
    const std::string mdhd =
        FullBox("mdhd", 0, Big32(0) + Big32(0) + Big32(25) + Big32(t.samples) + Big16(0x55C4) + Big16(0));
    const std::string hdlr = FullBox("hdlr", 0, Big32(0) + (t.sound ? "soun" : "vide") + std::string(13, '\0'));
    const std::string header =
        t.sound ? FullBox("smhd", 0, std::string(4, '\0')) : FullBox("vmhd", 1, std::string(8, '\0'));
    const std::string dinf = Box("dinf", FullBox("dref", 0, Big32(1) + FullBox("url ", 1, "")));
    const std::string entry =
        t.sound ? Box("raw ", std::string(6, '\0') + Big16(1) + std::string(8, '\0') + Big16(1) + Big16(8) + Big16(0) +
                                  Big16(0) + Big32(8000u << 16))
                : Box("mp4v", std::string(6, '\0') + Big16(1) + std::string(16, '\0') + Big16(16) + Big16(16) +
                                  Big32(0x480000) + Big32(0x480000) + Big32(0) + Big16(1) + std::string(32, '\0') +
                                  Big16(24) + Big16(0xFFFF) + t.entryBoxes);
    const std::string stbl = Box("stbl", FullBox("stsd", 0, Big32(1) + entry) +
                                             FullBox("stts", 0, Big32(1) + Big32(t.samples) + Big32(t.timeUnit)) +
                                             FullBox("stsc", 0, Big32(1) + Big32(1) + Big32(t.samples) + Big32(1)) +
                                             FullBox("stsz", 0, Big32(t.sampleSize) + Big32(t.samples)) +
                                             FullBox("stco", 0, Big32(1) + Big32(t.chunkOffset)) + t.extraTables);
    const std::string dataHandler =
        t.dataHandler ? FullBox("hdlr", 0, std::string("dhlr") + "alis" + std::string(13, '\0')) : "";
    return Box("trak", tkhd + Box("mdia", mdhd + hdlr + Box("minf", header + dataHandler + dinf + stbl)) + t.userData);
}

// A movie of these tracks, `data` bytes of zeros for their samples, and `more` boxes at its end.
inline std::string Movie(const std::vector<Track>& tracks, uint32_t data = 4096, const std::string& more = "")
{
    const std::string ftyp = Box("ftyp", std::string("isom") + Big32(512) + "isomiso2mp41");
    std::string traks;
    for (size_t i = 0; i < tracks.size(); ++i)
        traks += TrackBox(static_cast<uint32_t>(i + 1), tracks[i]);
    const std::string matrix =
        Big32(0x10000) + std::string(12, '\0') + Big32(0x10000) + std::string(12, '\0') + Big32(0x40000000);
    const std::string mvhd = FullBox("mvhd", 0,
                                     Big32(0) + Big32(0) + Big32(1000) + Big32(1000) + Big32(0x10000) + Big16(0x100) +
                                         std::string(10, '\0') + matrix + std::string(24, '\0') +
                                         Big32(static_cast<uint32_t>(tracks.size() + 1)));
    return ftyp + Box("mdat", std::string(data, '\0')) + Box("moov", mvhd + traks) + more;
}

} // namespace quicktime
