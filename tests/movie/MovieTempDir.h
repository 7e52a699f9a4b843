#pragma once

// A folder of the test's own for the movies it writes, removed with everything in it when the test
// is done; named by the process and the object, so that runs at once never share one.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

class MovieTempDir {
public:
    MovieTempDir()
        : m_path(std::filesystem::temp_directory_path() /
                 ("orvek-movie-" + std::to_string(getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this))))
    {
        std::filesystem::create_directories(m_path);
    }
    ~MovieTempDir() { std::filesystem::remove_all(m_path); }
    MovieTempDir(const MovieTempDir&) = delete;
    MovieTempDir& operator=(const MovieTempDir&) = delete;
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    std::string Folder() const { return m_path.string() + "/"; }

private:
    std::filesystem::path m_path;
};
