#pragma once
// Reading motion documents at the boundary. Indices and lengths taken from a document are
// checked before they are used, and a bad one ends the program through the document fatal path
// like a missing key, naming the key it came from, so that a damaged document never makes the
// engine read past a list.

#include <cstddef>
#include <cstdint>

#include "src/core/psb/PSBValueRef.h"

// Item `index` of `list`; fatal "psb: index %u of '%s' is out of range." when `list` is not a
// list or has no such item (`key` names the list in the message).
PSBValueRef MotionRequiredItem(const PSBValueRef& list, uint32_t index, const char* key);

// Fatal with the message above unless `list` is a list of at least `count` items.
void MotionRequireCount(const PSBValueRef& list, uint32_t count, const char* key);

// `value` as an index below `count`; fatal with the message above otherwise (`key` names where
// the index came from).
uint32_t MotionRequireIndex(int64_t value, size_t count, const char* key);
