#include "src/core/config/MWinResCfg.h"

#include "src/core/base/MRegularFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
    m_found = false;
    // Opened without waiting: a FIFO at the name would otherwise hold the start-up until a writer
    // came. Its kind is then read from what the name opened.
    int error = 0;
    struct stat info {};
    const int fd = OpenRegularFileForReading(m_path.c_str(), error, info);
    if (fd < 0) {
        if (error == ENOENT || error == ENOTDIR)
            return true; // an absent file simply configures nothing
        m_found = true;
        m_problem = error == kNoRegularFile ? std::string("is ") + NonRegularKind(info) + ", not a file"
                                            : std::string("cannot be opened (") + std::strerror(error) + ")";
        return false;
    }
    m_found = true;
    std::string text;
    char buffer[4096];
    int readError = 0;
    while (true) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            readError = errno;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    if (readError != 0) {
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
