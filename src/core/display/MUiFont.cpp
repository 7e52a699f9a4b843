/*
 * Holds one global font pointer; SetUiFont replaces it and never deletes it.
 */
#include "src/core/display/MUiFont.h"

namespace {
MUiFont* g_uiFont = nullptr;
}

MUiFont* GetUiFont() { return g_uiFont; }

void SetUiFont(MUiFont* font) { g_uiFont = font; }
