#pragma once
// The script classes "PSBObject" (one loaded PSB document; the resource cache hands documents to
// scripts this way, scripts cannot construct it) and "PSBFile" (a PSBObject that a script loads
// by name itself: "open" starts the read, "check" polls it and builds the document).
//
// The document lives in an SQPSBDocument that the object shares with every PSBValue read from it:
// values stay usable after the script drops the object, and after a PSBFile opens another file
// (the old document then lives on for the values that still hold it).
//
// The module (orvek_squtility) also holds: "PSBValue" (SQPSBValue.h), a cursor on a list or object
// read like an array or table; "Binary" (SQBinary.h), own bytes or bytes borrowed from an active
// cache entry; "Struct", "StructValue" and "StructRaw" over MStruct (SQStruct.h); "Time"
// (SQTime.h, with PushTime/GetTimeArgument for natives); "FileInfo" over the file services
// (SQFileInfo.h), whose record is counted so that a background file-info task may outlive the
// object. Each registers in its place of the driver's core list ("PSBFile" in the game host's).
#include <cstdint>
#include <memory>
#include <string>
#include "bind/core/sqbind/Object.h"
#include "bind/core/sqbind/SQBind.h"

class PSBObject;
struct ScriptResourceFile;

// One document shown to scripts and what it is made of: a document of its own, or one borrowed
// from an active resource-cache entry (one reference held until this goes); a document built over
// the bytes of a file handle keeps the handle, which goes after the document.
class SQPSBDocument {
public:
    explicit SQPSBDocument(std::unique_ptr<PSBObject> document, ScriptResourceFile* bytes = nullptr);
    ~SQPSBDocument();
    SQPSBDocument(const SQPSBDocument&) = delete;
    SQPSBDocument& operator=(const SQPSBDocument&) = delete;

    // A holder borrowing a document of the cache (adding its reference); null when no active
    // entry owns the document.
    static std::shared_ptr<SQPSBDocument> Borrow(PSBObject* document);

    PSBObject* Get() const { return m_document; }

private:
    SQPSBDocument() = default;

    PSBObject* m_document = nullptr;
    bool m_owned = false;
    ScriptResourceFile* m_bytes = nullptr;
};

/// One loaded PSB document, read through `getRoot`. The resource cache (`Resource.find`) and other
/// engine methods hand documents to scripts this way; the values read from it stay usable after the
/// PSBObject itself is dropped.
class SQPSBObject : public sqobject::Object {
public:
    SQPSBObject() = default;
    explicit SQPSBObject(std::shared_ptr<SQPSBDocument> document) : m_document(std::move(document)) {}

    static void Register(HSQUIRRELVM v);

    // Pushes a new PSBObject over a document of the cache, borrowed (see SQPSBDocument::Borrow);
    // null when the cache does not own it. "Resource.find" hands documents out this way.
    static void PushBorrowed(HSQUIRRELVM v, PSBObject* document);
    // Pushes a new PSBObject owning `document`.
    static void PushOwned(HSQUIRRELVM v, std::unique_ptr<PSBObject> document);
    // Reader for arguments: the PSBObject (or PSBFile) behind the value at `idx`, or null.
    static SQPSBObject* Get(HSQUIRRELVM v, SQInteger idx);

    // The shared document (null while there is none); holding it keeps the document alive.
    const std::shared_ptr<SQPSBDocument>& Document() const { return m_document; }
    // The document itself, or null.
    PSBObject* GetDocument() const { return m_document ? m_document->Get() : nullptr; }

    /// getRoot() -> any
    /// The document's root: a PSBValue for a list or an object, else the value itself (bool, integer,
    /// float or string; null for null or resource data); null when there is no document, and an
    /// argument raises "invalid argument.".
    SQInteger GetRoot(HSQUIRRELVM v);
    /// Moves everything but the resource data (picture and sound bytes) into a smaller copy, so that
    /// `purgeStreamEntity` can free the resource data once it has been used; a document over a
    /// PSBFile's bytes logs "this psb object can't purge." and stays as it is.
    void PreparePurge();
    /// After `preparePurge`, frees the resource data: resources then read as null while every other
    /// value stays; does nothing otherwise.
    void PurgeStreamEntity();
    /// The size in bytes of the document's resource data (from the start of its resource area to its
    /// end); 0 without a document.
    int32_t TotalStreamEntitySize();

protected:
    std::shared_ptr<SQPSBDocument> m_document;
};

/// A PSBObject that a script loads itself: `open` starts reading a packed document and `check`,
/// polled until true, builds it.
class SQPSBFile : public SQPSBObject {
public:
    SQPSBFile() = default;
    ~SQPSBFile() override;

    static void Register(HSQUIRRELVM v);

    // Drops the current document and load, then starts loading name + ".m".
    /// Drops the document held so far and starts reading "`name`.m" (the raw entry of the resource
    /// cache under `name` when it has one, else the packed file from the game's data); always true.
    bool Open(sqobject::ScriptPath name);
    // False while the load runs; then builds the document once ("failed to load file" when the
    // read failed or the bytes are no valid document) and answers true from then on.
    /// check() -> bool
    /// False while the file is being read; then builds the document and answers true from then on; a
    /// file that is missing or no valid document raises "failed to load file".
    SQInteger Check(HSQUIRRELVM v);

private:
    void Reset();

    std::string m_name;
    ScriptResourceFile* m_file = nullptr;
    bool m_done = false;
};
