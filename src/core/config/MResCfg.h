#pragma once
// A parsed configuration text: an ordered table from keys to lists of string values.
//
// The text is lines of "KEY = value". The parser keeps the quirks that shipped configuration
// files rely on: a line break met while reading a key opens a comment that swallows the whole
// following line, text of a line without "=" is carried into the next key, "//" and "#" start
// comments, and an "=" with nothing after it takes the next line as its value.
//
// The module (orvek_config) also holds MWinResCfg over the embedded texts and MWinTxtCfg over
// "<executable>.txt" (MWinResCfg.h), the embedded default configuration (default_config.txt,
// compiled in byte for byte), the settings record MAppSettings with its build from table and
// command line (MAppSettings.h) and the archive key settings that the game host and the packer
// read alike (MArchiveKeySettings.h).

#include <string>
#include <string_view>
#include <vector>

// A line that holds a key which the format's quirks lose: read as a comment (the line right after
// a blank line, or after a line without "="), read as a key with an earlier line's text in front
// of it, or read as the value of a key with nothing after its "=".
struct MResCfgIgnoredLine {
    enum class Why { kAfterBlankLine, kAfterLineWithoutEquals, kJoinedToKey, kTakenAsValue };
    int line = 0;    // 1 for the text's first line
    std::string key; // the key as the line writes it
    Why why = Why::kAfterBlankLine;
    int otherLine = 0; // kJoinedToKey: the line whose text was put in front; kTakenAsValue: the key's line
    std::string taken; // kJoinedToKey: the key read instead; kTakenAsValue: the key given the line as value
    bool operator==(const MResCfgIgnoredLine&) const = default;
};

struct MResCfgEntry {
    std::string key;
    std::vector<std::string> values; // never empty once the entry exists
    bool merged = false;             // the values came from a table merged over this one
    std::vector<int> lines;          // the text line of each value (1 for the first), 0 when not from a text
};

class MResCfg {
public:
    virtual ~MResCfg() = default;

    // Fills the table from this configuration's own source; what that is depends on the kind.
    virtual bool Load() = 0;

    // Parses a whole text and adds its pairs to the table. Parsing stops at the first zero byte.
    void Parse(std::string_view text);

    // Appends a value under a key, creating the entry at the end of the table when the key is
    // new. An empty key is ignored.
    void AddValue(std::string_view key, std::string_view value);

    // Index of the entry whose key equals the given one byte for byte, or -1.
    int Find(std::string_view key) const;

    // First value of the key, or null when the key is absent. The pointer stays valid until
    // the table changes.
    const char* GetString(std::string_view key) const;
    // First value read as a decimal integer (leading blanks and a sign, stops at the first
    // non-digit, no digits gives 0); 0 when the key is absent.
    int GetInt(std::string_view key) const;
    // First value read as a decimal floating-point number; 0 when absent or unparsable.
    float GetFloat(std::string_view key) const;
    // A copy of every value of the key; empty when absent.
    std::vector<std::string> GetValues(std::string_view key) const;

    // Every entry of the other table replaces this table's values for the same key, or is
    // appended when the key is new: the other table's keys win.
    void Merge(const MResCfg& other);
    // Whether the key's values came from a table merged over this one (for the engine's merged
    // settings: whether the game's own settings file set the key).
    bool SetByMerge(std::string_view key) const;

    // Takes the key and its values out of the table.
    void Remove(std::string_view key);

    // Strips spaces and tabs from both ends. A run mixing both kinds is only stripped up to
    // the last character of the other kind ("abc  \t" keeps the two spaces); stored files
    // depend on this exact rule.
    static std::string Trim(std::string_view text);

    const std::vector<MResCfgEntry>& Entries() const { return m_entries; }
    bool Empty() const { return m_entries.empty(); }
    // The key lines the texts parsed so far lost to the format's quirks, in text order (the table
    // is as the format gives it; this only says what was lost, for a line in the log).
    const std::vector<MResCfgIgnoredLine>& IgnoredLines() const { return m_ignoredLines; }

private:
    void AddValueAt(std::string_view key, std::string_view value, int line);

    std::vector<MResCfgEntry> m_entries;
    std::vector<MResCfgIgnoredLine> m_ignoredLines;
};

// Integer and float readers with the forgiving rules of the configuration and command line:
// leading blanks and a sign are allowed, reading stops at the first character that does not
// fit, and no digits give 0. Values beyond the 32-bit range saturate.
int ParseConfigInt(std::string_view text);
float ParseConfigFloat(std::string_view text);
// Whether the text, blanks around it aside, is one decimal number and nothing else; `value` gets
// it then and is left unchanged otherwise.
bool ReadDecimalNumber(std::string_view text, float& value);
