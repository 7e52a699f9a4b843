// The binding kit: construction policies, "bad instance", argument conversion, release order and
// the property mapping of "Object".
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "bind/core/sqbind/SQBind.h"
#include "tests/host/ScriptHostHarness.h"

namespace {

// A small bound class exercising every parameter kind.
class Probe : public sqobject::Object {
public:
    ~Probe() override { ++destroyed; }
    std::string Describe(int32_t i, float f, bool b, std::string s)
    {
        char text[128];
        std::snprintf(text, sizeof(text), "%d|%g|%d|%s", i, f, b ? 1 : 0, s.c_str());
        return text;
    }
    int32_t GetValue() { return value; }
    void SetValue(int32_t v) { value = v; }
    int32_t value = 0;
    static inline int destroyed = 0;
};

class Other : public sqobject::Object {};

// A small value class (no script base class).
struct Pair {
    int32_t a = 1;
    int32_t b = 2;
    int32_t Sum() { return a + b; }
    void Set(int32_t x, int32_t y)
    {
        a = x;
        b = y;
    }
};
struct Cursor {
    int32_t at = 0;
    int32_t Where() { return at; }
};

SQInteger MakeCursor(HSQUIRRELVM v)
{
    Cursor c;
    c.at = sqobject::ReadInt(v, 2);
    sqobject::PushCopy(v, c);
    return 1;
}
class Unmakeable : public sqobject::Object {};

void RegisterProbe(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<Probe>(v, "Probe", sqobject::ConstructorPolicy::DefaultConstructor)
        .Method("describe", &Probe::Describe)
        .Method("getValue", &Probe::GetValue)
        .Method("setValue", &Probe::SetValue);
    sqobject::ClassBuilder<Unmakeable>(v, "NoMake", sqobject::ConstructorPolicy::NOConstructor);
    sqobject::ClassBuilder<Other>(v, "Other", sqobject::ConstructorPolicy::DefaultConstructor);
    sqobject::ClassBuilder<Pair>(v, "Pair", sqobject::ConstructorPolicy::ValueAllocator)
        .Method("sum", &Pair::Sum)
        .Method("set", &Pair::Set);
    sqobject::ClassBuilder<Cursor>(v, "Cursor", sqobject::ConstructorPolicy::CopyOnly).Method("where", &Cursor::Where);
    sq_pushroottable(v);
    sqobject::BindRaw(v, "makeCursor", &MakeCursor);
    sq_pop(v, 1);
}

struct Case {
    const char* name;
    const char* script;
    const char* printed;
};

TEST(ScriptBinding, ArgumentConversionByTheEngineRules)
{
    const Case cases[] = {
        {"exact types", "print(Probe().describe(3, 1.5, true, \"s\"))", "3|1.5|1|s"},
        {"float to int truncates", "print(Probe().describe(-2.9, 0, 0, 0))", "-2|0|0|0"},
        {"bools as numbers", "print(Probe().describe(true, true, false, false))", "1|1|0|false"},
        {"string where int reads 0", "print(Probe().describe(\"7\", \"2\", \"\", 5))", "0|0|1|5"},
        {"half a float is no flag", "print(Probe().describe(0, 0, 0.5, \"n\"))", "0|0|0|n"},
        {"missing arguments", "print(Probe().describe())", "0|0|0|"},
        {"null flag", "print(Probe().describe(null, null, null, 1.25))", "0|0|0|1.25"},
        // Past the integers, the nearer end of them; NaN reads as 0 (and is a flag).
        {"floats past the integers",
         "foreach (f in [1.0e12, -1.0e12, 2147483648.0, 1.0e30 * 1.0e30, -1.0e30 * 1.0e30])"
         " print(Probe().describe(f, 0, f, \"\") + \" \")",
         "2147483647|0|1| -2147483648|0|1| 2147483647|0|1| 2147483647|0|1| -2147483648|0|1| "},
        {"NaN", "local inf = 1.0e30 * 1.0e30; print(Probe().describe(inf - inf, 0, inf - inf, \"\"))", "0|0|1|"},
    };
    for (const Case& c : cases) {
        ScriptHost host;
        RegisterProbe(sqobject::GetVM());
        ASSERT_EQ(host.Run(c.script), "") << c.name;
        EXPECT_EQ(ScriptHost::Printed(), c.printed) << c.name;
    }
}

TEST(ScriptBinding, ErrorsOfBadCalls)
{
    const Case cases[] = {
        {"scripts cannot make a no-constructor class", "NoMake()", "can't create instance"},
        {"method on another class's instance", "Probe.getValue.call(Other())", "bad instance"},
        {"method on a plain table", "Probe.getValue.call({})", "bad instance"},
        {"a clone has no native", "local p = Probe(); local c = clone p; c.getValue()", "bad instance"},
        {"method on an instance without native", "class X extends Probe { constructor() {} } X().getValue()",
         "bad instance"},
    };
    for (const Case& c : cases) {
        ScriptHost host;
        RegisterProbe(sqobject::GetVM());
        EXPECT_EQ(host.Run(c.script), c.printed) << c.name;
    }
}

TEST(ScriptBinding, ValueClasses)
{
    const Case cases[] = {
        {"allocated with defaults", "local p = Pair(); print(p.sum())", "3"},
        {"methods change the native", "local p = Pair(); p.set(20, 22); print(p.sum())", "42"},
        {"no script base class", "print(Pair() instanceof Object)", "false"},
        {"copies pushed by natives", "local a = makeCursor(5), b = makeCursor(6); print(a.where() + b.where())", "11"},
        {"another value class is a bad instance", "Pair.sum.call(makeCursor(1))", "bad instance"},
        {"copy-only class cannot be made", "Cursor()", "can't create instance"},
    };
    for (const Case& c : cases) {
        ScriptHost host;
        RegisterProbe(sqobject::GetVM());
        const std::string error = host.Run(c.script);
        if (std::string(c.printed) == "bad instance" || std::string(c.printed) == "can't create instance") {
            EXPECT_EQ(error, c.printed) << c.name;
        } else {
            ASSERT_EQ(error, "") << c.name;
            EXPECT_EQ(ScriptHost::Printed(), c.printed) << c.name;
        }
    }
}

TEST(ScriptBinding, SubclassesReachTheNative)
{
    ScriptHost host;
    RegisterProbe(sqobject::GetVM());
    ASSERT_EQ(host.Run("class Sub extends Probe { function twice() { return getValue() * 2; } }"
                       "local s = Sub(); s.setValue(21); print(s.twice());"),
              "");
    EXPECT_EQ(ScriptHost::Printed(), "42");
}

TEST(ScriptBinding, DestructorRunsBeforeTheNativeGoes)
{
    ScriptHost host;
    RegisterProbe(sqobject::GetVM());
    Probe::destroyed = 0;
    ASSERT_EQ(host.Run("class D extends Probe { function destructor() { print(\"d\" + getValue()); } }"
                       "local d = D(); d.setValue(4); d = null; print(\"after\");"),
              "");
    EXPECT_EQ(ScriptHost::Printed(), "d4after");
    EXPECT_EQ(Probe::destroyed, 1);
}

TEST(ScriptBinding, PropertiesMapToGetAndSetMethods)
{
    const Case cases[] = {
        {"get", "local p = Probe(); p.setValue(8); print(p.value)", "8"},
        {"set", "local p = Probe(); p.value = 3; print(p.getValue())", "3"},
        {"delegate read", "local o = Object({ answer = 42 }); print(o.answer)", "42"},
        {"delegate write", "local d = { x = 1 }\nlocal o = Object(d); o.x = 5; print(d.x)", "5"},
        {"setDelegate and getDelegate",
         "local o = Object(); local d = {k = 1}\no.setDelegate(d); print(o.getDelegate() == d)", "true"},
        {"hasSetProp", "print(Probe().hasSetProp(\"value\") + \",\" + Probe().hasSetProp(\"nothing\"))", "true,false"},
        {"weakref", "local p = Probe(); print(p.weakref().ref() == p)", "true"},
    };
    for (const Case& c : cases) {
        ScriptHost host;
        RegisterProbe(sqobject::GetVM());
        ASSERT_EQ(host.Run(c.script), "") << c.name;
        EXPECT_EQ(ScriptHost::Printed(), c.printed) << c.name;
    }
}

// Runs `work` on a thread whose stack has `kib` KiB, as a script thread of the game may have.
void RunOnSmallStack(size_t kib, const std::function<void()>& work)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kib * 1024);
    pthread_t thread;
    const auto run = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// A chain of objects held by their natives (an Object's delegate) and by script fields, with a
// "destructor" each, is released by assignment and at the driver's end on a small stack: each
// native goes before the next is released. In a process of its own, which a stack overflow ends.
TEST(ScriptBinding, ALongChainOfObjectsGoesOnASmallStack)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RunOnSmallStack(512, [] {
                ScriptHost host;
                RegisterProbe(sqobject::GetVM());
                const std::string error = host.Run(R"(
                    ::ended <- 0;
                    class Held extends Probe { next = null; function destructor() { ::ended++; } }
                    function Chain(n) {
                        local head = null;
                        for (local i = 0; i < n; i++) {
                            if (i % 2) { head = Object(head); } else { local h = Held(); h.next = head; head = h; }
                        }
                        return head;
                    }
                    local chain = Chain(100000);
                    chain = null;
                    print(::ended);
                    ::kept <- Chain(100000);
                )");
                if (!error.empty() || ScriptHost::Printed() != "50000")
                    std::exit(1);
                Probe::destroyed = 0;
            });
            // The chain left for the driver's end went with it.
            std::exit(Probe::destroyed == 50000 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// Natives and script destructors go in the order a nested release takes (each object before
// what it held, a container's elements in order); what a destructor lets go goes after it, and a
// weak reference to it reads null at once. (Each step is a run of its own: a run's dead
// temporaries, which hold values until the run returns, would hold them longer.)
TEST(ScriptBinding, ReleasesGoInTheOrderOfANestedRelease)
{
    ScriptHost host;
    RegisterProbe(sqobject::GetVM());
    ASSERT_EQ(host.Run(R"(
        class Named extends Probe {
            name = null; child = null;
            function destructor() { print(name + " "); if (name == "b") ::dropLater(); }
        }
        function N(name, child = null) { local n = Named(); n.name = name; n.child = child; return n; }
        ::later <- N("later");
        local w = ::later.weakref();
        ::dropLater <- function():(w) { ::later = null; print((w.ref() == null) + " "); };
        ::list <- [N("a", N("a1", N("a2"))), N("b"), N("c")];
    )"),
              "");
    ASSERT_EQ(host.Run("::list = null; print(\"|\");"), "");
    EXPECT_EQ(ScriptHost::Printed(), "a a1 a2 b true later c |");
}

// A destructor that keeps its instance leaves it without a native: its methods answer "bad
// instance" instead of reaching the native that has gone.
TEST(ScriptBinding, AnInstanceItsDestructorKeepsHasNoNative)
{
    ScriptHost host;
    RegisterProbe(sqobject::GetVM());
    Probe::destroyed = 0;
    ASSERT_EQ(host.Run(R"(
        class Kept extends Probe { function destructor() { ::kept <- this; } }
        ::k <- Kept();
        ::k.setValue(5);
    )"),
              "");
    ASSERT_EQ(host.Run("::k = null;"), "");
    EXPECT_EQ(host.Run("::kept.getValue()"), "bad instance");
    EXPECT_EQ(Probe::destroyed, 1);
}

TEST(ScriptBinding, MissingPropertyWithoutDelegateFails)
{
    ScriptHost host;
    EXPECT_EQ(host.Run("Object().nothing"), "the index 'nothing' does not exist");
}

} // namespace
