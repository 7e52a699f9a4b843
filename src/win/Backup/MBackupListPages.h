#pragma once
// What the save and load list screen (MBackupList) asks of its pages and of its slot loader.
//
// A page view shows the slots of one page and is reused for other pages: the list keeps five and
// page q is always drawn by view q mod 5. The loader reads the slot records of the shown slots on
// background worker 2, one at a time; the list suspends it around its own save, load and delete
// runs (a slot read is a full load of the segment) and resumes it when it returns to input.
//
// Ownership: the list's camera owns the page views and the list's child set owns the loader; both
// live on the main thread and are deleted with the list (or by a reset, which makes them again).
#include <cstdint>

#include "src/core/task/MProcess.h"

class MBackupListItem;

class MBackupListPageView : public MTask {
public:
    // Slot status, as the list reads it.
    static constexpr int32_t kSlotNotRead = 0; // new, cleared, or beyond the max file number
    static constexpr int32_t kSlotReading = 1; // its record is being read or waits in the loader
    static constexpr int32_t kSlotValid = 2;
    static constexpr int32_t kSlotEmpty = 3; // no data (the read failed without the broken flag)
    static constexpr int32_t kSlotBroken = 4;

    // Hidden until its first ShowPage.
    MBackupListPageView() { hidden = true; }

    // Shows the view for `page` (placed relative to `currentPage`), slots cleared and numbered.
    virtual void ShowPage(uint32_t page, uint32_t currentPage) = 0;
    // Moves the selection to slot `index` of this page, -1 for none.
    virtual void SetCursorItem(int32_t index) = 0;
    // The nearest slot from `index` in the pressed direction bits (RIGHT 0x10, LEFT 0x20, UP 0x40,
    // DOWN 0x80), or -1 when there is none.
    virtual int32_t FindNeighbourItem(int32_t index, uint32_t directions) = 0;
    // A new task (owned by the caller) sliding the view to its place for `currentPage`; it
    // finishes when the slide has ended.
    virtual MTask* SlideToPage(uint32_t currentPage) = 0;
    // Queues the reads of the page's slots below the max file number.
    virtual void RequestPageRecords() = 0;
    // Moves the page's waiting reads to the front of the loader's queue, in slot order.
    virtual void PrioritizePageRecords() = 0;
    // Shows the slot record prefix at the start of `record` on slot `index`, which counts as valid.
    virtual void UpdateItemAfterSave(int32_t index, const uint8_t* record) = 0;
    // Slot `index` of the page: its status (above), its file id, and blanking it (a read still
    // running or waiting for it is cancelled).
    virtual int32_t SlotStatus(int32_t index) const = 0;
    virtual int32_t SlotFileId(int32_t index) const = 0;
    virtual void ClearSlot(int32_t index) = 0;
};

class MBackupListLoader : public MProcess {
public:
    // Lets the loader start reads again.
    virtual void ResumeLoads() = 0;
    // A new task (owned by the caller) that stops the loader from starting reads and finishes
    // once no read is running.
    virtual MTask* NewSuspendTask() = 0;

    // What the slots ask of it (MBackupListItem): a read of `fileId` for `item` at the back of the
    // queue (its request id returned); a waiting request moved to the front; a request cancelled
    // (a waiting one is dropped, a running one completes without reaching its item). Unknown ids
    // change nothing.
    virtual uint32_t EnqueueLoad(MBackupListItem* item, int32_t fileId) = 0;
    virtual void MoveLoadToFront(uint32_t id) = 0;
    virtual void CancelLoad(uint32_t id) = 0;
};
