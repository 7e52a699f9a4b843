#include "src/core/config/MWinResCfg.h"

#include <fstream>
#include <iterator>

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
    std::ifstream file(m_path, std::ios::binary);
    if (!file)
        return true; // an absent file simply configures nothing
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Parse(text);
    return true;
}
