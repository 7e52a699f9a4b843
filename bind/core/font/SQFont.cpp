/*
 * Registers the script font classes and turns a view's font argument into a native font. "Font"
 * cannot be constructed from script, while "PSBFont" and "SystemFont" are built through their
 * Create factories on top of it. CreateFromArgument first asks a font object for CreateFont and
 * then GetResources; otherwise it wraps a "PSBObject" holding a document directly. The ObjectInfo
 * values it appends keep the script objects behind the native font alive.
 */
#include "bind/core/font/SQFont.h"

#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/font/MPSBFont.h"
#include "src/core/font/MSystemFont.h"

using sqobject::ClassBuilder;
using sqobject::ClassTag;
using sqobject::ConstructorPolicy;

void SQFont::Register(HSQUIRRELVM v) { ClassBuilder<SQFont>(v, "Font", ConstructorPolicy::NOConstructor); }

SQFont* SQFont::Get(HSQUIRRELVM v, SQInteger idx)
{
    // An index past the stack top answers null before any slot is read.
    if (idx > sq_gettop(v))
        return nullptr;
    return static_cast<SQFont*>(Object::Native(v, idx, ClassTag<SQFont>::Tag()));
}

std::unique_ptr<MFont> SQFont::CreateFromArgument(HSQUIRRELVM v, SQInteger idx,
                                                  std::vector<sqobject::ObjectInfo>& resources)
{
    if (SQFont* fontObject = Get(v, idx)) {
        std::unique_ptr<MFont> font = fontObject->CreateFont();
        // Resources are collected only when a font was made, so a failing font object appends
        // nothing; such an object also returns null without trying the "PSBObject" case.
        if (font)
            fontObject->GetResources(resources);
        return font;
    }
    if (SQPSBObject* holder = SQPSBObject::Get(v, idx); holder && holder->GetDocument()) {
        // The holder value itself is kept, which keeps its document alive for the bitmap font.
        resources.emplace_back(v, idx);
        return std::make_unique<MPSBFont>(holder->GetDocument(), 1.0f);
    }
    return nullptr;
}

SQPSBFont::SQPSBFont(SQPSBObject* holder, sqobject::ObjectInfo argument)
    : m_holder(holder),
      m_argument(std::move(argument))
{}

SQPSBFont* SQPSBFont::Create(HSQUIRRELVM v)
{
    // A holder without a document could only make a font over nothing.
    SQPSBObject* holder = SQPSBObject::Get(v, 2);
    if (!holder || !holder->GetDocument()) {
        sq_throwerror(v, "invalid argument");
        return nullptr;
    }
    return new SQPSBFont(holder, sqobject::ObjectInfo(v, 2));
}

std::unique_ptr<MFont> SQPSBFont::CreateFont()
{
    PSBObject* document = m_holder->GetDocument();
    return document ? std::make_unique<MPSBFont>(document, 1.0f) : nullptr;
}

void SQPSBFont::GetResources(std::vector<sqobject::ObjectInfo>& resources) { resources.push_back(m_argument); }

void SQPSBFont::Register(HSQUIRRELVM v) { ClassBuilder<SQPSBFont, SQFont>(v, "PSBFont", ConstructorPolicy::Factory); }

SQSystemFont* SQSystemFont::Create(HSQUIRRELVM v)
{
    // Slot 1 is the receiver, so SystemFont(2.0, face) gives a top of 3 and 2 arguments.
    const SQInteger args = sq_gettop(v) - 1;
    if (args >= 3) {
        sq_throwerror(v, "invalid argument");
        return nullptr;
    }
    float size = 1.0f;
    std::string face;
    if (args >= 1) {
        const SQObjectType type = sq_gettype(v, 2);
        // Only integers and floats are read; any other value, such as a string, gives size 0.0
        // rather than an error.
        size = type == OT_INTEGER || type == OT_FLOAT ? sqobject::ReadFloat(v, 2) : 0.0f;
        if (size < 0.0f) {
            sq_throwerror(v, "invalid argument");
            return nullptr;
        }
    }
    if (args == 2) {
        if (sq_gettype(v, 3) != OT_STRING) {
            sq_throwerror(v, "invalid argument");
            return nullptr;
        }
        face = sqobject::ReadScriptPath(v, 3).text; // one holding a zero byte names no face
    }
    return new SQSystemFont(size, std::move(face));
}

SQInteger SQSystemFont::Ready(HSQUIRRELVM v)
{
    // One return value: the true just pushed.
    sq_pushbool(v, SQTrue);
    return 1;
}

std::unique_ptr<MFont> SQSystemFont::CreateFont() { return std::make_unique<MSystemFont>(m_face, m_size); }

void SQSystemFont::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQSystemFont, SQFont>(v, "SystemFont", ConstructorPolicy::Factory)
        .StaticRaw("ready", &SQSystemFont::Ready);
}
