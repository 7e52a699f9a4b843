/*
 * Fits the capture into the thumbnail field keeping its aspect ratio, reads it back through the
 * reader at twice the fitted size, blacks the whole field, then box-averages the read pixels into
 * the centred fitted area.
 */
#include "src/win/Backup/MSaveThumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "src/core/pixel/PixelOperators.h"

bool MakeSaveThumbnail(uint8_t* field, uint32_t thumbnailWidth, uint32_t thumbnailHeight, float captureWidth,
                       float captureHeight, const MThumbnailReader& read)
{
    // The scale divides by the capture size: a capture without pixels makes no picture.
    if (!field || !(captureWidth > 0.0f) || !(captureHeight > 0.0f) || !std::isfinite(captureWidth) ||
        !std::isfinite(captureHeight))
        return false;
    // Example: a 160 x 90 field and a 1280 x 960 capture give scale min(0.125, 0.09375) = 0.09375,
    // so cw 120, ch 90, ox 20, oy 0, read 240 x 180.
    const float scale = std::min(static_cast<float>(thumbnailWidth) / captureWidth,
                                 static_cast<float>(thumbnailHeight) / captureHeight);
    // Fitted size, to the nearest integer with halves away from zero; never past the field.
    const int64_t cw = std::min<int64_t>(std::llround(captureWidth * scale), thumbnailWidth);
    const int64_t ch = std::min<int64_t>(std::llround(captureHeight * scale), thumbnailHeight);
    const int64_t ox = (int64_t(thumbnailWidth) - cw) / 2, oy = (int64_t(thumbnailHeight) - ch) / 2;
    const int64_t readWidth = 2 * cw, readHeight = 2 * ch;
    // The reader and the downscale take int sizes, so the read-back buffer must stay within int
    // range.
    if (readWidth * readHeight * 3 > 0x7fffffff)
        return false;
    std::vector<uint8_t> buffer(static_cast<size_t>(readWidth * readHeight * 3));
    // The reader's answer is not checked: the buffer starts zeroed, so a failed read leaves a
    // black picture.
    if (readWidth > 0 && readHeight > 0 && read)
        read(buffer.data(), static_cast<int>(readWidth), static_cast<int>(readHeight));
    const size_t fieldSize = size_t(thumbnailWidth) * thumbnailHeight * 3;
    if (fieldSize)
        std::memset(field, 0, fieldSize);
    // The destination starts at row oy, column ox of the field, 3 bytes a pixel.
    if (cw > 0 && ch > 0)
        BoxDownscaleRGB24(buffer.data(), static_cast<int>(readWidth * 3), static_cast<int>(readWidth),
                          static_cast<int>(readHeight), field + (oy * thumbnailWidth + ox) * 3,
                          static_cast<int>(thumbnailWidth * 3), static_cast<int>(cw), static_cast<int>(ch));
    return true;
}
