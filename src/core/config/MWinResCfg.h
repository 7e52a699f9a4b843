#pragma once
// Configuration tables filled from the executable's embedded texts or from a text file.

#include "src/core/config/MResCfg.h"

#include <string>

// Resource ids of the texts built into the executable.
constexpr int kDefaultConfigResourceId = 201; // the default configuration
constexpr int kAlertSoundResourceId = 10001;  // the alert sound table; not part of this build

// The bytes of an embedded text resource, or an empty view when the executable has none.
std::string_view FindTextResource(int id);

class MWinResCfg : public MResCfg {
public:
    // Starts empty; the caller loads the resource it wants.
    MWinResCfg() = default;
    // Loads the given resource at once.
    explicit MWinResCfg(int resourceId) { LoadResource(resourceId); }

    // The text comes from LoadResource; there is nothing else to load.
    bool Load() override { return true; }

    // Parses the embedded text with the id. A missing or empty resource returns false and
    // leaves the table as it was.
    bool LoadResource(int id);
};

class MWinTxtCfg : public MResCfg {
public:
    // Loads the file at once. A missing file leaves the table empty and is no error.
    explicit MWinTxtCfg(std::string path);

    // False, with the table empty and Problem() saying why, when the path names something that
    // is not a readable configuration text: a folder, a FIFO, a device or a socket (never waited
    // on), a file that cannot be opened or read, or bytes no text holds (control characters other
    // than tab, line ends and the end-of-file mark).
    bool Load() override;

    const std::string& Path() const { return m_path; }
    // Whether anything stood at the path when it was last loaded.
    bool Found() const { return m_found; }
    // Why the last Load could not use the file; empty when it could (or the file is absent).
    const std::string& Problem() const { return m_problem; }

private:
    std::string m_path;
    std::string m_problem;
    bool m_found = false;
};
