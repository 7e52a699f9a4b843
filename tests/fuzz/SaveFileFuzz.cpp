// Fuzz target: one save slot (meta file and data file, as a player or a damaged disk may leave
// them) loaded into a record, with and without meta files and a key. A load either succeeds or
// leaves the record as it was; it never aborts.

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBWriter.h"
#include "src/core/psb/MStruct.h"
#include "src/win/Backup/MBackupFiles.h"
#include "src/win/Backup/MBackupManager.h"
#include "src/win/Backup/MFakeSaveFileSystem.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/SaveFileFuzzInput.h"

namespace {

std::unique_ptr<PSBObject> RecordConfig(uint32_t size)
{
    PSBWriterValue root;
    PSBWriterValue& field = root.Member("root").Member("bytes");
    field.Append().SetInt(10);
    field.Append().SetInt(static_cast<int32_t>(size));
    std::vector<uint8_t> bytes;
    PSBWriter().WriteToBytes(&bytes, root);
    return PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    save_fuzz::Slot slot;
    if (!save_fuzz::Unpack(data, size, &slot))
        return 0;
    {
        std::lock_guard lock(EngineBackupFolder().mutex);
        EngineBackupFolder().text = save_fuzz::kFolder;
    }
    MFakeSaveFileSystem files;
    files.AddFolder(save_fuzz::kFolder);
    if (slot.hasMeta)
        files.AddPlainFile(save_fuzz::kMetaPath, slot.metaFile);
    files.AddPlainFile(save_fuzz::kDataPath, slot.dataFile);
    // Leftovers of an interrupted save are settled from the same bytes.
    if (slot.hasMeta && !slot.metaFile.empty() && (slot.metaFile[0] & 1))
        files.AddPlainFile(std::string(save_fuzz::kMetaPath) + ".new", slot.metaFile);

    MBackupManager manager;
    manager.SetFileSystem(&files);
    manager.SetEnableMetaData(slot.meta);
    if (slot.keyed)
        manager.SetSecureFileId(save_fuzz::kKey);
    const std::unique_ptr<PSBObject> config = RecordConfig(slot.recordSize);
    MStruct record("root", *config);
    MBackupSegment* segment = manager.AddSegment(&record, 1);
    std::memset(record.Data(), 0xA5, record.Size());
    segment->LoadTask(segment->TakeCallFields());
    if (!segment->success) {
        for (uint32_t i = 0; i < record.Size(); ++i)
            FuzzRequire(record.Data()[i] == 0xA5, "a failed load changed the record");
    }
    FuzzRequire(segment->success != (segment->broken || segment->nofile), "success and a failure flag together");
    ParseSaveMeta(slot.metaFile);
    return 0;
}
