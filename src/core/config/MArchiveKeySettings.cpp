/*
 * Checks archive key text and turns a table's ARCHIVE_KEY and ARCHIVE_KEY_LENGTH into the key and
 * block length used to read archives, falling back to unscrambled reading whenever either is
 * unusable.
 */
#include "src/core/config/MArchiveKeySettings.h"

#include "src/core/config/MWinResCfg.h"

bool IsArchiveKey(std::string_view text)
{
    if (text.size() != 13)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

MArchiveKeySettings ReadArchiveKeySettings(const MResCfg& config)
{
    MArchiveKeySettings settings;
    const char* key = config.GetString("ARCHIVE_KEY");
    if (!key)
        return settings;
    if (!IsArchiveKey(key)) {
        settings.keyRefused = true;
        return settings;
    }
    // A missing length reads as 0, so a valid key on its own still leaves archives unscrambled.
    const int length = config.Find("ARCHIVE_KEY_LENGTH") >= 0 ? config.GetInt("ARCHIVE_KEY_LENGTH") : 0;
    if (length <= 0)
        return settings;
    settings.key = key;
    settings.blockLength = static_cast<uint32_t>(length);
    return settings;
}

MArchiveKeySettings BuiltInArchiveKeySettings() { return ReadArchiveKeySettings(MWinResCfg(kDefaultConfigResourceId)); }
