// A virtual machine (also a script thread): its value stack, call frames, exception traps and
// the interpreter loop.
#pragma once

#include <algorithm>
#include <vector>

#include "squirrel/src/sqobject.h"
#include "squirrel/src/sqstate.h"

namespace sq {
struct SQFunctionProto;
constexpr SQInteger kMaxNativeCalls = 100;
constexpr SQInteger kMaxCallDepth = 200000; // script recursion limit (fails cleanly instead of exhausting memory)
#ifdef SQ_STEP_LIMIT
// Only in the fuzzing build of the runtime: instructions left to the scripts of this thread.
// When they run out, every further instruction raises "instruction limit reached", so damaged
// code that loops or recurses without end still finishes.
extern thread_local SQInteger g_stepsLeft;
#endif
} // namespace sq

struct SQVM : public sq::SQCollectable {
    using SQObjectPtr = sq::SQObjectPtr;
    using SQCallInfo = sq::SQCallInfo;
    using SQExceptionTrap = sq::SQExceptionTrap;

    // ET_UNWIND: only within Execute, which runs the error path again after a failed allocation.
    enum ExecutionType { ET_CALL, ET_RESUME_GENERATOR, ET_RESUME_VM, ET_RESUME_THROW_VM, ET_UNWIND };

    explicit SQVM(sq::SQSharedState* ss);
    ~SQVM() override;
    bool Init(SQVM* friendvm, SQInteger stacksize);
    void Destroy() override;
    void Mark(sq::SQGC& gc) override;
    void Finalize() override;
    SQObjectType GetType() override { return OT_THREAD; }

    // --- calls
    bool Execute(SQObjectPtr& func, SQInteger target, SQInteger nargs, SQInteger stackbase, SQObjectPtr& outres,
                 SQBool raiseerror, ExecutionType et = ET_CALL);
    // Execute's interpreter loop; `ci_entry` is the call-stack depth below which frames belong to
    // the callers of this run.
    bool Interpret(SQObjectPtr& closure, SQInteger nargs, SQInteger stackbase, SQObjectPtr& outres, SQBool raiseerror,
                   ExecutionType et, SQInteger ci_entry);
    bool Call(SQObjectPtr& closure, SQInteger nparams, SQInteger stackbase, SQObjectPtr& outres, SQBool raiseerror);
    bool CallNative(sq::SQNativeClosure* nclosure, SQInteger nargs, SQInteger stackbase, SQObjectPtr& retval,
                    bool& suspend);
    // The error path of a native whose allocation failed: raises the memory error and leaves the
    // native's frame (if it was entered, the call-stack depth at entry plus one) on top.
    SQInteger NativeMemoryFailure(SQInteger entrycalls);
    bool StartCall(sq::SQClosure* closure, SQInteger target, SQInteger nargs, SQInteger stackbase, bool tailcall);
    bool CreateClassInstance(sq::SQClass* theclass, SQObjectPtr& inst, SQObjectPtr& constructor);
    // Calls a metamethod with the nparams values on top of the stack (pops them).
    bool CallMetaMethod(const SQObjectPtr& mm, SQInteger nparams, SQObjectPtr& outres);
    void CallErrorHandler(SQObjectPtr& e);
    // Turns a string error into an instance of the exception class, when one is set.
    void ApplyExceptionClass(SQObjectPtr& error);
    void CallDebugHook(SQInteger type, SQInteger forcedline = 0);

    // --- slot access
    bool Get(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, bool raw, bool fetchroot);
    bool FallBackGet(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, bool raw);
    bool Set(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool fetchroot);
    bool FallBackSet(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val);
    bool NewSlot(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool bstatic);
    bool DeleteSlot(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& res);
    bool Clone(const SQObjectPtr& self, SQObjectPtr& target);
    bool GetDelegateMetaMethod(const SQObjectPtr& self, sq::SQMetaMethod mm, SQObjectPtr& res);
    bool HasDelegate(const SQObjectPtr& self);
    bool DelegateMetaMethods(sq::SQMetaMethod mm, const SQObjectPtr& self, sq::SQTable* del, const SQObjectPtr& key,
                             const SQObjectPtr* val, SQObjectPtr& dest);

    // --- operators
    bool ArithOp(SQInteger op, SQObjectPtr& trg, const SQObjectPtr& o1, const SQObjectPtr& o2);
    bool ArithMetaMethod(SQInteger op, const SQObjectPtr& o1, const SQObjectPtr& o2, SQObjectPtr& dest);
    bool BitwOp(SQInteger op, SQObjectPtr& trg, const SQObjectPtr& o1, const SQObjectPtr& o2);
    bool ObjCmp(const SQObjectPtr& o1, const SQObjectPtr& o2, SQInteger& res);
    bool CmpOp(SQInteger op, const SQObjectPtr& o1, const SQObjectPtr& o2, SQObjectPtr& res);
    bool IsEqual(const SQObjectPtr& o1, const SQObjectPtr& o2, bool& res);
    bool NegOp(SQObjectPtr& trg, const SQObjectPtr& o);
    bool ToString(const SQObjectPtr& o, SQObjectPtr& res);
    bool TypeOf(const SQObjectPtr& obj, SQObjectPtr& dest);
    SQObjectPtr PrintObjString(const SQObjectPtr& o); // operand text of comparison/index errors
    bool StringCat(const SQObjectPtr& str, const SQObjectPtr& obj, SQObjectPtr& dest);
    struct ConcatText;
    bool ReadConcatText(const SQObjectPtr& o, ConcatText& out);
    bool ForeachOp(SQObjectPtr& o1, SQObjectPtr& o2, SQObjectPtr& o3, SQObjectPtr& o4, SQInteger arg_2, int exitpos,
                   int& jump);
    bool DerefInc(SQInteger op, SQObjectPtr& target, SQObjectPtr& self, SQObjectPtr& key, SQObjectPtr& incr,
                  bool postfix);
    bool Resume(sq::SQGenerator* gen, SQInteger target);
    bool Yield(sq::SQGenerator* gen, SQObjectPtr* dest);
    bool CreateClass(SQObjectPtr& dest, SQInteger baseclass, SQInteger attributes);
    bool Closure(SQObjectPtr& target, sq::SQFunctionProto* func);

    // --- errors
    bool Raise_Error(const SQChar* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool Raise_Error(const SQObjectPtr& desc);
    // The error of an allocation that could not be made for the script (sq::kNotEnoughMemory).
    // Allocates nothing, so it works when memory has run out.
    bool Raise_MemoryError();
    bool Raise_IdxError(const SQObjectPtr& o);
    bool Raise_CompareError(const SQObject& o1, const SQObject& o2);
    bool Raise_ParamTypeError(SQInteger nparam, SQInteger typemask, SQInteger type);

    // --- stack
    void Push(const SQObjectPtr& o)
    {
        if (_top >= (SQInteger)_stack.size()) {
            // `o` may be a slot of the stack that growing moves: it is copied out first.
            SQObjectPtr value = o;
            GrowStack(_top + 1);
            _stack[_top++] = std::move(value);
            return;
        }
        _stack[_top++] = o;
    }
    void Pop() { _stack[--_top].Null(); }
    void Pop(SQInteger n)
    {
        for (SQInteger i = 0; i < n; i++)
            _stack[--_top].Null();
    }
    void Remove(SQInteger n);
    SQObjectPtr& Top() { return _stack[_top - 1]; }
    SQObjectPtr& PopGet() { return _stack[--_top]; }
    SQObjectPtr& GetUp(SQInteger n) { return _stack[_top + n]; }
    SQObjectPtr& GetAt(SQInteger n) { return _stack[n]; }
    void GrowStack(SQInteger needed);
    // A call's arguments may lie past the caller's frame: an argument that leaves an operand
    // behind (a name followed by a line break and "++") makes the compiler move the call's stack
    // base up while the argument count stays. The stack is made to hold them before the call
    // reads them; `stk` is the frame pointer of the interpreter loop, moved with the stack.
    SQ_ALWAYS_INLINE void ReachCallArguments(SQInteger stackbase, SQInteger nargs, SQObjectPtr*& stk)
    {
        if (_stackbase + stackbase + nargs > _framelimit) {
            GrowStack(_stackbase + stackbase + nargs);
            stk = _stack.data() + _stackbase;
        }
    }
    bool EnterFrame(SQInteger newbase, SQInteger newtop, bool tailcall);
    SQ_ALWAYS_INLINE void ClearStackRange(SQInteger from, SQInteger to)
    {
        SQObjectPtr* p = _stack.data() + from;
        SQObjectPtr* end = _stack.data() + to;
        // Only counted values are released: a number or null left above the top is never read
        // (every slot is written before it is read) and holds nothing alive.
        for (; p < end; p++) {
            if (!ISREFCOUNTED(p->_type))
                continue;
            SQObject old = *p;
            p->_type = OT_NULL;
            p->_unVal.pUserPointer = nullptr;
            __Release(old._type, old._unVal);
        }
    }
    // ClearStackRange for a returning frame, whose slots from `to` up are dead too: slots are
    // taken four at a time, so the loop runs once for most frames whatever their size (a
    // return clears a count of slots that changes with the call site, and the plain loop's
    // exit was mispredicted as often). May clear up to three slots past `to`; needs `to` <=
    // _framelimit (16 slots stay above it).
    SQ_ALWAYS_INLINE void ClearFrameTail(SQInteger from, SQInteger to)
    {
        SQObjectPtr* p = _stack.data() + from;
        SQObjectPtr* end = _stack.data() + to;
        do {
            ReleaseDeadSlot(p[0]);
            ReleaseDeadSlot(p[1]);
            ReleaseDeadSlot(p[2]);
            ReleaseDeadSlot(p[3]);
            p += 4;
        } while (p < end);
    }
    static SQ_ALWAYS_INLINE void ReleaseDeadSlot(SQObjectPtr& s)
    {
        if (!ISREFCOUNTED(s._type))
            return;
        SQObject old = s;
        s._type = OT_NULL;
        s._unVal.pUserPointer = nullptr;
        __Release(old._type, old._unVal);
    }
    SQ_ALWAYS_INLINE void LeaveFrame()
    {
        SQInteger last_top = _top;
        if (ci->_vargs_size)
            _vargsstack.resize((size_t)ci->_vargs_base);
        if (ci->_etraps)
            _etraps.resize(_etraps.size() - (size_t)ci->_etraps);
        _stackbase -= ci->_prevstkbase;
        _top = _stackbase + ci->_prevtop;
        PopCallInfo();
        if (last_top > _top)
            ClearStackRange(_top, last_top);
    }

    // --- state
    sq::SQSharedState* _sharedstate;
    std::vector<SQObjectPtr> _stack;
    // The highest top a frame may take without growing the stack: its size less the 16 slots
    // kept free above every frame. Kept with the size by Init() and GrowStack().
    SQInteger _framelimit = 0;
    SQInteger _top = 0;
    SQInteger _stackbase = 0;
    std::vector<SQObjectPtr> _vargsstack;
    SQObjectPtr _roottable;
    SQObjectPtr _lasterror;
    SQObjectPtr _errorhandler;
    SQObjectPtr _debughook;
    std::vector<SQCallInfo> _callsstack;
    SQInteger _callsstacksize = 0;
    // Records the interpreter's short call path may use: none while a debug hook is set (calls
    // then take the path that reports them), else those there without growing the call stack
    // or passing the depth limit. Kept by UpdateCallsLimit().
    SQInteger _callslimit = 0;
    SQCallInfo* ci = nullptr;
    std::vector<SQExceptionTrap> _etraps;
    SQInteger _nnativecalls = 0;
    SQInteger _nexecs = 0; // interpreter loops running on this VM
    bool _suspended = false;
    bool _suspended_root = false;
    SQInteger _suspended_target = -1;
    SQInteger _suspended_entry = 0;
    SQUserPointer _foreignptr = nullptr;
    bool _in_debughook = false;
    // exception class of this VM (null or a class); never inherited by threads
    SQObjectPtr _exceptionclass;

    void UpdateCallsLimit()
    {
        _callslimit = _debughook._type != OT_NULL ? 0 : std::min((SQInteger)_callsstack.size(), sq::kMaxCallDepth);
    }

    // Room for one more call record, so that a call can fail for memory before it changes
    // anything.
    void ReserveCallInfo()
    {
        if (_callsstacksize == (SQInteger)_callsstack.size()) {
            _callsstack.resize(_callsstack.size() * 2 + 4);
            ci = _callsstacksize ? &_callsstack[_callsstacksize - 1] : nullptr;
            UpdateCallsLimit();
        }
    }

    // The trap vector always has room for one more trap than it holds, so that a `try` records
    // its trap without allocating (see op_PUSHTRAP). Makes that room after `more` traps are
    // added, or after the one just recorded took the last.
    void ReserveTrap(size_t more = 0)
    {
        if (_etraps.size() + more >= _etraps.capacity())
            _etraps.reserve((_etraps.size() + more) * 2 + 1);
    }
    // ReserveTrap() for a `try` whose trap took the last room. Out of line: inlined in the
    // interpreter loop, it changed the code of other instructions (more instructions run by
    // scripts without any try).
    __attribute__((noinline)) void ReserveNextTrap();
    // Whether that room is gone, tested on every `try`: the end against the end of storage,
    // one comparison where size() against capacity() takes two subtractions more.
    bool TrapsFull() const { return _etraps.data() + _etraps.size() == _etraps.data() + _etraps.capacity(); }

private:
    SQCallInfo& PushCallInfo()
    {
        ReserveCallInfo();
        ci = &_callsstack[_callsstacksize++];
        return *ci;
    }
    // A record above the used part of the call stack always holds the defaults of the fields a
    // plain script call leaves alone (no closure, generator, traps or varargs, not a root), so
    // the interpreter's call path fills only the others.
    void PopCallInfo()
    {
        SQCallInfo& c = _callsstack[--_callsstacksize];
        c._closure.Null();
        c._generator = nullptr;
        c._etraps = 0;
        c._vargs_size = 0;
        c._root = false;
        ci = _callsstacksize ? &_callsstack[_callsstacksize - 1] : nullptr;
    }
    friend struct sq::SQGenerator;
};

namespace sq {
SQString* PrintToString(SQSharedState* ss, const SQChar* fmt, ...) __attribute__((format(printf, 2, 3)));
}
