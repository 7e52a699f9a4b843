#pragma once
// Where a font test writes the faces and settings it makes: a folder of this run's own under the
// build folder, so that two runs of one test binary at once never rewrite each other's files (a
// face rewritten while FreeType maps it ends the other run with SIGBUS, a fontconfig file
// rewritten under it loses its faces). The folder goes when the run ends.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

inline std::string FontFixturePath(const std::string& name)
{
    struct Folder {
        const std::filesystem::path path =
            std::filesystem::path(ORVEK_BINARY_DIR) / "tests" / "font" / ("run-" + std::to_string(getpid()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return (folder.path / name).string();
}
