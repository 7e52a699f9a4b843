#pragma once

// PSBValueRef: the copyable cursor over one value of a loaded PSB document.
//
// A cursor is {document, byte position of the value's type byte}. It owns
// nothing, is copied by value and stays valid as long as its document lives;
// it survives PSBObject::Purge because it holds a position, not a pointer into
// the buffer that Purge replaces. A cursor without a document is the null value.
//
// Reading never allocates except for KeyNames and key-name texts. Conversions
// of a value of the wrong class are fatal (PSBFatal) with the engine's
// messages; use Kind() first when the class is not known. The container
// operations are safe on any cursor: Count is 0, Item gives the null cursor and
// FindKey/HasKey are false when the value is not a list or object or the index
// is out of range; GetKey is fatal whenever the member is absent.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/psb/PSBDecode.h"

class PSBObject;
class PSBValueRef;
struct PSBChild;

// The items of a list or the members of an object, decoded once so that a
// loop over them reads one offset per child. Empty for other kinds. Points
// into the document's buffer: use it within a loop, not across Purge.
//
// The accessors a full walk calls for every value are always_inline: at -O2
// (the Release and RelWithDebInfo builds) the compiler would otherwise keep
// some of them out of line in the hot loop.
class PSBChildren {
public:
    uint32_t Count() const { return m_count; }
    // Item or member value i (i < Count()).
    [[gnu::always_inline]] inline PSBValueRef At(uint32_t i) const;
    // Key index of member i of an object (i < Count()).
    inline uint32_t KeyIndexAt(uint32_t i) const;

    // Calls visit(const PSBChild&) for every item or member in order, with its
    // kind and scalar decoded together: each offset and type byte is read once.
    // The fastest way to read all children; results are those of the
    // PSBValueRef accessors.
    template <class Visit>
    [[gnu::always_inline]] inline void ForEach(Visit&& visit) const;

private:
    friend class PSBValueRef;
    inline uint32_t OffsetAt(uint32_t i) const;
    [[gnu::always_inline]] inline uint32_t PositionAt(uint32_t i) const;

    const PSBObject* m_document = nullptr;
    // The child offsets: item i ends at m_firstItemEnd + i * m_width (read with
    // one load, see PSBReadUIntEndingAt).
    const uint8_t* m_firstItemEnd = nullptr;
    uint32_t m_count = 0;
    uint32_t m_base = 0;
    uint8_t m_width = 0;    // 0 for the empty children of other kinds (At is then fatal)
    uint8_t m_shift = 0;    // 32 - 8 * m_width
    bool m_entries = false; // version 1 objects: each member led by its key index
    PSBPackedArray m_keys;  // objects of versions 2 and later
};

// Public kind of a value.
enum PSBValueKind : uint32_t {
    kPSBKindNull = 0,
    kPSBKindBool = 1,
    kPSBKindInt = 2,   // 32- or 64-bit integer
    kPSBKindFloat = 3, // single or double
    kPSBKindString = 4,
    kPSBKindResource = 5, // normal or extra resource
    kPSBKindList = 6,
    kPSBKindObject = 7,
};

class PSBValueRef {
public:
    // The null value.
    PSBValueRef() = default;
    // The value whose type byte is at `position` in `document`.
    PSBValueRef(const PSBObject* document, uint32_t position) : m_document(document), m_position(position) {}

    const PSBObject* Document() const { return m_document; }
    uint32_t Position() const { return m_position; }
    bool IsNull() const { return Kind() == kPSBKindNull; }
    // Pointer to the type byte; null for the null cursor.
    inline const uint8_t* TypeByte() const;

    // Kind of the value; 0 for a cursor without document. A type byte that is
    // not a value is fatal: "psb: internal error: unknown internal type detected.\n".
    [[gnu::always_inline]] inline PSBValueKind Kind() const;

    // Conversions. bool: ints and floats are true when not 0 (NaN is true).
    // int: bools give 0/1, int64 keeps its low 32 bits, floats truncate toward
    // zero. int64: ints sign-extend, floats truncate. float: ints convert (int64
    // through double), doubles round to single. Every other class is fatal.
    inline bool ToBool() const;
    inline int32_t ToInt() const;
    [[gnu::always_inline]] inline int64_t ToInt64() const;
    [[gnu::always_inline]] inline float ToFloat() const;
    // The value as a double without rounding doubles to single; same rules and
    // failure as ToFloat.
    [[gnu::always_inline]] inline double ToDouble() const;

    // The NUL-terminated bytes of a string inside the document. A value that is
    // not a string reads as string 0 of the table, or "" when the table is empty.
    inline const char* ToString() const;

    // Bytes of a resource or extra resource; null for any other kind, after
    // PSBObject::ReleaseResources, or for an extra resource without extra data.
    const uint8_t* ResourceData() const;
    // Byte length of a resource or extra resource; 0 for any other kind.
    inline uint32_t ResourceSize() const;
    // True for an extra (version 4) resource.
    bool IsExtraResource() const;

    // Items of a list or members of an object; 0 for other kinds.
    inline uint32_t Count() const;
    // Item i of a list; the null cursor when not a list or i >= Count().
    inline PSBValueRef Item(uint32_t i) const;

    // Member of an object by key text; false when absent or not an object.
    bool FindKey(const char* key, PSBValueRef* member) const;
    bool FindKey(const std::string& key, PSBValueRef* member) const { return FindKey(key.c_str(), member); }
    // The same for a key that is not a C text (a part of a longer name).
    bool FindKey(std::string_view key, PSBValueRef* member) const;
    // The same for a key index looked up once (PSBObject::FindKeyIndex), for a walk over many
    // objects of one document.
    bool FindKeyOfIndex(uint32_t keyIndex, PSBValueRef* member) const
    {
        return IsObjectValue() && FindMemberOfKey(keyIndex, member);
    }
    bool HasKey(const char* key) const { return FindKey(key, nullptr); }
    bool HasKey(const std::string& key) const { return FindKey(key.c_str(), nullptr); }
    // Member by key text; fatal when absent:
    // "psb: undefined object key '%s' is referenced."
    PSBValueRef GetKey(const char* key) const;
    PSBValueRef GetKey(const std::string& key) const { return GetKey(key.c_str()); }
    // Clears `names`, then appends the object's key names in stored order
    // (ascending byte order). An empty list for other kinds.
    void KeyNames(std::vector<std::string>* names) const;

    // Member j of an object in stored order and its key index (0 <= j < Count()).
    // Used to walk an object without looking its keys up.
    PSBValueRef MemberAt(uint32_t j, uint32_t* keyIndex) const;
    // All items or members at once, for loops (see PSBChildren).
    [[gnu::always_inline]] inline PSBChildren Children() const;

private:
    bool IsObjectValue() const;
    bool FindMemberOfKey(uint32_t keyIndex, PSBValueRef* member) const;

    const PSBObject* m_document = nullptr;
    uint32_t m_position = 0;
};

// One child as PSBChildren::ForEach hands it out: the cursor, its place among
// its siblings, its kind and, for a scalar, its decoded content in the field
// of its kind. The To* conversions give the results of the same PSBValueRef
// accessors (and fail the same way) without reading the document again.
struct PSBChild {
    PSBValueRef value; // lists and objects, and any further read, go through it
    uint32_t index = 0;
    PSBValueKind kind = kPSBKindNull;
    union {
        bool boolean;          // kPSBKindBool
        int64_t integer;       // kPSBKindInt (32-bit values sign-extended)
        double number;         // kPSBKindFloat (a single widened exactly)
        const char* text;      // kPSBKindString (PSBValueRef::ToString)
        uint32_t resourceSize; // kPSBKindResource (PSBValueRef::ResourceSize)
    };

    [[gnu::always_inline]] inline bool ToBool() const;
    [[gnu::always_inline]] inline int32_t ToInt() const;
    [[gnu::always_inline]] inline int64_t ToInt64() const;
    [[gnu::always_inline]] inline float ToFloat() const;
    [[gnu::always_inline]] inline double ToDouble() const;
};

#include "src/core/psb/PSBObject.h"
