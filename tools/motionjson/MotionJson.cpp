/*
 * Builds motion documents as JSON text by joining strings: a layer spec becomes a layer object, a
 * list of layers becomes a clip, and clips grouped by chara become a document. Each level starts
 * from a table of default keys and then lets the caller's keys replace them, so callers name only
 * what differs. Values are raw JSON fragments put in as given, with no quoting or escaping added.
 * Keys come out in the order MotionJsonKeys iterates, and a key whose value is an empty string is
 * left out.
 */
#include "tools/motionjson/MotionJson.h"

#include <cstdio>

namespace {
// Skipping empty values lets a caller remove a default key by overriding it with ""; `first`
// decides whether a comma goes before the key.
std::string ObjectJson(const MotionJsonKeys& keys)
{
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : keys) {
        if (value.empty())
            continue;
        out += (first ? "\"" : ", \"") + key + "\": " + value;
        first = false;
    }
    return out + "}";
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The keys every layer gets, plus the extra keys of a few numbered types; any other type gets only
// the shared set.
MotionJsonKeys DefaultLayerKeys(int type)
{
    MotionJsonKeys keys = {
        {"parameterize", "null"},           {"frameList", "[]"},    {"inheritMask", "0"},
        {"transformOrder", "[0, 3, 2, 1]"}, {"coordinate", "0"},    {"joinTarget", "false"},
        {"groundCorrection", "false"},      {"meshTransform", "0"}, {"type", std::to_string(type)},
    };
    switch (type) {
    case 0: keys["objTriPriority"] = "0"; break;
    case 1: keys["shape"] = "2"; break;
    case 3: keys["motionIndependentLayerInherit"] = "false"; break;
    case 4:
        keys.insert({{"particle", "1"},
                     {"particleMaxNum", "8"},
                     {"particleAccelRatio", "1.5"},
                     {"particleInheritAngle", "false"},
                     {"particleInheritVelocity", "0"},
                     {"particleFlyDirection", "0"},
                     {"particleApplyZoomToVelocity", "0"},
                     {"particleDeleteOutsideScreen", "false"},
                     {"particleMotionList", "[]"},
                     {"particleTriVolume", "false"}});
        break;
    case 9: keys["anchor"] = "0"; break;
    case 10: keys["screenBounds"] = "{\"left\": -10.5, \"top\": -20, \"right\": 30, \"bottom\": 40}"; break;
    case 12: keys["stencilCompositeMaskLayerList"] = "[]"; break;
    default: break;
    }
    return keys;
}

// Depth-first with each parent before its children, which fixes the indices MotionClipJson gives
// to the labels.
void CollectLabels(const std::vector<MotionLayerSpec>& layers, std::vector<std::string>* labels)
{
    for (const MotionLayerSpec& layer : layers) {
        labels->push_back(layer.label);
        CollectLabels(layer.children, labels);
    }
}
} // namespace

// A type 0 frame holds only time and type, and any content passed is dropped. Other types wrap the
// mask and the content. For example, (0, 2, 2, "") gives {"time": 0, "type": 2, "content":
// {"mask": 2}}.
std::string MotionFrameJson(float time, int type, int mask, const std::string& content)
{
    char head[96];
    std::snprintf(head, sizeof head, "{\"time\": %g, \"type\": %d", static_cast<double>(time), type);
    std::string out = head;
    if (type != 0)
        out += ", \"content\": {\"mask\": " + std::to_string(mask) + (content.empty() ? "" : ", " + content) + "}";
    return out + "}";
}

// The action string is used as both the tag's label and its action.
std::string MotionTagJson(float time, const std::string& action, bool sync, int type)
{
    char head[64];
    std::snprintf(head, sizeof head, "{\"time\": %g, \"type\": %d", static_cast<double>(time), type);
    return head + std::string(", \"content\": {\"label\": ") + Quoted(action) +
           ", \"align\": false, \"sync\": " + (sync ? "true" : "false") + ", \"action\": " + Quoted(action) + "}}";
}

// An empty action gives a mask-0 frame with no "act" key. Any other action gives mask 0x40000 with
// "act".
std::string MotionActionFrameJson(float time, const std::string& action)
{
    return action.empty() ? MotionFrameJson(time, 2, 0)
                          : MotionFrameJson(time, 2, 0x40000, "\"act\": " + Quoted(action));
}

std::string MotionJsonList(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + items[i];
    return out + "]";
}

std::string MotionLayerJson(const MotionLayerSpec& layer)
{
    MotionJsonKeys keys = DefaultLayerKeys(layer.type);
    keys["label"] = Quoted(layer.label);
    std::vector<std::string> children;
    for (const MotionLayerSpec& child : layer.children)
        children.push_back(MotionLayerJson(child));
    keys["children"] = MotionJsonList(children);
    for (const auto& [key, value] : layer.keys)
        keys[key] = value;
    return ObjectJson(keys);
}

// layerIndexMap numbers labels in depth-first order. For a top-level "page" with children a and b,
// page is 0, a is 1 and b is 2. emplace keeps the first index when a label repeats.
std::string MotionClipJson(const std::vector<MotionLayerSpec>& layers, const MotionJsonKeys& overrides)
{
    std::vector<std::string> labels;
    CollectLabels(layers, &labels);
    MotionJsonKeys map;
    for (size_t i = 0; i < labels.size(); ++i)
        map.emplace(labels[i], std::to_string(i));
    std::vector<std::string> layerJson;
    for (const MotionLayerSpec& layer : layers)
        layerJson.push_back(MotionLayerJson(layer));
    MotionJsonKeys keys = {
        {"type", "0"},
        {"priority", "[]"},
        {"tag", "[]"},
        {"loopTime", "-1"},
        {"lastTime", "10"},
        {"bounds", "{\"left\": -1, \"top\": -2, \"right\": 3, \"bottom\": 4}"},
        {"parameter", "[]"},
        {"parameterize", "null"},
        {"layerIndexMap", ObjectJson(map)},
        {"layer", MotionJsonList(layerJson)},
        {"variable", "[]"},
        {"referenceProjectFileList", "[]"},
    };
    // Applied after the defaults, so a caller's "priority", "parameter" or "lastTime" replaces the
    // default one (lastTime 10).
    for (const auto& [key, value] : overrides)
        keys[key] = value;
    return ObjectJson(keys);
}

// Each chara becomes {"motion": {name: clip}}, with clips given as finished JSON text. rootKeys
// replaces defaults such as the 1280 x 720 "screenSize" and the "source".
std::string MotionDocumentJson(const MotionCharaClips& charas, const MotionJsonKeys& rootKeys)
{
    MotionJsonKeys object;
    for (const auto& [chara, clips] : charas) {
        MotionJsonKeys motions;
        for (const auto& [name, clip] : clips)
            motions[name] = clip;
        object[chara] = "{\"motion\": " + ObjectJson(motions) + "}";
    }
    MotionJsonKeys keys = {
        {"id", "\"motion\""},
        {"spec", "\"common\""},
        {"version", "3.03"},
        {"easing",
         "[[{\"x\": [0, 1], \"y\": [0, 1], \"p\": [0, 0]}], [{\"x\": [0, 0.5, 1], \"y\": [0, 0.2, 1], "
         "\"p\": [0, 1.2, 0]}]]"},
        {"screenSize", "{\"width\": 1280, \"height\": 720, \"originX\": 0, \"originY\": 0}"},
        {"source",
         "{\"src\": {\"icon\": {\"a\": {\"originX\": 150, \"originY\": 50, \"left\": 0, \"top\": 0, "
         "\"width\": 300, \"height\": 100}, \"b\": {\"originX\": 5, \"originY\": 500, \"left\": 300, "
         "\"top\": 0, \"width\": 10, \"height\": 1000}}, \"texture\": {\"name\": \"src\"}}}"},
        {"object", ObjectJson(object)},
    };
    for (const auto& [key, value] : rootKeys)
        keys[key] = value;
    return ObjectJson(keys);
}
