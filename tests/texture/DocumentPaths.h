#pragma once
// The paths that make a document's textures, for the tests of what a document may make: each reads a
// document made from a list of texture nodes and has its users make its textures, twice where a
// game does (a picture shown twice, a motion on both planes of a layer, two fonts of one document,
// two characters over one motion), returning what every user got.
#include "character_animation/MKinra.h"
#include "src/core/font/MPSBFont.h"
#include "src/core/motion/MMotionLayer.h"
#include "src/core/texture/MTexPSBObject.h"
#include "src/core/view/MPictureLayer.h"
#include "tests/kinra/KinraTestSupport.h"
#include "tests/texture/TextureTestSupport.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline std::string Joined(const std::vector<std::string>& items, size_t from = 0, size_t to = std::string::npos)
{
    std::string out;
    for (size_t i = from; i < std::min(to, items.size()); ++i)
        out += (out.empty() ? "" : ", ") + items[i];
    return out;
}

inline std::string PictureJson(const std::vector<std::string>& nodes)
{
    std::vector<std::string> pieces;
    for (const std::string& node : nodes)
        pieces.push_back("{\"left\": 0, \"top\": 0, \"width\": 8, \"height\": 8, \"image\": " + node + "}");
    return "{\"id\": \"image\", \"spec\": \"common\", \"imageList\": [{\"label\": \"p\", \"width\": 8, \"height\": 8, "
           "\"texture\": [" +
           Joined(pieces) + "]}]}";
}

inline std::string MotionJson(const std::vector<std::string>& nodes)
{
    std::vector<std::string> sources;
    for (size_t i = 0; i < nodes.size(); ++i)
        sources.push_back("\"s" + std::to_string(10000 + i) + "\": {\"texture\": " + nodes[i] + ", \"icon\": {}}");
    return "{\"id\": \"motion\", \"spec\": \"common\", \"label\": \"m\", \"source\": {" + Joined(sources) +
           "}, \"object\": {}}";
}

inline std::string MapJson(const std::vector<std::string>& nodes, size_t from = 0, size_t to = std::string::npos)
{
    std::vector<std::string> layers;
    for (size_t i = from; i < std::min(to, nodes.size()); ++i)
        layers.push_back("{\"className\": \"ChipLayerItem\", \"image\": " + nodes[i] + "}");
    return "{\"id\": \"map\", \"spec\": \"common\", \"layer\": [" + Joined(layers) + "]}";
}

// A container of a map holding the first half of the nodes and a picture holding the rest.
inline std::string RscJson(const std::vector<std::string>& nodes)
{
    const size_t half = nodes.size() / 2;
    const std::vector<std::string> rest(nodes.begin() + static_cast<std::ptrdiff_t>(half), nodes.end());
    return "{\"id\": \"rsc\", \"spec\": \"common\", \"rsc\": {\"a\": " + MapJson(nodes, 0, half) +
           ", \"b\": " + (rest.empty() ? MapJson({}) : PictureJson(rest)) + "}}";
}

inline std::string FontJson(const std::vector<std::string>& nodes)
{
    return "{\"id\": \"font\", \"spec\": \"win\", \"version\": 1.08, \"label\": \"g\", \"maxWidth\": 24, "
           "\"maxHeight\": 32, \"code\": {\"A\": {\"id\": 0, \"x\": 0, \"y\": 0, \"w\": 2, \"h\": 2, \"width\": 2, "
           "\"height\": 2, \"a\": 2, \"b\": 1, \"d\": 2}}, \"source\": [" +
           Joined(nodes) + "]}";
}

inline std::unique_ptr<MTexPSBObject> Loaded(const std::vector<uint8_t>& bytes)
{
    return std::make_unique<MTexPSBObject>(AdoptableCopy(bytes), static_cast<uint32_t>(bytes.size()));
}
inline std::unique_ptr<MTexPSBObject> Loaded(const std::string& json) { return Loaded(EncodeJson(json)); }

// A document that keeps its pixels.
inline std::unique_ptr<PSBObject> Kept(const std::vector<uint8_t>& bytes)
{
    auto document = std::make_unique<PSBObject>(bytes.data(), bytes.size(), kPSBCopied);
    EXPECT_TRUE(document->IsValid()) << document->Error();
    return document;
}

// The lines saying that texture nodes were refused.
inline size_t RefusalLines(const std::string& log)
{
    size_t lines = 0;
    for (size_t at = log.find("refused"); at != std::string::npos; at = log.find("refused", log.find('\n', at)))
        ++lines;
    return lines;
}

// How many of the textures a path's users got were made.
inline size_t Made(const std::vector<MPSBTexture*>& textures)
{
    return static_cast<size_t>(
        std::count_if(textures.begin(), textures.end(), [](const MPSBTexture* t) { return t && t->texture; }));
}

// The picture "p" of `document` loaded twice (a picture shown twice), the textures of both kept.
inline void ShowTwice(const PSBObject& document, std::vector<std::shared_ptr<void>>& keep,
                      std::vector<MPSBTexture*>& got)
{
    for (int shown = 0; shown < 2; ++shown) {
        auto picture = std::make_shared<PictureData>();
        EXPECT_TRUE(LoadPictureFromPSB(*picture, document.Root(), "p"));
        for (PicturePiece& piece : picture->pieces)
            got.push_back(piece.texture.get());
        keep.push_back(picture);
    }
}

// The paths that make a document's textures. Each reads a document and has its users make its
// textures, twice where a game does (a picture shown twice, a motion on both planes of a layer, two
// fonts of one document), returning what every user got.
struct Path {
    const char* name;
    std::function<std::string(const std::vector<std::string>&)> json;
    // Reads the encoded document.
    std::function<std::vector<MPSBTexture*>(const std::vector<uint8_t>&, std::vector<std::shared_ptr<void>>&)> use;
};

inline const std::vector<Path>& Paths()
{
    static const auto extracted = [](const std::vector<uint8_t>& bytes, std::vector<std::shared_ptr<void>>& keep) {
        std::shared_ptr<MTexPSBObject> document = Loaded(bytes);
        keep.push_back(document);
        std::vector<MPSBTexture*> got;
        for (const auto& t : document->Textures())
            got.push_back(t.get());
        return got;
    };
    static const std::vector<Path> paths = {
        {"picture", PictureJson,
         [&](const std::vector<uint8_t>& bytes, std::vector<std::shared_ptr<void>>& keep) {
             std::vector<MPSBTexture*> got = extracted(bytes, keep);
             ShowTwice(*static_cast<MTexPSBObject*>(keep.back().get()), keep, got);
             return got;
         }},
        {"picture of a document that keeps its pixels", PictureJson,
         [](const std::vector<uint8_t>& bytes, std::vector<std::shared_ptr<void>>& keep) {
             std::shared_ptr<PSBObject> document = Kept(bytes);
             keep.push_back(document);
             std::vector<MPSBTexture*> got;
             ShowTwice(*document, keep, got);
             return got;
         }},
        {"motion", MotionJson,
         [&](const std::vector<uint8_t>& bytes, std::vector<std::shared_ptr<void>>& keep) {
             std::vector<MPSBTexture*> got = extracted(bytes, keep);
             const auto* document = static_cast<MTexPSBObject*>(keep.back().get());
             for (int plane = 0; plane < 2; ++plane) {
                 auto layer = std::make_shared<MMotionLayer>();
                 EXPECT_GE(layer->LoadMotionFile(document), 0);
                 keep.push_back(layer);
                 for (size_t slot = 0; slot < layer->GetTextureSlotCount(); ++slot)
                     if (MPSBTexture* texture = layer->GetTexture(static_cast<int32_t>(slot)))
                         got.push_back(texture);
             }
             return got;
         }},
        {"character", MotionJson,
         [&](const std::vector<uint8_t>& bytes, std::vector<std::shared_ptr<void>>& keep) {
             // A character draws through the motion its document names, loaded on its layer:
             // two characters over one layer use the sources that motion made.
             std::vector<MPSBTexture*> got = extracted(bytes, keep);
             const auto* document = static_cast<MTexPSBObject*>(keep.back().get());
             auto layer = std::make_shared<MMotionLayer>();
             EXPECT_GE(layer->LoadMotionFile(document), 0);
             keep.push_back(layer);
             const std::shared_ptr<PSBObject> character = KinraDocument(KinraDocumentJson());
             keep.push_back(character);
             for (int shown = 0; shown < 2; ++shown)
                 keep.push_back(std::make_shared<MKinra>(layer.get(), character.get()));
             for (size_t slot = 0; slot < layer->GetTextureSlotCount(); ++slot)
                 if (MPSBTexture* texture = layer->GetTexture(static_cast<int32_t>(slot)))
                     got.push_back(texture);
             return got;
         }},
        {"map", [](const std::vector<std::string>& nodes) { return MapJson(nodes); }, extracted},
        {"rsc", RscJson, extracted},
        {"font", FontJson,
         [](const std::vector<uint8_t>& bytes, std::vector<std::shared_ptr<void>>& keep) {
             std::shared_ptr<PSBObject> document = Kept(bytes);
             keep.push_back(document);
             std::vector<MPSBTexture*> got;
             for (int font = 0; font < 2; ++font) {
                 auto made = std::make_shared<MPSBFont>(document.get(), 1.0f);
                 for (size_t i = 0; i < made->GetSourceCount(); ++i)
                     got.push_back(made->GetSource(i));
                 keep.push_back(made);
             }
             return got;
         }},
    };
    return paths;
}
