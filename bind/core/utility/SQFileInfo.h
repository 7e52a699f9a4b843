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
#include "src/core/file/MFileInfo.h"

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

    void SetFolder(std::string text) { m_record->SetFolder(text); }
    void SetName(std::string text) { m_record->name = std::move(text); }
    void SetPath(std::string text) { m_record->SetPath(text); }
    void SetExist(bool exists) { m_record->exists = exists; }
    // Sign-extended: -1 stays -1 as a 64-bit size.
    void SetSize(int32_t size) { m_record->size = size; }
    SQInteger SetLastModified(HSQUIRRELVM v);
    std::string GetFolder() { return m_record->folder; }
    std::string GetName() { return m_record->name; }
    std::string GetPath() { return m_record->GetPath(); }
    bool GetExist() { return m_record->exists; }
    // The low 32 bits of the size.
    int32_t GetSize() { return static_cast<int32_t>(static_cast<uint64_t>(m_record->size)); }
    SQInteger GetLastModified(HSQUIRRELVM v);
    std::string GetMD5();
    SQInteger GetFileList(HSQUIRRELVM v);
    int32_t FetchStat(int32_t kind);
    int32_t CalcMD5(int32_t kind);
    bool DeleteFile(int32_t kind);

private:
    std::shared_ptr<MFileInfo> m_record;
};
