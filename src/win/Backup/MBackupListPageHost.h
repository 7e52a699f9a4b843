#pragma once
// What the pages of a save and load list screen (panels, slot items and the slot loader) read of
// their list (MBackupList derives from it): the layout its build state took from the list's motion document, the served
// segment, the list's three documents, its loader and its action names. MBackupList implements
// this (its accessors of the same names); the pages keep a reference for their whole life, which
// the list outlives (it owns them). Tests give the pages a list of their own.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/win/Backup/MBackupListLayout.h"

class MBackupListLoader;
class MBackupSegment;
class MFont;
class MIndicator;
class MMotionPlayer;
class PSBObject;

// A rectangle of the layout, in the motion's coordinates.
struct MBackupListRect {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
};

// Finds the layer `name` of `player` (nested players included, its own first) and gives its
// rectangle when it is a SHAPE layer whose current shape is a rectangle; false (out untouched)
// otherwise.
bool FindFrameRect(MMotionPlayer& player, const char* name, MBackupListRect* out);

// A font from the list's font document scaled uniformly so that its reference cell is `height`
// high, smoothing on. A font without a usable cell height (or a height that is not positive)
// keeps scale 1.
std::unique_ptr<MFont> NewListFont(const PSBObject& document, float height);

// Prints `text` into `label` at the font's uniform scale; when the text is wider than `maxWidth`
// (> 0) the font is narrowed horizontally to that width, its height kept, and the text printed
// again. Starting from the uniform scale each time keeps a label that once held a long text from
// squeezing a short one.
void PrintNarrowed(MIndicator& label, const std::string& text, float maxWidth);

// The layout a list's build state reads from its motion document, as the pages use it.
struct MBackupListPageLayout {
    MBackupListRect commentFrame, dateFrame, datanumberFrame, detailFrame;
    // The thumbnail size ("thumbnail_frame", truncated; 0 x 0 when it was not found).
    int32_t thumbnailWidth = 0;
    int32_t thumbnailHeight = 0;
    // The names of the slot frames of a page ("frame_" nested-motion layers), in slot order.
    std::vector<std::string> slotFrameNames;
    uint32_t pageCount = 0;

    uint32_t SlotsPerPage() const { return static_cast<uint32_t>(slotFrameNames.size()); }
    // The slot record prefix this layout gives (thumbnail bytes, then the fixed fields).
    MBackupListLayout PrefixLayout() const
    {
        return {static_cast<uint32_t>(thumbnailWidth > 0 ? thumbnailWidth : 0),
                static_cast<uint32_t>(thumbnailHeight > 0 ? thumbnailHeight : 0)};
    }
};

class MBackupListPageHost {
public:
    virtual ~MBackupListPageHost() = default;

    virtual const MBackupListPageLayout& PageLayout() const = 0;
    // The served segment: its max file number, file id, result flags and record buffer.
    virtual MBackupSegment* Segment() const = 0;
    // The list's documents (not owned; any may be null).
    virtual PSBObject* MotionResource() const = 0;
    virtual PSBObject* FontResource() const = 0;
    virtual PSBObject* IconResource() const = 0;
    // The loader of the slot records (null only before the list has made it).
    virtual MBackupListLoader* Loader() const = 0;
    // The list's action name table (index 9 is the detail text of a broken slot).
    virtual std::string ActionName(int32_t index) const = 0;
};
