/*
 * Builds a raster layer's parts from its stored ranges. AddRange records each clamped range and
 * the widest and tallest extent. Rebuild appends parts for every range: whole ranges, or one
 * AddRows call per range. Rebuild only appends, so Update and a drop of the amplitude to 0 clear
 * the parts before calling it. The wave's phase is worked out again from the frame counter `time`
 * on each rebuild.
 */
#include "src/core/view/MRasterLayer.h"

#include <algorithm>
#include <cmath>

#include "src/core/task/MLooper.h"

namespace {
// Truncates toward zero, so 3.9 gives 3 and −3.9 gives −3. NaN, or a value outside the int32
// range, gives 0 instead of an undefined conversion.
int32_t TruncToInt32(float value)
{
    if (!(value > -2147483648.0f && value < 2147483648.0f))
        return 0;
    return static_cast<int32_t>(value);
}
} // namespace

MRasterLayer::MRasterLayer(PictureData* picture)
    : MRasterLayer(picture, 0.0f, 0.0f, picture ? static_cast<float>(picture->width) : 0.0f,
                   picture ? static_cast<float>(picture->height) : 0.0f)
{}

MRasterLayer::MRasterLayer(PictureData* picture, float left, float top, float right, float bottom)
    : MPictureLayer(picture)
{
    // The base constructor has already added the parts of the whole picture. They are dropped here
    // so that the layer shows nothing until the first rebuild.
    ClearVisiblePieces();
    AddRange(left, top, right, bottom, 0.0f, 0.0f);
}

void MRasterLayer::AddRange(float left, float top, float right, float bottom, float dx, float dy)
{
    const float pictureWidth = picture ? static_cast<float>(picture->width) : 0.0f;
    const float pictureHeight = picture ? static_cast<float>(picture->height) : 0.0f;
    const Range range{std::max(left, 0.0f),
                      std::max(top, 0.0f),
                      std::min(right, pictureWidth),
                      std::min(bottom, pictureHeight),
                      dx,
                      dy};
    const int32_t w = TruncToInt32(range.right - range.left + dx), h = TruncToInt32(range.bottom - range.top + dy);
    rangeWidth = ranges.empty() ? w : std::max(rangeWidth, w);
    rangeHeight = ranges.empty() ? h : std::max(rangeHeight, h);
    ranges.push_back(range);
}

void MRasterLayer::ClearRanges()
{
    ClearVisiblePieces();
    ranges.clear();
    rangeWidth = rangeHeight = 0;
}

void MRasterLayer::Rebuild()
{
    for (const Range& range : ranges) {
        if (amplitude == 0)
            AddVisiblePieces(range.left, range.top, range.right, range.bottom, range.dx, range.dy);
        else
            AddRows(range);
    }
}

void MRasterLayer::AddRows(const Range& range)
{
    const float rows = range.bottom - range.top;
    const float fullWidth = range.right - range.left + range.dx;
    // A wavelength or cycle time of 0 would divide by zero: no wavelength means no shift, no
    // cycle time a wave that does not travel.
    const float k = cycleLines != 0 ? 6.2831855f / static_cast<float>(cycleLines) : 0.0f;
    float phase = 0.0f;
    // Frames × 1000 ÷ 60 turns the frame count into milliseconds at 60 frames per second. Over
    // cycleTime milliseconds the phase falls by k × (rangeHeight / 2, an integer division). For
    // cycleLines 32, cycleTime 1000, rangeHeight 480 and time 60, the phase is −240k, so a crest
    // sits 240 rows lower than at time 0.
    if (cycleTime != 0)
        phase = ((((static_cast<float>(time) * k) * -1000.0f) / 60.0f) / static_cast<float>(cycleTime)) *
                static_cast<float>(rangeHeight / 2);
    for (int32_t i = 0; static_cast<float>(i) < rows; ++i) {
        const float top = range.top + static_cast<float>(i), bottom = top + 1.0f;
        const float y = static_cast<float>(i) + range.dy;
        int32_t offset = 0;
        if (cycleLines != 0) {
            const float angle = y * k + phase;
            offset =
                TruncToInt32(static_cast<float>(std::sin(static_cast<double>(angle))) * static_cast<float>(amplitude));
        }
        if (offset == 0) {
            AddVisiblePieces(range.left, top, range.right, bottom, range.dx, y);
        } else if (offset > 0) {
            // A row pushed right leaves a gap at its left edge. When the range sits at dx 0, the
            // row's first offset pixels are drawn unshifted there first, then the shifted row:
            // with offset 5 on 0..640, source 0..5 goes at 0 and the row at 5..645.
            if (range.dx == 0.0f)
                AddVisiblePieces(range.left, top, range.left + static_cast<float>(offset), bottom, range.dx, y);
            AddVisiblePieces(range.left, top, range.right, bottom, range.dx + static_cast<float>(offset), y);
        } else {
            AddVisiblePieces(range.left, top, range.right, bottom, range.dx + static_cast<float>(offset), y);
            // A row pushed left shows its last |offset| pixels again at its unshifted right end:
            // with offset −5 on 0..640, source 635..640 goes at 635. This happens only for ranges
            // reaching the widest extent.
            if (fullWidth >= static_cast<float>(rangeWidth))
                AddVisiblePieces(range.right + static_cast<float>(offset), top, range.right, bottom,
                                 fullWidth + static_cast<float>(offset), y);
        }
    }
}

void MRasterLayer::SetAmplitude(int32_t value)
{
    if (value == amplitude)
        return;
    const int32_t old = amplitude;
    amplitude = value;
    // Only a change to 0 rebuilds at once; any other change waits for the next Update. A negative
    // amplitude is kept, but Update then leaves the parts as they are.
    if (old != 0 && value == 0) {
        time = 0;
        ClearVisiblePieces();
        Rebuild();
    }
}

void MRasterLayer::Update()
{
    if (amplitude <= 0)
        return;
    ClearVisiblePieces();
    time = static_cast<uint32_t>(static_cast<float>(time) + GetFrameStep());
    Rebuild();
}
