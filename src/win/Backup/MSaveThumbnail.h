#pragma once
// The picture a list-mode save carries in its slot record: the capture fitted into the list's
// thumbnail size keeping its aspect ratio, centred, the uncovered columns or rows black. The
// capture is read at twice the fitted size and every thumbnail pixel is the mean of a 2 x 2 block,
// 3 bytes per pixel R, G, B, rows top to bottom without gaps.
#include <cstdint>
#include <functional>

// Reads the capture stretched to width x height into `buffer` (3 bytes a pixel, rows of
// width x 3 bytes); false when nothing could be read (the buffer then keeps what it held).
using MThumbnailReader = std::function<bool(uint8_t* buffer, int width, int height)>;

// Fills the thumbnailWidth x thumbnailHeight field from a capture of captureWidth x
// captureHeight. Returns whether a picture was made (the slot's "thumbnail present"): false with
// the field untouched for a capture without pixels (width or height not positive) or one whose
// read-back size would not fit; true for an empty thumbnail size, which makes an empty picture.
bool MakeSaveThumbnail(uint8_t* field, uint32_t thumbnailWidth, uint32_t thumbnailHeight, float captureWidth,
                       float captureHeight, const MThumbnailReader& read);
