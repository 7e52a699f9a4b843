#include "bind/core/www/SQWWW.h"

#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/taskwrapper/WrapperBind.h"
#include "bind/core/utility/SQBinary.h"
#include "bind/core/utility/SQFileInfo.h"
#include "bind/core/utility/SQTime.h"
#include "src/core/WWWTask/WWWCodec.h"
#include "src/core/WWWTask/WWWObject.h"
#include "src/core/WWWTask/WWWTask.h"
#include "src/core/base/DebugLog.h"
#include "src/core/base/MTextEncoding.h"

#include <optional>
#include <string_view>

namespace {

constexpr const char* kInvalidArgumentCount = "invalid number of argument.";
constexpr const char* kInvalidArgument = "invalid argument.";

// The bytes of the string at idx (zero bytes included); false when it is not a string.
bool ReadBytes(HSQUIRRELVM v, SQInteger idx, std::string& out)
{
    if (idx > sq_gettop(v) || sq_gettype(v, idx) != OT_STRING)
        return false;
    const SQChar* s = nullptr;
    sq_getstring(v, idx, &s);
    out.assign(s, static_cast<size_t>(sq_getsize(v, idx)));
    return true;
}

// The encode type at idx, or `fallback` when the argument is left out; false when it is not an integer.
bool ReadType(HSQUIRRELVM v, SQInteger idx, int32_t fallback, int32_t& type)
{
    if (idx > sq_gettop(v)) {
        type = fallback;
        return true;
    }
    if (sq_gettype(v, idx) != OT_INTEGER)
        return false;
    SQInteger value = 0;
    sq_getinteger(v, idx, &value);
    type = static_cast<int32_t>(value);
    return true;
}

bool IsCodecType(int32_t type) { return type == kWWWEncodeUrl || type == kWWWEncodeBase64; }

// The bytes of the Binary at idx, whole (zero bytes included); false when it is no Binary.
bool ReadBinary(HSQUIRRELVM v, SQInteger idx, std::string_view& out)
{
    const SQBinary* binary = SQBinary::Get(v, idx);
    if (!binary)
        return false;
    out = std::string_view(reinterpret_cast<const char*>(binary->Data()), binary->Size());
    return true;
}

// Pushes the text of `bytes` up to its first zero byte.
void PushText(HSQUIRRELVM v, std::string_view bytes)
{
    const std::string_view text = UpToFirstZero(bytes);
    sq_pushstring(v, text.data(), static_cast<SQInteger>(text.size()));
}

// The body decoded by `type` for a getter, held only until the script has its copy: while it lives
// it takes a share of the budget of the bodies kept in memory, as large as the body (no decoding
// is longer). None, with a log line, when the budget has not that much left.
std::optional<std::string> DecodedWithinBudget(int32_t type, std::string_view body)
{
    MWWWBodyShare share;
    if (!share.GrowTo(body.size())) {
        DebugLog(0, "bind/core/www", __LINE__, "SQWWW::GetDataEncoded",
                 "WWW: decoding a body of %zu bytes would take more than the budget of the bodies kept in "
                 "memory (%zu bytes); null is returned\n",
                 body.size(), MWWWBodyShare::Budget());
        return std::nullopt;
    }
    return DecodeByType(type, body);
}

} // namespace

SQWWW::SQWWW()
    : SQTaskWrapper(std::make_unique<MWWWWin>()),
      m_service(static_cast<MWWW*>(GetNative())),
      m_result(std::make_shared<MWWWResult>())
{}

// The service and its tasks go with the task-wrapper part; a request still running is told to stop
// and ends on its worker, keeping the result record alive through its own reference. The machine
// closes only when the game ends: then every request and file hash still running, of this object
// or any other, is told to stop at once, and the end says so in one line.
SQWWW::~SQWWW()
{
    if (sqobject::IsVMClosing())
        WWWObject::CancelAll();
}

bool SQWWW::IsDataAvailable()
{
    return m_service->GetChain().IsEmpty() && m_result->state.load() == MWWWResult::kSucceeded;
}

void SQWWW::Queue(MTask* task, bool request)
{
    m_service->AppendToChain(task);
    if (request)
        m_lastRequest = task;
}

void SQWWW::Cancel()
{
    // The last request may have finished and been deleted: only a task still in the chain is asked.
    for (MTask* t = m_service->GetChain().GetHead(); t; t = MTaskSet::NextSibling(*t)) {
        if (t == m_lastRequest) {
            static_cast<WWWDoMethodTask*>(t)->Cancel();
            return;
        }
    }
    m_lastRequest = nullptr;
}

bool SQWWW::GetRunning() { return !m_service->GetChain().IsEmpty(); }

// Addresses and file names are handed on whole: one holding a zero byte fails where any refused
// address or name fails, the request as a failed one (ScriptPath).
void SQWWW::StartHead(sqobject::ScriptPath url)
{
    m_lastAddress = url.text;
    Queue(m_service->CreateHeadTask(url.text, m_result), true);
}

void SQWWW::StartGet(sqobject::ScriptPath url)
{
    m_lastAddress = url.text;
    Queue(m_service->CreateGetTask(url.text, m_savePath, m_result), true);
}

void SQWWW::StartBrowser(sqobject::ScriptPath url)
{
    m_lastAddress = url.text;
    Queue(m_service->CreateOpenBrowserTask(url.text, m_result), false);
}

bool SQWWW::MoveFile(sqobject::ScriptPath from, sqobject::ScriptPath to)
{
    return WWWObject::MoveFile(from.text, to.text);
}

bool SQWWW::DeleteFile(sqobject::ScriptPath path) { return WWWObject::DeleteFile(path.text); }

SQInteger SQWWW::Encode(HSQUIRRELVM v) { return Transcode(v, true); }

SQInteger SQWWW::Decode(HSQUIRRELVM v) { return Transcode(v, false); }

SQInteger SQWWW::Transcode(HSQUIRRELVM v, bool encode)
{
    SQInteger error = 0;
    SQWWW* self = taskwrapper::Receiver<SQWWW>(v, error);
    if (!self)
        return error;
    if (sq_gettop(v) < 2)
        return sq_throwerror(v, kInvalidArgumentCount);
    std::string bytes;
    int32_t type = 0;
    if (!ReadBytes(v, 2, bytes) || !ReadType(v, 3, self->m_defaultEncodeType, type))
        return sq_throwerror(v, kInvalidArgument);
    if (!IsCodecType(type)) {
        sq_pushnull(v);
        return 1;
    }
    // Encoding takes the text up to its first zero byte; an empty decoding gives null.
    const std::string buffer = encode ? EncodeByType(type, UpToFirstZero(bytes)) : DecodeByType(type, bytes);
    if (!encode && buffer.empty()) {
        sq_pushnull(v);
        return 1;
    }
    PushText(v, buffer);
    return 1;
}

SQInteger SQWWW::EncodeBinary(HSQUIRRELVM v)
{
    SQInteger error = 0;
    SQWWW* self = taskwrapper::Receiver<SQWWW>(v, error);
    if (!self)
        return error;
    if (sq_gettop(v) < 2)
        return sq_throwerror(v, kInvalidArgumentCount);
    std::string_view bytes;
    int32_t type = 0;
    if (!ReadBinary(v, 2, bytes) || !ReadType(v, 3, self->m_defaultEncodeType, type))
        return sq_throwerror(v, kInvalidArgument);
    if (!IsCodecType(type)) {
        sq_pushnull(v);
        return 1;
    }
    // Every byte is encoded, zero bytes included: the encoded text itself holds none.
    PushText(v, EncodeByType(type, bytes));
    return 1;
}

SQInteger SQWWW::DecodeBinary(HSQUIRRELVM v)
{
    SQInteger error = 0;
    SQWWW* self = taskwrapper::Receiver<SQWWW>(v, error);
    if (!self)
        return error;
    const SQInteger top = sq_gettop(v);
    if (top < 2)
        return sq_throwerror(v, kInvalidArgumentCount);
    // The encoded text comes as a string or as a Binary holding it; the type is required.
    std::string text;
    std::string_view encoded;
    if (ReadBytes(v, 2, text))
        encoded = text;
    else if (!ReadBinary(v, 2, encoded))
        return sq_throwerror(v, kInvalidArgument);
    int32_t type = 0;
    if (top < 3 || !ReadType(v, 3, 0, type))
        return sq_throwerror(v, kInvalidArgument);
    if (!IsCodecType(type)) {
        sq_pushnull(v);
        return 1;
    }
    const std::string decoded = DecodeByType(type, encoded);
    SQBinary::PushBytes(v, decoded.data(), decoded.size());
    return 1;
}

SQInteger SQWWW::StartPost(HSQUIRRELVM v, bool binaryBody)
{
    SQInteger error = 0;
    SQWWW* self = taskwrapper::Receiver<SQWWW>(v, error);
    if (!self)
        return error;
    if (sq_gettop(v) < 4)
        return sq_throwerror(v, kInvalidArgumentCount);
    std::string headers;
    std::string text;
    std::string_view data;
    int32_t type = 0;
    if (sq_gettype(v, 2) != OT_STRING || !ReadBytes(v, 3, headers) ||
        !(binaryBody ? ReadBinary(v, 4, data) : ReadBytes(v, 4, text)) ||
        !ReadType(v, 5, self->m_defaultEncodeType, type))
        return sq_throwerror(v, kInvalidArgument);
    const std::string url = sqobject::ReadScriptPath(v, 2).text;
    // A Binary is sent whole, zero bytes included (encoded first for types 1 and 2);
    // a string is sent up to its first zero byte.
    if (!binaryBody)
        data = UpToFirstZero(text);
    self->m_lastAddress = url;
    self->Queue(self->m_service->CreatePostTask(url, headers, type, data, self->m_savePath, self->m_result), true);
    return 0;
}

SQInteger SQWWW::StartPostBinary(HSQUIRRELVM v) { return StartPost(v, true); }

SQInteger SQWWW::StartPostString(HSQUIRRELVM v) { return StartPost(v, false); }

SQInteger SQWWW::StartPostEncodedString(HSQUIRRELVM v)
{
    SQInteger error = 0;
    SQWWW* self = taskwrapper::Receiver<SQWWW>(v, error);
    if (!self)
        return error;
    const std::string url = sqobject::ReadScriptPath(v, 2).text;
    const std::string headers = sqobject::ReadString(v, 3);
    const std::string data = sqobject::ReadString(v, 4);
    self->m_lastAddress = url;
    self->Queue(self->m_service->CreatePostTask(url, headers, UpToFirstZero(data), self->m_savePath, self->m_result),
                true);
    return 0;
}

template <int64_t (SQWWW::*Count)() const>
SQInteger SQWWW::GetByteCount(HSQUIRRELVM v)
{
    SQInteger error = 0;
    SQWWW* self = taskwrapper::Receiver<SQWWW>(v, error);
    if (!self)
        return error;
    const int64_t count = (self->*Count)();
    if (count >= INT32_MIN && count <= INT32_MAX)
        sq_pushinteger(v, static_cast<SQInteger>(count));
    else
        sq_pushfloat(v, static_cast<SQFloat>(count));
    return 1;
}

SQInteger SQWWW::GetHeader(HSQUIRRELVM v)
{
    SQInteger error = 0;
    SQWWW* self = taskwrapper::Receiver<SQWWW>(v, error);
    if (!self)
        return error;
    std::string value;
    if (!self->m_result->FindHeader(AsciiLower(sqobject::ReadString(v, 2)), value)) {
        sq_pushnull(v);
        return 1;
    }
    sqobject::PushValue(v, value);
    return 1;
}

SQInteger SQWWW::GetData(HSQUIRRELVM v)
{
    SQInteger error = 0;
    SQWWW* self = taskwrapper::Receiver<SQWWW>(v, error);
    if (!self)
        return error;
    if (!self->IsDataAvailable()) {
        sq_pushnull(v);
        return 1;
    }
    // The script's Binary is the one copy made: the body is read where the record keeps it.
    self->m_result->ReadBody([&](std::string_view body) { SQBinary::PushBytes(v, body.data(), body.size()); });
    return 1;
}

SQInteger SQWWW::GetDataEncoded(HSQUIRRELVM v)
{
    SQInteger error = 0;
    SQWWW* self = taskwrapper::Receiver<SQWWW>(v, error);
    if (!self)
        return error;
    int32_t type = 0;
    if (!ReadType(v, 2, self->m_defaultEncodeType, type))
        return sq_throwerror(v, kInvalidArgument);
    if (!self->IsDataAvailable()) {
        sq_pushnull(v);
        return 1;
    }
    self->m_result->ReadBody([&](std::string_view body) {
        if (!IsCodecType(type)) {
            SQBinary::PushBytes(v, body.data(), body.size());
            return;
        }
        const std::optional<std::string> decoded = DecodedWithinBudget(type, body);
        if (decoded)
            SQBinary::PushBytes(v, decoded->data(), decoded->size());
        else
            sq_pushnull(v);
    });
    return 1;
}

SQInteger SQWWW::GetDataString(HSQUIRRELVM v)
{
    SQInteger error = 0;
    SQWWW* self = taskwrapper::Receiver<SQWWW>(v, error);
    if (!self)
        return error;
    if (!self->IsDataAvailable()) {
        sq_pushnull(v);
        return 1;
    }
    // The script's string is the one copy made; none is kept here beside the body.
    self->m_result->ReadBody([&](std::string_view body) { PushText(v, body); });
    return 1;
}

SQInteger SQWWW::GetDataStringEncoded(HSQUIRRELVM v)
{
    SQInteger error = 0;
    SQWWW* self = taskwrapper::Receiver<SQWWW>(v, error);
    if (!self)
        return error;
    int32_t type = 0;
    if (!ReadType(v, 2, self->m_defaultEncodeType, type))
        return sq_throwerror(v, kInvalidArgument);
    if (!self->IsDataAvailable()) {
        sq_pushnull(v);
        return 1;
    }
    self->m_result->ReadBody([&](std::string_view body) {
        if (!IsCodecType(type)) {
            PushText(v, body);
            return;
        }
        const std::optional<std::string> decoded = DecodedWithinBudget(type, body);
        if (decoded)
            PushText(v, *decoded);
        else
            sq_pushnull(v);
    });
    return 1;
}

SQInteger SQWWW::SetSavePath(HSQUIRRELVM v)
{
    SQInteger error = 0;
    SQWWW* self = taskwrapper::Receiver<SQWWW>(v, error);
    if (!self)
        return error;
    if (sq_gettop(v) < 2 || sq_gettype(v, 2) == OT_NULL)
        self->m_savePath.clear();
    else
        self->m_savePath = sqobject::ReadScriptPath(v, 2).text; // a refused name fails the downloads
    return 0;
}

SQInteger SQWWW::StartGetFileInfo(HSQUIRRELVM v)
{
    SQInteger error = 0;
    SQWWW* self = taskwrapper::Receiver<SQWWW>(v, error);
    if (!self)
        return error;
    SQFileInfo* info = sq_gettop(v) == 3 ? SQFileInfo::Get(v, 2) : nullptr;
    if (!info)
        return sq_throwerror(v, kInvalidArgument);
    SQBool md5 = SQFalse;
    sq_tobool(v, 3, &md5);
    // The task fills the FileInfo's shared record on the main thread once the worker is done, so
    // the script object is never written from the worker, and may be released meanwhile.
    self->Queue(
        self->m_service->CreateGetFileInfoTask(self->m_savePath, info->Record(), md5 != SQFalse, self->m_result),
        false);
    return 0;
}

SQInteger SQWWW::GetLastModified(HSQUIRRELVM v)
{
    SQInteger error = 0;
    SQWWW* self = taskwrapper::Receiver<SQWWW>(v, error);
    if (!self)
        return error;
    PushTime(v, static_cast<int64_t>(self->m_result->lastModified), true);
    return 1;
}

namespace sqobject {
template <>
void ClassBuilder<SQWWW>::PushBase(HSQUIRRELVM v)
{
    PushTaskWrapperClass(v);
}
} // namespace sqobject

void SQWWW::Register(HSQUIRRELVM v)
{
    static constexpr sqobject::NamedConstant kEncodeTypes[] = {
        /// The bytes as they are.
        {"RAW", kWWWEncodeRaw},
        /// URL encoding: letters, digits and "-", "_", ".", "~" stay, every other byte becomes "%XX".
        {"URL", kWWWEncodeUrl},
        /// Base64 with "+", "/" and "=" padding, without line breaks.
        {"BASE64", kWWWEncodeBase64},
    };
    /// How WWW encodes and decodes texts, bodies and binaries.
    sqobject::NewConstantTable(v, "WWW_ENCODETYPE", kEncodeTypes);
    // Registered again (the same machine), the class only goes into the root table once more.
    const bool first = sqobject::ClassTag<SQWWW>::classObject.IsNull();
    sqobject::ClassBuilder<SQWWW>(v, "WWW", sqobject::ConstructorPolicy::DefaultConstructor);
    if (!first)
        return;

    using taskwrapper::BindMethod;
    BindMethod<SQWWW, &SQWWW::IsAvailable>(v, "isAvailable");
    BindMethod<SQWWW, &SQWWW::Init>(v, "init");
    BindMethod<SQWWW, &SQWWW::Exit>(v, "exit");
    BindMethod<SQWWW, &SQWWW::Cancel>(v, "cancel");
    BindMethod<SQWWW, &SQWWW::SetDebug>(v, "setDebug");
    BindMethod<SQWWW, &SQWWW::GetDebug>(v, "getDebug");
    BindMethod<SQWWW, &SQWWW::GetInitialized>(v, "getInitialized");
    BindMethod<SQWWW, &SQWWW::GetRunning>(v, "getRunning");
    BindMethod<SQWWW, &SQWWW::SetTimeoutSec>(v, "setTimeoutSec");
    BindMethod<SQWWW, &SQWWW::GetTimeoutSec>(v, "getTimeoutSec");
    BindMethod<SQWWW, &SQWWW::StartHead>(v, "startHead");
    BindMethod<SQWWW, &SQWWW::StartGet>(v, "startGet");
    BindMethod<SQWWW, &SQWWW::GetResultStatus>(v, "getResultStatus");
    BindMethod<SQWWW, &SQWWW::StartBrowser>(v, "startBrowser");
    BindMethod<SQWWW, &SQWWW::IsCanceled>(v, "isCanceled");
    BindMethod<SQWWW, &SQWWW::SetUserAgent>(v, "setUserAgent");
    BindMethod<SQWWW, &SQWWW::SetDefaultEncodeType>(v, "setDefaultEncodeType");
    BindMethod<SQWWW, &SQWWW::GetDefaultEncodeType>(v, "getDefaultEncodeType");
    BindMethod<SQWWW, &SQWWW::GetSavePath>(v, "getSavePath");
    BindMethod<SQWWW, &SQWWW::SetBGThread>(v, "setBGThread");
    BindMethod<SQWWW, &SQWWW::GetBGThread>(v, "getBGThread");
    BindMethod<SQWWW, &SQWWW::SetResumeMode>(v, "setResumeMode");
    BindMethod<SQWWW, &SQWWW::GetResumeMode>(v, "getResumeMode");
    BindMethod<SQWWW, &SQWWW::MoveFile>(v, "moveFile");
    BindMethod<SQWWW, &SQWWW::DeleteFile>(v, "deleteFile");

    sqobject::ClassTag<SQWWW>::classObject.Push(v);
    sqobject::BindRaw(v, "encode", &SQWWW::Encode);
    sqobject::BindRaw(v, "decode", &SQWWW::Decode);
    sqobject::BindRaw(v, "encodeBinary", &SQWWW::EncodeBinary);
    sqobject::BindRaw(v, "decodeBinary", &SQWWW::DecodeBinary);
    sqobject::BindRaw(v, "startPostBinary", &SQWWW::StartPostBinary);
    sqobject::BindRaw(v, "startPostString", &SQWWW::StartPostString);
    sqobject::BindRaw(v, "startPostEncodedString", &SQWWW::StartPostEncodedString);
    sqobject::BindRaw(v, "getHeader", &SQWWW::GetHeader);
    /// getTotalSize() -> integer or float
    /// The size in bytes of the whole body as the server announced it (a resumed download counts
    /// its earlier part); -1 while the running request has not reported it, and a count beyond
    /// 2147483647 comes as a float.
    sqobject::BindRaw(v, "getTotalSize", &SQWWW::GetByteCount<&SQWWW::GetTotalSize>);
    /// getDownloadSize() -> integer or float
    /// The bytes of body the last request has received (so far, with `setBGThread` on); a count
    /// beyond 2147483647 comes as a float.
    sqobject::BindRaw(v, "getDownloadSize", &SQWWW::GetByteCount<&SQWWW::GetDownloadSize>);
    /// getSaveSize() -> integer or float
    /// The bytes the save file of the last request holds (so far, with `setBGThread` on), a resumed
    /// file's earlier part included; a count beyond 2147483647 comes as a float.
    sqobject::BindRaw(v, "getSaveSize", &SQWWW::GetByteCount<&SQWWW::GetSaveSize>);
    sqobject::BindRaw(v, "getData", &SQWWW::GetData);
    sqobject::BindRaw(v, "getDataEncoded", &SQWWW::GetDataEncoded);
    sqobject::BindRaw(v, "getDataString", &SQWWW::GetDataString);
    sqobject::BindRaw(v, "getDataStringEncoded", &SQWWW::GetDataStringEncoded);
    sqobject::BindRaw(v, "setSavePath", &SQWWW::SetSavePath);
    sqobject::BindRaw(v, "startGetFileInfo", &SQWWW::StartGetFileInfo);
    sqobject::BindRaw(v, "getLastModified", &SQWWW::GetLastModified);
    sq_pop(v, 1);
}
