#include "src/win/ffmpeg/QuickTimeTables.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

// Sound of the oldest kind is indexed by chunks, and its samples are decoded ones: one byte of
// the densest such codec (MACE 6:1) holds six.
constexpr uint64_t kSoundSamplesPerByte = 8;

uint32_t Big32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}
uint64_t Big64(const uint8_t* p) { return static_cast<uint64_t>(Big32(p)) << 32 | Big32(p + 4); }

// The demuxer reads boxes nested ten deep at most.
constexpr int kDeepestBox = 10;

struct Box {
    Box() = default;
    Box(const Box&) = delete; // its type views its own bytes
    Box& operator=(const Box&) = delete;

    char typeBytes[4] = {};
    std::string_view type;
    uint64_t payload = 0; // where its contents start
    uint64_t end = 0;     // where it ends (within its parent)
};

class Walker {
public:
    Walker(int fd, uint64_t fileSize) : m_fd(fd), m_fileSize(fileSize) {}

    std::string Check()
    {
        Walk(0, m_fileSize, 0);
        if (m_why.empty() && m_tracks > kMaxQuickTimeTracks)
            m_why = "it has " + std::to_string(m_tracks) + " tracks, more than the " +
                    std::to_string(kMaxQuickTimeTracks) + " a movie may have";
        if (m_why.empty() && m_allSamples > m_fileSize)
            m_why = "its tracks claim " + std::to_string(m_allSamples) + " samples together, more than its " +
                    std::to_string(m_fileSize) + " bytes can hold";
        return m_why;
    }

private:
    // Reads `size` bytes at `at`; false (with the reason kept) when the file has fewer.
    bool Read(uint64_t at, void* out, size_t size)
    {
        auto* bytes = static_cast<uint8_t*>(out);
        while (size > 0) {
            const ssize_t got = pread(m_fd, bytes, size, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            bytes += got;
            at += static_cast<uint64_t>(got);
            size -= static_cast<size_t>(got);
        }
        return true;
    }

    // The boxes in [from, to), each cut at `to` as the demuxer cuts them.
    void Walk(uint64_t from, uint64_t to, int depth)
    {
        for (uint64_t at = from; at + 8 <= to && m_why.empty();) {
            Box box;
            if (!ReadBox(at, to, box))
                return; // the demuxer stops here too
            Visit(box, depth);
            at = box.end;
        }
    }

    // The box header at `at`, cut at `to`; false where the demuxer stops reading boxes.
    bool ReadBox(uint64_t at, uint64_t to, Box& box)
    {
        uint8_t header[16];
        if (!Read(at, header, 8))
            return false;
        uint64_t size = Big32(header);
        uint64_t headerSize = 8;
        if (size == 1) {
            if (at + 16 > to || !Read(at + 8, header + 8, 8))
                return false;
            size = Big64(header + 8);
            headerSize = 16;
        } else if (size == 0) {
            size = to - at;
        }
        if (size < headerSize)
            return false;
        std::memcpy(box.typeBytes, header + 4, 4);
        box.type = std::string_view(box.typeBytes, 4);
        box.payload = at + headerSize;
        box.end = size > to - at ? to : at + size;
        return true;
    }

    // Whether [from, to) reads as a run of boxes to its end (a few bytes short of it, as the
    // demuxer allows), each of a type made of letters, digits, spaces or the copyright sign: the
    // contents of a container, not of a table or a text.
    bool HoldsBoxes(uint64_t from, uint64_t to)
    {
        uint64_t at = from;
        int boxes = 0;
        while (at + 8 <= to) {
            Box box;
            if (!ReadBox(at, to, box) || box.end <= at)
                return false;
            for (char c : box.type) {
                const auto byte = static_cast<unsigned char>(c);
                if (!(std::isalnum(byte) || byte == ' ' || byte == 0xA9))
                    return false;
            }
            at = box.end;
            ++boxes;
        }
        return boxes > 0 && to - at < 8;
    }

    void Visit(const Box& box, int depth)
    {
        // Boxes of media data or of nothing, which the demuxer never reads boxes from.
        static constexpr std::string_view kOpaque[] = {"mdat", "free", "skip", "wide"};
        if (box.type == "cmov") {
            m_why = "its header is compressed, and only plain headers are read";
            return;
        }
        for (std::string_view opaque : kOpaque)
            if (box.type == opaque)
                return;
        if (Table(box))
            return;
        // The demuxer reads table boxes in every box it reads boxes from, to a depth of ten
        // (user data, edit lists and metadata included, and the boxes that follow a sample
        // description's fixed fields): so every box whose contents read as boxes is walked.
        if (depth >= kDeepestBox)
            return;
        if (box.type == "trak") {
            ++m_tracks;
            m_track = {};
            Walk(box.payload, box.end, depth + 1);
            EndTrack();
            return;
        }
        if (box.type == "stsd") {
            SampleDescriptions(box, depth);
            return;
        }
        if (HoldsBoxes(box.payload, box.end)) {
            Walk(box.payload, box.end, depth + 1);
            return;
        }
        // A metadata box: a full box (version and flags first) in some files, not in others.
        if (box.type == "meta" && box.end - box.payload >= 4 && HoldsBoxes(box.payload + 4, box.end))
            Walk(box.payload + 4, box.end, depth + 1);
    }

    // The sample descriptions: after a count, one box each, whose own boxes follow its fixed
    // fields (of pictures, or of sound in each of its versions).
    void SampleDescriptions(const Box& box, int depth)
    {
        static constexpr uint64_t kFixedFields[] = {78, 28, 44, 64};
        for (uint64_t at = box.payload + 8; at + 8 <= box.end && m_why.empty();) {
            Box entry;
            if (!ReadBox(at, box.end, entry))
                return;
            for (uint64_t fixed : kFixedFields) {
                if (entry.payload + fixed < entry.end && HoldsBoxes(entry.payload + fixed, entry.end)) {
                    Walk(entry.payload + fixed, entry.end, depth + 2);
                    break;
                }
            }
            at = entry.end;
        }
    }

    // A table: version and flags, then a count of entries of a fixed size. False for a box of
    // another type.
    bool Table(const Box& box)
    {
        static constexpr std::string_view kTables[] = {"stco", "stss", "stps", "co64", "stts", "ctts", "hdlr", "stsc",
                                                       "stsz", "stz2", "elst", "dref", "sbgp", "trun", "tfra"};
        if (std::find(std::begin(kTables), std::end(kTables), box.type) == std::end(kTables))
            return false;
        uint8_t head[24] = {};
        const uint64_t room = box.end - box.payload;
        const size_t wanted = room < sizeof head ? static_cast<size_t>(room) : sizeof head;
        if (!Read(box.payload, head, wanted))
            return true;
        const auto fits = [&](uint64_t at, uint64_t count, uint64_t entry) {
            if (room < at || (entry > 0 && count > (room - at) / entry)) {
                m_why = "its '" + std::string(box.type) + "' table claims " + std::to_string(count) +
                        " entries, more than its box holds";
                return false;
            }
            return true;
        };
        const uint32_t flags = Big32(head) & 0xFFFFFF;
        const bool version1 = head[0] == 1;
        if (box.type == "stco" || box.type == "stss" || box.type == "stps") {
            const uint32_t count = Big32(head + 4);
            if (fits(8, count, 4) && box.type == "stco")
                m_track.chunks = count;
        } else if (box.type == "co64") {
            const uint32_t count = Big32(head + 4);
            if (fits(8, count, 8))
                m_track.chunks = count;
        } else if (box.type == "stts") {
            const uint32_t count = Big32(head + 4);
            if (fits(8, count, 8))
                m_track.unitTimes = count == 1 && room >= 16 && Big32(head + 12) == 1;
        } else if (box.type == "ctts") {
            fits(8, Big32(head + 4), 8);
        } else if (box.type == "hdlr") {
            // The track's kind is its media handler's, as the demuxer takes it: a handler of
            // another kind (the data handler's, in every QuickTime file) leaves it as it is.
            const std::string_view handler =
                room >= 12 ? std::string_view(reinterpret_cast<const char*>(head + 8), 4) : std::string_view();
            if (handler == "soun" || handler == "m1a ")
                m_track.sound = true;
            else if (handler == "vide" || handler == "subp" || handler == "clcp")
                m_track.sound = false;
        } else if (box.type == "stsc") {
            const uint32_t count = Big32(head + 4);
            if (fits(8, count, 12))
                m_track.stsc = {box.payload + 8, count};
        } else if (box.type == "stsz") {
            const uint32_t size = Big32(head + 4), count = Big32(head + 8);
            if (size == 0 ? fits(12, count, 4) : true) {
                m_track.samples = count;
                m_track.sampleSize = size;
            }
        } else if (box.type == "stz2") {
            const uint32_t count = Big32(head + 8), bits = head[7];
            if (fits(12, static_cast<uint64_t>(count) * bits / 8, 1))
                m_track.samples = count;
        } else if (box.type == "elst") {
            fits(8, Big32(head + 4), version1 ? 20 : 12);
        } else if (box.type == "dref") {
            fits(8, Big32(head + 4), 8);
        } else if (box.type == "sbgp") {
            fits(version1 ? 16 : 12, Big32(head + (version1 ? 12 : 8)), 8);
        } else if (box.type == "trun") {
            // Per sample: duration, size, flags and time offset, each when its flag is set.
            const uint32_t count = Big32(head + 4);
            const uint64_t entry = ((flags & 0x100) ? 4 : 0) + ((flags & 0x200) ? 4 : 0) + ((flags & 0x400) ? 4 : 0) +
                                   ((flags & 0x800) ? 4 : 0);
            const uint64_t at = 8 + ((flags & 0x1) ? 4 : 0) + ((flags & 0x4) ? 4 : 0);
            if (fits(at, count, entry))
                m_allSamples += count;
        } else if (box.type == "tfra") {
            const uint32_t lengths = Big32(head + 8);
            const uint64_t entry =
                (version1 ? 16 : 8) + ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3;
            fits(16, Big32(head + 12), entry);
        }
        return true;
    }

    // The index entries the demuxer makes of a track: one per sample, or, for sound indexed by
    // chunks (all samples of one time unit), a few per chunk.
    void EndTrack()
    {
        const Track track = m_track;
        m_track = {};
        if (!m_why.empty())
            return;
        if (!(track.sound && track.unitTimes)) {
            // A sample of a constant size takes that much of the file, one of a size of its own
            // an entry of its table.
            if (track.sampleSize > 0 && track.samples > m_fileSize / track.sampleSize)
                return Refuse(track.samples,
                              std::to_string(track.sampleSize) + (track.sampleSize == 1 ? " byte" : " bytes"));
            m_allSamples += track.samples;
            return;
        }
        uint64_t samples = 0;
        if (track.stsc.count > 0) {
            std::vector<uint8_t> table(static_cast<size_t>(track.stsc.count) * 12);
            if (!Read(track.stsc.at, table.data(), table.size()))
                return;
            const uint64_t most = m_fileSize * kSoundSamplesPerByte;
            for (uint32_t i = 0; i < track.stsc.count && samples <= most; ++i) {
                const uint64_t first = Big32(&table[i * 12]);
                const uint64_t next = i + 1 < track.stsc.count ? Big32(&table[(i + 1) * 12]) : track.chunks + 1;
                const uint64_t chunks = next > first ? next - first : 0;
                // Both below 2^32: the product fits; the sum stops at the largest count.
                if (__builtin_add_overflow(samples, chunks * Big32(&table[i * 12 + 4]), &samples))
                    samples = UINT64_MAX;
            }
            if (samples > most)
                return Refuse(samples, "sound in its chunks");
        }
        m_allSamples += track.chunks + samples / 1024;
    }

    void Refuse(uint64_t samples, const std::string& what)
    {
        m_why = "a track claims " + std::to_string(samples) + " samples of " + what + ", more than its " +
                std::to_string(m_fileSize) + " bytes can hold";
    }

    struct TableAt {
        uint64_t at = 0;
        uint32_t count = 0;
    };

    // What the tables of the track being read say.
    struct Track {
        bool sound = false;     // its handler is sound
        bool unitTimes = false; // every sample lasts one time unit
        uint64_t samples = 0;   // by its sample sizes
        uint64_t sampleSize = 0;
        uint64_t chunks = 0;
        TableAt stsc;
    };

    int m_fd;
    uint64_t m_fileSize;
    std::string m_why;
    uint32_t m_tracks = 0;
    uint64_t m_allSamples = 0; // index entries of every track and fragment run
    Track m_track;
};

} // namespace

std::string CheckQuickTimeTables(int fd, uint64_t fileSize) { return Walker(fd, fileSize).Check(); }
