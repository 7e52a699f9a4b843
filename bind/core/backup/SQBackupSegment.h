#pragma once
// The script classes "BackupSegment" (engine) and "AdvBackupSegment" (adventure): a thin handle
// on one save segment, a record saved to and loaded from numbered slots, made by its manager's
// "addSegment" and "getSegment" (scripts cannot construct one). Every call makes a new handle: handles share the segment (file id, texts,
// flags) but each has its own dialog name and its own kept list-resource values. A handle holds
// its manager weakly; once the manager is released, the handle's methods do nothing, the result
// flags answer what the segment's last operation left (all false when it was dropped unrun, or
// when an operation is asked for after the release), and the other getters answer false, 0 or "".
//
// Each queueing method takes, at its call, everything its operation reads: the file id, the
// manager's key and meta file option, and for a save the record, comment, detail and thumbnail.
//
// The queueing methods hand a background task to the save worker at once, append it to the
// manager's operations set and return; the script waits until "getRunning" is false and then reads
// the flags.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bind/core/sqbind/Object.h"
#include "bind/core/sqbind/ObjectInfo.h"
#include "src/win/Backup/MBackupSegment.h"

class SQBackupHost;

template <MBackupVariant kVariant>
class SQBackupSegmentHandle : public sqobject::Object {
public:
    SQBackupSegmentHandle(const std::shared_ptr<SQBackupHost>& host, MBackupSegment* segment);

    static void Register(HSQUIRRELVM v);
    // Pushes a new handle on `segment` of `host`.
    static void Push(HSQUIRRELVM v, const std::shared_ptr<SQBackupHost>& host, MBackupSegment* segment);

    /// Queues a load of slot `getFileId` (as it is at this call, with the manager's key and meta file
    /// option as they are) into the bound record; once `getRunning` is false,
    /// `getSuccess` says it worked, `getNofile` that the slot holds no save and `getBroken` that the
    /// save does not read back (damaged, another key, or files it cannot read), the record then
    /// being left as it was.
    void AutoLoad();
    /// Queues a save of the bound record into slot `getFileId`, with the manager's key and meta file
    /// option (and the comment, detail and thumbnail when the segment has list resources), all as
    /// they are at this call: several saves asked for in a row each write their own slot and
    /// record. The save starts at once, whatever the script does next. A save of the same slot,
    /// key and meta file option asked for next on this segment, before this one has started, takes
    /// its place: only the newer record is written. When the saves waiting hold 64 MiB of copies,
    /// the call waits up to 2 s for one to be written. Once `getRunning` is false, `getSuccess`
    /// says it worked and `getNospace` that the files could not be written (or the save could not
    /// be taken: no memory, the saves waiting past that wait, another manager's segment of the
    /// same number); the slot then keeps its previous save.
    void AutoSave();
    /// Queues the deletion of the files of slot `getFileId` as it is at this call; once `getRunning`
    /// is false, `getSuccess`
    /// says the save was deleted and `getNofile` that there was none.
    void AutoDelete();
    /// Queues an operation that touches no file: afterwards every flag is false, except
    /// `getSuccess`, which is true on an AdvBackupSegment; `text` is not used.
    void HostOperation(std::string text);
    // "listload", "listsave", "listdelete": open the list screen of this segment.
    /// Opens the list screen where the player picks a slot to load; it needs the segment's list
    /// resources, set before `init`. Wait while `getRunning` is true: then `getSuccess`
    /// is true when a slot was loaded into the record, false when the player closed the list.
    void ListLoad() { OpenList(2); }
    /// Opens the list screen where the player picks a slot to save the record into, asked before
    /// overwriting a used one; it needs the segment's list resources, set before `init`. Wait while
    /// `getRunning` is true: then `getSuccess` is true when the list closed itself after a save.
    void ListSave() { OpenList(1); }
    /// Opens the list screen where the player picks slots to delete, asked each time; it needs the
    /// segment's list resources, set before `init`. Wait while `getRunning` is true: then `getSuccess`
    /// is true when the list closed itself after a deletion.
    void ListDelete() { OpenList(3); }
    /// Does nothing.
    void ExistentCheck() {}
    /// True while an operation of this segment's manager is queued or running or one of its list
    /// screens is open, as the manager's `getRunning`; false once the manager is released.
    bool GetRunning();
    /// True when the last operation worked (also once the manager is released, when it ran);
    /// before any, false on a BackupSegment and true on an AdvBackupSegment.
    bool GetSuccess() { return ResultFlag(&MBackupFlags::success); }
    /// True when the last save could not write the slot's files (a full disk, a folder that cannot
    /// be written), or could not be taken (no memory, the saves waiting past the wait, another
    /// manager's segment of the same number).
    bool GetNospace() { return ResultFlag(&MBackupFlags::nospace); }
    /// True when the last load found the slot's save damaged, of another size than the record or
    /// saved under another key, or could not read its files at all (a file the player may not
    /// read, a disk error, no save folder, no memory, another manager's segment of the same
    /// number); the record and the files are then left as they were.
    bool GetBroken() { return ResultFlag(&MBackupFlags::broken); }
    /// True when the last load found no save in the slot (with the meta file on, also when only
    /// the meta file is missing), or the last deletion found nothing to delete.
    bool GetNofile() { return ResultFlag(&MBackupFlags::nofile); }
    /// True when the last load read a meta file saying the save is encrypted (only with the
    /// manager's meta file on).
    bool GetCrypted() { return ResultFlag(&MBackupFlags::crypted); }
    /// Always false: no slot is offline.
    bool GetOffline() { return ResultFlag(&MBackupFlags::offline); }
    bool GetFalse() { return false; }
    /// Does nothing.
    void IgnoreFlag(bool on) { (void)on; }
    /// The number of slots given to `addSegment` (0 once the manager is released).
    int32_t GetMaxFileNum();
    /// The segment's id: its place among its manager's segments, 0 for the first added.
    int32_t GetSegmentId();
    /// Sets the slot of the next save, load or delete (the file name's FFFF; 0 at first); a list
    /// screen starts at this slot. Any whole number is taken: one outside the segment's slots names a
    /// file of its own, which the list screen does not show.
    void SetFileId(int32_t id);
    /// The slot of the next operation (0 at first); after a list screen, the slot it last saved or
    /// loaded when `getRecordFileId` is true, else the slot it had before.
    int32_t GetFileId();
    /// Sets whether a list screen leaves the slot it saved or loaded as the file id (true at
    /// first) or puts back the file id it started with (false).
    void SetRecordFileId(bool value) { SetFlag(&MBackupSegment::recordFileId, value); }
    /// True (at first) when a list screen leaves the slot it saved or loaded as the file id.
    bool GetRecordFileId() { return Flag(&MBackupSegment::recordFileId); }
    /// Sets a flag that only `getNoConfirm` reads back (false at first).
    void SetNoConfirm(bool value) { SetFlag(&MBackupSegment::noConfirm, value); }
    /// The flag given to `setNoConfirm`; false at first.
    bool GetNoConfirm() { return Flag(&MBackupSegment::noConfirm); }
    /// Sets whether the list screens tell the player, in a dialog, that a save, load or deletion
    /// is done or failed (false at first).
    void SetNoticeComplete(bool value) { SetFlag(&MBackupSegment::noticeComplete, value); }
    /// True when the list screens tell the player that an operation is done or failed.
    bool GetNoticeComplete() { return Flag(&MBackupSegment::noticeComplete); }
    /// Sets whether the save and delete list screens close by themselves 30 frames after a save or
    /// deletion that worked (true at first), or stay open for more (false).
    void SetListAutoClose(bool value) { SetFlag(&MBackupSegment::listAutoClose, value); }
    /// True (at first) when the save and delete list screens close by themselves after a success.
    bool GetListAutoClose() { return Flag(&MBackupSegment::listAutoClose); }
    /// Sets a name held by this handle only, which only `getDialogName` reads back.
    void SetDialogName(std::string name) { m_dialogName = std::move(name); }
    /// The name given to this handle's `setDialogName`; "" at first.
    std::string GetDialogName() { return m_dialogName; }
    /// Sets the comment that the next saves of a segment with list resources store in the slot for
    /// the list screens to show (up to 128 UTF-16 units are kept).
    void SetComment(std::string text);
    /// The comment given to `setComment` (a load does not change it); "" at first.
    std::string GetComment();
    /// Sets the detail text that the next saves of a segment with list resources store in the slot
    /// for the list screens to show (up to 1024 UTF-16 units are kept).
    void SetDetail(std::string text);
    /// The detail given to `setDetail` (a load does not change it); "" at first.
    std::string GetDetail();
    /// setListMotionResource(document: PSBObject)
    /// Gives the list screens their look, a motion document with the chara "page", and gives the
    /// segment a slot record for them, laid out by `init` (so call it before); another value is
    /// only kept for the getter.
    SQInteger SetListMotionResource(HSQUIRRELVM v) { return SetListResource(v, m_listMotion, 0); }
    /// setListFontResource(document: PSBObject)
    /// Gives the list screens the font document of their numbers, dates, comments and labels, and
    /// the segment a slot record as `setListMotionResource` does; another value is only kept.
    SQInteger SetListFontResource(HSQUIRRELVM v) { return SetListResource(v, m_listFont, 1); }
    /// setListIconResource(document: PSBObject)
    /// Gives the list screens the picture document shown on slots saved without a thumbnail, and
    /// the segment a slot record as `setListMotionResource` does; another value is only kept. Its
    /// first picture is drawn at its own size from the top-left corner of the slot's
    /// "thumbnail_frame", neither scaled to the frame nor cut at it: give it the frame's size.
    SQInteger SetListIconResource(HSQUIRRELVM v) { return SetListResource(v, m_listIcon, 2); }
    /// setIcon(capture: Capture or null)
    /// Makes the thumbnail of the saves asked for next from what `capture` last drew, scaled to the
    /// list's thumbnail size, or none with null (saves already asked for keep theirs); it works only
    /// after `init` on a segment with list resources. Another value raises "the object is not a
    /// class instance" or "invalid type tag".
    SQInteger SetIcon(HSQUIRRELVM v);
    /// The value given to this handle's `setListMotionResource`; null at first.
    sqobject::ObjectInfo GetListMotionResource() { return m_listMotion; }
    /// The value given to this handle's `setListFontResource`; null at first.
    sqobject::ObjectInfo GetListFontResource() { return m_listFont; }
    /// The value given to this handle's `setListIconResource`; null at first.
    sqobject::ObjectInfo GetListIconResource() { return m_listIcon; }

private:
    // The segment while its manager lives, else null (with `host` the manager's host).
    MBackupSegment* Live(std::shared_ptr<SQBackupHost>* host = nullptr) const;
    bool Flag(bool MBackupSegment::*flag) const;
    bool ResultFlag(bool MBackupFlags::*flag) const;
    // An operation asked for once the manager is released is not done: every result flag false.
    void Refuse();
    void OpenList(int32_t mode);
    void SetFlag(bool MBackupSegment::*flag, bool value);
    SQInteger SetListResource(HSQUIRRELVM v, sqobject::ObjectInfo& kept, int which);

    std::string m_dialogName;
    std::weak_ptr<SQBackupHost> m_host;
    MBackupSegment* m_segment;
    int32_t m_segmentId;
    std::shared_ptr<std::vector<MBackupFlags>> m_lastFlags; // filled when the manager goes
    sqobject::ObjectInfo m_listMotion;
    sqobject::ObjectInfo m_listFont;
    sqobject::ObjectInfo m_listIcon;
};

using SQBackupSegment = SQBackupSegmentHandle<MBackupVariant::kEngine>;
using SQAdvBackupSegment = SQBackupSegmentHandle<MBackupVariant::kAdventure>;

extern template class SQBackupSegmentHandle<MBackupVariant::kEngine>;
extern template class SQBackupSegmentHandle<MBackupVariant::kAdventure>;

// The constant table LOGIN_CLOUD_RESULT (NONE 0, SUCCESS 1, FAILED 2, CANCELED 3), replaced by
// each registration.
void RegisterLoginCloudResult(HSQUIRRELVM v);
