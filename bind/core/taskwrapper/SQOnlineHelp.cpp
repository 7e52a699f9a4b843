#include "bind/core/taskwrapper/SQOnlineHelp.h"

#include "bind/core/sqbind/SQBind.h"

namespace {

/// show(page: integer)
/// Does nothing: there is no online help on this platform.
SQInteger ShowNative(HSQUIRRELVM v)
{
    SQOnlineHelp::Show(static_cast<int32_t>(sqobject::ReadInt(v, 2)));
    return 0;
}

// The constructor attaches nothing: the class only carries its static method.
SQInteger ConstructNothing(HSQUIRRELVM) { return 0; }

} // namespace

void SQOnlineHelp::Show(int32_t) {}

void SQOnlineHelp::Register(HSQUIRRELVM v)
{
    // A second registration only puts the class into the root table again (its members may not
    // change once instances exist).
    const bool first = sqobject::ClassTag<SQOnlineHelp>::classObject.IsNull();
    sqobject::ClassBuilder<SQOnlineHelp>(v, "OnlineHelp", sqobject::ConstructorPolicy::CopyOnly);
    if (!first)
        return;
    sqobject::ClassTag<SQOnlineHelp>::classObject.Push(v);
    sqobject::BindRaw(v, "constructor", &ConstructNothing);
    sqobject::BindRaw(v, "show", &ShowNative, true);
    sq_pop(v, 1);
}
