#pragma once
// MTexPSBObject: a PSB document whose pictures become textures as soon as it is built, on the
// worker that reads it, after which its pixel data is dropped.
//
// The file reader builds one instead of a plain PSBObject while automatic texture extraction is
// on (InstallTexturedDocuments puts the maker in place). A document whose root has an "id" and a
// "spec" equal to the running platform spec or "common" has the texture nodes of its kind
// turned into textures, in order ("rsc" containers walk their members as documents of their
// own); the kinds "rsc", "motion", "map" and "image" are then purged and lose their resource
// data, so their pictures live only in the texture cache, keyed by this document's nodes. A
// document of more texture nodes than a document may make at once (kMostDocumentTextures) has
// none made here and keeps its data, from which each user makes what it shows.
// Other documents, and every document read while there is no display device, are left as they
// were.
//
// The textures belong to the document and are given back when it is destroyed (on the main
// thread); a texture still used elsewhere lives on through its other cache references.
#include "src/core/psb/PSBObject.h"
#include "src/core/texture/MPSBTexture.h"

#include <cstdint>
#include <memory>
#include <vector>

class MTexPSBObject : public PSBObject {
public:
    // Adopts `data` (malloc'ed, freed with the document) and makes the textures; `name` is the
    // file it was read from (PSBObject::Name).
    MTexPSBObject(uint8_t* data, uint32_t size, int unused = 0, const std::string& name = {});
    ~MTexPSBObject() override;

    // The textures in the order they were made.
    const std::vector<std::unique_ptr<MPSBTexture>>& Textures() const { return m_textures; }

private:
    // The walk from the root: finds the texture nodes, makes them, drops the pixel data (kept when
    // they are refused as a whole).
    void WalkTextures(const PSBValueRef& root);
    // Appends the texture nodes of `value` (and of an "rsc" container's members) in order; false
    // when the document is not one whose pictures become textures. Purges at the top level.
    bool FindTextureNodes(const PSBValueRef& value, bool topLevel, std::vector<PSBValueRef>& nodes);

    std::vector<std::unique_ptr<MPSBTexture>> m_textures;
};

// The file reader's maker of textured documents.
PSBObject* CreateTexPSBObject(uint8_t* data, uint32_t size, const std::string& name = {});
// Installs CreateTexPSBObject as the file reader's maker of textured documents.
void InstallTexturedDocuments();
