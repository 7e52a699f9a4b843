#pragma once
// The script class "Resource": loads names through the resource cache and holds them until
// "unload" (or until the object goes).
#include <string>
#include <vector>
#include "bind/core/sqbind/Object.h"

class PSBObject;

/// Loads documents and files of the game's data through the resource cache and holds them until
/// `unload` (or until the object goes): `load`, wait while `getLoading` is true, then `find` each
/// name. A name is a path in the game's data: `load` and `loadBinary` read "name.m", the Raw forms
/// the name as it is. That suffix is all the Raw forms change: every form reads a packed file
/// (`orvek-pack file`, packed for the name read) and unpacks it, and a plain file fails to unpack
/// (the log says `cannot unpack [...]: it is not packed`). The entries of an archive packed by
/// `orvek-pack archive` are read by `load` and `loadBinary`, those of an archive of packed files
/// (`orvek-pack archive --store`) by the form each was packed for. The Binary forms keep the unpacked bytes instead of reading a document. A plain
/// file, such as a download, is not read through Resource: a WWW request kept in memory gives its
/// body (`getData`), and FileInfo finds a file saved in the web data folder with its size and MD5
/// digest (`fetchStat`, `calcMD5` with ROOT_DIR_ID.WEB_DATA).
class SQResource : public sqobject::Object {
public:
    SQResource() = default;
    ~SQResource() override;

    static void Register(HSQUIRRELVM v);

    /// load(names: string or array, ...)
    /// Starts loading each name (texts, or arrays of texts) as a document from "name.m" and holds them;
    /// an object that still holds names raises "cannot load before unload.", another argument "invalid
    /// argument.".
    SQInteger Load(HSQUIRRELVM v);
    /// loadBinary(names: string or array, ...)
    /// As `load`, keeping the unpacked bytes of "name.m" for `find` to give as a Binary.
    SQInteger LoadBinary(HSQUIRRELVM v);
    /// loadRaw(names: string or array, ...)
    /// As `load`, reading the packed document from the name as it is, without ".m".
    SQInteger LoadRaw(HSQUIRRELVM v);
    /// loadRawBinary(names: string or array, ...)
    /// As `loadBinary`, from the name as it is, without ".m": still a packed file, whose unpacked
    /// bytes `find` gives (a plain file fails to unpack).
    SQInteger LoadRawBinary(HSQUIRRELVM v);
    /// Lets go of every name this object holds; an entry nobody holds any more goes to the cache, which
    /// keeps it only within the size `System.setResourceCacheLimitSize` sets (none at first).
    void Unload();
    /// True while any name this object holds is still being read (`getLoading` and `getWaiting` are
    /// the same).
    bool GetLoading();
    /// find(name: string) -> PSBObject or Binary or null
    /// The document (`load`, `loadRaw`) or the bytes (`loadBinary`, `loadRawBinary`) of `name`; null
    /// when the file is not there or could not be read, while it is still loading, and for a name this
    /// object does not hold; a name that is not a text raises "wrong argument type, expected 'string'
    /// got '...'".
    SQInteger Find(HSQUIRRELVM v);
    /// exec(name: string, raiseErrors: bool = true) -> any
    /// Runs the script that `name` holds (loaded with `loadBinary` or `loadRawBinary`; source or
    /// compiled) with the root table as `this` and answers its result; a compile or run error fails
    /// the call, printed first when `raiseErrors` is true. The script runs to its end inside the
    /// call, in the frame of the caller: it cannot `wait` (a `wait` in it fails the call), and what
    /// should take frames belongs in a function it defines, called afterwards. Raises "not found" for
    /// a name this object does not hold, "invalid file type" for a document and "invalid data" for a
    /// file not read (yet).
    SQInteger Exec(HSQUIRRELVM v);

    const std::vector<std::string>& Names() const { return m_names; }

    // How "find" hands out a borrowed entry: the classes "PSBObject" and "Binary" install these
    // (each pushes a new instance over the pointer, which it borrows with AddRefByPointer and
    // gives back when it goes). Without them "find" returns null.
    using PushDocumentFn = void (*)(HSQUIRRELVM v, PSBObject* document);
    using PushBinaryFn = void (*)(HSQUIRRELVM v, uint8_t* data, uint32_t size);
    static void SetFindMakers(PushDocumentFn document, PushBinaryFn binary);

private:
    SQInteger LoadNames(HSQUIRRELVM v, uint32_t kind, bool appendExtension);
    bool Holds(const std::string& name) const;

    std::vector<std::string> m_names;
};

// Reads the names arguments (strings or arrays of strings) from index 2 on; false on any other
// argument ("invalid argument.").
bool ReadResourceNames(HSQUIRRELVM v, std::vector<std::string>& names);
