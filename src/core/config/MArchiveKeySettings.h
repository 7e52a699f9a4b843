#pragma once
// The archive key settings of a configuration table: "ARCHIVE_KEY", the key every packed file is
// scrambled with, and "ARCHIVE_KEY_LENGTH", the key-block length in bytes (0 or less turns
// descrambling off). The game host reads them from the merged settings; the packer (orvek-pack)
// checks its --key by the same rule and takes the built-in values for what it is not given, so a
// game that leaves a setting out of its settings file and out of the packer's command line reads
// its archives with what it packed them with.

#include <cstdint>
#include <string>
#include <string_view>

class MResCfg;

// What an archive key is, as the lines that refuse one say it.
inline constexpr std::string_view kArchiveKeyRule = "13 lowercase hexadecimal characters";

// The largest key-block length: ARCHIVE_KEY_LENGTH is read as a 32-bit signed number, and a
// larger one as this.
inline constexpr int kLargestKeyBlockLength = 2147483647;

// True when `text` is an archive key: exactly 13 characters, each 0-9 or a-f.
bool IsArchiveKey(std::string_view text);

struct MArchiveKeySettings {
    std::string key;          // empty when archives are read unscrambled
    uint32_t blockLength = 0; // 0 when archives are read unscrambled
    // The table's "ARCHIVE_KEY" was there but no archive key (it is not used).
    bool keyRefused = false;
};

// Reads both settings of `config`. Archives are read unscrambled (key empty, length 0) when the
// key is absent or refused, or the length is absent or not positive: a malformed key turns
// descrambling off rather than descrambling with a wrong key.
MArchiveKeySettings ReadArchiveKeySettings(const MResCfg& config);

// The settings of the engine's built-in configuration text (default_config.txt).
MArchiveKeySettings BuiltInArchiveKeySettings();
