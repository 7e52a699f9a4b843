#pragma once
// The script classes "BackupSegment" (engine) and "AdvBackupSegment" (adventure): a thin handle
// on one save segment, made by its manager's "addSegment" and "getSegment" (scripts cannot
// construct one). Every call makes a new handle: handles share the segment (file id, texts,
// flags) but each has its own dialog name and its own kept list-resource values. A handle holds
// its manager weakly; once the manager is released, the handle's methods do nothing and its
// getters answer false, 0 or "".
//
// The queueing methods append a background task to the manager's operations set and return; the
// script waits until "getRunning" is false and then reads the flags.
#include <cstdint>
#include <memory>
#include <string>

#include "bind/core/sqbind/Object.h"
#include "bind/core/sqbind/ObjectInfo.h"
#include "src/win/Backup/MBackupSegment.h"

class SQBackupHost;

template <MBackupVariant kVariant>
class SQBackupSegmentHandle : public sqobject::Object {
public:
    SQBackupSegmentHandle(std::weak_ptr<SQBackupHost> host, MBackupSegment* segment)
        : m_host(std::move(host)),
          m_segment(segment)
    {}

    static void Register(HSQUIRRELVM v);
    // Pushes a new handle on `segment` of `host`.
    static void Push(HSQUIRRELVM v, const std::shared_ptr<SQBackupHost>& host, MBackupSegment* segment);

    void AutoLoad();
    void AutoSave();
    void AutoDelete();
    void HostOperation(std::string text);
    // "listload", "listsave", "listdelete": open the list screen of this segment.
    void ListLoad() { OpenList(2); }
    void ListSave() { OpenList(1); }
    void ListDelete() { OpenList(3); }
    void ExistentCheck() {}
    bool GetRunning();
    bool GetSuccess() { return Flag(&MBackupSegment::success); }
    bool GetNospace() { return Flag(&MBackupSegment::nospace); }
    bool GetBroken() { return Flag(&MBackupSegment::broken); }
    bool GetNofile() { return Flag(&MBackupSegment::nofile); }
    bool GetCrypted() { return Flag(&MBackupSegment::crypted); }
    bool GetOffline() { return Flag(&MBackupSegment::offline); }
    bool GetFalse() { return false; }
    void IgnoreFlag(bool) {}
    int32_t GetMaxFileNum();
    int32_t GetSegmentId();
    void SetFileId(int32_t id);
    int32_t GetFileId();
    void SetRecordFileId(bool value) { SetFlag(&MBackupSegment::recordFileId, value); }
    bool GetRecordFileId() { return Flag(&MBackupSegment::recordFileId); }
    void SetNoConfirm(bool value) { SetFlag(&MBackupSegment::noConfirm, value); }
    bool GetNoConfirm() { return Flag(&MBackupSegment::noConfirm); }
    void SetNoticeComplete(bool value) { SetFlag(&MBackupSegment::noticeComplete, value); }
    bool GetNoticeComplete() { return Flag(&MBackupSegment::noticeComplete); }
    void SetListAutoClose(bool value) { SetFlag(&MBackupSegment::listAutoClose, value); }
    bool GetListAutoClose() { return Flag(&MBackupSegment::listAutoClose); }
    void SetDialogName(std::string name) { m_dialogName = std::move(name); }
    std::string GetDialogName() { return m_dialogName; }
    void SetComment(std::string text);
    std::string GetComment();
    void SetDetail(std::string text);
    std::string GetDetail();
    SQInteger SetListMotionResource(HSQUIRRELVM v) { return SetListResource(v, m_listMotion, 0); }
    SQInteger SetListFontResource(HSQUIRRELVM v) { return SetListResource(v, m_listFont, 1); }
    SQInteger SetListIconResource(HSQUIRRELVM v) { return SetListResource(v, m_listIcon, 2); }
    // "setIcon"(capture or null): the thumbnail of the next save, or none. Ignored while the
    // manager runs, since a pending save reads the thumbnail buffer on the worker.
    SQInteger SetIcon(HSQUIRRELVM v);
    sqobject::ObjectInfo GetListMotionResource() { return m_listMotion; }
    sqobject::ObjectInfo GetListFontResource() { return m_listFont; }
    sqobject::ObjectInfo GetListIconResource() { return m_listIcon; }

private:
    // The segment while its manager lives, else null (with `host` the manager's host).
    MBackupSegment* Live(std::shared_ptr<SQBackupHost>* host = nullptr) const;
    bool Flag(bool MBackupSegment::*flag) const;
    void OpenList(int32_t mode);
    void SetFlag(bool MBackupSegment::*flag, bool value);
    SQInteger SetListResource(HSQUIRRELVM v, sqobject::ObjectInfo& kept, int which);

    std::string m_dialogName;
    std::weak_ptr<SQBackupHost> m_host;
    MBackupSegment* m_segment;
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
