/*
 * Trims spaces and splits text at a separator, trimming the remainder after each cut but not the
 * piece before it.
 */
#include "src/core/motion/MotionText.h"

std::string MotionTrimBlanks(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    // last always exists when first does, so the substring has at least one character.
    return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> MotionSplitText(std::string_view text, std::string_view separator)
{
    std::vector<std::string> pieces;
    std::string rest = MotionTrimBlanks(text);
    // An empty separator would match everywhere, so the trimmed text becomes a single piece.
    if (separator.empty()) {
        if (!rest.empty())
            pieces.push_back(rest);
        return pieces;
    }
    for (size_t at = rest.find(separator); at != std::string::npos; at = rest.find(separator)) {
        pieces.push_back(rest.substr(0, at));
        // Only the rest is trimmed, so a piece keeps any spaces before the separator.
        rest = MotionTrimBlanks(std::string_view(rest).substr(at + separator.size()));
    }
    if (!rest.empty())
        pieces.push_back(rest);
    return pieces;
}
