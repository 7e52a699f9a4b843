#include "bind/core/taskwrapper/SQLeaderboard.h"

#include "bind/core/taskwrapper/WrapperBind.h"
#include "src/core/task/MTimer.h"

namespace {

// Methods taking any arguments with a fixed answer. They check the receiver as every method
// does; the arguments are never read.
template <auto Answer>
SQInteger FixedAnswer(HSQUIRRELVM v)
{
    SQInteger error = 0;
    if (!taskwrapper::Receiver<SQLeaderboard>(v, error))
        return error;
    if constexpr (std::is_same_v<decltype(Answer), bool>) {
        sq_pushbool(v, Answer ? SQTrue : SQFalse);
        return 1;
    } else if constexpr (std::is_same_v<decltype(Answer), int>) {
        sq_pushinteger(v, Answer);
        return 1;
    } else {
        return 0;
    }
}
struct NoResult {};

// "init", "startRecordAttachmentData" and "startDownloadAttachmentData" take a document or a
// record instance that they never use: any value is accepted and nothing is raised.
/// init(document: PSBObject) -> bool
/// Always true; the document is not used.
SQInteger InitNative(HSQUIRRELVM v)
{
    SQInteger error = 0;
    if (!taskwrapper::Receiver<SQLeaderboard>(v, error))
        return error;
    sq_pushbool(v, SQTrue);
    return 1;
}

/// startRecordAttachmentData(name: string, id: integer, data: Struct)
/// Does nothing: there is no ranking service here.
SQInteger RecordAttachmentNative(HSQUIRRELVM v)
{
    SQInteger error = 0;
    SQLeaderboard* self = taskwrapper::Receiver<SQLeaderboard>(v, error);
    if (!self)
        return error;
    // A first argument that is not a string reads as no text; nothing is done either way.
    const std::string name = sq_gettype(v, 2) == OT_STRING ? sqobject::ReadString(v, 2) : std::string();
    self->StartRecordAttachmentData(name, static_cast<int32_t>(sqobject::ReadInt(v, 3)));
    return 0;
}

/// startDownloadAttachmentData(id: integer, data: Struct)
/// Does nothing but keep `id`: there is no ranking service here.
SQInteger DownloadAttachmentNative(HSQUIRRELVM v)
{
    SQInteger error = 0;
    SQLeaderboard* self = taskwrapper::Receiver<SQLeaderboard>(v, error);
    if (!self)
        return error;
    self->StartDownloadAttachmentData(static_cast<int32_t>(sqobject::ReadInt(v, 2)));
    return 0;
}

void BindRaw(HSQUIRRELVM v, const char* name, SQFUNCTION fn,
             const std::source_location& where = std::source_location::current())
{
    sqobject::ClassTag<SQLeaderboard>::classObject.Push(v);
    sqobject::BindRaw(v, name, fn, false, where);
    sq_pop(v, 1);
}

} // namespace

SQLeaderboard::SQLeaderboard() : SQTaskWrapper(std::make_unique<MTimer>(1.0f)) {}

namespace sqobject {
template <>
void ClassBuilder<SQLeaderboard>::PushBase(HSQUIRRELVM v)
{
    PushTaskWrapperClass(v);
}
} // namespace sqobject

void SQLeaderboard::Register(HSQUIRRELVM v)
{
    using taskwrapper::BindMethod;
    // Registered again (the same machine), the class only goes into the root table once more.
    const bool first = sqobject::ClassTag<SQLeaderboard>::classObject.IsNull();
    sqobject::ClassBuilder<SQLeaderboard>(v, "Leaderboard", sqobject::ConstructorPolicy::DefaultConstructor);
    if (!first)
        return;
    BindMethod<SQLeaderboard, &SQLeaderboard::IsAvailable>(v, "isAvailable");
    BindRaw(v, "init", &InitNative);
    BindMethod<SQLeaderboard, &SQLeaderboard::Nothing>(v, "exit");
    BindMethod<SQLeaderboard, &SQLeaderboard::Nothing>(v, "cancel");
    BindMethod<SQLeaderboard, &SQLeaderboard::GetInitialized>(v, "getInitialized");
    BindMethod<SQLeaderboard, &SQLeaderboard::GetRunning>(v, "getRunning");
    // The four requests answer null: there is no request to report on.
    for (const char* name : {
             /// startRecordRanking(...)
             /// Does nothing and answers null: there is no ranking service here.
             "startRecordRanking",
             /// startReadRanking(...)
             /// Does nothing and answers null: there is no ranking service here.
             "startReadRanking",
             /// startReadFriendsRanking(...)
             /// Does nothing and answers null: there is no ranking service here.
             "startReadFriendsRanking",
             /// startReadMyRanking(...)
             /// Does nothing and answers null: there is no ranking service here.
             "startReadMyRanking",
         })
        BindRaw(v, name, &FixedAnswer<NoResult{}>);
    for (const char* name : {
             /// getRecordRankingResult(...) -> integer
             /// Always -1: no request ran.
             "getRecordRankingResult",
             /// getRecordAttachmentDataResult(...) -> integer
             /// Always -1: no request ran.
             "getRecordAttachmentDataResult",
             /// getReadResult(...) -> integer
             /// Always -1: no request ran.
             "getReadResult",
             /// getDownloadResult(...) -> integer
             /// Always -1: no request ran.
             "getDownloadResult",
         })
        BindRaw(v, name, &FixedAnswer<-1>);
    BindRaw(v, "startRecordAttachmentData", &RecordAttachmentNative);
    BindRaw(v, "startDownloadAttachmentData", &DownloadAttachmentNative);
    BindMethod<SQLeaderboard, &SQLeaderboard::ShowPlayerProfile>(v, "showPlayerProfile");
    BindMethod<SQLeaderboard, &SQLeaderboard::IsAttachmentDataDownloadable>(v, "isAttachmentDataDownloadable");
}
