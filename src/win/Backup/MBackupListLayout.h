#pragma once
// What a segment in list mode needs from its list screen before it can lay out its slot record:
// the thumbnail size. The list screen computes it from its documents; until one is installed the
// layout has no thumbnail. The slot record prefix is the thumbnail (3 bytes a pixel) followed by
// fixed fields of kSaveSlotFixedPrefix bytes.
#include <cstdint>

class MBackupSegment;
class PSBObject;

// Save time (18), comment (258), detail (2050), thumbnail present (8).
inline constexpr uint32_t kSaveSlotTimeLength = 18;
inline constexpr uint32_t kSaveSlotCommentLength = 258;
inline constexpr uint32_t kSaveSlotDetailLength = 2050;
inline constexpr uint32_t kSaveSlotThumbnailFlagLength = 8;
inline constexpr uint32_t kSaveSlotFixedPrefix =
    kSaveSlotTimeLength + kSaveSlotCommentLength + kSaveSlotDetailLength + kSaveSlotThumbnailFlagLength;

struct MBackupListLayout {
    uint32_t thumbnailWidth = 0;
    uint32_t thumbnailHeight = 0;

    uint64_t ThumbnailSize() const { return uint64_t(thumbnailWidth) * thumbnailHeight * 3; }
    uint64_t PrefixSize() const { return ThumbnailSize() + kSaveSlotFixedPrefix; }
};

// A segment's list documents (not owned) and list mode, as its manager's init takes them when it
// is asked for.
struct MBackupListDocuments {
    PSBObject* motion = nullptr;
    PSBObject* font = nullptr;
    PSBObject* icon = nullptr;
    bool listMode = false;
};

class MBackupListLayoutSource {
public:
    virtual ~MBackupListLayoutSource() = default;
    // Runs on background worker 2 during the manager's init, once per list-mode segment, with the
    // segment's documents taken when the init was asked for.
    virtual MBackupListLayout Measure(const MBackupSegment& segment, const MBackupListDocuments& documents) = 0;
};
