#pragma once
// Helpers shared by the file tests: a scratch folder per test, file writing, and capture of the
// debug log.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "src/core/base/DebugLog.h"

namespace filetest {

// A fresh folder under the build tree, removed when the test ends.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag);
    ~ScratchDir();
    const std::filesystem::path& Path() const { return m_path; }
    // The folder as a search directory text: ends with "/".
    std::string AsDirectory() const { return m_path.string() + "/"; }
    std::filesystem::path Write(const std::string& relative, const std::vector<uint8_t>& bytes) const;
    std::filesystem::path WriteText(const std::string& relative, const std::string& text) const;

private:
    std::filesystem::path m_path;
};

std::vector<uint8_t> Bytes(const std::string& text);
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);

// Collects every debug-log text while alive.
class LogCapture : public MDebugOutput {
public:
    LogCapture() { SetDebugOutput(this); }
    ~LogCapture() override { SetDebugOutput(nullptr); }
    void Write(std::string_view text) override
    {
        std::lock_guard lock(m_mutex);
        m_lines.emplace_back(text);
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    int Count(const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const std::string& line : m_lines)
            n += line == text ? 1 : 0;
        return n;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace filetest
