#pragma once
// The script class "FileInfo": one file of the game's data, save or web folders (folder, name,
// existence, size, modification time, MD5) as a plain record. Nothing touches the file system
// until "getFileList", "fetchStat", "calcMD5" or "deleteFile", which go through the file services;
// those confine every name to its base folder, so a script cannot reach outside it with "..".
//
// The constant table "ROOT_DIR_ID" names the folder kinds the services take.
#include <cstdint>
#include <memory>
#include <string>
#include "bind/core/sqbind/Object.h"
#include "bind/core/sqbind/SQBind.h"
#include "src/core/file/MFileInfo.h"

/// A record of one file: folder, name, existence, size, modification time and MD5 digest.
/// Setting the fields touches no file; `getFileList`, `fetchStat`, `calcMD5` and `deleteFile`
/// look in the game's folders by a ROOT_DIR_ID kind, where a backslash in the path is a slash as
/// in every read, and a name that would leave the folder (a ".." part) or that holds a zero byte
/// counts as missing.
class SQFileInfo : public sqobject::Object {
public:
    SQFileInfo() : m_record(std::make_shared<MFileInfo>()) {}
    explicit SQFileInfo(const MFileInfo& info) : m_record(std::make_shared<MFileInfo>(info)) {}

    static void Register(HSQUIRRELVM v);
    // The FileInfo behind the value at `idx`, or null when it is no "FileInfo" instance.
    static SQFileInfo* Get(HSQUIRRELVM v, SQInteger idx);

    const MFileInfo& Info() const { return *m_record; }
    // The record itself, for a task that fills it later on the main thread: the task's reference
    // keeps the record alive when the script object goes first.
    const std::shared_ptr<MFileInfo>& Record() const { return m_record; }

    // The names are kept whole: one holding a zero byte stays in the record, and every operation on
    // it then fails as for a name that leaves its folder (ScriptPath).
    /// Sets the folder, without leading and trailing "/" (a text of slashes only gives no folder).
    void SetFolder(sqobject::ScriptPath folder) { m_record->SetFolder(folder.text); }
    /// Sets the file name.
    void SetName(sqobject::ScriptPath name) { m_record->name = std::move(name.text); }
    /// Sets folder and name from a path, split at its last "/" (no "/": no folder).
    void SetPath(sqobject::ScriptPath path) { m_record->SetPath(path.text); }
    /// Sets whether the file counts as found.
    void SetExist(bool exists) { m_record->exists = exists; }
    // Sign-extended: -1 stays -1 as a 64-bit size.
    /// Sets the size in bytes.
    void SetSize(int32_t size) { m_record->size = size; }
    /// setLastModified(time: Time)
    /// Sets the modification time to `time`, with its local or UTC reading; anything but one Time
    /// raises "invalid argument.".
    SQInteger SetLastModified(HSQUIRRELVM v);
    /// The folder, without leading and trailing "/".
    std::string GetFolder() { return m_record->folder; }
    /// The file name.
    std::string GetName() { return m_record->name; }
    /// The folder and the name joined by "/" (so "/name" when there is no folder).
    std::string GetPath() { return m_record->GetPath(); }
    /// True when the file was found by the last `fetchStat` or `calcMD5`, or set with `setExist`;
    /// false for a new record.
    bool GetExist() { return m_record->exists; }
    // The low 32 bits of the size.
    /// The size in bytes (its low 32 bits); 0 for a new record.
    int32_t GetSize() { return static_cast<int32_t>(static_cast<uint64_t>(m_record->size)); }
    /// getLastModified() -> Time
    /// The modification time as a new local Time; the moment the record was made until `fetchStat`
    /// or `setLastModified` sets it.
    SQInteger GetLastModified(HSQUIRRELVM v);
    /// The MD5 digest from the last `calcMD5` as 32 lower-case hexadecimal digits; all zeros
    /// before.
    std::string GetMD5();
    /// getFileList(kind: integer) -> array or null
    /// The files (not folders) in the folder `getPath` names, in folder kind `kind`, as new
    /// FileInfo records (size and time filled) sorted by name; null when it cannot be listed or `kind` names no folder
    /// (ALL included), and no argument raises "invalid argument.".
    SQInteger GetFileList(HSQUIRRELVM v);
    /// Looks the file up in folder kind `kind` (ALL tries INTERNAL_DATA, EXTERNAL_DATA,
    /// EXTERNAL_DATA_2 and WEB_DATA in turn) and fills existence, size and modification time; the
    /// kind where it was found, or -1 when it is missing or a folder.
    int32_t FetchStat(int32_t kind);
    /// Finds the file as `fetchStat` does, reads it and keeps its MD5 digest for `getMD5`; the kind
    /// where it was found, or -1 when it is missing or cannot be read.
    int32_t CalcMD5(int32_t kind);
    /// Deletes the file from the web data folder; only with `kind` WEB_DATA, and true when it was
    /// deleted.
    bool DeleteFile(int32_t kind);

private:
    std::shared_ptr<MFileInfo> m_record;
};
