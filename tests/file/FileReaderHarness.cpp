/*
 * Drives file-read tasks frame by frame for tests and builds their fixtures. PumpUntil alternates
 * the task's Update with a wake-up of the read worker, sleeping briefly between frames, until a
 * condition holds or the budget runs out. ResetReaderState clears process-wide reader settings so
 * one test's mounts, handles or key cannot reach the next.
 */
#include "tests/file/FileReaderHarness.h"

#include "src/core/task/MBgTask.h"

namespace filetest {

bool PumpUntil(MTask& task, const std::function<bool()>& done)
{
    // 20000 frames with 200 microseconds of sleep each give about four seconds of sleeping before
    // the loop gives up.
    for (int frame = 0; frame < 20000; ++frame) {
        if (done())
            return true;
        // Update stops once the task has finished, but the worker is still woken, so background
        // work can go on completing.
        if (!task.IsFinished())
            task.Update();
        // The frame's post-loop phase: the reader's worker wakes when it has work.
        MBgTaskManager::Get(MFileReadTask::kWorkerIndex).OnPostLoop();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // A last check after the budget counts a condition that became true during the final frame's
    // sleep.
    return done();
}

bool PumpUntilFinished(MTask& task)
{
    return PumpUntil(task, [&] { return task.IsFinished(); });
}

std::vector<uint8_t> SmallDocument(const std::string& text, int number)
{
    PSBWriterValue root;
    root.Member("name").SetString(text);
    root.Member("n").SetInt(number);
    std::vector<uint8_t> bytes;
    PSBWriter writer;
    writer.WriteToBytes(&bytes, root);
    return bytes;
}

void ResetReaderState()
{
    ResetSearchDirectories();
    ResetArchiveMounts();
    MDiskFileReadTask::ResetHandleCache();
    MFileReadTask::SetDefaultArchiveKey("", 0);
    SetPSBTexAutoExtract(true);
    SetTexturedDocumentFactory(nullptr);
}

} // namespace filetest
