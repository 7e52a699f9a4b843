#include "src/core/config/MWinResCfg.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

// Generated at build time from default_config.txt.
extern const unsigned char kDefaultConfigText[];
extern const std::size_t kDefaultConfigTextSize;

std::string_view FindTextResource(int id)
{
    if (id == kDefaultConfigResourceId)
        return {reinterpret_cast<const char*>(kDefaultConfigText), kDefaultConfigTextSize};
    return {};
}

bool MWinResCfg::LoadResource(int id)
{
    const std::string_view text = FindTextResource(id);
    if (text.empty())
        return false;
    Parse(text);
    return true;
}

MWinTxtCfg::MWinTxtCfg(std::string path) : m_path(std::move(path)) { Load(); }

bool MWinTxtCfg::Load()
{
    m_problem.clear();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(m_path, error);
    if (!std::filesystem::exists(status))
        return true; // an absent file simply configures nothing
    if (std::filesystem::is_directory(status)) {
        m_problem = "is a folder, not a file";
        return false;
    }
    std::FILE* file = std::fopen(m_path.c_str(), "rb");
    if (!file) {
        m_problem = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return false;
    }
    std::string text;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    const int readError = errno;
    std::fclose(file);
    if (failed) {
        m_problem = std::string("cannot be read (") + std::strerror(readError) + ")";
        return false;
    }
    const bool binary = std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != 0x1A) || u == 0x7F;
    });
    if (binary) {
        m_problem = "is not a configuration text (it holds control bytes)";
        return false;
    }
    // Editors on other systems start a UTF-8 text with a byte-order mark; read as text, it would
    // become the front of the first key and lose that key.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    Parse(std::string_view(text).substr(text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0));
    return true;
}
