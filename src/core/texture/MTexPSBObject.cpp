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
        WalkTextures(Root());
}

MTexPSBObject::~MTexPSBObject() = default;

void MTexPSBObject::WalkTextures(const PSBValueRef& root)
{
    std::vector<PSBValueRef> nodes;
    if (!FindTextureNodes(root, true, nodes))
        return;
    // Every node of the document is known before any is made: what they leave blank is counted
    // for the document as a whole.
    m_textures = CreateTexturesFromPSB(nodes);
    // Refused as a whole (more nodes than a document may make at once), the document keeps its
    // pixels: each of its users makes what it shows within the bound from them.
    if (m_textures.size() == nodes.size())
        ReleaseResources();
}

bool MTexPSBObject::FindTextureNodes(const PSBValueRef& given, bool topLevel, std::vector<PSBValueRef>& nodes)
{
    PSBValueRef idValue, specValue;
    if (given.Kind() != kPSBKindObject || !given.FindKey("id", &idValue) || !given.FindKey("spec", &specValue))
        return false;
    const char* spec = specValue.ToString();
    if (PlatformSpec() != spec && std::strcmp(spec, "common") != 0)
        return false;
    const char* id = idValue.ToString();
    const char* const kKinds[] = {"rsc", "motion", "map", "image"};
    int kind = -1;
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(id, kKinds[i]) == 0)
            kind = i;
    if (kind < 0)
        return false; // "font" documents make their own textures; other kinds have none
    PSBValueRef value = given;
    if (topLevel) {
        // The structure moves into a smaller buffer; cursors keep their positions, so the walk
        // continues from the root of the purged document.
        Purge();
        value = Root();
    }
    auto add = [&nodes](const PSBValueRef& node) { nodes.push_back(node); };
    auto unlessNull = [&add](const PSBValueRef& node) {
        if (node.Kind() != kPSBKindNull)
            add(node);
    };
    switch (kind) {
    case 0: { // "rsc": every member is a document of its own, in stored key order
        const PSBValueRef members = value.GetKey("rsc");
        for (uint32_t i = 0; i < members.Count(); ++i)
            FindTextureNodes(members.MemberAt(i, nullptr), false, nodes);
        break;
    }
    case 1: { // "motion"
        const PSBValueRef sources = value.GetKey("source");
        for (uint32_t i = 0; i < sources.Count(); ++i)
            add(sources.MemberAt(i, nullptr).GetKey("texture"));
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
                add(textures.Item(j).GetKey("image"));
        }
        break;
    }
    }
    return true;
}

PSBObject* CreateTexPSBObject(uint8_t* data, uint32_t size, const std::string& name)
{
    return new MTexPSBObject(data, size, 0, name);
}

void InstallTexturedDocuments() { SetTexturedDocumentFactory(&CreateTexPSBObject); }
