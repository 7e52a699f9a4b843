#include "bind/core/resource/SQResource.h"

#include <algorithm>

#include "bind/core/resource/ResourceManager.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/ScriptBuffer.h"

using namespace sqobject;

namespace {
SQResource::PushDocumentFn g_pushDocument = nullptr;
SQResource::PushBinaryFn g_pushBinary = nullptr;

template <uint32_t Kind, bool Append>
SQInteger StaticPrefetch(HSQUIRRELVM v)
{
    std::vector<std::string> names;
    if (!ReadResourceNames(v, names))
        return sq_throwerror(v, "invalid argument.");
    if (ResourceManager* cache = ResourceManager::Current()) {
        for (const std::string& name : names)
            cache->Prefetch(name, Kind, Append);
    }
    return 0;
}
} // namespace

void SQResource::SetFindMakers(PushDocumentFn document, PushBinaryFn binary)
{
    g_pushDocument = document;
    g_pushBinary = binary;
}

bool ReadResourceNames(HSQUIRRELVM v, std::vector<std::string>& names)
{
    const SQInteger top = sq_gettop(v);
    for (SQInteger i = 2; i <= top; ++i) {
        const SQObjectType t = sq_gettype(v, i);
        // A name holding a zero byte is kept whole: its read fails as a missing file's (ScriptPath).
        if (t == OT_STRING) {
            names.push_back(ReadScriptPath(v, i).text);
        } else if (t == OT_ARRAY) {
            const SQInteger n = sq_getsize(v, i);
            for (SQInteger k = 0; k < n; ++k) {
                sq_pushinteger(v, k);
                sq_rawget(v, i);
                if (sq_gettype(v, -1) == OT_STRING)
                    names.push_back(ReadScriptPath(v, sq_gettop(v)).text);
                else
                    names.emplace_back();
                sq_pop(v, 1);
            }
        } else {
            names.clear();
            return false;
        }
    }
    return true;
}

SQResource::~SQResource() { Unload(); }

void SQResource::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQResource>(v, "Resource", ConstructorPolicy::DefaultConstructor)
        /// prefetch(names: string or array, ...)
        /// Starts reading each name as a document from "name.m" without holding it, so that a later
        /// `load` finds it read (a finished read nobody holds stays only within the cache size, see
        /// `unload`); another argument raises "invalid argument.".
        .StaticRaw("prefetch", &StaticPrefetch<kResourceDocument, true>)
        /// prefetchBinary(names: string or array, ...)
        /// As `prefetch`, for `loadBinary`.
        .StaticRaw("prefetchBinary", &StaticPrefetch<kResourceBinary, true>)
        /// prefetchRaw(names: string or array, ...)
        /// As `prefetch`, for `loadRaw`.
        .StaticRaw("prefetchRaw", &StaticPrefetch<kResourceDocument, false>)
        /// prefetchRawBinary(names: string or array, ...)
        /// As `prefetch`, for `loadRawBinary`.
        .StaticRaw("prefetchRawBinary", &StaticPrefetch<kResourceBinary, false>)
        .RawMethod("load", &SQResource::Load)
        .RawMethod("loadBinary", &SQResource::LoadBinary)
        .RawMethod("loadRaw", &SQResource::LoadRaw)
        .RawMethod("loadRawBinary", &SQResource::LoadRawBinary)
        .Method("unload", &SQResource::Unload)
        .Method("getWaiting", &SQResource::GetLoading)
        .Method("getLoading", &SQResource::GetLoading)
        .RawMethod("find", &SQResource::Find)
        .RawMethod("exec", &SQResource::Exec);
}

SQInteger SQResource::LoadNames(HSQUIRRELVM v, uint32_t kind, bool appendExtension)
{
    if (!m_names.empty())
        return sq_throwerror(v, "cannot load before unload.");
    std::vector<std::string> names;
    if (!ReadResourceNames(v, names))
        return sq_throwerror(v, "invalid argument.");
    m_names = std::move(names);
    if (ResourceManager* cache = ResourceManager::Current()) {
        for (const std::string& name : m_names)
            cache->Load(name, kind, appendExtension);
    }
    return 0;
}

SQInteger SQResource::Load(HSQUIRRELVM v) { return LoadNames(v, kResourceDocument, true); }
SQInteger SQResource::LoadBinary(HSQUIRRELVM v) { return LoadNames(v, kResourceBinary, true); }
SQInteger SQResource::LoadRaw(HSQUIRRELVM v) { return LoadNames(v, kResourceDocument, false); }
SQInteger SQResource::LoadRawBinary(HSQUIRRELVM v) { return LoadNames(v, kResourceBinary, false); }

void SQResource::Unload()
{
    if (ResourceManager* cache = ResourceManager::Current()) {
        for (const std::string& name : m_names)
            cache->Unload(name);
    }
    m_names.clear();
}

bool SQResource::GetLoading()
{
    ResourceManager* cache = ResourceManager::Current();
    return cache && !cache->CheckReady(m_names);
}

bool SQResource::Holds(const std::string& name) const
{
    return std::find(m_names.begin(), m_names.end(), name) != m_names.end();
}

// The document (a PSBObject) or the bytes (a Binary) this Resource loaded under the name; null when
// the file is not there (the log names it), when this Resource did not load the name, or while the
// load still runs (getLoading() true).
SQInteger SQResource::Find(HSQUIRRELVM v)
{
    if (sq_gettype(v, 2) != OT_STRING)
        return ThrowError(v, "wrong argument type, expected 'string' got '" + ReadString(v, 2).substr(0, 50) + "'");
    const std::string name = ReadString(v, 2);
    ResourceManager* cache = ResourceManager::Current();
    uint32_t kind = 0;
    PSBObject* document = nullptr;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!Holds(name) || !cache || !cache->Find(name, &kind, &document, &data, &size)) {
        sq_pushnull(v);
        return 1;
    }
    if (kind == kResourceBinary && data && g_pushBinary) {
        g_pushBinary(v, data, size);
    } else if (kind == kResourceDocument && document && g_pushDocument) {
        g_pushDocument(v, document);
    } else {
        sq_pushnull(v);
    }
    return 1;
}

SQInteger SQResource::Exec(HSQUIRRELVM v)
{
    const std::string name = ReadString(v, 2);
    const bool raiseErrors = sq_gettop(v) >= 3 ? ReadBool(v, 3) : true;
    ResourceManager* cache = ResourceManager::Current();
    if (!Holds(name) || !cache)
        return sq_throwerror(v, "not found");
    // An entry still loading is taken over when it is ready; otherwise it has no data yet.
    cache->CheckReady({name});
    uint32_t kind = 0;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!cache->Find(name, &kind, nullptr, &data, &size))
        return sq_throwerror(v, "invalid data");
    if (kind == kResourceDocument)
        return sq_throwerror(v, "invalid file type");
    if (!data)
        return sq_throwerror(v, "invalid data");
    if (!CompileScriptBuffer(v, data, size, name, raiseErrors))
        return SQ_ERROR;
    sq_pushroottable(v);
    if (SQ_FAILED(sq_call(v, 1, SQTrue, raiseErrors ? SQTrue : SQFalse)))
        return SQ_ERROR;
    return 1;
}
