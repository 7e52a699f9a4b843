#pragma once
// The documents of the save and load list screen, written as JSON for psbjson: the list motion
// (chara "page": the slot template "frame_param", the page motions "page_motion_top" and
// "page_motion_bottom", the base motion "base_layer") from its parts, list fonts and the demo's list
// motion. The list tests build their layouts with it, and orvek-listgen the demo's list screen and
// font.
#include <string>
#include <vector>

#include "tools/motionjson/MotionJson.h"

namespace list_documents {

// A SHAPE layer whose rectangle is (left, top) .. (left + width, top + height): a rectangle shape
// is its layer's position +- 8 x zoom.
MotionLayerSpec RectLayer(const std::string& label, float left, float top, float width, float height);

// A slot frame: a MOTION layer at (x, y) playing the slot template.
MotionLayerSpec SlotFrameLayer(const std::string& label, float x, float y);

// The four clips of the list motion, the root keys given to the document as they are.
struct ListMotionParts {
    std::vector<MotionLayerSpec> slotTemplate, top, bottom, base;
    MotionJsonKeys slotClip{}, topClip{}, bottomClip{}, baseClip{};
    MotionJsonKeys rootKeys{};
};
std::string ListMotionPartsJson(const ListMotionParts& parts);

// What the list tests vary of their layout (a 1280 x 720 screen without pictures).
struct ListMotionPlan {
    bool thumbnail = true;
    float thumbnailWidth = 160.0f;
    float thumbnailHeight = 90.0f;
    int slots = 6;               // nested-motion layers "frame_0" .. in a row of three
    bool shapeNamedFrame = true; // a SHAPE layer "frame_note", which is no slot
    bool actionLabels = true;
};
std::string ListMotionJson(const ListMotionPlan& plan = {});

// A font whose printable ASCII characters are 4 wide in a cell 8 high. Without a glyph sheet
// nothing is drawn; with one (a white 4 x 8 sheet), every character draws a quad from it.
std::string ListFontJson(bool glyphSheet = false);

// A font drawn from 5 x 7 dot patterns, every dot 4 x 4 pixels, white on a transparent glyph sheet
// (cells of 20 x 28): digits, capitals (lower-case letters draw as capitals), the space and
// "/:.-,!?". Each glyph advances 24 pixels, the space 16; lines are 28 high and the document says
// it was made at size 28.
std::string DotFontJson();

// The demo game's list motion: six slots a page on a 640 x 480 screen, each page placed by
// "page_position_param" (a screen's width to either side for each page away from the cursor's),
// with the title and the "decide", "cancel", "delete" and "reset" labels on a bar along the top
// (ListDocuments.cpp).
std::string DemoListMotionJson();

} // namespace list_documents
