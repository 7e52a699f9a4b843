#pragma once
// Character documents for the character runtime tests, written as JSON: a complete "metadata"
// with every required section empty, and the keys a test changes. An empty value text removes
// the key.

#include <map>
#include <memory>
#include <string>

#include "src/core/psb/PSBObject.h"

using KinraJsonKeys = std::map<std::string, std::string>;

// {"metadata": {...}} with "base" {"chara": "c", "motion": "m"}, "mirror" false, "scale" 1 and
// every required control section empty, then `keys` applied.
std::string KinraDocumentJson(const KinraJsonKeys& keys = {});

// The JSON as a loaded document; fails the test when it does not encode.
std::shared_ptr<PSBObject> KinraDocument(const std::string& json);
