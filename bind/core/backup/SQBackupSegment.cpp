/*
 * Implements the script handles on save segments. Each method first resolves its segment through
 * `Live`, which locks the weakly held host. While the host lives, queueing methods have the host's
 * manager build an operation from the segment and pass it to `host->Queue`, and setters and
 * getters act on the segment directly. Once the host is gone, result flags come from a flags
 * vector shared with the host and indexed by segment id, `Refuse` resets that entry, and other
 * getters return 0, "" or false. `Register` binds the methods to script names for both variants,
 * and the file also builds the LOGIN_CLOUD_RESULT constant table.
 */
#include "bind/core/backup/SQBackupSegment.h"

#include "bind/core/backup/SQBackupHost.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/image/SQCapture.h"
#include "bind/core/utility/SQPSBObject.h"
#include "dudavezaz/src/win/AdvBackup/MAdvBackupList.h"

// Both `host` and `segment` are dereferenced here, so neither may be null. The segment id is
// copied because `ResultFlag` and `Refuse` still need it after `m_segment` can no longer be read.
template <MBackupVariant kVariant>
SQBackupSegmentHandle<kVariant>::SQBackupSegmentHandle(const std::shared_ptr<SQBackupHost>& host,
                                                       MBackupSegment* segment)
    : m_host(host),
      m_segment(segment),
      m_segmentId(segment->SegmentId()),
      m_lastFlags(host->SegmentsLastFlags())
{}

// A null segment gives the script null instead of a handle, so callers can pass a failed lookup
// straight through.
template <MBackupVariant kVariant>
void SQBackupSegmentHandle<kVariant>::Push(HSQUIRRELVM v, const std::shared_ptr<SQBackupHost>& host,
                                           MBackupSegment* segment)
{
    if (!segment) {
        sq_pushnull(v);
        return;
    }
    sqobject::PushNew(v, std::make_unique<SQBackupSegmentHandle>(host, segment));
}

// `m_segment` is a raw pointer that is valid only while the host lives, so every read of it goes
// through this lock first.
template <MBackupVariant kVariant>
MBackupSegment* SQBackupSegmentHandle<kVariant>::Live(std::shared_ptr<SQBackupHost>* host) const
{
    std::shared_ptr<SQBackupHost> locked = m_host.lock();
    if (!locked)
        return nullptr;
    // Moving the locked pointer out keeps the manager alive for the rest of the caller's work, for
    // example while an operation is queued.
    if (host)
        *host = std::move(locked);
    return m_segment;
}

template <MBackupVariant kVariant>
bool SQBackupSegmentHandle<kVariant>::Flag(bool MBackupSegment::*flag) const
{
    const MBackupSegment* segment = Live();
    // Once the manager is released, every setter-backed flag reads false.
    return segment && segment->*flag;
}

template <MBackupVariant kVariant>
bool SQBackupSegmentHandle<kVariant>::ResultFlag(bool MBackupFlags::*flag) const
{
    if (const MBackupSegment* segment = Live())
        return segment->Flags().*flag;
    // Casting a negative id to size_t gives a huge value, which fails the bound check below and
    // answers false. For example, id 2 against a vector of size 2 also answers false.
    const size_t at = static_cast<size_t>(m_segmentId);
    return at < m_lastFlags->size() && (*m_lastFlags)[at].*flag;
}

template <MBackupVariant kVariant>
void SQBackupSegmentHandle<kVariant>::Refuse()
{
    // Only an id inside the shared vector is reset. Because other handles on the same segment id
    // share the vector, they see the reset too.
    const size_t at = static_cast<size_t>(m_segmentId);
    if (at < m_lastFlags->size())
        (*m_lastFlags)[at] = MBackupFlags{};
}

template <MBackupVariant kVariant>
void SQBackupSegmentHandle<kVariant>::SetFlag(bool MBackupSegment::*flag, bool value)
{
    if (MBackupSegment* segment = Live())
        segment->*flag = value;
}

// The queueing methods below all share this shape: the operation is built from the segment at this
// call and queued, and a released manager only resets the last flags.
template <MBackupVariant kVariant>
void SQBackupSegmentHandle<kVariant>::AutoLoad()
{
    std::shared_ptr<SQBackupHost> host;
    if (MBackupSegment* segment = Live(&host))
        host->Queue(host->Manager().QueueLoad(segment));
    else
        Refuse();
}

template <MBackupVariant kVariant>
void SQBackupSegmentHandle<kVariant>::AutoSave()
{
    std::shared_ptr<SQBackupHost> host;
    if (MBackupSegment* segment = Live(&host))
        host->Queue(host->Manager().QueueSave(segment));
    else
        Refuse();
}

template <MBackupVariant kVariant>
void SQBackupSegmentHandle<kVariant>::AutoDelete()
{
    std::shared_ptr<SQBackupHost> host;
    if (MBackupSegment* segment = Live(&host))
        host->Queue(host->Manager().QueueDelete(segment));
    else
        Refuse();
}

// `text` is handed on to `QueueHost`; the handle keeps nothing of it.
template <MBackupVariant kVariant>
void SQBackupSegmentHandle<kVariant>::HostOperation(std::string text)
{
    std::shared_ptr<SQBackupHost> host;
    if (MBackupSegment* segment = Live(&host))
        host->Queue(host->Manager().QueueHost(segment, std::move(text)));
    else
        Refuse();
}

// `mode` is 1 for save, 2 for load and 3 for delete, as passed by `ListSave`, `ListLoad` and
// `ListDelete`.
template <MBackupVariant kVariant>
void SQBackupSegmentHandle<kVariant>::OpenList(int32_t mode)
{
    std::shared_ptr<SQBackupHost> host;
    MBackupSegment* segment = Live(&host);
    if (!segment) {
        Refuse();
        return;
    }
    // The three resources are read at the moment the list opens, so later `setList*Resource` calls
    // do not reach a list that is already open.
    PSBObject* motion = segment->ListMotionResource();
    PSBObject* font = segment->ListFontResource();
    PSBObject* icon = segment->ListIconResource();
    // `if constexpr` discards the other branch, so each instantiation constructs only its own list
    // class.
    if constexpr (kVariant == MBackupVariant::kAdventure)
        host->Queue(new MAdvBackupList(segment, motion, font, icon, mode));
    else
        host->Queue(new MBackupList(segment, motion, font, icon, mode));
}

template <MBackupVariant kVariant>
bool SQBackupSegmentHandle<kVariant>::GetRunning()
{
    std::shared_ptr<SQBackupHost> host;
    // Short-circuiting means `host` is used only when the lock succeeded.
    return Live(&host) && host->Running();
}

template <MBackupVariant kVariant>
int32_t SQBackupSegmentHandle<kVariant>::GetMaxFileNum()
{
    const MBackupSegment* segment = Live();
    return segment ? segment->MaxFileNumber() : 0;
}

template <MBackupVariant kVariant>
int32_t SQBackupSegmentHandle<kVariant>::GetSegmentId()
{
    const MBackupSegment* segment = Live();
    return segment ? segment->SegmentId() : 0;
}

template <MBackupVariant kVariant>
void SQBackupSegmentHandle<kVariant>::SetFileId(int32_t id)
{
    if (MBackupSegment* segment = Live())
        segment->fileId = id;
}

template <MBackupVariant kVariant>
int32_t SQBackupSegmentHandle<kVariant>::GetFileId()
{
    const MBackupSegment* segment = Live();
    return segment ? segment->fileId : 0;
}

template <MBackupVariant kVariant>
void SQBackupSegmentHandle<kVariant>::SetComment(std::string text)
{
    if (MBackupSegment* segment = Live())
        segment->comment = std::move(text);
}

template <MBackupVariant kVariant>
std::string SQBackupSegmentHandle<kVariant>::GetComment()
{
    const MBackupSegment* segment = Live();
    return segment ? segment->comment : std::string();
}

template <MBackupVariant kVariant>
void SQBackupSegmentHandle<kVariant>::SetDetail(std::string text)
{
    if (MBackupSegment* segment = Live())
        segment->detail = std::move(text);
}

template <MBackupVariant kVariant>
std::string SQBackupSegmentHandle<kVariant>::GetDetail()
{
    const MBackupSegment* segment = Live();
    return segment ? segment->detail : std::string();
}

template <MBackupVariant kVariant>
SQInteger SQBackupSegmentHandle<kVariant>::SetListResource(HSQUIRRELVM v, sqobject::ObjectInfo& kept, int which)
{
    // The value is stored before any check, so the getter returns whatever was passed, even a
    // non-PSB value or one given after the release.
    kept = sq_gettop(v) >= 2 ? sqobject::ObjectInfo(v, 2) : sqobject::ObjectInfo();
    std::shared_ptr<SQBackupHost> host;
    MBackupSegment* segment = Live(&host);
    const SQPSBObject* object = sq_gettop(v) >= 2 ? SQPSBObject::Get(v, 2) : nullptr;
    // A missing segment, a non-PSB argument or an empty document ends the call here, and the
    // segment's resource is left unchanged.
    if (!segment || !object || !object->GetDocument())
        return 0;
    // The segment borrows the document; the manager keeps it alive as long as the segment lives.
    host->HoldDocument(object->Document());
    PSBObject* document = object->GetDocument();
    // `which` 0 selects motion and 1 selects font; any other value selects icon.
    if (which == 0)
        segment->SetListMotionResource(document);
    else if (which == 1)
        segment->SetListFontResource(document);
    else
        segment->SetListIconResource(document);
    return 0;
}

template <MBackupVariant kVariant>
SQInteger SQBackupSegmentHandle<kVariant>::SetIcon(HSQUIRRELVM v)
{
    MCapture* view = nullptr;
    // Type checks come before `Live`, so a wrong argument raises an error even after the manager
    // is released. A missing or null argument leaves `view` null and clears the thumbnail.
    if (sq_gettop(v) >= 2 && sq_gettype(v, 2) != OT_NULL) {
        if (sq_gettype(v, 2) != OT_INSTANCE)
            return sq_throwerror(v, "the object is not a class instance");
        SQCapture* capture = SQCapture::Get(v, 2);
        if (!capture)
            return sq_throwerror(v, "invalid type tag");
        view = capture->View();
    }
    MBackupSegment* segment = Live();
    if (!segment)
        return 0;
    if (!view) {
        segment->SetThumbnailPresent(false);
        return 0;
    }
    // The callback captures the raw `view` pointer and renders the scene into the buffer at the
    // size the segment asks for. The size offered is the capture's own width and height.
    segment->CaptureThumbnail(view->width, view->height, [view](uint8_t* buffer, int width, int height) {
        return CaptureSceneRGB24(view, buffer, width, height);
    });
    return 0;
}

template <MBackupVariant kVariant>
void SQBackupSegmentHandle<kVariant>::Register(HSQUIRRELVM v)
{
    using H = SQBackupSegmentHandle;
    // The engine variant is registered as "BackupSegment" and the adventure variant as
    // "AdvBackupSegment".
    const char* name = kVariant == MBackupVariant::kEngine ? "BackupSegment" : "AdvBackupSegment";
    // NOConstructor means scripts get handles only from `Push`.
    sqobject::ClassBuilder<H> builder(v, name, sqobject::ConstructorPolicy::NOConstructor);
    // Each "single" name is bound to the same method as its "auto" counterpart, and "hostload" and
    // "hostsave" are both bound to `HostOperation`.
    builder.Method("autoload", &H::AutoLoad)
        .Method("singleload", &H::AutoLoad)
        .Method("autosave", &H::AutoSave)
        .Method("singlesave", &H::AutoSave)
        .Method("autodelete", &H::AutoDelete)
        .Method("singledelete", &H::AutoDelete)
        .Method("listload", &H::ListLoad)
        .Method("listsave", &H::ListSave)
        .Method("listdelete", &H::ListDelete)
        .Method("hostload", &H::HostOperation)
        .Method("hostsave", &H::HostOperation)
        .Method("existentcheck", &H::ExistentCheck)
        .Method("getRunning", &H::GetRunning)
        .Method("getSuccess", &H::GetSuccess)
        .Method("getNospace", &H::GetNospace)
        .Method("getBroken", &H::GetBroken)
        .Method("getNofile", &H::GetNofile)
        .Method("getCrypted", &H::GetCrypted)
        .Method("getOffline", &H::GetOffline)
        /// Always false: saves need no removable medium.
        .Method("getNoMedia", &H::GetFalse)
        /// Always false: no operation can be cancelled.
        .Method("getCanceled", &H::GetFalse)
        .Method("getMaxFileNum", &H::GetMaxFileNum)
        .Method("setFileId", &H::SetFileId)
        .Method("getFileId", &H::GetFileId)
        /// The same value as `getFileId`.
        .Method("getFileIdLastOperate", &H::GetFileId)
        .Method("setRecordFileId", &H::SetRecordFileId)
        .Method("getRecordFileId", &H::GetRecordFileId)
        .Method("setNoConfirm", &H::SetNoConfirm)
        .Method("getNoConfirm", &H::GetNoConfirm)
        .Method("setNoticeComplete", &H::SetNoticeComplete)
        .Method("getNoticeComplete", &H::GetNoticeComplete)
        .Method("setNoDuplicate", &H::IgnoreFlag)
        .Method("setNoCheckOwner", &H::IgnoreFlag)
        /// Always false, whatever `setNoDuplicate` was given.
        .Method("getNoDuplicate", &H::GetFalse)
        /// Always false, whatever `setNoCheckOwner` was given.
        .Method("getNoCheckOwner", &H::GetFalse)
        .Method("setDialogName", &H::SetDialogName)
        .Method("getDialogName", &H::GetDialogName)
        .Method("setComment", &H::SetComment)
        .Method("getComment", &H::GetComment)
        .Method("setDetail", &H::SetDetail)
        .Method("getDetail", &H::GetDetail)
        .RawMethod("setListMotionResource", &H::SetListMotionResource)
        .RawMethod("setListFontResource", &H::SetListFontResource)
        .RawMethod("setListIconResource", &H::SetListIconResource)
        .Method("getListMotionResource", &H::GetListMotionResource)
        .Method("getListFontResource", &H::GetListFontResource)
        .Method("getListIconResource", &H::GetListIconResource)
        .Method("setListAutoClose", &H::SetListAutoClose)
        .Method("getListAutoClose", &H::GetListAutoClose)
        .RawMethod("setIcon", &H::SetIcon);
    // Only AdvBackupSegment exposes `getSegmentId`.
    if constexpr (kVariant == MBackupVariant::kAdventure)
        builder.Method("getSegmentId", &H::GetSegmentId);
}

// These explicit instantiations match the `extern template` declarations in the header, so the
// members are compiled in this file only.
template class SQBackupSegmentHandle<MBackupVariant::kEngine>;
template class SQBackupSegmentHandle<MBackupVariant::kAdventure>;

void RegisterLoginCloudResult(HSQUIRRELVM v)
{
    // The script-facing values of the table are 0 to 3 in the order listed.
    static constexpr sqobject::NamedConstant kResults[] = {
        /// No login result.
        {"NONE", 0},
        /// The login worked.
        {"SUCCESS", 1},
        /// The login failed.
        {"FAILED", 2},
        /// The player cancelled the login.
        {"CANCELED", 3},
    };
    /// Results of a cloud login, for scripts that compare with them: this engine has no cloud login
    /// and answers none of them.
    sqobject::NewConstantTable(v, "LOGIN_CLOUD_RESULT", kResults);
}
