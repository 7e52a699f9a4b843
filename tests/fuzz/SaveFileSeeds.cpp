// Writes the seeds of the save-file fuzz target: slots saved by the engine itself under each
// setting, on the fake file system. Usage: save_file_seeds OUT_DIR
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "src/core/psb/MStruct.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBWriter.h"
#include "src/win/Backup/MBackupManager.h"
#include "src/win/Backup/MFakeSaveFileSystem.h"
#include "tests/fuzz/SaveFileFuzzInput.h"

// Saves one slot per record size and setting through the engine's own save path, then packs each
// as an input the fuzz target unpacks.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: save_file_seeds OUT_DIR\n");
        return 2;
    }
    {
        // The backup folder is set under its mutex, as the fuzz target does, so the saves land
        // under kFolder, which the fake file system holds.
        std::lock_guard lock(EngineBackupFolder().mutex);
        EngineBackupFolder().text = save_fuzz::kFolder;
    }
    // Three sizes times four settings give twelve seeds; size 0 saves an empty record.
    for (const uint32_t size : {0u, 37u, 100u}) {
        for (const int setting : {0, 1, 2, 3}) {
            PSBWriterValue root;
            PSBWriterValue& field = root.Member("root").Member("bytes");
            // The same record config the fuzz target builds, so each seed loads into a record of
            // the size it was saved from.
            field.Append().SetInt(10);
            field.Append().SetInt(static_cast<int32_t>(size));
            std::vector<uint8_t> configBytes;
            PSBWriter().WriteToBytes(&configBytes, root);
            const std::unique_ptr<PSBObject> config =
                PSBObject::Load(configBytes.data(), configBytes.size(), kPSBCopied);
            MStruct record("root", *config);
            MFakeSaveFileSystem files;
            files.AddFolder(save_fuzz::kFolder);
            MBackupManager manager;
            manager.SetFileSystem(&files);
            // Metadata is always on when saving, so a meta file exists; bit 0 of the setting only
            // decides whether the load enables it.
            manager.SetEnableMetaData(true);
            // Bit 1 sets the same key the target uses, so keyed seeds are saved under the id a
            // keyed load expects.
            if (setting & 2)
                manager.SetSecureFileId(save_fuzz::kKey);
            MBackupSegment* segment = manager.AddSegment(&record, 1);
            // Distinct bytes per index, wrapping at 256: byte 0 is 1, byte 1 is 14, byte 20 is 261
            // mod 256 = 5.
            for (uint32_t i = 0; i < size; ++i)
                record.Data()[i] = static_cast<uint8_t>(i * 13 + 1);
            segment->SaveTask(segment->CaptureSaveData());
            save_fuzz::Slot slot;
            slot.meta = setting & 1;
            slot.keyed = setting & 2;
            slot.recordSize = size;
            // With hasMeta set, Pack writes the meta file's real length instead of 0xFFFFFFFF.
            slot.hasMeta = true;
            slot.metaFile = files.File(save_fuzz::kMetaPath);
            slot.dataFile = files.File(save_fuzz::kDataPath);
            const std::vector<uint8_t> input = save_fuzz::Pack(slot);
            // For example, size 37 with setting 3 is written as slot_37_meta_key.bin.
            const std::string path = std::string(argv[1]) + "/slot_" + std::to_string(size) + "_" +
                                     (slot.meta ? "meta" : "nometa") + (slot.keyed ? "_key" : "") + ".bin";
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(input.data()), input.size());
        }
    }
    return 0;
}
