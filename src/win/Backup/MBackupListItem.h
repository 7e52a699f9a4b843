#pragma once
// One slot of a list page: its thumbnail (with the list's icon picture over it when the record
// says no thumbnail was captured), number, comment, save time and detail text, and its status:
//
//   status               meaning                                   slot "thumbnail_type"
//   kNotRead (0)         new, cleared, or beyond the max file no.  unchanged
//   kReading (1)         its record is being read or waits         1
//   kValid (2)           its file holds a valid record             0
//   kNoData (3)          the read failed without the broken flag   0
//   kBroken (4)          its file is broken                        2
//
// The slot's place on the page is the nested motion of its slot frame in the panel's upper page
// motion; LayoutSlot follows it every frame. Records come from disk and are player-editable: they
// are shown only through ReadSaveSlotRecord, which bounds and checks every field.
//
// Owned by its panel. Main thread only. The adventure list uses the same class
// (MAdvBackupListItem).
#include <cstdint>
#include <memory>
#include <string>

#include "src/win/Backup/MBackupListPages.h"

class M2DCameraLocator;
struct MBackupOutcome;
class MBackupListPanel;
class MBackupListPageHost;
class MFont;
class MIndicator;
class MMotionPlayer;
class MPictureLayer;
class MRawTex;
struct PictureData;

class MBackupListItem {
public:
    enum Status : int32_t {
        kNotRead = MBackupListPageView::kSlotNotRead,
        kReading = MBackupListPageView::kSlotReading,
        kValid = MBackupListPageView::kSlotValid,
        kNoData = MBackupListPageView::kSlotEmpty,
        kBroken = MBackupListPageView::kSlotBroken,
    };

    MBackupListItem(MBackupListPanel* panel, uint32_t index);
    virtual ~MBackupListItem();
    MBackupListItem(const MBackupListItem&) = delete;
    MBackupListItem& operator=(const MBackupListItem&) = delete;

    // Follows the slot frame: the slot player, its position, the thumbnail and label places.
    void LayoutSlot();
    // "thumbnail_type" of the slot player (nothing before the first LayoutSlot found it).
    void SetThumbnailType(int32_t type);
    // File id = n - 1; the number label shows n.
    void SetSlotNumber(int32_t n);
    // Blanks the slot (status 0), cancelling a read in progress.
    void ClearSlot();
    // Shows a slot record prefix of `size` bytes; a record shorter than the prefix shows as broken.
    // False when it was broken.
    bool ShowRecord(const uint8_t* record, size_t size);
    // Queues the read of its file (status 1).
    void RequestRecord();
    // The completion of its read: the read's own outcome (its flags and the record it read) says
    // what the slot holds.
    void OnRecordLoaded(const MBackupOutcome& outcome);
    // A record just saved into this slot: shown, status 2.
    void ShowSavedRecord(const uint8_t* record, size_t size);
    // Selection (the panel's cursor): the panel's console shows the detail of the selected slot.
    void SetSelected(bool selected) { m_selected = selected; }

    uint32_t Index() const { return m_index; }
    const std::string& FrameName() const { return m_frameName; }
    int32_t GetStatus() const { return m_status; }
    uint32_t RequestId() const { return m_requestId; }
    int32_t FileId() const { return m_fileId; }
    bool IsSelected() const { return m_selected; }
    const std::string& DetailText() const { return m_detailText; }
    int64_t ThumbnailPresent() const { return m_thumbnailPresent; }
    float PositionX() const { return m_positionX; }
    float PositionY() const { return m_positionY; }
    MMotionPlayer* SlotPlayer() const { return m_slotPlayer; }

    // The views, drawn by the panel (labels may be null when the list has no font document).
    M2DCameraLocator& ThumbnailView() const { return *m_thumbnailView; }
    MRawTex& ThumbnailTexture() const { return *m_thumbnailTexture; }
    MIndicator* NumberLabel() const { return m_numberLabel.get(); }
    MIndicator* CommentLabel() const { return m_commentLabel.get(); }
    MIndicator* DateLabel() const { return m_dateLabel.get(); }
    // The icon layer, made on the first record without a thumbnail when the list has an icon.
    MPictureLayer* IconLayer() const { return m_iconLayer; }

private:
    MBackupListPageHost& List() const;
    // Prints a text into the comment label, narrowing its font when it is wider than the
    // comment rectangle.
    void PrintComment(const std::string& text);
    void ShowIcon(bool show);
    // Status 4: "thumbnail_type" 2 and the list's broken text as the detail.
    void ShowBroken();
    void SetDetailText(std::string text);

    MBackupListPanel* m_panel;
    uint32_t m_index;
    std::string m_frameName;
    MRawTex* m_thumbnailTexture = nullptr; // owned by the thumbnail view
    // Drawn by the panel in its text pass; null without a font document.
    std::unique_ptr<MIndicator> m_numberLabel, m_commentLabel, m_dateLabel;
    float m_positionX = 0.0f, m_positionY = 0.0f;
    MMotionPlayer* m_slotPlayer = nullptr;
    int32_t m_status = kNotRead;
    uint32_t m_requestId = 0;
    int32_t m_fileId = 0;
    std::unique_ptr<M2DCameraLocator> m_thumbnailView;
    std::string m_detailText;
    bool m_selected = false;
    MFont* m_commentFont = nullptr; // owned by the comment label
    int64_t m_thumbnailPresent = 0;
    std::unique_ptr<PictureData> m_iconPicture;
    MPictureLayer* m_iconLayer = nullptr; // owned by the thumbnail view
};
