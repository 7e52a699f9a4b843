/*
 * Builds a fixed-size byte record from a layout object, which maps struct names to fields written
 * as [type, arguments...], and lets callers read and write it through cursors. The constructor
 * runs Parse, which checks each field with ParseField and then the root's presence. Resolve then
 * lays fields out back to back and sizes nested structs in repeated passes. On failure the layout
 * is emptied and m_problem holds a sentence naming the cause. MStructValue cursors carry the
 * record, a byte offset and a pointer to a struct definition, array field or scalar type, so each
 * hop (Field, Element) only adds offsets. Every read and write goes through At, which bounds it by
 * the record size.
 */
#include "src/core/psb/MStruct.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

#include "src/core/base/MSaturatingInt.h"

namespace {

// ---------------------------------------------------------------------------
// UTF-8 <-> UTF-16 for wide string fields. Invalid UTF-8 converts to nothing
// (the engine's text conversions never fail; they give an empty result);
// unpaired surrogates read back as U+FFFD.

bool Utf8ToUtf16(std::string_view text, std::u16string* out)
{
    out->clear();
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    // The lead byte fixes the sequence length: 0xxxxxxx takes one byte, 110xxxxx two, 1110xxxx
    // three and 11110xxx four. A stray continuation byte or a longer lead is refused. For example,
    // C3 A9 gives c = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    for (size_t i = 0; i < n;) {
        uint32_t c = s[i];
        uint32_t extra = 0;
        if (c < 0x80) {
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            c &= 0x1F, extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            c &= 0x0F, extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            c &= 0x07, extra = 3;
        } else {
            return false;
        }
        for (uint32_t k = 1; k <= extra; ++k) {
            // Checking i + k >= n first refuses a sequence cut off by the end of the text before
            // reading past it.
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80)
                return false;
            c = c << 6 | (s[i + k] & 0x3F);
        }
        // kMin refuses overlong forms: C0 80 decodes to 0, which is below the two-byte minimum
        // 0x80. The same test also refuses values above U+10FFFF and encoded surrogate code
        // points.
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += extra + 1;
        // Code points above the 16-bit range become a surrogate pair. U+1F600 leaves 0xF600 after
        // the subtraction, giving high 0xD800 + 0x3D = 0xD83D and low 0xDC00 + 0x200 = 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(c));
        }
    }
    return true;
}

// Writes the shortest UTF-8 form of one code point. Its callers pass at most U+10FFFF, so four
// bytes is the longest form.
void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Utf16ToUtf8(const std::u16string& units)
{
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        // A high surrogate joins only when a low one follows. D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600, and i skips the low unit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Byte widths indexed by scalar type: bool 1, int8 1, int16 2, int32 4, float 4. Number arrays
// 10..13 use code - 8 to reach entries 2..5.
constexpr uint32_t kNumberWidth[] = {0, 1, 1, 2, 4, 4}; // by element type 1..5

} // namespace

// ---------------------------------------------------------------------------
// Config parsing

MStruct::MStruct(std::string rootName, const PSBValueRef& config) : m_rootName(std::move(rootName))
{
    // A failed parse leaves no structs and size 0. Root then returns an empty cursor, and Data
    // allocates a single byte.
    m_valid = Parse(config);
    if (!m_valid) {
        m_structs.clear();
        m_size = 0;
    }
}

MStruct::MStruct(std::string rootName, const PSBObject& config) : MStruct(std::move(rootName), config.Root()) {}

namespace {

// The name of each type code and how a field of it is written, for the sentence that refuses one.
struct MStructTypeText {
    const char* name;
    const char* form;
};
// Indexed directly by type code 1..16, so entry 0 is an unused placeholder.
constexpr MStructTypeText kTypeTexts[] = {
    {"", ""},
    {"bool", "[1]"},
    {"int8", "[2]"},
    {"int16", "[3]"},
    {"int32", "[4]"},
    {"float", "[5]"},
    {"string", "[6, length]"},
    {"wide string", "[7, length]"},
    {"struct", "[8, \"struct name\"]"},
    {"flags", "[9, bits]"},
    {"int8 array", "[10, count]"},
    {"int16 array", "[11, count]"},
    {"int32 array", "[12, count]"},
    {"float array", "[13, count]"},
    {"string array", "[14, length, count]"},
    {"wide string array", "[15, length, count]"},
    {"struct array", "[16, \"struct name\", count]"},
};

// A field description as the layout's JSON would show it: [4, 4], [8, "pos"].
std::string DescribeValue(const PSBValueRef& value)
{
    // 64 bytes holds any %lld value and any %g output.
    char number[64];
    switch (value.Kind()) {
    case kPSBKindNull: return "null";
    case kPSBKindBool: return value.ToBool() ? "true" : "false";
    case kPSBKindInt:
        std::snprintf(number, sizeof number, "%lld", static_cast<long long>(value.ToInt64()));
        return number;
    case kPSBKindFloat: std::snprintf(number, sizeof number, "%g", value.ToDouble()); return number;
    case kPSBKindString: return std::string("\"") + value.ToString() + "\"";
    case kPSBKindResource: return "a resource";
    case kPSBKindObject: return "{...}";
    case kPSBKindList: {
        // A field has at most three items; a damaged document may have many more.
        constexpr uint32_t kShown = 4;
        std::string text = "[";
        for (uint32_t i = 0; i < value.Count() && i < kShown; ++i) {
            if (i)
                text += ", ";
            // Nested lists are shown as "[...]" rather than recursing, so a deeply nested damaged
            // document cannot make the text or the recursion grow.
            text += value.Item(i).Kind() == kPSBKindList ? "[...]" : DescribeValue(value.Item(i));
        }
        return text + (value.Count() > kShown ? ", ...]" : "]");
    }
    }
    return "?";
}

} // namespace

bool MStruct::ParseField(const PSBValueRef& config, const std::string& name, const PSBValueRef& description,
                         MStructField* field, std::string* why)
{
    // The name is stored before any check, so an unknown-type field still keeps its name.
    field->name = name;
    if (description.Kind() != kPSBKindList || description.Count() == 0 || description.Item(0).Kind() != kPSBKindInt) {
        *why = "a field is a list [type, arguments...] that starts with its type number";
        return false;
    }
    // An out-of-range code is kept as the type even though it is accepted. Parse notices it later
    // and records a note; a negative code reads back as negative through int32_t.
    const int32_t code = description.Item(0).ToInt();
    field->type = static_cast<uint32_t>(code);
    const uint32_t items = description.Count();
    if (code < 1 || code > 16)
        return true; // unknown code: a field of size 0
    // How the field is written, with what else the refusal says.
    auto refuse = [&](const std::string& tail) {
        *why = std::string("type ") + std::to_string(code) + " (" + kTypeTexts[code].name + ") is written " +
               kTypeTexts[code].form + tail;
        return false;
    };

    // Scalars 1..5 take only the type. String, wide string, struct, flags and number arrays take
    // one argument. String arrays and struct arrays take two, so [4, 4] is refused for int32.
    const uint32_t expectedItems = code <= 5 ? 1 : code <= 13 ? 2 : 3;
    if (items != expectedItems)
        return refuse("");
    // Bounding each number to 0..kMaxRecordSize keeps the later uint32_t casts exact. It also
    // keeps products such as width * count well inside uint64_t.
    auto intArgument = [&](uint32_t i, uint64_t* out) {
        const PSBValueRef v = description.Item(i);
        if (v.Kind() != kPSBKindInt)
            return refuse(" with a whole number");
        const int64_t n = v.ToInt64();
        if (n < 0 || n > kMaxRecordSize) // a negative count has no layout
            return refuse(" with a number from 0 to " + std::to_string(kMaxRecordSize));
        *out = static_cast<uint64_t>(n);
        return true;
    };
    // Only the name's presence is checked here. The nested struct's size is not known until
    // Resolve, so the size of types 8 and 16 stays 0 for now.
    auto structArgument = [&](uint32_t i) {
        const PSBValueRef v = description.Item(i);
        if (v.Kind() != kPSBKindString)
            return refuse(" with the name of a struct of this layout");
        field->structName = v.ToString();
        if (!config.HasKey(field->structName)) {
            *why = "there is no struct \"" + field->structName + "\" in this layout";
            return false;
        }
        return true;
    };

    uint64_t n = 0, m = 0, size = 0;
    switch (code) {
    case 1:
    case 2: size = 1; break;
    case 3: size = 2; break;
    case 4:
    case 5: size = 4; break;
    case 6:
        if (!intArgument(1, &n))
            return false;
        // A string slot holds n bytes plus a terminator: [6, 15] takes 16 bytes.
        size = n + 1, field->stringLength = uint32_t(n);
        break;
    case 7:
        if (!intArgument(1, &n))
            return false;
        // A wide slot holds n two-byte units plus a two-byte terminator: [7, 15] takes 32 bytes.
        size = 2 * n + 2, field->stringLength = uint32_t(n);
        break;
    case 8:
        if (!structArgument(1))
            return false;
        break;
    case 9:
        if (!intArgument(1, &n))
            return false;
        // Flags round up to whole bytes: [9, 10] takes (10 + 7) / 8 = 2 bytes.
        size = (n + 7) / 8, field->elementCount = uint32_t(n);
        break;
    case 10:
    case 11:
    case 12:
    case 13: {
        if (!intArgument(1, &n))
            return false;
        // For example, [12, 3] maps to kNumberWidth[4] = 4 bytes per element, giving 12 bytes.
        const uint64_t width = kNumberWidth[code - 8];
        field->elementSize = uint32_t(width), field->elementCount = uint32_t(n);
        size = width * n;
        break;
    }
    case 14:
    case 15: {
        if (!intArgument(1, &n) || !intArgument(2, &m))
            return false;
        // Each element is a whole string slot: [14, 7, 4] takes 8 * 4 = 32 bytes, and [15, 7, 4]
        // takes 16 * 4 = 64.
        const uint64_t width = code == 14 ? n + 1 : 2 * n + 2;
        field->elementSize = uint32_t(width), field->elementCount = uint32_t(m), field->stringLength = uint32_t(n);
        size = width * m;
        break;
    }
    case 16:
        if (!structArgument(1) || !intArgument(2, &m))
            return false;
        field->elementCount = uint32_t(m);
        break;
    }
    if (size > kMaxRecordSize) {
        *why = "the field is larger than the largest record (" + std::to_string(kMaxRecordSize) + " bytes)";
        return false;
    }
    field->size = static_cast<uint32_t>(size);
    return true;
}

bool MStruct::Parse(const PSBValueRef& config)
{
    // 1.-2. Every struct and every field, in stored order.
    if (config.Kind() != kPSBKindObject) {
        m_problem = "the layout is not an object of structs";
        return false;
    }
    const PSBObject* document = config.Document();
    // Members are walked in stored order. A struct name seen twice reuses its map entry and has
    // its fields cleared, so the later definition replaces the earlier one.
    for (uint32_t s = 0; s < config.Count(); ++s) {
        uint32_t keyIndex = 0;
        const PSBValueRef structValue = config.MemberAt(s, &keyIndex);
        const std::string structName = document->KeyName(keyIndex);
        if (structValue.Kind() != kPSBKindObject) {
            m_problem = "struct \"" + structName + "\" is not an object of fields";
            return false;
        }
        MStructDef& def = m_structs[structName];
        def.fields.clear();
        def.fieldIndex.clear();
        for (uint32_t f = 0; f < structValue.Count(); ++f) {
            uint32_t fieldKey = 0;
            const PSBValueRef description = structValue.MemberAt(f, &fieldKey);
            MStructField field;
            std::string why;
            const std::string fieldName = document->KeyName(fieldKey);
            const std::string named =
                "field \"" + structName + "." + fieldName + "\" is " + DescribeValue(description) + ": ";
            if (!ParseField(config, fieldName, description, &field, &why)) {
                m_problem = named + why;
                return false;
            }
            // An unknown type does not fail the parse. Only the first such note is kept, and
            // because m_valid depends on the return value alone, the layout stays usable.
            if ((field.type < 1 || field.type > 16) && m_problem.empty())
                m_problem = named + "type " + std::to_string(int32_t(field.type)) + " is unknown; it takes no bytes";
            // A repeated field name keeps both fields and their bytes, but the index points to the
            // last one, so lookups by name reach only that one.
            def.fieldIndex[field.name] = static_cast<uint32_t>(def.fields.size());
            def.fields.push_back(std::move(field));
        }
    }
    // 3. The root must exist.
    if (!m_structs.count(m_rootName)) {
        m_problem = "there is no struct \"" + m_rootName + "\" to start from (the layout has";
        for (const auto& [name, def] : m_structs)
            m_problem += " \"" + name + "\"";
        m_problem += m_structs.empty() ? " none)" : ")";
        return false;
    }
    // 4.-5. Offsets and sizes.
    if (!Resolve())
        return false;
    m_size = m_structs.at(m_rootName).size;
    return true;
}

// Resolves struct sizes in passes (name order) until a pass makes no
// progress. A nested struct of size 0 never counts as resolved, so configs
// that refer to an empty struct or form a cycle stay unresolved.
bool MStruct::Resolve()
{
    const std::string largest = " is larger than the largest record (" + std::to_string(kMaxRecordSize) + " bytes)";
    bool progress = true;
    while (progress) {
        progress = false;
        for (auto& [name, def] : m_structs) {
            if (def.resolved)
                continue;
            uint64_t offset = 0;
            bool complete = true;
            for (MStructField& field : def.fields) {
                // Fields sit back to back in stored order with no padding. An unresolved nested
                // struct stops the loop, so offsets are simply rewritten on the next pass.
                field.offset = static_cast<uint32_t>(offset);
                if (field.type == 8 || field.type == 16) {
                    // The parse found the name by key lookup; a damaged document may still not
                    // list it among its structs.
                    const auto found = m_structs.find(field.structName);
                    if (found == m_structs.end()) {
                        m_problem = "there is no struct \"" + field.structName + "\" in this layout";
                        return false;
                    }
                    const uint32_t nested = found->second.size;
                    // Size 0 means the nested struct is either not resolved yet or has no bytes;
                    // both leave this struct for a later pass. For example, if A holds B and the
                    // name order visits A first, A waits in pass one, B resolves, and A resolves
                    // in pass two.
                    if (nested == 0) {
                        complete = false;
                        break;
                    }
                    // A struct array's size is the nested size times the count. elementSize is
                    // also set so that Element can step by whole records.
                    const uint64_t size = field.type == 8 ? nested : uint64_t(nested) * field.elementCount;
                    if (size > kMaxRecordSize) {
                        m_problem = "field \"" + name + "." + field.name + "\"" + largest;
                        return false;
                    }
                    field.size = static_cast<uint32_t>(size);
                    if (field.type == 16)
                        field.elementSize = nested;
                }
                offset += field.size;
                // Checking the running offset after every field keeps each offset and the final
                // size within uint32_t.
                if (offset > kMaxRecordSize) {
                    m_problem = "struct \"" + name + "\"" + largest;
                    return false;
                }
            }
            if (!complete)
                continue;
            def.size = static_cast<uint32_t>(offset);
            def.resolved = true;
            progress = true;
        }
    }
    // What is left waits on an empty struct, or the structs hold each other in a circle.
    std::string circle;
    size_t inCircle = 0;
    for (const auto& [name, def] : m_structs) {
        if (def.resolved)
            continue;
        for (const MStructField& field : def.fields) {
            if (field.type != 8 && field.type != 16)
                continue;
            // A damaged document may name a struct it does not list: that field waits for good.
            const auto held = m_structs.find(field.structName);
            if (held == m_structs.end()) {
                m_problem = "there is no struct \"" + field.structName + "\" in this layout";
                return false;
            }
            // A resolved struct of size 0 never lets its holders finish, so that case gets its own
            // sentence rather than being called a circle.
            if (held->second.resolved && held->second.size == 0) {
                m_problem = "field \"" + name + "." + field.name + "\" holds struct \"" + field.structName +
                            "\", which takes no bytes";
                return false;
            }
        }
        // Every unresolved struct is named, including one that only waits on a circle without
        // being part of it.
        circle += (circle.empty() ? "\"" : ", \"") + name + "\"";
        ++inCircle;
    }
    if (inCircle) {
        m_problem = inCircle == 1 ? "struct " + circle + " holds itself"
                                  : "structs " + circle + " hold one another in a circle";
        return false;
    }
    return true;
}

// The buffer is created on first use and zero-filled by the trailing (). A size-0 record still
// gets one byte, so the pointer is never null.
uint8_t* MStruct::Data()
{
    if (!m_data)
        m_data.reset(new uint8_t[m_size ? m_size : 1]());
    return m_data.get();
}

// An invalid layout gives a default cursor. Its reads return zero, false or empty and its writes
// do nothing, because At finds no record.
MStructValue MStruct::Root()
{
    MStructValue root;
    if (!m_valid)
        return root;
    root.m_record = this;
    root.m_struct = &m_structs.at(m_rootName);
    return root;
}

const MStructDef* MStruct::FindStruct(const std::string& name) const
{
    const auto it = m_structs.find(name);
    return it == m_structs.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------
// Cursors

MStructKind MStructValue::Kind() const
{
    // The tests run in this order because an array cursor and a struct cursor carry no element
    // type.
    if (m_arrayField)
        return kMStructArray;
    if (m_struct)
        return kMStructStruct;
    switch (m_elementType) {
    case 1: return kMStructBool;
    case 2:
    case 3:
    case 4: return kMStructInt;
    case 5: return kMStructFloat;
    case 6:
    case 7: return kMStructString;
    default: return kMStructNone;
    }
}

// Offsets are uint64_t, so offset + width cannot wrap for record-sized values. A miss returns
// null, and every accessor treats null as "nothing there".
uint8_t* MStructValue::At(uint64_t offset, uint64_t width) const
{
    if (!m_record || offset + width > m_record->Size())
        return nullptr;
    return m_record->Data() + offset;
}

// A plain field has index 0 and yields its own offset. An array element is placed by its index:
// element 3 of an int16 array at 10 is at 10 + 3 * 2 = 16, and flag 10 is in byte offset + 1.
uint64_t MStructValue::ScalarOffset() const
{
    switch (m_elementType) {
    case 1: return m_offset + m_index / 8;
    case 2:
    case 3:
    case 4:
    case 5: return m_offset + uint64_t(m_index) * kNumberWidth[m_elementType];
    case 6: return m_offset + uint64_t(m_index) * (m_stringLength + 1);
    case 7: return m_offset + uint64_t(m_index) * (2 * uint64_t(m_stringLength) + 2);
    default: return m_offset;
    }
}

uint32_t MStructValue::ScalarWidth() const
{
    switch (m_elementType) {
    case 1: return 1;
    case 2:
    case 3:
    case 4:
    case 5: return kNumberWidth[m_elementType];
    case 6: return m_stringLength + 1;
    case 7: return 2 * m_stringLength + 2;
    default: return 0;
    }
}

// A child's offset is the parent's offset plus the field offset, so nested positions add up from
// the root. A field of unknown type gives a cursor with a record but kind None.
MStructValue MStructValue::Field(std::string_view name) const
{
    MStructValue v;
    if (!m_struct)
        return v;
    const auto it = m_struct->fieldIndex.find(std::string(name));
    if (it == m_struct->fieldIndex.end())
        return v;
    const MStructField& field = m_struct->fields[it->second];
    v.m_record = m_record;
    v.m_offset = m_offset + field.offset;
    if (field.type == 8) {
        v.m_struct = m_record->FindStruct(field.structName);
    } else if (field.type >= 9 && field.type <= 16) {
        v.m_arrayField = &field;
    } else if (field.type >= 1 && field.type <= 7) {
        v.m_elementType = field.type;
        v.m_stringLength = field.stringLength;
    }
    return v;
}

bool MStructValue::HasField(std::string_view name) const
{
    return m_struct && m_struct->fieldIndex.count(std::string(name));
}

// Walks fields in stored order: a null name gives the first field, and the last field gives null.
// A repeated name is found at its last position, so any fields between its copies are skipped.
const std::string* MStructValue::FieldNameAfter(const std::string* name) const
{
    if (!m_struct || m_struct->fields.empty())
        return nullptr;
    if (!name)
        return &m_struct->fields.front().name;
    const auto it = m_struct->fieldIndex.find(*name);
    if (it == m_struct->fieldIndex.end() || it->second + 1 >= m_struct->fields.size())
        return nullptr;
    return &m_struct->fields[it->second + 1].name;
}

uint32_t MStructValue::Count() const { return m_arrayField ? m_arrayField->elementCount : 0; }

// type - 8 turns flags into bool (1), number arrays into 2..5, and string arrays into 6 and 7.
// Scalar elements keep the array's base offset and their index, and ScalarOffset does the
// stepping.
MStructValue MStructValue::Element(uint32_t i) const
{
    MStructValue v;
    if (!m_arrayField || i >= m_arrayField->elementCount)
        return v;
    v.m_record = m_record;
    if (m_arrayField->type == 16) {
        v.m_struct = m_record->FindStruct(m_arrayField->structName);
        v.m_offset = m_offset + i * m_arrayField->elementSize;
        return v;
    }
    v.m_offset = m_offset;
    v.m_elementType = m_arrayField->type - 8;
    v.m_index = i;
    v.m_stringLength = m_arrayField->stringLength;
    v.m_flagBit = m_arrayField->type == 9;
    return v;
}

// Bits are counted from the low bit of each byte: flag 10 is bit 2 of byte 1. A plain bool field
// has index 0 and uses bit 0 of its byte.
bool MStructValue::GetBit() const
{
    const uint8_t* p = At(m_offset + m_index / 8, 1);
    return p && (*p >> (m_index % 8) & 1);
}

void MStructValue::SetBit(bool value) const
{
    if (uint8_t* p = At(m_offset + m_index / 8, 1)) {
        const uint8_t mask = static_cast<uint8_t>(1u << (m_index % 8));
        *p = value ? (*p | mask) : (*p & ~mask);
    }
}

// int8 and int16 are read little-endian and sign-extended, so the byte FF reads as -1.
int32_t MStructValue::GetInt() const
{
    if (m_elementType < 2 || m_elementType > 4)
        return 0;
    const uint8_t* p = At(ScalarOffset(), ScalarWidth());
    if (!p)
        return 0;
    switch (m_elementType) {
    case 2: return static_cast<int8_t>(p[0]);
    case 3: return static_cast<int16_t>(p[0] | p[1] << 8);
    default: return static_cast<int32_t>(PSBReadU32(p));
    }
}

// Only the low ScalarWidth bytes are stored, little-endian. For example, 300 (0x12C) written to an
// int8 stores 0x2C, which is 44.
void MStructValue::SetInt(int32_t value) const
{
    if (m_elementType < 2 || m_elementType > 4)
        return;
    if (uint8_t* p = At(ScalarOffset(), ScalarWidth())) {
        const auto bits = static_cast<uint32_t>(value);
        for (uint32_t i = 0; i < ScalarWidth(); ++i)
            p[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

float MStructValue::GetFloat() const
{
    if (m_elementType != 5)
        return 0.0f;
    // The four bytes are copied in the host's byte order.
    const uint8_t* p = At(ScalarOffset(), 4);
    float f = 0.0f;
    if (p)
        std::memcpy(&f, p, 4);
    return f;
}

void MStructValue::SetFloat(float value) const
{
    if (m_elementType != 5)
        return;
    if (uint8_t* p = At(ScalarOffset(), 4))
        std::memcpy(p, &value, 4);
}

std::string MStructValue::GetString() const
{
    if (m_elementType != 6 && m_elementType != 7)
        return std::string();
    const uint8_t* p = At(ScalarOffset(), ScalarWidth());
    if (!p)
        return std::string();
    // Bounded by the slot: raw-written bytes without a terminator stay inside it.
    if (m_elementType == 6) {
        const void* zero = std::memchr(p, 0, m_stringLength + 1);
        return std::string(reinterpret_cast<const char*>(p),
                           zero ? static_cast<const uint8_t*>(zero) - p : m_stringLength + 1);
    }
    std::u16string units;
    // n + 1 units is exactly the 2n + 2-byte slot, so an unterminated slot is read to its end and
    // no further.
    for (uint32_t i = 0; i <= m_stringLength; ++i) {
        const char16_t unit = static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return Utf16ToUtf8(units);
}

void MStructValue::SetString(std::string_view text) const
{
    if (m_elementType != 6 && m_elementType != 7)
        return;
    uint8_t* p = At(ScalarOffset(), ScalarWidth());
    if (!p)
        return;
    if (m_elementType == 6) {
        // A narrow string is cut at n bytes, which can end in the middle of a multi-byte UTF-8
        // character.
        const size_t length = text.size() < m_stringLength ? text.size() : m_stringLength;
        std::memcpy(p, text.data(), length);
        // The terminator always fits, since length <= n in an n + 1-byte slot. Bytes after it keep
        // their old contents.
        p[length] = 0;
        return;
    }
    std::u16string units;
    // The conversion result is not checked, so whatever units were produced before any invalid
    // byte are still stored.
    Utf8ToUtf16(text, &units);
    size_t length = units.size() < m_stringLength ? units.size() : m_stringLength;
    // Never keep half of a surrogate pair: it would read back as U+FFFD.
    if (length < units.size() && length > 0 && units[length - 1] >= 0xD800 && units[length - 1] <= 0xDBFF)
        --length;
    for (size_t i = 0; i < length; ++i) {
        p[2 * i] = static_cast<uint8_t>(units[i]);
        p[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    // length <= n, so the two-byte terminator lands within the 2n + 2-byte slot.
    p[2 * length] = p[2 * length + 1] = 0;
}

void MStructValue::WriteBytes(const void* source, size_t length) const
{
    if (!m_record || m_offset >= m_record->Size())
        return;
    const size_t room = m_record->Size() - m_offset;
    // The copy is clipped only at the end of the record, not of the field, so a long source runs
    // on into the fields that follow.
    std::memcpy(m_record->Data() + m_offset, source, length < room ? length : room);
}

void MStructValue::ReadBytes(void* target, size_t length) const
{
    if (!m_record || m_offset >= m_record->Size())
        return;
    const size_t room = m_record->Size() - m_offset;
    std::memcpy(target, m_record->Data() + m_offset, length < room ? length : room);
}

uint32_t MStructValue::CountAllFlags() const
{
    if (!m_arrayField || m_arrayField->type != 9)
        return 0;
    const uint8_t* p = At(m_offset, m_arrayField->size);
    uint32_t count = 0;
    for (uint32_t i = 0; p && i < m_arrayField->size; ++i)
        count += std::popcount(p[i]);
    return count;
}

bool MStructValue::AllFlagsSet() const
{
    if (!m_arrayField || m_arrayField->type != 9)
        return false;
    const uint32_t bytes = m_arrayField->size;
    if (bytes == 0)
        return true;
    const uint8_t* p = At(m_offset, bytes);
    if (!p)
        return false;
    for (uint32_t i = 0; i + 1 < bytes; ++i) {
        if (p[i] != 0xFF)
            return false;
    }
    // The last byte is compared with the mask of its used bits; stray bits above
    // them (raw writes) make the flags not "all set", as the stored image differs.
    const uint32_t used = m_arrayField->elementCount % 8;
    // For [9, 10], the first byte must be 0xFF and the second must equal (1 << 2) - 1 = 0x03.
    const uint8_t lastMask = used ? static_cast<uint8_t>((1u << used) - 1) : 0xFF;
    return p[bytes - 1] == lastMask;
}

bool MStructValue::AnyFlagSet() const
{
    if (!m_arrayField || m_arrayField->type != 9)
        return false;
    const uint8_t* p = At(m_offset, m_arrayField->size);
    for (uint32_t i = 0; p && i < m_arrayField->size; ++i) {
        if (p[i])
            return true;
    }
    return false;
}

// A bit number at or past the count gives an empty cursor, whose GetBit reads false, so it adds
// nothing.
uint32_t MStructValue::CountFlags(std::span<const uint32_t> bits) const
{
    uint32_t count = 0;
    for (uint32_t bit : bits)
        count += Element(bit).GetBit();
    return count;
}

// An empty list gives true here and false from OrFlags. Out-of-range bits count as unset in both.
bool MStructValue::AndFlags(std::span<const uint32_t> bits) const
{
    for (uint32_t bit : bits) {
        if (!Element(bit).GetBit())
            return false;
    }
    return true;
}

bool MStructValue::OrFlags(std::span<const uint32_t> bits) const
{
    for (uint32_t bit : bits) {
        if (Element(bit).GetBit())
            return true;
    }
    return false;
}

// Arrays and structs are zeroed over their whole span. A flag element loses only its own bit, and
// a plain bool field loses its whole byte.
void MStructValue::Clear() const
{
    if (m_arrayField || m_struct) {
        const uint32_t size = m_arrayField ? m_arrayField->size : m_struct->size;
        if (uint8_t* p = At(m_offset, size))
            std::memset(p, 0, size);
        return;
    }
    if (m_flagBit) {
        SetBit(false);
        return;
    }
    // A scalar loses its whole value, not only as many bytes as a string
    // length would cover (which left numbers untouched).
    if (m_elementType >= 1 && m_elementType <= 7) {
        if (uint8_t* p = At(ScalarOffset(), ScalarWidth()))
            std::memset(p, 0, ScalarWidth());
    }
}

// Converting copy, by the target's kind:
//   bool   <- bool copied, int != 0, float != 0.0
//   int    <- bool 0/1, int copied, float truncated toward zero
//   float  <- bool 0.0/1.0, int converted, float copied
//   string <- bool "true"/"false", int "%d", float "%f", string copied
//   array  <- array element-wise (the rest of the target cleared)
//   struct <- struct field-wise (target fields the source lacks cleared)
// Every other pairing leaves the target unchanged.
void MStructValue::Assign(const MStructValue& source) const
{
    const MStructKind from = source.Kind();
    switch (Kind()) {
    case kMStructBool:
        if (from == kMStructBool)
            SetBit(source.GetBit());
        else if (from == kMStructInt)
            SetBit(source.GetInt() != 0);
        else if (from == kMStructFloat)
            SetBit(source.GetFloat() != 0.0f);
        break;
    case kMStructInt:
        if (from == kMStructBool)
            SetInt(source.GetBit() ? 1 : 0);
        else if (from == kMStructInt)
            SetInt(source.GetInt());
        else if (from == kMStructFloat)
            SetInt(SaturatingInt(source.GetFloat()));
        break;
    case kMStructFloat:
        if (from == kMStructBool)
            SetFloat(source.GetBit() ? 1.0f : 0.0f);
        else if (from == kMStructInt)
            SetFloat(static_cast<float>(source.GetInt()));
        else if (from == kMStructFloat)
            SetFloat(source.GetFloat());
        break;
    case kMStructString: {
        // 512 bytes holds any %d and any %f of a float. SetString then cuts the text to the slot,
        // so "%f" of 1.5 ("1.500000") fits only a slot of 8 or more.
        char text[512];
        if (from == kMStructBool) {
            SetString(source.GetBit() ? "true" : "false");
        } else if (from == kMStructInt) {
            std::snprintf(text, sizeof text, "%d", source.GetInt());
            SetString(text);
        } else if (from == kMStructFloat) {
            std::snprintf(text, sizeof text, "%f", static_cast<double>(source.GetFloat()));
            SetString(text);
        } else if (from == kMStructString) {
            SetString(source.GetString());
        }
        break;
    }
    case kMStructArray:
        if (from == kMStructArray) {
            // Elements are paired by index and converted by the scalar rules above, so an int
            // array can fill a string array. Source elements beyond the target's count are
            // ignored.
            const uint32_t common = Count() < source.Count() ? Count() : source.Count();
            for (uint32_t i = 0; i < common; ++i)
                Element(i).Assign(source.Element(i));
            for (uint32_t i = common; i < Count(); ++i)
                Element(i).Clear();
        }
        break;
    case kMStructStruct:
        if (from == kMStructStruct) {
            // Fields are matched by name over the target's fields only, so source fields the
            // target lacks are ignored. Each pair converts recursively by its own kinds.
            for (const MStructField& field : m_struct->fields) {
                if (source.HasField(field.name)) {
                    Field(field.name).Assign(source.Field(field.name));
                } else {
                    Field(field.name).Clear();
                }
            }
        }
        break;
    default: break;
    }
}
