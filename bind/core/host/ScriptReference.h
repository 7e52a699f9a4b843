#pragma once
// The script reference: every class, global function and constant the machine's registration
// made, written as Markdown from the machine itself and the binding kit's records (argument and
// result types of converted methods, where each registration was written). The descriptions,
// forms and constructor lines come from the `///` blocks beside the registrations and natives in
// the sources under `sourceRoot` (ReferenceSources.h says where); without sources the reference
// has none.
#include <cstddef>
#include <string>
#include "squirrel/include/squirrel.h"

std::string WriteScriptReference(HSQUIRRELVM v, const std::string& sourceRoot);

// What the reference still lacks: a constructor line for a class whose constructor reads its own
// arguments, a sentence or the arguments of a member, a sentence of a constant. `report` lists
// each gap under the file its text belongs in (only files under `folder` when it is given), with
// counts by file and kind; `gaps` counts them.
struct ScriptReferenceCheck {
    std::string report;
    size_t gaps = 0;
};
ScriptReferenceCheck CheckScriptReference(HSQUIRRELVM v, const std::string& sourceRoot, const std::string& folder);
