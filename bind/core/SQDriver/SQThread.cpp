#include "bind/core/SQDriver/SQThread.h"

#include <algorithm>
#include <unordered_map>

#include "bind/core/SQDriver/SQDriver.h"
#include "bind/core/SQDriver/ScriptResourceFile.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/ScriptBuffer.h"
#include "src/core/base/DebugLog.h"
#include "src/core/base/MEndRequest.h"
#include "src/core/base/MSaturatingInt.h"
#include "squirrel/src/sqobject.h"
#include "squirrel/src/sqvm.h"
#include "squirrel/stdlib/sqstdlib.h"

namespace sqobject {

namespace {

ObjectInfo g_threadList;
// The instances of "Thread" (or of a class derived from it) that a script stored into the list
// before their native was made (an instance made without its constructor, or a derived class's
// constructor listing itself before the base constructor runs), with the place each was stored
// at: the native takes it as its own when it is made. The pass unlists them (they were no threads
// when it looked), so the map is emptied there.
std::unordered_map<const sq::SQInstance*, SQInteger> g_listedUnborn;
uint64_t g_listSearchSteps = 0;
// Counts the walks that learn every listed thread's place (each scheduler pass makes two, a
// thread missing from its place one): a thread whose m_listedIn is the current count has been in
// the list since the last of them (see Thread::m_listIndex).
uint64_t g_listIndexing = 1;
// What a scheduler pass holds (a script array, so that the machine's collector sees it): the
// threads it steps, and then the values that leave the list, until the list is whole again.
ObjectInfo g_passHold;
uint64_t g_passes = 0;

// The native of `value` when it is an instance of "Thread" or of a class derived from it.
Thread* ThreadIn(const HSQOBJECT& value)
{
    if (value._type != OT_INSTANCE)
        return nullptr;
    const sq::SQInstance* instance = value._unVal.pInstance;
    for (const sq::SQClass* c = instance->_class; c; c = c->_base) {
        if (c->_typetag == ClassTag<Thread>::Tag())
            return static_cast<Thread*>(static_cast<Object*>(instance->_userpointer));
    }
    return nullptr;
}

Thread* ThreadOf(const ObjectInfo& value) { return ThreadIn(value.Raw()); }

// The scheduler's walks read each thread's instance, native and coroutine, scattered over the
// heap: thousands of threads outgrow the processor's caches, and each would wait for memory in
// turn. The walks ask for what the threads a few places ahead will read, while they work on the
// current one. Each stage reads only what an earlier stage fetched. The fetches are inlined where
// they are asked for: a function that only fetches has no effect the compiler would keep a call for.
// An instance's count (which the pass's hold changes), its class and its native (which ThreadIn
// reads) may lie on two lines.
SQ_ALWAYS_INLINE void FetchInstance(const sq::SQInstance* instance)
{
    __builtin_prefetch(instance);
    __builtin_prefetch(&instance->_userpointer);
}
SQ_ALWAYS_INLINE void FetchInstance(const sq::SQObjectPtr& value)
{
    if (value._type == OT_INSTANCE)
        FetchInstance(value._unVal.pInstance);
}

bool IsThreadInstance(const HSQOBJECT& value)
{
    if (value._type != OT_INSTANCE)
        return false;
    for (const sq::SQClass* c = value._unVal.pInstance->_class; c; c = c->_base) {
        if (c->_typetag == ClassTag<Thread>::Tag())
            return true;
    }
    return false;
}

// The values of a script array, read and rearranged in place as the machine's own array
// functions do: a walk over the thread list then costs a few loads for each thread, where going
// through the interface would hold and let go of each value it reads (each an update of the
// machine's table of held values, which grows with the threads).
std::vector<sq::SQObjectPtr>& ValuesOf(const ObjectInfo& array) { return _array(array.Raw())->_values; }

// A weak reference reads as the value it refers to.
ObjectInfo ResolvedValue(HSQUIRRELVM v, SQInteger idx)
{
    if (sq_gettype(v, idx) == OT_WEAKREF) {
        sq_getweakrefval(v, idx);
        ObjectInfo value;
        value.Pop(v);
        return value;
    }
    return ObjectInfo(v, idx);
}

// Holds a value on the base machine's stack while it lives (whatever runs on the base machine
// meanwhile puts its stack back as it found it).
class HeldOnBase {
public:
    explicit HeldOnBase(const HSQOBJECT& value) : m_base(GetVM()), m_top(sq_gettop(m_base))
    {
        sq_pushobject(m_base, value);
    }
    ~HeldOnBase() { sq_settop(m_base, m_top); }
    HeldOnBase(const HeldOnBase&) = delete;
    HeldOnBase& operator=(const HeldOnBase&) = delete;

private:
    HSQUIRRELVM m_base;
    SQInteger m_top;
};

std::string LastErrorText(HSQUIRRELVM v)
{
    sq_getlasterror(v);
    std::string text = "unknown";
    const SQChar* s = nullptr;
    if (sq_gettype(v, -1) == OT_STRING && SQ_SUCCEEDED(sq_getstring(v, -1, &s)))
        text.assign(s, static_cast<size_t>(sq_getsize(v, -1)));
    sq_pop(v, 1);
    return text;
}

} // namespace

ObjectInfo& Thread::ThreadList() { return g_threadList; }

uint64_t Thread::ListSearchSteps() { return g_listSearchSteps; }

namespace {
struct MainScriptOutcome {
    Thread::MainEnd end = Thread::MainEnd::kNotStarted;
    std::string error;
};
MainScriptOutcome g_mainOutcome;
} // namespace

Thread::MainEnd Thread::MainScriptEnd(std::string* error)
{
    if (error)
        *error = g_mainOutcome.error;
    return g_mainOutcome.end;
}

void Thread::ForgetMainScript() { g_mainOutcome = MainScriptOutcome(); }

void Thread::EndMain(MainEnd end, const std::string& error)
{
    if (!m_main)
        return;
    m_main = false;
    g_mainOutcome.end = end;
    g_mainOutcome.error = error;
}

Thread::~Thread()
{
    // Nothing can wait for a thread that is going away (a waiter holds it), so there is nobody
    // to notify; the held values are released with the members.
    if (m_file)
        ScriptResourceFile::Release(m_file);
    m_file = nullptr;
    DropCoroutine();
}

SQInteger Thread::Construct(HSQUIRRELVM v)
{
    // A script may have listed the instance before it had this native.
    if (!g_listedUnborn.empty() && HasSelf()) {
        const auto unborn = g_listedUnborn.find(RawSelf()._unVal.pInstance);
        if (unborn != g_listedUnborn.end()) {
            ListedAs(unborn->second);
            g_listedUnborn.erase(unborn);
        }
    }
    const SQInteger top = sq_gettop(v);
    if (top >= 2 && sq_gettype(v, 2) != OT_NULL)
        SetDelegate(ObjectInfo(v, 2));
    if (top >= 3) {
        SetExec(v, 3);
        AddToList();
    }
    return 0;
}

void Thread::SetExec(HSQUIRRELVM v, SQInteger idx)
{
    Reset();
    DropCoroutine();
    ObjectInfo target = ResolvedValue(v, idx);
    if (target.IsString()) {
        m_fileName = target;
        m_file = new ScriptResourceFile(ToScriptPath(v, target.ToString()).text);
        m_status = kThreadLoadingFile;
    } else {
        m_function = std::move(target);
        m_status = kThreadLoadingFunc;
    }
    m_commandLineArguments = false;
    const SQInteger top = sq_gettop(v);
    if (top > idx) // without any, none is made (most threads take none)
        m_arguments = ObjectInfo::NewArray();
    for (SQInteger i = idx + 1; i <= top; ++i)
        m_arguments.Append(ObjectInfo(v, i));
}

void Thread::AddToList()
{
    if (ListedAt() < 0)
        AppendToList();
}

void Thread::NewList()
{
    g_threadList = ObjectInfo::NewArray();
    HSQUIRRELVM v = GetVM();
    g_threadList.Push(v);
    sq_watcharray(v, -1, &Thread::StoredInList, nullptr);
    sq_pop(v, 1);
}

void Thread::StoredInList(SQUserPointer, SQInteger index, const HSQOBJECT* value)
{
    if (!IsThreadInstance(*value))
        return;
    if (Thread* t = ThreadIn(*value))
        t->ListedAs(index);
    else
        g_listedUnborn[value->_unVal.pInstance] = index;
}

void Thread::ListedAs(SQInteger index)
{
    m_listIndex = index;
    m_listedIn = g_listIndexing;
}

void Thread::AppendToList()
{
    if (g_threadList.IsNull())
        NewList();
    std::vector<sq::SQObjectPtr>& list = ValuesOf(g_threadList);
    list.emplace_back(RawSelf());
    ListedAs(static_cast<SQInteger>(list.size()) - 1);
}

void Thread::IndexList()
{
    const uint64_t indexing = ++g_listIndexing;
    const std::vector<sq::SQObjectPtr>& list = ValuesOf(g_threadList);
    g_listSearchSteps += list.size();
    for (size_t i = 0; i < list.size(); ++i) {
        Thread* t = ThreadIn(list[i]);
        if (t && t->m_listedIn != indexing)
            t->ListedAs(static_cast<SQInteger>(i));
    }
}

SQInteger Thread::ListedAt()
{
    if (g_threadList.IsNull())
        return m_listIndex = -1;
    const std::vector<sq::SQObjectPtr>& list = ValuesOf(g_threadList);
    if (m_listIndex >= 0 && m_listIndex < static_cast<SQInteger>(list.size())) {
        ++g_listSearchSteps;
        if (IsSelf(list[m_listIndex]))
            return m_listIndex;
    }
    // Not at its place: unless it was in the list since the last walk over it (only a store puts a
    // value into the list, and the list tells of each with its place), it is not listed. Else a
    // script moved or took entries (removed, inserted, reversed, sorted them): one walk learns
    // every listed thread's place, so that the threads after it find theirs at once.
    if (m_listedIn != g_listIndexing)
        return m_listIndex = -1;
    IndexList();
    if (m_listedIn != g_listIndexing)
        return m_listIndex = -1;
    return m_listIndex;
}

void Thread::SetWait(HSQUIRRELVM v)
{
    ClearWait();
    m_waitResult.Clear();
    ObjectInfo self; // held by the objects waited for; made for the first
    const SQInteger top = sq_gettop(v);
    for (SQInteger i = 2; i <= top; ++i) {
        ObjectInfo value = ResolvedValue(v, i);
        switch (value.Type()) {
        case OT_STRING: m_waitList.push_back(std::move(value)); break;
        case OT_INTEGER:
        case OT_FLOAT: {
            const HSQOBJECT& raw = value.Raw();
            // A float count is truncated toward zero and held at the longest count the timeout
            // holds (1.0e30 and infinity wait that long); NaN counts as 0.
            const SQInteger n = raw._type == OT_INTEGER ? raw._unVal.nInteger : SaturatingInt(raw._unVal.fFloat);
            if (n >= 0 && (m_timeout < 0 || n < m_timeout)) {
                m_timeout = n;
                m_waitResult = value;
            }
            break;
        }
        case OT_INSTANCE:
            if (Object* o = NativeOf(value)) {
                if (self.IsNull())
                    self = Self();
                o->AddWaiter(self);
            }
            m_waitList.push_back(std::move(value));
            break;
        default: break;
        }
    }
}

void Thread::WaitForThread(Thread& other)
{
    ClearWait();
    m_waitResult.Clear();
    m_awaitedThread = other.Self();
    other.AddWaiter(Self());
}

void Thread::ClearWait()
{
    if (!m_awaitedThread.IsNull()) {
        const ObjectInfo awaited = std::move(m_awaitedThread);
        m_awaitedThread.Clear();
        if (Object* o = NativeOf(awaited))
            o->RemoveWaiter(*this);
    }
    if (!m_waitList.empty()) {
        std::vector<ObjectInfo> list;
        list.swap(m_waitList);
        for (const ObjectInfo& entry : list) {
            if (Object* o = NativeOf(entry))
                o->RemoveWaiter(*this);
        }
    }
    m_timeout = -1;
}

void Thread::Reset()
{
    ClearWait();
    if (m_file) {
        ScriptResourceFile::Release(m_file);
        m_file = nullptr;
        m_fileName.Clear();
    }
    m_arguments.Clear();
    m_status = kThreadNone;
}

template <class Matches>
bool Thread::TakeAwaited(const Matches& matches)
{
    // Every matching entry leaves the list; the last one taken is the wait's result.
    bool matched = false;
    for (auto it = m_waitList.begin(); it != m_waitList.end();) {
        if (matches(*it)) {
            m_waitResult = *it;
            it = m_waitList.erase(it);
            matched = true;
        } else {
            ++it;
        }
    }
    if (matched)
        ClearWait();
    return matched;
}

bool Thread::NotifyObject(const ObjectInfo& notifier)
{
    if (!m_awaitedThread.IsNull() && m_awaitedThread.Equals(notifier)) {
        Thread* awaited = ThreadOf(m_awaitedThread);
        m_waitResult = awaited ? awaited->m_exitCode : ObjectInfo();
        m_awaitedThread.Clear();
        if (awaited)
            awaited->RemoveWaiter(*this);
        ClearWait();
        return true;
    }
    return TakeAwaited([&](const ObjectInfo& awaited) { return awaited.Equals(notifier); });
}

bool Thread::NotifyTrigger(const ObjectInfo& trigger)
{
    return TakeAwaited([&](const ObjectInfo& awaited) { return awaited.IsString() && awaited.Equals(trigger); });
}

std::string Thread::ErrorText()
{
    HSQUIRRELVM co = m_coroutine.Thread();
    return co ? LastErrorText(co) : std::string("unknown");
}

void Thread::PrintError()
{
    SQPRINTFUNCTION errorFunction = GetVM() ? sq_geterrorfunc(GetVM()) : nullptr;
    if (!errorFunction)
        return;
    const std::string error = ErrorText();
    const std::string file = m_fileName.IsString() ? m_fileName.ToString() : std::string();
    // The file's name and the error (which may quote it, or be any text a script threw) come
    // from scripts: each stays on this one line.
    errorFunction(GetVM(), "error:%s:%s\n", ShownInLog(file).c_str(), ShownInLog(error).c_str());
}

bool Thread::CreateCoroutine()
{
    HSQUIRRELVM v = GetVM();
    // A small first stack: the machine grows it as calls need, and most threads only wait in a
    // loop. Thousands of threads then take a few megabytes rather than 16 KiB each, which a
    // frame would otherwise walk through (the first pass of new threads faulting it all in).
    constexpr SQInteger kFirstStackSlots = 64;
    HSQUIRRELVM co = sq_newthread(v, kFirstStackSlots);
    if (!co)
        return false;
    DropCoroutine();
    m_coroutine.Pop(v);
    sq_setforeignptr(co, this);
    return true;
}

void Thread::DropCoroutine()
{
    // A machine being closed may have freed the coroutine already; nothing runs on it again.
    HSQUIRRELVM co = IsVMClosing() ? nullptr : m_coroutine.Thread();
    if (co && sq_getforeignptr(co) == this)
        sq_setforeignptr(co, nullptr);
    m_coroutine.Clear();
}

void Thread::ExitWith(const ObjectInfo& exitCode)
{
    EndMain(MainEnd::kNormal, std::string());
    m_exitCode = exitCode;
    NotifyAll();
    Reset();
}

bool Thread::Step()
{
    if (m_status == kThreadNone)
        return true;
    if (m_status == kThreadLoadingFile) {
        if (!m_file->IsDone())
            return false;
        CreateCoroutine();
        HSQUIRRELVM co = m_coroutine.Thread();
        const bool readOk = m_file->Status() == kFileReadDone;
        const std::string name = m_fileName.ToString();
        bool ready = false;
        if (readOk) {
            const MMainActivityScope reading(m_main ? MMainActivity::kReadingMain : MMainActivity::kReadingScript);
            ready = CompileScriptBuffer(co, m_file->data, m_file->size, name, true);
        } else {
            sq_throwerror(co, ("cannot read " + name).c_str());
        }
        if (ready && !m_commandLineArguments && m_arguments.Length() > 0 &&
            !sqstd::TakesArguments(co, -1, static_cast<size_t>(m_arguments.Length()))) {
            // A script file's function takes no parameters and has no varargs, so the call would
            // only fail with "wrong number of parameters"; say plainly what is wrong instead, and
            // run none of the file.
            sq_pop(co, 1);
            sq_throwerror(co, "a script file takes no arguments");
            ready = false;
        }
        ScriptResourceFile::Release(m_file);
        m_file = nullptr;
        if (!ready) {
            EndMain(readOk ? MainEnd::kFailed : MainEnd::kUnreadable, ErrorText());
            PrintError();
            NotifyAll();
            Reset();
            return true;
        }
        if (m_main)
            g_mainOutcome.end = MainEnd::kNotEnded;
        m_status = kThreadRun;
    } else if (m_status == kThreadLoadingFunc) {
        CreateCoroutine();
        m_function.Push(m_coroutine.Thread());
        m_function.Clear();
        m_status = kThreadRun;
    }

    const uint32_t step = SQDriver::GetLastTickStep();
    m_tick += step;
    if (m_timeout >= 0) {
        m_timeout = static_cast<int32_t>(static_cast<uint32_t>(m_timeout) - step);
        if (m_timeout < 0)
            ClearWait();
    }

    if (!IsWaiting() && m_status == kThreadRun) {
        // Held for the whole call, on the base machine's stack: "exec" may drop the thread's own
        // hold meanwhile.
        const HSQOBJECT coroutine = m_coroutine.Raw();
        const HeldOnBase held(coroutine);
        HSQUIRRELVM co = m_coroutine.Thread();
        SQRESULT result;
        if (sq_getvmstate(co) == SQ_VMSTATE_SUSPENDED) {
            m_waitResult.Push(co);
            m_waitResult.Clear();
            result = sq_wakeupvm(co, SQTrue, SQTrue, SQTrue, SQFalse);
        } else {
            SQInteger n = m_arguments.Length();
            if (m_commandLineArguments && !sqstd::TakesArguments(co, -1, static_cast<size_t>(n)))
                n = 0;
            sq_pushroottable(co);
            for (SQInteger i = 0; i < n; ++i)
                m_arguments.At(i).Push(co);
            result = sq_call(co, n + 1, SQTrue, SQTrue);
        }
        if (m_coroutine.Thread() != co)
            return m_status == kThreadNone;
        if (SQ_SUCCEEDED(result)) {
            m_exitCode.Pop(co);
            if (sq_getvmstate(co) != SQ_VMSTATE_IDLE)
                return m_status == kThreadNone;
            EndMain(MainEnd::kNormal, std::string());
        } else {
            EndMain(MainEnd::kFailed, ErrorText());
            PrintError();
        }
        NotifyAll();
        Reset();
    }
    return m_status == kThreadNone;
}

SQ_ALWAYS_INLINE void Thread::FetchNative(const Thread* t)
{
    if (t) {
        __builtin_prefetch(&t->RawSelf()); // (the list's own check of a place reads it)
        __builtin_prefetch(&t->m_status);
        __builtin_prefetch(&t->m_coroutine);
        __builtin_prefetch(&t->m_waitList);
    }
}

// Whether the step will likely resume the thread: one waiting for a thread, an object or a
// trigger only looks at its own fields, so its coroutine and frame are not asked for (a wait for
// a count is asked for, whether or not it ends in this frame).
SQ_ALWAYS_INLINE bool Thread::MayResume(const Thread* t)
{
    return t && t->m_awaitedThread.IsNull() && t->m_waitList.empty();
}

SQ_ALWAYS_INLINE void Thread::FetchCoroutine(const Thread* t)
{
    if (const SQVM* co = MayResume(t) ? t->m_coroutine.Thread() : nullptr) {
        __builtin_prefetch(co);
        __builtin_prefetch(reinterpret_cast<const char*>(co) + 64);
        __builtin_prefetch(reinterpret_cast<const char*>(co) + 128);
        __builtin_prefetch(reinterpret_cast<const char*>(co) + 192);
    }
}

SQ_ALWAYS_INLINE void Thread::FetchFrame(const Thread* t)
{
    if (const SQVM* co = MayResume(t) ? t->m_coroutine.Thread() : nullptr) {
        if (co->ci) {
            __builtin_prefetch(co->ci);
            __builtin_prefetch(co->ci + 1);
        }
        if (!co->_stack.empty()) {
            __builtin_prefetch(co->_stack.data() + co->_stackbase);
            __builtin_prefetch(co->_stack.data() + co->_top);
        }
    }
}

SQInteger Thread::MainLoop()
{
    if (g_threadList.IsNull())
        return 0;
    if (g_passHold.IsNull())
        g_passHold = ObjectInfo::NewArray();
    const uint64_t collected = 2 * ++g_passes;
    const uint64_t kept = collected + 1;
    std::vector<sq::SQObjectPtr>& hold = ValuesOf(g_passHold);
    // Let go of in the end, what leaves the list first (as it left), then the stepped threads,
    // also when memory ran out on the way.
    size_t stepped = 0;
    const auto release = [&] {
        for (size_t i = stepped; i < hold.size(); ++i)
            hold[i].Null();
        const size_t threads = std::min(stepped, hold.size());
        for (size_t i = 0; i < threads; ++i) {
            if (i + kWalkFetchInstance < threads)
                FetchInstance(hold[i + kWalkFetchInstance]);
            hold[i].Null();
        }
        hold.clear();
    };
    struct Released {
        const decltype(release)& then;
        ~Released() { then(); }
    } const released{release};
    struct Entry {
        int32_t priority;
        const sq::SQInstance* instance;
    };
    static std::vector<Entry> pass; // kept between passes, as the threads mostly stay
    pass.clear();
    {
        // 1. Every listed thread that runs, once, held until the pass ends.
        const std::vector<sq::SQObjectPtr>& list = ValuesOf(g_threadList);
        pass.reserve(list.size());
        hold.reserve(list.size());
        const uint64_t indexing = ++g_listIndexing;
        for (size_t i = 0; i < list.size(); ++i) {
            if (i + kWalkFetchInstance < list.size())
                FetchInstance(list[i + kWalkFetchInstance]);
            if (i + kWalkFetchNative < list.size())
                FetchNative(ThreadIn(list[i + kWalkFetchNative]));
            Thread* t = ThreadIn(list[i]);
            if (!t || t->m_passMark == collected)
                continue;
            t->m_passMark = collected;
            t->m_listIndex = static_cast<SQInteger>(i); // also a thread a script listed itself
            t->m_listedIn = indexing;
            if (t->m_status != kThreadNone) {
                pass.push_back({t->m_priority, list[i]._unVal.pInstance});
                hold.push_back(list[i]);
            }
        }
    }
    // 2. In ascending priority, equal ones in list order (most often all are equal).
    const auto byPriority = [](const Entry& a, const Entry& b) { return a.priority < b.priority; };
    if (!std::is_sorted(pass.begin(), pass.end(), byPriority))
        std::stable_sort(pass.begin(), pass.end(), byPriority);
    // 3. Each steps once; the native is read again, as a script may have given its instance
    // another one meanwhile.
    const auto threadAt = [&](size_t k) {
        HSQOBJECT instance;
        instance._type = OT_INSTANCE;
        instance._unVal.pInstance = const_cast<sq::SQInstance*>(pass[k].instance);
        return ThreadIn(instance);
    };
    for (size_t k = 0; k < pass.size(); ++k) {
        if (k + kFetchInstance < pass.size())
            FetchInstance(pass[k + kFetchInstance].instance);
        if (k + kFetchNative < pass.size())
            FetchNative(threadAt(k + kFetchNative));
        if (k + kFetchCoroutine < pass.size())
            FetchCoroutine(threadAt(k + kFetchCoroutine));
        if (k + kFetchFrame < pass.size())
            FetchFrame(threadAt(k + kFetchFrame));
        if (Thread* t = threadAt(k))
            t->Step();
    }
    // 4. The ended threads, second listings and other values leave the list in one walk, the
    // others moving up in their order. What leaves is held until the list is whole again: its
    // release may run a script's "destructor", which may look at the list.
    stepped = hold.size();
    if (g_threadList.IsNull())
        return 0;
    std::vector<sq::SQObjectPtr>& list = ValuesOf(g_threadList);
    hold.reserve(stepped + list.size()); // nothing is allocated while the list is rearranged
    size_t length = 0;
    const uint64_t indexing = ++g_listIndexing;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i + kWalkFetchInstance < list.size())
            FetchInstance(list[i + kWalkFetchInstance]);
        if (i + kWalkFetchNative < list.size())
            FetchNative(ThreadIn(list[i + kWalkFetchNative]));
        Thread* t = ThreadIn(list[i]);
        if (!t || t->m_status == kThreadNone || t->m_passMark == kept) {
            if (t && t->m_passMark != kept)
                t->m_listIndex = -1;
            hold.push_back(std::move(list[i]));
            continue;
        }
        t->m_passMark = kept;
        if (length != i)
            list[length] = std::move(list[i]);
        t->m_listIndex = static_cast<SQInteger>(length++);
        t->m_listedIn = indexing;
    }
    list.resize(length);
    // Every listed thread's place is known again, and no instance without a native is listed.
    g_listedUnborn.clear();
    release();
    return g_threadList.Length();
}

void Thread::StartMain(const std::string& scriptPath, int argumentCount, char** arguments)
{
    HSQUIRRELVM v = GetVM();
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, "Thread", -1);
    if (SQ_FAILED(sq_get(v, -2))) {
        SQDriverPrintFunc::PrintErrFunc(v, "%s\n", "the index doesn't exist");
        sq_settop(v, top);
        return;
    }
    std::vector<std::string> texts;
    for (int i = 0; i < argumentCount; ++i)
        texts.emplace_back(arguments[i] ? arguments[i] : "");
    sq_pushroottable(v);
    sqstd::SetScriptArguments(v, texts);
    sq_pushnull(v);
    sq_pushstring(v, scriptPath.c_str(), static_cast<SQInteger>(scriptPath.size()));
    for (const std::string& text : texts)
        sq_pushstring(v, text.c_str(), static_cast<SQInteger>(text.size()));
    g_mainOutcome = MainScriptOutcome();
    if (SQ_FAILED(sq_call(v, 3 + argumentCount, SQTrue, SQTrue))) {
        g_mainOutcome.end = MainEnd::kFailed;
        g_mainOutcome.error = LastErrorText(v);
        SQDriverPrintFunc::PrintErrFunc(v, "%s\n", g_mainOutcome.error.c_str());
    } else if (Thread* thread = ThreadOf(ObjectInfo(v, -1))) {
        thread->m_main = true;
        thread->m_commandLineArguments = true;
    }
    sq_settop(v, top);
}

bool Thread::Fork(HSQUIRRELVM v)
{
    HSQUIRRELVM base = GetVM();
    const SQInteger callerTop = sq_gettop(v);
    const SQInteger baseTop = sq_gettop(base);
    if (ClassTag<Thread>::classObject.IsNull())
        return false;
    ClassTag<Thread>::classObject.Push(base);
    sq_pushroottable(base);
    sq_pushnull(base);
    for (SQInteger i = 2; i <= callerTop; ++i)
        sq_move(base, v, i);
    const bool ok = SQ_SUCCEEDED(sq_call(base, 2 + (callerTop - 1), SQTrue, SQFalse));
    if (!ok) {
        sq_settop(base, baseTop);
        return false;
    }
    // The class goes from under the new thread, which then lies just above the caller's stack
    // when the caller is the base machine itself.
    sq_remove(base, -2);
    if (v != base) {
        sq_move(v, base, -1);
        sq_settop(base, baseTop);
    }
    return true;
}

void Thread::Shutdown()
{
    g_passHold.Clear();
    g_listedUnborn.clear();
    if (g_threadList.IsNull())
        return;
    const SQInteger n = g_threadList.Length();
    for (SQInteger i = 0; i < n; ++i) {
        if (Thread* t = ThreadOf(g_threadList.At(i))) {
            t->NotifyAll();
            t->Reset();
            t->m_listIndex = -1;
        }
    }
    g_threadList.Clear();
}

Thread* Thread::Current(HSQUIRRELVM v)
{
    auto* t = static_cast<Thread*>(sq_getforeignptr(v));
    if (!t || t->m_coroutine.Thread() != v || t->ListedAt() < 0)
        return nullptr;
    return t;
}

// ---- script methods -------------------------------------------------------------------------

SQInteger Thread::Exec(HSQUIRRELVM v)
{
    if (sq_gettop(v) < 2)
        return sq_throwerror(v, "invalid param");
    SetExec(v, 2);
    AddToList();
    return 0;
}

SQInteger Thread::Exit(HSQUIRRELVM v)
{
    ExitWith(sq_gettop(v) >= 2 ? ObjectInfo(v, 2) : ObjectInfo());
    return 0;
}

void Thread::Stop()
{
    if (m_status == kThreadRun)
        m_status = kThreadStop;
}

void Thread::Run()
{
    if (m_status == kThreadStop)
        m_status = kThreadRun;
}

int32_t Thread::GetStatus() { return IsWaiting() ? kThreadWait : m_status; }

SQInteger Thread::GetExitCode(HSQUIRRELVM v)
{
    m_exitCode.Push(v);
    return 1;
}

SQInteger Thread::Wait(HSQUIRRELVM v)
{
    SetWait(v);
    return 0;
}

void Thread::CancelWait()
{
    ClearWait();
    m_waitResult.Clear();
}

SQInteger Thread::GetStackInfos(HSQUIRRELVM v)
{
    HSQUIRRELVM co = m_coroutine.Thread();
    SQStackInfos si;
    // A level that is no index (NaN, a float outside the integers) is past the last one.
    SQInteger level = ReadInt(v, 2);
    if (sq_gettop(v) >= 2 && sq_gettype(v, 2) == OT_FLOAT && SQ_FAILED(sq_getindex(v, 2, &level)))
        co = nullptr;
    if (!co || SQ_FAILED(sq_stackinfos(co, level, &si))) {
        sq_pushnull(v);
        return 1;
    }
    sq_newtable(v);
    sq_pushstring(v, "func", -1);
    sq_pushstring(v, si.funcname ? si.funcname : "unknown", -1);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "src", -1);
    sq_pushstring(v, si.source ? si.source : "unknown", -1);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "line", -1);
    sq_pushinteger(v, si.line);
    sq_newslot(v, -3, SQFalse);
    return 1;
}

void Thread::Register(HSQUIRRELVM v)
{
    ClassBuilder<Thread>(v, "Thread", ConstructorPolicy::VMConstructor)
        .RawMethod("exec", &Thread::Exec)
        .RawMethod("exit", &Thread::Exit)
        .Method("stop", &Thread::Stop)
        .Method("run", &Thread::Run)
        .Method("getCurrentTick", &Thread::GetCurrentTick)
        .Method("getStatus", &Thread::GetStatus)
        .RawMethod("getExitCode", &Thread::GetExitCode)
        .RawMethod("wait", &Thread::Wait)
        .Method("cancelWait", &Thread::CancelWait)
        .Method("getPriority", &Thread::GetPriority)
        .Method("setPriority", &Thread::SetPriority)
        .RawMethod("getstackinfos", &Thread::GetStackInfos);
}

// ---- globals --------------------------------------------------------------------------------

namespace {

/// getCurrentTick() -> integer
/// The global script tick: the sum of the tick steps of every frame so far (see `getDiffTick`).
SQInteger GlobalGetCurrentTick(HSQUIRRELVM v)
{
    sq_pushinteger(v, static_cast<SQInteger>(SQDriver::GetCurrentTick()));
    return 1;
}

/// getDiffTick() -> integer
/// This frame's tick step, by which the scheduler counts waits: `System.getInterval` (1 at
/// first), or in variable-frame mode the frames the last frame took.
SQInteger GlobalGetDiffTick(HSQUIRRELVM v)
{
    sq_pushinteger(v, static_cast<SQInteger>(SQDriver::GetLastTickStep()));
    return 1;
}

/// getCurrentThread() -> Thread
/// The thread running the calling code; outside any thread raises "no thread".
SQInteger GlobalGetCurrentThread(HSQUIRRELVM v)
{
    Thread* t = Thread::Current(v);
    if (!t)
        return sq_throwerror(v, "no thread");
    t->PushSelf(v);
    return 1;
}

/// getThreadList() -> array
/// The scheduler's own list of threads, in the order they first started; an ended thread leaves
/// it at the end of the frame's pass. A thread put in it by hand is listed, and starting it
/// does not list it again; one put in it twice runs once a frame and stays listed once.
SQInteger GlobalGetThreadList(HSQUIRRELVM v)
{
    if (Thread::ThreadList().IsNull())
        Thread::NewList();
    Thread::ThreadList().Push(v);
    return 1;
}

/// fork(target: string or function, ...) -> Thread
/// A new thread running `target` from the next frame's pass on: a function, called with the
/// further arguments, or a script file by name ("script/child.nut"), which takes no arguments:
/// given any, the thread ends at its first step without running the file, with the error line
/// "error:script/child.nut:a script file takes no arguments". Without `target`, an idle thread;
/// "failed to fork" when the thread cannot be made.
SQInteger GlobalFork(HSQUIRRELVM v)
{
    if (!Thread::Fork(v))
        return sq_throwerror(v, "failed to fork");
    return 1;
}

/// exec(target: string or function, ...)
/// Replaces the current thread's code by `target`, which starts at the thread's next step: a
/// function with the further arguments, or a script file, which takes none (as for `fork`); the
/// calling code never goes on. Raises "no thread" outside a thread and "invalid param" without
/// `target`.
SQInteger GlobalExec(HSQUIRRELVM v)
{
    Thread* t = Thread::Current(v);
    if (!t)
        return sq_throwerror(v, "no thread");
    if (sq_gettop(v) < 2)
        return sq_throwerror(v, "invalid param");
    t->SetExec(v, 2);
    t->AddToList();
    return sq_suspendvm(v);
}

/// exit(code: any = null)
/// Ends the current thread with `code` as its exit code; threads waiting for it resume, and the
/// calling code never goes on. Raises "no thread" outside a thread.
SQInteger GlobalExit(HSQUIRRELVM v)
{
    Thread* t = Thread::Current(v);
    if (!t)
        return sq_throwerror(v, "no thread");
    t->ExitWith(sq_gettop(v) >= 2 ? ObjectInfo(v, 2) : ObjectInfo());
    return sq_suspendvm(v);
}

/// system(target: string or function, ...) -> any
/// Runs `target` in a new thread, as `fork` does (a function with the further arguments, a script
/// file without any), and waits for its end: answers its exit code, which is null when the thread
/// failed, as it does at once for a script file given arguments. Raises "no thread" outside a
/// thread, "failed to fork" when the thread cannot be made.
SQInteger GlobalSystem(HSQUIRRELVM v)
{
    Thread* t = Thread::Current(v);
    if (!t)
        return sq_throwerror(v, "no thread");
    if (!Thread::Fork(v))
        return sq_throwerror(v, "failed to fork");
    ObjectInfo forked;
    forked.Pop(v);
    Thread* child = static_cast<Thread*>(Object::NativeOf(forked));
    if (!child)
        return sq_throwerror(v, "failed to fork");
    t->WaitForThread(*child);
    return sq_suspendvm(v);
}

/// wait(...) -> any
/// Suspends the current thread until the first of its arguments comes: a number n, n ticks
/// after this frame (wait(0) resumes at the next frame, wait(n) n + 1 frames later at the default
/// pace; the smallest number counts, negative ones none; a float is cut to a whole number, one
/// past 2147483647 (1.0e30, infinity) waits 2147483647 ticks, the longest, about 414 days at the
/// default pace, and NaN counts as 0); a string, a `notify` of that trigger; an
/// object, its `notify` or `notifyAll` (a Thread: its end). Answers what ended the wait (that
/// number, string or object); no argument resumes at the next frame with null, and outside a
/// thread it raises "no thread".
SQInteger GlobalWait(HSQUIRRELVM v)
{
    Thread* t = Thread::Current(v);
    if (!t)
        return sq_throwerror(v, "no thread");
    t->SetWait(v);
    return sq_suspendvm(v);
}

/// notify(trigger: string)
/// Wakes every thread waiting for the string `trigger`: each resumes with `trigger` at its next
/// step.
SQInteger GlobalNotify(HSQUIRRELVM v)
{
    // The trigger as a script string (any value as its text), so that each waiting thread's
    // names are compared with it as values, without copying them out.
    ObjectInfo trigger;
    if (sq_gettop(v) >= 2) {
        sq_tostring(v, 2);
        trigger.Pop(v);
    }
    if (!trigger.IsString()) {
        sq_pushstring(v, "", 0);
        trigger.Pop(v);
    }
    if (Thread::ThreadList().IsNull())
        return 0;
    const ObjectInfo list = Thread::ThreadList();
    const std::vector<sq::SQObjectPtr>& listed = ValuesOf(list);
    // The list is read again at each step: a waited-for object let go may run a script's
    // "destructor", which may change it.
    for (size_t i = 0; i < listed.size(); ++i) {
        Thread* t = ThreadIn(listed[i]);
        if (t && t->WaitsForNames()) {
            const HeldOnBase held(listed[i]);
            t->NotifyTrigger(trigger);
        }
    }
    return 0;
}

/// execOnBase(func: function, ...)
/// Calls `func` with the further arguments outside any thread, to its end (it cannot wait); its
/// result is dropped and its error raised here; no `func` raises "invalid param".
SQInteger GlobalExecOnBase(HSQUIRRELVM v)
{
    const SQInteger top = sq_gettop(v);
    if (top < 2)
        return sq_throwerror(v, "invalid param");
    HSQUIRRELVM base = GetVM();
    const SQInteger baseTop = sq_gettop(base);
    sq_move(base, v, 2);
    sq_pushroottable(base);
    for (SQInteger i = 3; i <= top; ++i)
        sq_move(base, v, i);
    if (SQ_FAILED(sq_call(base, top - 1, SQFalse, SQTrue))) {
        const std::string error = LastErrorText(base);
        sq_settop(base, baseTop);
        return sq_throwerror(v, error.c_str());
    }
    sq_settop(base, baseTop);
    return 0;
}

} // namespace

void Thread::RegisterGlobals(HSQUIRRELVM v)
{
    sq_pushroottable(v);
    BindRaw(v, "getCurrentTick", &GlobalGetCurrentTick);
    BindRaw(v, "getDiffTick", &GlobalGetDiffTick);
    BindRaw(v, "getCurrentThread", &GlobalGetCurrentThread);
    BindRaw(v, "getThreadList", &GlobalGetThreadList);
    BindRaw(v, "fork", &GlobalFork);
    BindRaw(v, "exec", &GlobalExec);
    BindRaw(v, "exit", &GlobalExit);
    BindRaw(v, "system", &GlobalSystem);
    BindRaw(v, "wait", &GlobalWait);
    BindRaw(v, "notify", &GlobalNotify);
    BindRaw(v, "execOnBase", &GlobalExecOnBase);
    /// The priority a thread starts with (10); lower priorities run first.
    BindValue(v, "THREAD_DEFAULT_PRIORITY", kDefaultPriority);
    /// The words the game was started with after the program's path, its options left out, as
    /// strings in their order (`orvek a b`: ["a", "b"]); empty without any. The main script reads
    /// them here, as no script file takes arguments; `sq` fills it with the words after the
    /// script's name.
    RecordValue(v, "ARGS");
    sqstd::SetScriptArguments(v, {});
    sq_pop(v, 1);

    const NamedConstant statuses[] = {
        /// No code, or its code has ended: the thread is not run.
        {"NONE", kThreadNone},
        /// Its script file is being read; it starts once the file is read and compiled.
        {"LOADING_FILE", kThreadLoadingFile},
        /// Its function starts at the thread's next step.
        {"LOADING_FUNC", kThreadLoadingFunc},
        /// Stopped by `stop`: not resumed until `run`.
        {"STOP", kThreadStop},
        /// Running, or resumed at its next step.
        {"RUN", kThreadRun},
        /// A wait is pending (reported over RUN and STOP).
        {"WAIT", kThreadWait},
    };
    /// What `Thread.getStatus` answers.
    NewConstantTable(v, "THREADSTATUS", statuses);
}

} // namespace sqobject
