/*
 * Gives scripts PSB documents through a shared holder that either owns a loaded document and its
 * file handle or keeps one reference on a resource-cache entry. PSBObject instances and the values
 * pushed from their root share that holder, so the document lives until the last of them goes.
 * PSBFile loads one asynchronously: `open` starts the read, then repeated `check` calls poll it
 * and, once the bytes are in, build the document and keep it. Calling `open` again resets
 * everything first.
 */
#include "bind/core/utility/SQPSBObject.h"

#include "bind/core/SQDriver/ScriptResourceFile.h"
#include "bind/core/resource/ResourceManager.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBValue.h"
#include "src/core/psb/PSBObject.h"

using namespace sqobject;

// ---- the shared document --------------------------------------------------------------------

SQPSBDocument::SQPSBDocument(std::unique_ptr<PSBObject> document, ScriptResourceFile* bytes)
    : m_document(document.release()),
      m_owned(true),
      m_bytes(bytes)
{}

SQPSBDocument::~SQPSBDocument()
{
    if (m_owned) {
        delete m_document;
    } else if (ResourceManager* cache = ResourceManager::Current()) {
        cache->ReleaseByPointer(m_document);
    }
    // The document reads the handle's bytes in place: it goes first.
    ScriptResourceFile::Release(m_bytes);
}

// Returns null without touching the cache when there is no cache or no document, or when the cache
// does not accept the pointer. In those cases no reference is held.
std::shared_ptr<SQPSBDocument> SQPSBDocument::Borrow(PSBObject* document)
{
    ResourceManager* cache = ResourceManager::Current();
    if (!cache || !document || !cache->AddRefByPointer(document))
        return nullptr;
    // The holder is made only after the reference was added, so its destructor releases exactly
    // that one.
    std::shared_ptr<SQPSBDocument> holder(new SQPSBDocument());
    holder->m_document = document;
    return holder;
}

// ---- PSBObject ------------------------------------------------------------------------------

void SQPSBObject::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQPSBObject>(v, "PSBObject", ConstructorPolicy::NOConstructor)
        .RawMethod("getRoot", &SQPSBObject::GetRoot)
        .Method("preparePurge", &SQPSBObject::PreparePurge)
        .Method("purgeStreamEntity", &SQPSBObject::PurgeStreamEntity)
        .Method("totalStreamEntitySize", &SQPSBObject::TotalStreamEntitySize);
}

void SQPSBObject::PushBorrowed(HSQUIRRELVM v, PSBObject* document)
{
    std::shared_ptr<SQPSBDocument> holder = SQPSBDocument::Borrow(document);
    if (!holder) {
        sq_pushnull(v);
        return;
    }
    PushNew(v, std::make_unique<SQPSBObject>(std::move(holder)));
}

void SQPSBObject::PushOwned(HSQUIRRELVM v, std::unique_ptr<PSBObject> document)
{
    PushNew(v, std::make_unique<SQPSBObject>(std::make_shared<SQPSBDocument>(std::move(document))));
}

SQPSBObject* SQPSBObject::Get(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v))
        return nullptr;
    return static_cast<SQPSBObject*>(Object::Native(v, idx, ClassTag<SQPSBObject>::Tag()));
}

SQInteger SQPSBObject::GetRoot(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 1)
        return sq_throwerror(v, "invalid argument.");
    if (!GetDocument()) {
        sq_pushnull(v);
        return 1;
    }
    // The value gets the shared holder, so the tree stays readable after this object is reset or
    // released.
    SQPSBValue::PushValue(v, m_document, GetDocument()->Root());
    return 1;
}

void SQPSBObject::PreparePurge()
{
    if (PSBObject* document = GetDocument())
        document->Purge();
}

void SQPSBObject::PurgeStreamEntity()
{
    if (PSBObject* document = GetDocument())
        document->ReleaseResources();
}

int32_t SQPSBObject::TotalStreamEntitySize()
{
    const PSBObject* document = GetDocument();
    // The byte count is narrowed to 32 bits for the script.
    return document ? static_cast<int32_t>(document->ResourceDataSize()) : 0;
}

// ---- PSBFile --------------------------------------------------------------------------------

SQPSBFile::~SQPSBFile() { Reset(); }

void SQPSBFile::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQPSBFile, SQPSBObject>(v, "PSBFile", ConstructorPolicy::DefaultConstructor)
        .Method("open", &SQPSBFile::Open)
        .RawMethod("check", &SQPSBFile::Check);
}

void SQPSBFile::Reset()
{
    // The document first, then the handle whose bytes it may read (a document still held by
    // values keeps its own handle).
    m_document.reset();
    ScriptResourceFile::Release(m_file);
    m_file = nullptr;
    // Clearing this makes the next `check` poll the new read instead of answering true.
    m_done = false;
    m_name.clear();
}

bool SQPSBFile::Open(sqobject::ScriptPath name)
{
    // The result is always true: a missing or damaged file shows only when `check` fails.
    Reset();
    m_name = std::move(name.text);
    m_file = new ScriptResourceFile(m_name);
    return true;
}

SQInteger SQPSBFile::Check(HSQUIRRELVM v)
{
    // Once loaded, further checks answer true without reading again.
    if (m_done) {
        sq_pushbool(v, SQTrue);
        return 1;
    }
    // False while the read runs. Without an `open`, m_file is null and the load fails below.
    if (m_file && !m_file->IsDone()) {
        sq_pushbool(v, SQFalse);
        return 1;
    }
    // Taking the handle out of the member means it is released once: here on failure, or later by
    // the document holder on success.
    ScriptResourceFile* file = m_file;
    m_file = nullptr;
    std::unique_ptr<PSBObject> document;
    if (file && file->Status() == kFileReadDone && file->data)
        document = PSBObject::Load(file->data, file->size, kPSBBorrowed);
    if (document)
        document->SetName(file->name);
    if (!document) {
        // A damaged file is refused like a missing one rather than read.
        ScriptResourceFile::Release(file);
        return sq_throwerror(v, "failed to load file");
    }
    // The holder now owns both the document and the handle whose bytes it reads in place.
    m_document = std::make_shared<SQPSBDocument>(std::move(document), file);
    m_done = true;
    sq_pushbool(v, SQTrue);
    return 1;
}
