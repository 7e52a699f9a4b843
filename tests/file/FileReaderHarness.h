#pragma once
// Drives file-read tasks frame by frame in tests and builds the fixtures they read.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "src/core/file/MArchiveMount.h"
#include "src/core/file/MFileReadTask.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/psb/PSBWriter.h"
#include "src/win/Disk/MDiskFileReadTask.h"
#include "tests/file/FileTestSupport.h"
#include "tools/pack/MArchivePacker.h"

namespace filetest {

// Runs frames of task (its Update, then the background workers' wake-up) until done() holds.
// Returns false after a generous frame budget, so a hang fails the test instead of stalling CTest.
bool PumpUntil(MTask& task, const std::function<bool()>& done);
// Runs frames until the task has finished (state 2).
bool PumpUntilFinished(MTask& task);

// A small PSB document {"name": text, "n": number}.
std::vector<uint8_t> SmallDocument(const std::string& text, int number);

// Forgets directories, mounts, cached handles, key and document factory.
void ResetReaderState();

} // namespace filetest
