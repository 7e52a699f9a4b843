#pragma once
// The process-wide texture cache: textures made from document nodes, shared by every user of the
// same node of the same loaded document. An entry is keyed by the document and the node's
// position in it (a position survives the document's purge), counts its users, and gives its
// record back to the device with the last release. Entries keep their insertion order; two
// loaders that miss on the same node at once each add an entry, and look-ups take the first.
//
// Entries are found by their node and by their record through hash indexes: a look-up or a
// release costs the same however many textures are cached. Every operation runs entirely under
// the cache's mutex, including the device release, so any thread may call them; a failed
// allocation while an entry is added leaves the cache as it was.
//
// An entry may hold what its texture was paid with (the document's share of the texture budget):
// it is let go of with the entry's last reference, after the cache's mutex is released, whoever
// holds that reference and whether or not the document still lives.
#include "src/core/display/MTextureRecord.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class PSBObject;

// The first entry of (document, node) gains a reference and its record is returned; null when
// there is none.
MTextureRecord* FindCachedTexture(const PSBObject* document, uint32_t node);
// Appends an entry with one reference, holding `paidWith` until its last release.
void AddCachedTexture(MTextureRecord* texture, const PSBObject* document, uint32_t node,
                      std::shared_ptr<const void> paidWith = nullptr);
// The first entry holding `texture` loses a reference; at none the record goes back to the
// display's device and the entry is removed. A texture without an entry is ignored.
void ReleaseCachedTexture(MTextureRecord* texture);

// For the resource meter and tests: entries, and the references of the first entry holding
// `texture` (0 when none).
size_t CachedTextureCount();
uint32_t CachedTextureReferences(const MTextureRecord* texture);
