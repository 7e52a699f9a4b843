#pragma once
// The tables of a QuickTime or MP4 file checked against the file before the demuxer reads them.
// The demuxer sizes its memory and its loops by what the tables say, not by the file: a sample
// table of a few bytes that claims 80,000,000 samples makes an index of gigabytes and a minute of
// work before the first picture, and a table count that the box cannot hold is allocated all the
// same. The demuxer reads table boxes wherever it reads boxes (in user data, edit lists, metadata
// and sample descriptions too, ten deep), each one taking the place of the one before for the
// track last begun; so every box whose contents read as boxes is walked to that depth, and a
// track's kind is taken from the handlers of a media kind, the last one winning, as the demuxer
// takes it. Reading only box headers and the sample-to-chunk table:
// - every table of fixed-size entries (chunk offsets, sample sizes, sample-to-chunk, times,
//   sync samples, edit lists, data references, sample groups, fragment runs and their random
//   access index) holds no more entries than its box has room for;
// - the index entries a track makes fit in the file, each taking a byte at least, as do all
//   tracks' together: one per sample of a constant size (that size each), one per fragment
//   run's sample; sound indexed by its chunks makes a few per chunk, of samples that may be
//   decoded ones (up to eight a byte);
// - a movie has at most kMaxQuickTimeTracks tracks;
// - a compressed movie header (which would be unpacked to a size it states) is refused.
// Used on the thread that opens the movie.
#include <cstdint>
#include <string>

inline constexpr uint32_t kMaxQuickTimeTracks = 64;

// Empty when the file read through `fd` (of `fileSize` bytes) passes; otherwise why it is refused,
// for the movie's line ("it claims ...").
std::string CheckQuickTimeTables(int fd, uint64_t fileSize);
