/*
 * Turns each font choice and layout question of the text view into a call to a method of the
 * owning script instance, and turns the answers back into fonts, strings, numbers or sizes.
 * SelectFont and SelectRubyFont ask only when their inputs change; TakeFont then reuses or builds
 * an MPSBFont for the answered document in a small cache kept with the most recently used first,
 * and rescales it. The draw and measure methods use whatever font that left selected, and draw
 * nothing or answer 0 when there is none. Each hook runs inside a HookScope, which counts
 * m_hookDepth for InHook and restores the stack top, while CallHook keeps the instance and the
 * layer alive in m_frameHold until the frame ends.
 */
#include "bind/core/font/MTextRenderImpl.h"

#include <algorithm>

#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/base/MTextEncoding.h"
#include "src/core/font/MPSBFont.h"
#include "src/core/psb/PSBObject.h"

namespace {

// The size a font document's glyphs were made at: its "size", else its "maxHeight". A document
// with neither (or a value that is no positive number) counts as size 1.0, so the scale stays
// finite.
float BaseSize(const PSBObject& document)
{
    const PSBValueRef root = document.Root();
    // "size" is tried before "maxHeight". A key whose value is not a number or bool is skipped, so
    // a string "size" with a "maxHeight" of 32 gives 32.
    for (const char* key : {"size", "maxHeight"}) {
        PSBValueRef value;
        if (!root.FindKey(key, &value))
            continue;
        const PSBValueKind kind = value.Kind();
        if (kind != kPSBKindInt && kind != kPSBKindFloat && kind != kPSBKindBool)
            continue;
        const float size = value.ToFloat();
        // The first usable key decides even when it is not positive: a "size" of 0 with a
        // "maxHeight" of 24 gives 1.0, not 24.
        return size > 0.0f ? size : 1.0f;
    }
    return 1.0f;
}

// A script may answer with any document; one without the keys a bitmap font cannot do without
// is refused like any unfitting answer instead of ending the program.
bool IsFontDocument(const PSBObject& document)
{
    const PSBValueRef root = document.Root();
    // Only the presence of the four keys is checked; their value kinds are not.
    for (const char* key : {"maxWidth", "maxHeight", "code", "source"}) {
        if (!root.HasKey(key))
            return false;
    }
    return true;
}

// Pushes a UTF-16 text as a UTF-8 script string.
void PushText(HSQUIRRELVM v, const std::u16string& text)
{
    const std::string utf8 = WideToUtf8(text);
    // The explicit length keeps any NUL inside the converted text, which a length of -1 would cut
    // off.
    sq_pushstring(v, utf8.c_str(), static_cast<SQInteger>(utf8.size()));
}

// The member `key` of the table at `idx` as a float: numbers and bools convert, anything else
// (or no such member) is 0.0.
float TableFloat(HSQUIRRELVM v, SQInteger idx, const char* key)
{
    // The top is restored at the end, so the table stays at `idx` for the next call.
    const SQInteger top = sq_gettop(v);
    float result = 0.0f;
    sq_pushstring(v, key, -1);
    // Pushing the key moves a negative index down by one (-1 becomes -2). An absolute index is
    // unchanged.
    if (SQ_SUCCEEDED(sq_get(v, idx < 0 ? idx - 1 : idx))) {
        SQFloat value = 0.0f;
        if (SQ_SUCCEEDED(sq_getfloat(v, -1, &value)))
            result = value;
    } else {
        // A failed lookup leaves an error set on the VM; clearing it keeps it from reaching a
        // later call.
        sq_reseterror(v);
    }
    sq_settop(v, top);
    return result;
}

// These Set helpers need the target table on top. After the key and the value are pushed it sits
// at -3, and sq_newslot pops both, so the table is on top again for the next call.
void SetFloat(HSQUIRRELVM v, const char* key, float value)
{
    sq_pushstring(v, key, -1);
    sq_pushfloat(v, value);
    sq_newslot(v, -3, SQFalse);
}

void SetInteger(HSQUIRRELVM v, const char* key, int32_t value)
{
    sq_pushstring(v, key, -1);
    sq_pushinteger(v, value);
    sq_newslot(v, -3, SQFalse);
}

void SetBool(HSQUIRRELVM v, const char* key, bool value)
{
    sq_pushstring(v, key, -1);
    sq_pushbool(v, value ? SQTrue : SQFalse);
    sq_newslot(v, -3, SQFalse);
}

void SetText(HSQUIRRELVM v, const char* key, const std::u16string& text)
{
    sq_pushstring(v, key, -1);
    PushText(v, text);
    sq_newslot(v, -3, SQFalse);
}

// Runs a hook: counts the depth and holds the script instance strongly, so that a hook that
// drops the last other reference cannot free the instance (and with it the view) under the
// caller. Restores the stack when it ends.
class HookScope {
public:
    // m_top is taken before the hook pushes anything, so the destructor drops the method, the
    // arguments and the answer together.
    HookScope(int32_t& depth, sqobject::ObjectInfo self)
        : m_depth(depth),
          m_self(std::move(self)),
          m_v(sqobject::GetVM()),
          m_top(m_v ? sq_gettop(m_v) : 0)
    {
        // Raised for the whole scope, so InHook is true while the hook runs and while its answer
        // is read.
        ++m_depth;
    }
    ~HookScope()
    {
        // Anything read from the answer must be copied out before the scope ends, because this
        // pops it.
        if (m_v)
            sq_settop(m_v, m_top);
        --m_depth;
    }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

    HSQUIRRELVM VM() const { return m_v; }
    const sqobject::ObjectInfo& Self() const { return m_self; }

private:
    int32_t& m_depth;
    sqobject::ObjectInfo m_self;
    HSQUIRRELVM m_v;
    SQInteger m_top;
};

} // namespace

// Both are held weakly, so the view itself keeps neither its script instance nor the layer alive.
MTextRenderImpl::MTextRenderImpl(const sqobject::ObjectInfo& owner, const sqobject::ObjectInfo& layer)
    : m_owner(sqobject::ObjectInfo::WeakOf(owner)),
      m_layer(sqobject::ObjectInfo::WeakOf(layer))
{}

MTextRenderImpl::~MTextRenderImpl()
{
    // Each MadeFont destroys its font before its object (reverse member order), so no font
    // outlives the answer that keeps its document alive.
    m_body = {};
    m_ruby = {};
    m_owner.Clear();
    m_layer.Clear();
}

template <class PushArguments>
bool MTextRenderImpl::CallHook(const char* name, PushArguments pushArguments)
{
    // Answers false with no VM, an owner that no longer resolves to an instance, or no method of
    // that name.
    HSQUIRRELVM v = sqobject::GetVM();
    const sqobject::ObjectInfo self = m_owner.Resolved();
    if (!v || !self.IsInstance())
        return false;
    if (!sqobject::PushMethod(v, self, name))
        return false;
    // The hook may run while the layer draws and drop the last reference to this view's object
    // or to its layer: both stay until the frame is over.
    m_frameHold.Hold({self, m_layer});
    // The instance is the hidden first argument, hence `count + 1` below.
    self.Push(v);
    const SQInteger count = pushArguments(v);
    // On success the hook's answer is on top. On failure the caller's HookScope cleans the stack.
    return SQ_SUCCEEDED(sqobject::CallHook(v, name, count + 1, SQTrue));
}

void MTextRenderImpl::TakeFont(FontSlot& slot, bool called, float size)
{
    HSQUIRRELVM v = sqobject::GetVM();
    // The top of the stack is only an answer when the hook ran, so nothing is read otherwise.
    SQPSBObject* holder = called ? SQPSBObject::Get(v, -1) : nullptr;
    const PSBObject* document = holder ? holder->GetDocument() : nullptr;
    // A failed or unfitting answer selects no font. The cached fonts stay, so a later answer with
    // a known document reuses its font.
    if (!document || !IsFontDocument(*document)) {
        slot.font = nullptr;
        return;
    }
    // Entries match by document pointer, so a document answered again, even in a new wrapper,
    // reuses its font.
    auto made = std::find_if(slot.made.begin(), slot.made.end(),
                             [document](const MadeFont& entry) { return entry.document == document; });
    if (made == slot.made.end()) {
        MadeFont entry;
        // The cache keeps its own reference to the answer, which keeps the document alive while
        // the font uses it.
        entry.object.Get(v, -1);
        entry.document = document;
        // Made at scale 1.0; the SetSize below sets the real scale on every take.
        entry.font = std::make_unique<MPSBFont>(document, 1.0f);
        // At kMadeFontsKept entries the last one, the least recently answered, is dropped before
        // the new one goes in front.
        if (slot.made.size() >= kMadeFontsKept)
            slot.made.pop_back();
        slot.made.insert(slot.made.begin(), std::move(entry));
    } else if (made != slot.made.begin()) {
        // Moves the hit to the front and shifts the earlier entries back one: [A, B, C] with C
        // found becomes [C, A, B].
        std::rotate(slot.made.begin(), made, made + 1);
    }
    slot.font = slot.made.front().font.get();
    // The scale is the requested size over the document's own size: 36 asked of a document with
    // "size" 24 gives 1.5.
    slot.font->SetSize(size / BaseSize(*document));
}

void MTextRenderImpl::SelectFont(float size, int32_t faceId, int32_t style, bool smoothing)
{
    // The -1 starting values make the first call ask. A failed answer is remembered too, so the
    // same size, face and style do not ask again.
    if (size != m_lastSize || faceId != m_lastFace || style != m_lastStyle) {
        m_lastSize = size;
        m_lastFace = faceId;
        m_lastStyle = style;
        // The scope is built before the hook and outlives TakeFont, which reads the answer still
        // on the stack.
        const HookScope scope(m_hookDepth, m_owner.Resolved());
        const std::u16string& face = FaceName(faceId);
        const bool called = CallHook("findFont", [&](HSQUIRRELVM v) {
            sq_pushfloat(v, size);
            PushText(v, face);
            sq_pushinteger(v, style);
            return 3;
        });
        TakeFont(m_body, called, size);
    }
    // Smoothing is not part of the check above, so it is applied on every call, even when the font
    // is unchanged.
    if (m_body.font)
        m_body.font->SetFilter(smoothing ? 1 : 0, smoothing ? 1 : 0);
}

void MTextRenderImpl::SelectRubyFont(float size, bool smoothing)
{
    // Only the size decides whether the ruby hook is asked again.
    if (size != m_lastRubySize) {
        m_lastRubySize = size;
        const HookScope scope(m_hookDepth, m_owner.Resolved());
        const bool called = CallHook("findRubyFont", [&](HSQUIRRELVM v) {
            sq_pushfloat(v, size);
            return 1;
        });
        TakeFont(m_ruby, called, size);
    }
    if (m_ruby.font)
        m_ruby.font->SetFilter(smoothing ? 1 : 0, smoothing ? 1 : 0);
}

void MTextRenderImpl::DrawGlyphText(float x, float y, const TextRenderGlyph& glyph, uint32_t colour)
{
    if (!m_body.font)
        return;
    // The colour is set on the shared font before each draw and stays until the next one.
    m_body.font->color = colour;
    m_body.font->DrawText(glyph.text, 0.0f, x, y, 0.0f, 0.0f);
}

void MTextRenderImpl::DrawRubyText(float x, float y, const TextRenderRuby& ruby, uint32_t colour)
{
    if (!m_ruby.font)
        return;
    m_ruby.font->color = colour;
    m_ruby.font->DrawText(ruby.text, 0.0f, x, y, 0.0f, 0.0f);
}

std::u16string MTextRenderImpl::Eval(const std::u16string& text)
{
    const HookScope scope(m_hookDepth, m_owner.Resolved());
    const bool called = CallHook("onEval", [&](HSQUIRRELVM v) {
        PushText(v, text);
        return 1;
    });
    HSQUIRRELVM v = scope.VM();
    // A failed hook or a non-string answer gives an empty string.
    if (!called || sq_gettype(v, -1) != OT_STRING)
        return {};
    const SQChar* result = nullptr;
    sq_getstring(v, -1, &result);
    // The length comes from sq_getsize, so the answer is not cut at an embedded NUL.
    return Utf8ToWide(std::string(result, static_cast<size_t>(sq_getsize(v, -1))));
}

int32_t MTextRenderImpl::Label(const std::u16string& name)
{
    const HookScope scope(m_hookDepth, m_owner.Resolved());
    const bool called = CallHook("onLabel", [&](HSQUIRRELVM v) {
        PushText(v, name);
        return 1;
    });
    HSQUIRRELVM v = scope.VM();
    if (!called)
        return 0;
    // Only number and bool answers are read; any other type gives 0.
    switch (sq_gettype(v, -1)) {
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL: return static_cast<int32_t>(sqobject::ReadInt(v, sq_gettop(v)));
    default: return 0;
    }
}

void MTextRenderImpl::Graph(const std::u16string& name, float& width, float& height)
{
    // Zeroed first, so every early return below reports a 0 x 0 graphic.
    width = 0.0f;
    height = 0.0f;
    const HookScope scope(m_hookDepth, m_owner.Resolved());
    const bool called = CallHook("onGraph", [&](HSQUIRRELVM v) {
        PushText(v, name);
        return 1;
    });
    HSQUIRRELVM v = scope.VM();
    if (!called)
        return;
    sqobject::ObjectInfo result(v, -1);
    result = result.Resolved();
    // A value that is not a table, once resolved, leaves the size at 0 x 0.
    if (result.Type() != OT_TABLE)
        return;
    // Pushed so TableFloat finds it at -1. A missing "w" or "h" reads as 0, and the scope pops the
    // table.
    result.Push(v);
    width = TableFloat(v, -1, "w");
    height = TableFloat(v, -1, "h");
}

float MTextRenderImpl::TextWidth(const std::u16string& text)
{
    // With no body font selected, every measurement below is 0.
    return m_body.font ? m_body.font->MeasureTextW(text, 0.0f, 0.0f).width : 0.0f;
}

float MTextRenderImpl::CharWidth(char16_t c) { return m_body.font ? m_body.font->MeasureChar(c).width : 0.0f; }

float MTextRenderImpl::IdeographicSpaceWidth()
{
    return m_body.font ? m_body.font->MeasureUnreported(kIdeographicSpace).width : 0.0f;
}

float MTextRenderImpl::TextHeight(const std::u16string& text)
{
    return m_body.font ? m_body.font->MeasureTextW(text, 0.0f, 0.0f).height : 0.0f;
}

float MTextRenderImpl::CharHeight(char16_t c) { return m_body.font ? m_body.font->MeasureChar(c).height : 0.0f; }

float MTextRenderImpl::RubyTextWidth(const std::u16string& text)
{
    return m_ruby.font ? m_ruby.font->MeasureTextW(text, 0.0f, 0.0f).width : 0.0f;
}

float MTextRenderImpl::RubyCharWidth(char16_t c) { return m_ruby.font ? m_ruby.font->MeasureChar(c).width : 0.0f; }

sqobject::ObjectInfo MTextRenderImpl::GetCharacters(int32_t start, int32_t count) const
{
    // The array exists even without a VM, so the caller always gets an array, possibly empty.
    sqobject::ObjectInfo array = sqobject::ObjectInfo::NewArray();
    HSQUIRRELVM v = sqobject::GetVM();
    if (!v)
        return array;
    const std::vector<TextRenderGlyph*>& glyphs = DisplayList();
    const auto size = static_cast<int64_t>(glyphs.size());
    // Clipping: with 10 glyphs, start 8 and count 5, end is min(13, 10) = 10, giving two tables. A
    // start past the end or a negative count leaves first >= end, giving none.
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t end = count == 0 ? size : std::min<int64_t>(first + count, size);
    int32_t lastFace = 0;
    std::u16string faceName;
    bool faceKnown = false;
    for (int64_t i = first; i < end; ++i) {
        const TextRenderGlyph& glyph = *glyphs[static_cast<size_t>(i)];
        // The face name is looked up only when the face changes from the glyph before, so a run in
        // one face costs one lookup.
        if (!faceKnown || glyph.faceId != lastFace) {
            lastFace = glyph.faceId;
            faceName = FaceName(glyph.faceId);
            faceKnown = true;
        }
        // Each glyph's table is built on the stack and the top restored after Append, so the stack
        // does not grow with the list.
        const SQInteger top = sq_gettop(v);
        sq_newtable(v);
        SetBool(v, "graph", glyph.graphic);
        SetText(v, "text", glyph.text);
        SetFloat(v, "x", glyph.x);
        SetFloat(v, "y", glyph.y);
        SetFloat(v, "cw", glyph.width);
        SetFloat(v, "size", glyph.height);
        SetText(v, "face", faceName);
        // Colours go through int32_t, so values above 0x7FFFFFFF reach the script as negative
        // integers.
        SetInteger(v, "color", static_cast<int32_t>(glyph.color));
        SetBool(v, "bold", glyph.bold);
        SetBool(v, "italic", glyph.italic);
        SetBool(v, "shadow", glyph.shadow);
        SetBool(v, "edge", glyph.edge);
        SetInteger(v, "shadowColor", static_cast<int32_t>(glyph.shadowColor));
        SetInteger(v, "shadowDiff", glyph.shadowOffset);
        SetInteger(v, "edgeColor", static_cast<int32_t>(glyph.edgeColor));
        if (!glyph.ruby.empty()) {
            sq_pushstring(v, "ruby", -1);
            // The array sits under each new ruby table, so sq_arrayappend at -2 adds to it. The
            // sq_newslot at -3 then stores the array in the glyph table as "ruby".
            sq_newarray(v, 0);
            for (const TextRenderRuby& ruby : glyph.ruby) {
                sq_newtable(v);
                SetText(v, "text", ruby.text);
                SetFloat(v, "x", ruby.x);
                SetFloat(v, "y", ruby.y);
                SetFloat(v, "size", ruby.size);
                sq_arrayappend(v, -2);
            }
            sq_newslot(v, -3, SQFalse);
        }
        SetBool(v, "vertical", glyph.vertical);
        array.Append(sqobject::ObjectInfo(v, -1));
        sq_settop(v, top);
    }
    return array;
}
