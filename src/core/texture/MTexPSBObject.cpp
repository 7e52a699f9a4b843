#include "src/core/texture/MTexPSBObject.h"

#include "src/core/config/MAppSettings.h"
#include "src/core/file/MFileReadTask.h"
#include "src/core/texture/MTextureImage.h"

#include <cstring>

MTexPSBObject::MTexPSBObject(uint8_t* data, uint32_t size, int /*unused*/, const std::string& name)
    : PSBObject(data, size, kPSBAdopted)
{
    SetName(name);
    // Without a device no texture can be made, so the document keeps its pixel data.
    if (TextureDevice())
        WalkTextures(Root(), true);
}

MTexPSBObject::~MTexPSBObject() = default;

void MTexPSBObject::Add(const PSBValueRef& node) { m_textures.push_back(CreateTextureFromPSB(node)); }

void MTexPSBObject::WalkTextures(const PSBValueRef& given, bool topLevel)
{
    PSBValueRef idValue, specValue;
    if (given.Kind() != kPSBKindObject || !given.FindKey("id", &idValue) || !given.FindKey("spec", &specValue))
        return;
    const char* spec = specValue.ToString();
    if (PlatformSpec() != spec && std::strcmp(spec, "common") != 0)
        return;
    const char* id = idValue.ToString();
    const char* const kKinds[] = {"rsc", "motion", "map", "image"};
    int kind = -1;
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(id, kKinds[i]) == 0)
            kind = i;
    if (kind < 0)
        return; // "font" documents make their own textures; other kinds have none
    PSBValueRef value = given;
    if (topLevel) {
        // The structure moves into a smaller buffer; cursors keep their positions, so the walk
        // continues from the root of the purged document.
        Purge();
        value = Root();
    }
    auto unlessNull = [this](const PSBValueRef& node) {
        if (node.Kind() != kPSBKindNull)
            Add(node);
    };
    switch (kind) {
    case 0: { // "rsc": every member is a document of its own, in stored key order
        const PSBValueRef members = value.GetKey("rsc");
        for (uint32_t i = 0; i < members.Count(); ++i)
            WalkTextures(members.MemberAt(i, nullptr), false);
        break;
    }
    case 1: { // "motion"
        const PSBValueRef sources = value.GetKey("source");
        for (uint32_t i = 0; i < sources.Count(); ++i)
            Add(sources.MemberAt(i, nullptr).GetKey("texture"));
        break;
    }
    case 2: { // "map"
        const PSBValueRef layers = value.GetKey("layer");
        for (uint32_t i = 0; i < layers.Count(); ++i) {
            const PSBValueRef layer = layers.Item(i);
            const char* className = layer.GetKey("className").ToString();
            if (std::strcmp(className, "ChipLayerItem") == 0) {
                unlessNull(layer.GetKey("image"));
            } else if (std::strcmp(className, "BezierLayerItem") == 0) {
                const PSBValueRef textures = layer.GetKey("texture");
                for (uint32_t j = 0; j < textures.Count(); ++j) {
                    const PSBValueRef t = textures.Item(j);
                    unlessNull(t.GetKey("textureLane"));
                    unlessNull(t.GetKey("textureWall"));
                    const PSBValueRef sides = t.GetKey("textureLaneSide");
                    unlessNull(sides.Item(0));
                    unlessNull(sides.Item(1));
                }
            }
        }
        break;
    }
    case 3: { // "image"
        const PSBValueRef lists = value.GetKey("imageList");
        for (uint32_t i = 0; i < lists.Count(); ++i) {
            const PSBValueRef textures = lists.Item(i).GetKey("texture");
            for (uint32_t j = 0; j < textures.Count(); ++j)
                Add(textures.Item(j).GetKey("image"));
        }
        break;
    }
    }
    if (topLevel)
        ReleaseResources();
}

PSBObject* CreateTexPSBObject(uint8_t* data, uint32_t size, const std::string& name)
{
    return new MTexPSBObject(data, size, 0, name);
}

void InstallTexturedDocuments() { SetTexturedDocumentFactory(&CreateTexPSBObject); }
