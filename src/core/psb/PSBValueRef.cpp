/*
 * Carries the out-of-line parts of the PSB value cursor: fatal-error helpers that add the
 * document's name to messages, resource lookup by type class, key lookup in objects, and member
 * walks. A key lookup has two steps. The document first maps the key text to a key index, then
 * FindMember searches the members at this cursor's position. GetKey turns a miss into a fatal
 * error. MemberAt decodes the object layout itself, which differs between version 1 and later
 * versions.
 */
#include "src/core/psb/PSBValueRef.h"

#include "src/core/base/DebugLog.h"
#include "src/core/psb/PSBFatal.h"

// The name tells which file a document of the wrong kind handed to a class (a picture to
// Sound.load) came from; control bytes of the name are shown escaped, so that a name cannot forge
// a line.
std::string PSBDocumentNote(const PSBObject* document)
{
    // A null document or an unnamed one gives an empty note, so the message is printed unchanged.
    if (!document || document->Name().empty())
        return {};
    return " (in the document [" + ShownInLog(document->Name()) + "])";
}

namespace psb_detail {

void UnknownTypeFatal() { PSBFatal("psb: internal error: unknown internal type detected.\n"); }

void ConvertFatal(const char* message, const PSBObject* document)
{
    // The note goes before the message's own line end.
    std::string text(message);
    // For example, "psb: can't convert value to int.\n" from a document named "a" prints as "psb:
    // can't convert value to int. (in the document [a])\n". A message without a trailing newline
    // gets none added.
    const bool lineEnd = !text.empty() && text.back() == '\n';
    if (lineEnd)
        text.pop_back();
    PSBFatal("%s%s%s", text.c_str(), PSBDocumentNote(document).c_str(), lineEnd ? "\n" : "");
}

void UninitializedArrayFatal() { PSBFatal("psb: internal error: access to uninitialized array structure.\n"); }

} // namespace psb_detail

const uint8_t* PSBValueRef::ResourceData() const
{
    const uint8_t* p = TypeByte();
    if (!p)
        return nullptr;
    switch (PSBClassOf(p[0])) {
    case PSBTypeClass::kResource: return m_document->ResourceData(PSBDecodeResourceIndex(p));
    case PSBTypeClass::kExtraResource: return m_document->ExtraResourceData(PSBDecodeExtraIndex(p));
    default: return nullptr;
    }
}

bool PSBValueRef::IsExtraResource() const
{
    const uint8_t* p = TypeByte();
    return p && PSBClassOf(p[0]) == PSBTypeClass::kExtraResource;
}

bool PSBValueRef::FindKey(const char* key, PSBValueRef* member) const
{
    uint32_t keyIndex = 0;
    // Short-circuits: a key missing from the document's key table fails before any member is
    // searched, and non-objects fail before the table lookup.
    return IsObjectValue() && m_document->FindKeyIndex(key, &keyIndex) && FindMemberOfKey(keyIndex, member);
}

bool PSBValueRef::FindKey(std::string_view key, PSBValueRef* member) const
{
    uint32_t keyIndex = 0;
    return IsObjectValue() && m_document->FindKeyIndex(key, &keyIndex) && FindMemberOfKey(keyIndex, member);
}

bool PSBValueRef::IsObjectValue() const
{
    const uint8_t* p = TypeByte();
    return p && p[0] == kPSBTypeObject;
}

bool PSBValueRef::FindMemberOfKey(uint32_t keyIndex, PSBValueRef* member) const
{
    uint32_t memberPosition = 0;
    if (!m_document->FindMember(m_position, keyIndex, &memberPosition))
        return false;
    // The member may be null (HasKey), which only tests presence.
    if (member)
        *member = PSBValueRef(m_document, memberPosition);
    return true;
}

PSBValueRef PSBValueRef::GetKey(const char* key) const
{
    PSBValueRef member;
    if (!FindKey(key, &member))
        PSBFatal("psb: undefined object key '%s' is referenced.%s", ShownInLog(key ? key : "").c_str(),
                 PSBDocumentNote(m_document).c_str());
    return member;
}

PSBValueRef PSBValueRef::MemberAt(uint32_t j, uint32_t* keyIndex) const
{
    const uint8_t* p = TypeByte();
    if (!p || p[0] != kPSBTypeObject)
        return {};
    // Version 1: the offsets lead to entries, and each entry starts with its key index scalar,
    // followed by the value.
    if (m_document->m_version == 1) {
        const PSBPackedArray offsets(p + 1);
        if (j >= offsets.count)
            return {};
        // Offsets count from the end of the offsets array, just past the type byte.
        const uint32_t entry = m_position + 1 + offsets.encodedSize + offsets.Get(j);
        const uint8_t* e = m_document->m_data + entry;
        if (keyIndex)
            *keyIndex = PSBDecodeKeyIndex(e);
        // The value starts right after the key index scalar, whose size comes from its own type
        // byte.
        return PSBValueRef(m_document, entry + PSBScalarSize(e[0]));
    }
    const PSBPackedArray keys(p + 1);
    const PSBPackedArray offsets(p + 1 + keys.encodedSize);
    if (j >= keys.count)
        return {};
    if (keyIndex)
        *keyIndex = keys.Get(j);
    // Later versions: a key-index array, then an offset array, and the offsets count from the end
    // of both.
    return PSBValueRef(m_document, m_position + 1 + keys.encodedSize + offsets.encodedSize + offsets.Get(j));
}

void PSBValueRef::KeyNames(std::vector<std::string>* names) const
{
    names->clear();
    const uint8_t* p = TypeByte();
    if (!p || p[0] != kPSBTypeObject)
        return;
    const uint32_t count = Count();
    names->reserve(count);
    for (uint32_t j = 0; j < count; ++j) {
        uint32_t keyIndex = 0;
        // Called only for its key index; the returned member cursor is discarded.
        MemberAt(j, &keyIndex);
        names->push_back(m_document->KeyName(keyIndex));
    }
}
