#include "bind/core/utility/SQFileInfo.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQTime.h"
#include "src/core/file/MFileSystem.h"
#include "src/win/shell/MFileServices.h"

using namespace sqobject;

namespace {
constexpr const char* kInvalidArgument = "invalid argument.";

// The folder kind of "getFileList": its last argument, where anything but a number counts as 0.
int32_t ReadKind(HSQUIRRELVM v, SQInteger idx)
{
    const SQObjectType type = sq_gettype(v, idx);
    return type == OT_INTEGER || type == OT_FLOAT ? ReadInt(v, idx) : 0;
}
} // namespace

void SQFileInfo::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQFileInfo>(v, "FileInfo", ConstructorPolicy::DefaultConstructor)
        .Method("setFolder", &SQFileInfo::SetFolder)
        .Method("setName", &SQFileInfo::SetName)
        .Method("setPath", &SQFileInfo::SetPath)
        .Method("setExist", &SQFileInfo::SetExist)
        .Method("setSize", &SQFileInfo::SetSize)
        .RawMethod("setLastModified", &SQFileInfo::SetLastModified)
        .Method("getFolder", &SQFileInfo::GetFolder)
        .Method("getName", &SQFileInfo::GetName)
        .Method("getPath", &SQFileInfo::GetPath)
        .Method("getExist", &SQFileInfo::GetExist)
        .Method("getSize", &SQFileInfo::GetSize)
        .RawMethod("getLastModified", &SQFileInfo::GetLastModified)
        .Method("getMD5", &SQFileInfo::GetMD5)
        .RawMethod("getFileList", &SQFileInfo::GetFileList)
        .Method("fetchStat", &SQFileInfo::FetchStat)
        .Method("calcMD5", &SQFileInfo::CalcMD5)
        .Method("deleteFile", &SQFileInfo::DeleteFile);
    const NamedConstant kinds[] = {
        /// Every folder below in turn, for `fetchStat` and `calcMD5`.
        {"ALL", kBaseDirectoryAll},
        /// The game's data folder.
        {"INTERNAL_DATA", kBaseDirectoryInternalData},
        /// The folder the setting "EXTERNAL_DATA_PATH" names in the working folder; none when unset.
        {"EXTERNAL_DATA", kBaseDirectoryExternalData},
        /// A second external folder; none on this platform.
        {"EXTERNAL_DATA_2", kBaseDirectoryExternalData2},
        /// The folder downloads go to: the setting "WEB_DATA_PATH", by default "winweb" in the working
        /// folder.
        {"WEB_DATA", kBaseDirectoryWebData},
    };
    /// The game's folders that FileInfo looks in.
    NewConstantTable(v, "ROOT_DIR_ID", kinds);
}

SQFileInfo* SQFileInfo::Get(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v))
        return nullptr;
    return static_cast<SQFileInfo*>(Object::Native(v, idx, ClassTag<SQFileInfo>::Tag()));
}

SQInteger SQFileInfo::SetLastModified(HSQUIRRELVM v)
{
    const SQTime* time = sq_gettop(v) == 2 ? GetTimeArgument(v, 2) : nullptr;
    if (!time)
        return sq_throwerror(v, kInvalidArgument);
    m_record->modified = time->DateTime();
    return 0;
}

SQInteger SQFileInfo::GetLastModified(HSQUIRRELVM v)
{
    PushTime(v, m_record->modified.time, true);
    return 1;
}

std::string SQFileInfo::GetMD5()
{
    std::string text;
    text.reserve(32);
    for (uint8_t byte : m_record->md5) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

SQInteger SQFileInfo::GetFileList(HSQUIRRELVM v)
{
    const SQInteger top = sq_gettop(v);
    if (top < 2)
        return sq_throwerror(v, kInvalidArgument);
    std::vector<MFileInfo> files;
    if (FileInfoListFolder(*m_record, ReadKind(v, top), files) < 0) {
        sq_pushnull(v);
        return 1;
    }
    sq_newarray(v, 0);
    for (const MFileInfo& file : files) {
        PushNew(v, std::make_unique<SQFileInfo>(file));
        sq_arrayappend(v, -2);
    }
    return 1;
}

int32_t SQFileInfo::FetchStat(int32_t kind) { return FileInfoFetchStat(*m_record, kind); }

int32_t SQFileInfo::CalcMD5(int32_t kind) { return FileInfoGetMD5(*m_record, kind); }

bool SQFileInfo::DeleteFile(int32_t kind) { return FileInfoDelete(*m_record, kind); }
