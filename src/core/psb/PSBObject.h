#pragma once

// PSBObject: one loaded PSB document (versions 1 to 4) read in place.
//
// The document keeps its bytes in one buffer and hands out PSBValueRef cursors
// into it; nothing is decoded into a tree. Before anything is handed out the
// constructor checks the whole document against its size in one pass (magic,
// header offsets, table headers and widths, and every offset, index and type
// byte reachable from the root; lists and objects nested at most 1024 deep;
// key names that lookup and enumeration agree on: a consistent key trie or
// strictly ascending version 1 names, and strictly ascending key indices in
// every object). A document that fails is kept but reports
// IsValid() == false, its Root() is the null cursor and its tables are empty,
// so a damaged file from a save folder or a download can never make the reader
// leave its buffer. Loaders use PSBObject::Load, which refuses such documents.
//
// Ownership modes:
//   kPSBCopied   the constructor copies the caller's bytes; freed with the document.
//   kPSBBorrowed the caller keeps the bytes alive and frees them; never freed here.
//   kPSBAdopted  the caller's buffer, allocated with std::malloc (or
//                PSBObject::AllocateBuffer), becomes the document's; freed with it.
//   kPSBPurged   set by Purge (below).
//
// A document is read-only after construction apart from Purge and
// ReleaseResources, which drop resource bytes once they have been turned into
// something else (textures). Reading needs no lock; those two run only where
// no other thread reads the document.
//
// The module (orvek_psb) also holds: the check at load (PSBValidator.h); the PSBValueRef cursors
// with their per-value accessors inline, PSBChildren and the decode-once child visitor ForEach
// with PSBChild, kind and scalar read together (PSBValueRef.h, PSBValueRefInline.h); the byte
// decoders (PSBDecode.h); PSBWriter and PSBTrieBuilder, which make documents; MStruct (MStruct.h);
// the fatal handler of bad indices (PSBFatal.h). bench/psb measures open, walk and open + walk per
// value beside memcpy.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "src/core/psb/PSBDecode.h"
#include "src/core/psb/PSBValueRef.h"

// What another module keeps about one document for as long as the document lives (the textures'
// account of the pixels its nodes leave blank), made by that module when first needed and
// destroyed with the document.
class PSBAttachment {
public:
    virtual ~PSBAttachment() = default;
};

enum PSBOwnership : uint32_t {
    kPSBCopied = 0,
    kPSBBorrowed = 1,
    kPSBAdopted = 2,
    kPSBPurged = 3,
};

class PSBObject {
public:
    // Takes the document in `data` (see the ownership modes). Never fails: a
    // document that does not pass the check is marked invalid (IsValid, Error).
    PSBObject(const void* data, size_t size, PSBOwnership mode);
    virtual ~PSBObject();

    PSBObject(const PSBObject&) = delete;
    PSBObject& operator=(const PSBObject&) = delete;

    // Builds a document and returns it only when it is valid; otherwise returns
    // null and, when `error` is given, the reason. An adopted buffer is freed
    // on failure too.
    static std::unique_ptr<PSBObject> Load(const void* data, size_t size, PSBOwnership mode,
                                           std::string* error = nullptr);
    // A buffer suitable for kPSBAdopted (std::malloc; at least one byte).
    static uint8_t* AllocateBuffer(size_t size);

    // The file the document was read from, for messages about its contents ("" for a document
    // made in memory).
    const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

    bool IsValid() const { return m_valid; }
    // Why the document was refused; empty for a valid document.
    const std::string& Error() const { return m_error; }

    uint32_t Version() const { return m_version; }
    uint32_t Flags() const { return m_flags; }
    uint32_t Size() const { return m_size; }
    PSBOwnership Mode() const { return m_mode; }
    // The document bytes (the purged copy after Purge).
    const uint8_t* Data() const { return m_data; }
    // Separately held copy of the header (HeaderLength() bytes: 40, 44 or 56).
    const uint8_t* Header() const { return m_header.get(); }
    uint32_t HeaderLength() const { return m_headerLength; }

    // The root value; the null cursor for an invalid document.
    PSBValueRef Root() const { return m_valid ? PSBValueRef(this, m_rootOffset) : PSBValueRef(); }

    // Document size minus the offset of the resource data.
    uint32_t ResourceDataSize() const { return m_resourceDataSize; }

    // Header checksum (versions 3 and later): the stored value and the value
    // computed over the header. The reader never rejects a mismatch.
    uint32_t StoredChecksum() const;
    uint32_t ComputedChecksum() const;
    // Adler-32 of header bytes 8..39, continued over 44..55 for version 4 and
    // later (a = 1, b = 0, modulo 65521, result b * 65536 + a). `header` holds
    // at least 40 (version < 4) or 56 bytes.
    static uint32_t HeaderChecksum(const uint8_t* header, uint32_t version);

    // Tables.
    uint32_t KeyCount() const { return m_keyCount; }
    uint32_t StringCount() const { return m_strings.count; }
    uint32_t ResourceCount() const { return m_resourceCount; }
    uint32_t ExtraResourceCount() const { return m_extraCount; }
    // String `index` of the table; "" when the index is outside the table.
    const char* StringAt(uint32_t index) const
    {
        return index < m_strings.count ? reinterpret_cast<const char*>(m_stringData + m_strings.Get(index)) : "";
    }

    // Data of resource `index`, or null once the resource data has been released.
    const uint8_t* ResourceData(uint32_t index) const;
    uint32_t ResourceSize(uint32_t index) const;
    // Data of extra resource `index`, or null when the document has no extra data.
    const uint8_t* ExtraResourceData(uint32_t index) const;
    uint32_t ExtraResourceSize(uint32_t index) const;

    // Key index of a key text; false when the document has no such key. A text with a zero byte
    // inside is looked up up to that byte, as the C text would be.
    bool FindKeyIndex(const char* text, uint32_t* index) const;
    bool FindKeyIndex(std::string_view text, uint32_t* index) const;
    // Text of a key index ("" for an index outside the key table).
    std::string KeyName(uint32_t index) const;

    // Drops everything but the resource bytes into a new, smaller buffer (modes
    // 0 and 2; the mode becomes 3). Resources stay readable from the old buffer
    // until ReleaseResources. Cursors stay valid. A borrowed document prints
    // "this psb object can't purge." and changes nothing; a purged one does
    // nothing. A document whose values or tables lie after its resource data
    // is left unchanged, since cutting it would lose them.
    void Purge();
    // After Purge, frees the old buffer: resource data then reads as null while
    // resource sizes stay readable. Does nothing in other modes or when done.
    void ReleaseResources();

    // The attachment kept with the document, null until one is set. Reading and setting it are not
    // locked: the module that keeps it does so under a lock of its own.
    PSBAttachment* Attachment() const { return m_attachment.get(); }
    void SetAttachment(std::unique_ptr<PSBAttachment> attachment) const { m_attachment = std::move(attachment); }

private:
    friend class PSBValueRef;
    friend class PSBChildren;
    friend class PSBValidator;

    void ParseHeader();
    void PointSections();
    void Invalidate(const std::string& reason);
    bool FindKeyIndexV1(std::string_view text, uint32_t* index) const;
    // byteAt(i): byte i of the text, 0 at its end.
    template <class ByteAt>
    bool FindKeyIndexTrie(ByteAt byteAt, uint32_t* index) const;
    // Member lookup of the object at `position` for a key index.
    bool FindMember(uint32_t position, uint32_t keyIndex, uint32_t* memberPosition) const;

    uint8_t* m_data = nullptr;
    std::unique_ptr<uint8_t[]> m_header;
    uint32_t m_size = 0;
    PSBOwnership m_mode = kPSBCopied;
    uint32_t m_version = 0;
    uint32_t m_flags = 0;
    uint32_t m_headerLength = 0;

    // Section offsets from the header.
    uint32_t m_keyNameOffsetsOffset = 0;
    uint32_t m_keyNamesOffset = 0;
    uint32_t m_stringOffsetsOffset = 0;
    uint32_t m_stringDataOffset = 0;
    uint32_t m_resourceOffsetsOffset = 0;
    uint32_t m_resourceLengthsOffset = 0;
    uint32_t m_resourceDataOffset = 0;
    uint32_t m_extraOffsetsOffset = 0;
    uint32_t m_extraLengthsOffset = 0;
    uint32_t m_extraDataOffset = 0;
    uint32_t m_rootOffset = 0;
    uint32_t m_resourceDataSize = 0;

    // Decoded tables, pointing into m_data (resource data into the old buffer
    // after Purge).
    PSBPackedArray m_keyNameOffsets; // version 1
    const uint8_t* m_keyNames = nullptr;
    PSBPackedArray m_trieBase, m_trieCheck, m_trieTerminal; // versions 2+
    PSBPackedArray m_strings;
    const uint8_t* m_stringData = nullptr;
    PSBPackedArray m_resourceOffsets, m_resourceLengths;
    const uint8_t* m_resourceData = nullptr;
    PSBPackedArray m_extraOffsets, m_extraLengths;
    const uint8_t* m_extraData = nullptr;

    uint32_t m_keyCount = 0;
    uint32_t m_trieNodeCount = 0;
    uint32_t m_resourceCount = 0;
    uint32_t m_extraCount = 0;

    uint8_t* m_purgedBuffer = nullptr; // old buffer held after Purge
    // Checked layout facts that decide whether Purge may cut the buffer.
    uint32_t m_bodyEnd = 0;       // end of everything but the resource bytes
    uint32_t m_lastTextStart = 0; // largest start of a key name or string
    bool m_hasTexts = false;

    bool m_valid = false;
    std::string m_error;
    std::string m_name;
    mutable std::unique_ptr<PSBAttachment> m_attachment;
};

#include "src/core/psb/PSBValueRefInline.h"
