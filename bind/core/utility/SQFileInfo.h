#pragma once
// The script class "FileInfo": one file of the game's data, save or web folders (folder, name,
// existence, size, modification time, MD5) as a plain record. Nothing touches the file system
// until "getFileList", "fetchStat", "calcMD5" or "deleteFile", which go through the file services;
// those confine every name to its base folder, so a script cannot reach outside it with "..".
//
// The constant table "ROOT_DIR_ID" names the folder kinds the services take.
#include <cstdint>
#include <string>
#include "bind/core/sqbind/Object.h"
#include "src/core/file/MFileInfo.h"

class SQFileInfo : public sqobject::Object {
public:
    SQFileInfo() = default;
    explicit SQFileInfo(const MFileInfo& info) : m_info(info) {}

    static void Register(HSQUIRRELVM v);

    const MFileInfo& Info() const { return m_info; }

    void SetFolder(std::string text) { m_info.SetFolder(text); }
    void SetName(std::string text) { m_info.name = std::move(text); }
    void SetPath(std::string text) { m_info.SetPath(text); }
    void SetExist(bool exists) { m_info.exists = exists; }
    // Sign-extended: -1 stays -1 as a 64-bit size.
    void SetSize(int32_t size) { m_info.size = size; }
    SQInteger SetLastModified(HSQUIRRELVM v);
    std::string GetFolder() { return m_info.folder; }
    std::string GetName() { return m_info.name; }
    std::string GetPath() { return m_info.GetPath(); }
    bool GetExist() { return m_info.exists; }
    // The low 32 bits of the size.
    int32_t GetSize() { return static_cast<int32_t>(static_cast<uint64_t>(m_info.size)); }
    SQInteger GetLastModified(HSQUIRRELVM v);
    std::string GetMD5();
    SQInteger GetFileList(HSQUIRRELVM v);
    int32_t FetchStat(int32_t kind);
    int32_t CalcMD5(int32_t kind);
    bool DeleteFile(int32_t kind);

private:
    MFileInfo m_info;
};
