#pragma once
// Shared by the HTTP client's tests: a web data folder of the test's own and small file helpers.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "src/core/base/MD5.h"
#include "src/core/file/MFileSystem.h"

// Creates a fresh folder under the temporary folder (or under `parent`) and makes it the web data
// folder; removes it again at the end.
class WebDataFolder {
public:
    explicit WebDataFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path())
    {
        std::string pattern = (parent / "orvek-www-XXXXXX").string();
        m_path = mkdtemp(pattern.data()) ? pattern : std::string();
        SetWebDataDirectory(m_path + "/");
    }
    ~WebDataFolder()
    {
        SetWebDataDirectory(std::string());
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    std::string Path(const std::string& relative) const { return m_path + "/" + relative; }
    void Write(const std::string& relative, const std::string& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
        std::ofstream(Path(relative), std::ios::binary) << bytes;
    }
    std::string Read(const std::string& relative) const
    {
        std::ifstream in(Path(relative), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(Path(relative)); }
    const std::string& Root() const { return m_path; }

private:
    std::string m_path;
};

// An environment variable set (or, with no value, unset) while the object lives.
class Environment {
public:
    Environment(const char* name, std::optional<std::string> value) : m_name(name)
    {
        if (const char* was = std::getenv(name))
            m_old = was;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~Environment()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};
