/*
 * Scratch folders and small file I/O for the file tests. Each ScratchDir owns a uniquely named
 * folder under the build tree, which it empties when made and removes when destroyed. Write and
 * WriteText put bytes at a relative path inside it, making parent folders first. Bytes and
 * ReadFile convert between text, byte vectors and whole files in binary mode.
 */
#include "tests/file/FileTestSupport.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace filetest {

ScratchDir::ScratchDir(const std::string& tag)
{
    // The process id keeps parallel test processes apart, and the static counter keeps two folders
    // with one tag in one process apart, e.g. file-data-1234-0, then file-data-1234-1.
    static std::atomic<int> counter{0};
    m_path = std::filesystem::path(ORVEK_BINARY_DIR) / "test-scratch" /
             ("file-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    // Clears leftovers from an earlier run that reused the same name.
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

ScratchDir::~ScratchDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path ScratchDir::Write(const std::string& relative, const std::vector<uint8_t>& bytes) const
{
    const std::filesystem::path path = m_path / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::filesystem::path ScratchDir::WriteText(const std::string& relative, const std::string& text) const
{
    return Write(relative, Bytes(text));
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace filetest
