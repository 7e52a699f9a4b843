#pragma once
// MRasterLayer: a picture layer whose picture is cut into one-pixel rows, each shifted sideways
// by a sine wave that travels down the picture over time. The layer keeps the ranges of the
// picture it shows (each with its placement) and makes its parts from them on every update while
// the amplitude is positive; the gap a shifted row leaves at the edge is filled by drawing the
// row's end again there.
#include <cstdint>
#include <vector>

#include "src/core/view/MPictureLayer.h"

class MRasterLayer : public MPictureLayer {
public:
    struct Range {
        float left, top, right, bottom, dx, dy;
    };

    // The whole picture, or the rectangle (left, top, right, bottom), as the first range; no
    // parts until the first rebuild.
    explicit MRasterLayer(PictureData* picture);
    MRasterLayer(PictureData* picture, float left, float top, float right, float bottom);

    // Adds a range clamped to the picture (left and top at least 0, right and bottom at most the
    // picture's size) and raises the range width and height.
    void AddRange(float left, float top, float right, float bottom, float dx, float dy);
    // Empties the parts, the ranges and the range size.
    void ClearRanges();
    // Makes the parts of every range: whole with amplitude 0, row by row otherwise.
    void Rebuild();
    // Stores a new amplitude; going from a wave to 0 resets the time and shows the ranges whole.
    void SetAmplitude(int32_t value);

    // While the amplitude is positive: advances the time by the frame step and rebuilds.
    void Update() override;

    std::vector<Range> ranges;
    int32_t rangeWidth = 0, rangeHeight = 0;
    int32_t amplitude = 0;
    int32_t cycleLines = 0; // wavelength in rows
    int32_t cycleTime = 0;  // milliseconds for the wave to travel down half the range height
    uint32_t time = 0;      // frames

private:
    void AddRows(const Range& range);
};
