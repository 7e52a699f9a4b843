#pragma once
// The script reference: every class, global function and constant the machine's registration
// made, written as Markdown from the machine itself and the binding kit's records (argument and
// result types of converted methods). Short descriptions come from the comments above the native
// functions and classes in the binding's sources under `sourceRoot`; without sources the
// reference has no descriptions.
#include <string>
#include "squirrel/include/squirrel.h"

std::string WriteScriptReference(HSQUIRRELVM v, const std::string& sourceRoot);
