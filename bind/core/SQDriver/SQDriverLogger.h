#pragma once
// A ring of the last 100 lines of script output, each at most 255 characters.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class SQDriverLogger {
public:
    static constexpr uint32_t kLines = 100;
    static constexpr uint32_t kLineBytes = 256;

    SQDriverLogger();
    virtual ~SQDriverLogger() = default;

    // Stores the first 255 characters of `text` as the next line (overwriting the oldest).
    void Add(std::string_view text);
    // Every line from the oldest to the newest, with nothing between them.
    std::string Join() const;

private:
    std::array<std::array<char, kLineBytes>, kLines> m_lines{};
    uint32_t m_next = 0;
};
