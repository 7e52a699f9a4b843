#pragma once
// The evaluation fixture shared by the determinism tests and the evaluation benchmark: a clip of
// chara "c" named "eval" that loops over 60 frames with `layerCount` layers: one Bezier-meshed
// OBJ layer deforming its children, layers tweening with easing curves, coordinate paths,
// colours and opacity, a variable timeline driving a parameter and a layer bound to it.

#include <cstdint>
#include <string>
#include <vector>

#include "src/core/motion/MMotionPlayer.h"

std::string MotionEvalDocument(int layerCount);

// Every evaluated number of the player's layers as raw bits: matrices, positions, angles,
// zooms, slants, opacity, colours, flags, mesh control grids and vertex grids.
void MotionAppendSnapshot(const MMotionPlayer& player, std::vector<uint32_t>* out);

// Every field of the items in `items`, in order, as raw bits: the clip rectangle, the grid's
// points and the mask item's fields by value, member lists by count.
void MotionAppendDrawItems(const std::vector<MMotionDrawItem*>& items, std::vector<uint32_t>* out);
