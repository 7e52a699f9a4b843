#pragma once
// Motion documents written as JSON from small descriptions: a layer is a label, a type and the
// keys that differ from a complete default layer of that type; a clip lists its layers (the
// "layerIndexMap" follows their pre-order numbering) and the clip keys that differ from a complete
// default clip. Every required key is present unless the caller removes it. psbjson encodes the
// result.

#include <map>
#include <string>
#include <vector>

// Key -> JSON value text. An empty value text removes the key.
using MotionJsonKeys = std::map<std::string, std::string>;

struct MotionLayerSpec {
    std::string label;
    int type = 0;
    MotionJsonKeys keys;
    std::vector<MotionLayerSpec> children{};
};

// A key frame: {"time": t, "type": type, "content": {"mask": mask, ...content}}; type 0 has no
// content.
std::string MotionFrameJson(float time, int type, int mask = 0, const std::string& content = "");

// A frame of the clip's "tag" timeline whose label is its action; type 2 ends the timeline.
std::string MotionTagJson(float time, const std::string& action, bool sync = false, int type = 1);

// A LAYOUT key frame carrying the action `action` (none when empty).
std::string MotionActionFrameJson(float time, const std::string& action);

// A JSON array of items.
std::string MotionJsonList(const std::vector<std::string>& items);

// The layer object, its children included.
std::string MotionLayerJson(const MotionLayerSpec& layer);

// The clip object with its "layerIndexMap" and "layer" built from `layers`.
std::string MotionClipJson(const std::vector<MotionLayerSpec>& layers, const MotionJsonKeys& keys = {});

// A motion document: chara -> motion name -> clip JSON, plus root keys (an "easing" list with a
// linear and an ease-in curve, a "screenSize" of 1280 x 720 and a source "src" with the icons
// "a" (300 x 100) and "b" (10 x 1000) by default).
using MotionCharaClips = std::map<std::string, std::map<std::string, std::string>>;
std::string MotionDocumentJson(const MotionCharaClips& charas, const MotionJsonKeys& rootKeys = {});
