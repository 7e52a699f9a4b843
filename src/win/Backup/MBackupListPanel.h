#pragma once
// One page of a save and load list screen: two page motions (the upper one, "page_motion_top",
// holds the slot frames and "detail_frame"; the lower one plays "page_motion_bottom"), one item
// per slot frame, the selection animations and the console that shows the selected slot's
// detail. Five panels serve every page of a list (page q on panel q mod 5); ShowPage only clears
// the items and sets variables, so paging builds nothing.
//
// "page_position_param" of the page motions places the page relative to the current one (0 for
// the current page, -1 and 1 for its neighbours); SlideToPage animates it.
//
// Owned by the list (its camera). Main thread only. The adventure list uses the same class
// (MAdvBackupListPanel).
#include <cstdint>
#include <memory>
#include <vector>

#include "src/core/task/MTaskSet.h"
#include "src/win/Backup/MBackupListPages.h"

class MBackupListItem;
class MBackupListPageHost;
class MConsole;
class MMotion;
class MMotionLayer;

class MBackupListPanel : public MBackupListPageView {
public:
    // Direction bits of FindNeighbourItem (the pad bits).
    static constexpr uint32_t kRight = 0x10;
    static constexpr uint32_t kLeft = 0x20;
    static constexpr uint32_t kUp = 0x40;
    static constexpr uint32_t kDown = 0x80;
    // Frames of a page slide and of a selection change.
    static constexpr uint32_t kSlideFrames = 15;
    static constexpr uint32_t kSelectFrames = 7;

    // Hidden until its first ShowPage.
    explicit MBackupListPanel(MBackupListPageHost& list);
    ~MBackupListPanel() override;

    // The animations, the page motions and their planes, every item's LayoutSlot, the console
    // placed at "detail_frame".
    void Update() override;
    // Lower page, thumbnails, upper page, slot texts, console; the slots and the console placed
    // first on the page motions as they are drawn.
    void Draw(int arg) override;

    // Shows the panel for `page` with the list on `currentPage`: clears every item, numbers the
    // slots below the max file number, places the page and sets its page number variables.
    void ShowPage(uint32_t page, uint32_t currentPage) override;
    // Moves the selection to slot `index` (-1 for none).
    void SetCursorItem(int32_t index) override;
    // The nearest slot in the pressed directions from slot `index`, or -1.
    int32_t FindNeighbourItem(int32_t index, uint32_t directions) override;
    // A set (finishing when empty) that slides both page motions to their place for `currentPage`
    // in kSlideFrames frames; the caller appends it to its chain.
    MTask* SlideToPage(uint32_t currentPage) override;
    // Queues the reads of the page's slots below the max file number.
    void RequestPageRecords() override;
    // Moves the page's waiting reads to the front of the loader's queue, in slot order.
    void PrioritizePageRecords() override;
    // Slot `index` shows the record just saved (status 2); the record is the segment's record
    // buffer, of the segment's record size.
    void UpdateItemAfterSave(int32_t index, const uint8_t* record) override;
    // The same for a record of `size` bytes.
    void UpdateItemAfterSave(int32_t index, const uint8_t* record, size_t size);
    // Slot `index`: its status, its file id (-1 for none), blanking it.
    int32_t SlotStatus(int32_t index) const override;
    int32_t SlotFileId(int32_t index) const override;
    void ClearSlot(int32_t index) override;

    MBackupListPageHost& List() const { return m_list; }
    uint32_t Page() const { return m_page; }
    int32_t Cursor() const { return m_cursor; }
    size_t ItemCount() const { return m_items.size(); }
    MBackupListItem* Item(size_t index) const { return index < m_items.size() ? m_items[index].get() : nullptr; }
    // Slot `index`, or null outside the page.
    MBackupListItem* Slot(int32_t index) const { return index >= 0 ? Item(static_cast<size_t>(index)) : nullptr; }
    MMotion& UpperMotion() const { return *m_upperMotion; }
    MMotion& LowerMotion() const { return *m_lowerMotion; }
    // Null when the list has no font document.
    MConsole* DetailConsole() const { return m_console.get(); }
    MParallelTaskSet& AnimationSet() { return m_animations; }
    // Clears the console and prints `text` when `item` is the selected slot.
    void ShowDetailOf(const MBackupListItem& item);

private:
    void SetPageVariables(MMotion& motion, float position) const;
    // Every item's LayoutSlot and the console at "detail_frame", on the page motions as they stand.
    void PlaceOnPage();

    MBackupListPageHost& m_list;
    std::unique_ptr<MMotionLayer> m_upperLayer, m_lowerLayer;
    std::unique_ptr<MMotion> m_upperMotion, m_lowerMotion;
    std::vector<std::unique_ptr<MBackupListItem>> m_items;
    uint32_t m_page = 0;
    int32_t m_cursor = -1;
    MParallelTaskSet m_animations{false};
    std::unique_ptr<MConsole> m_console;
};
