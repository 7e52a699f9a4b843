#include "bind/core/SQDriver/SQDriverLogger.h"

#include <cstring>

SQDriverLogger::SQDriverLogger() = default;

void SQDriverLogger::Add(std::string_view text)
{
    auto& line = m_lines[m_next];
    line.fill(0);
    const size_t n = std::min<size_t>(text.size(), kLineBytes - 1);
    std::memcpy(line.data(), text.data(), n);
    // A NUL inside the text ends the line, as it does for the original C string.
    m_next = (m_next + 1) % kLines;
}

std::string SQDriverLogger::Join() const
{
    std::string out;
    for (uint32_t k = 0; k < kLines; ++k) {
        const auto& line = m_lines[(m_next + k) % kLines];
        out.append(line.data(), strnlen(line.data(), kLineBytes));
    }
    return out;
}
