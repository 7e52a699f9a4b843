// The script reference and its check, read from this file's own registrations: the `///` blocks
// below are the fixture, the described members next to the undescribed ones the check must name.
#include <gtest/gtest.h>

#include <array>

#include "bind/core/host/ScriptReference.h"
#include "bind/core/sqbind/SQBind.h"
#include "squirrel/stdlib/sqstdlib.h"
#include "tests/host/ScriptHostHarness.h"

namespace {

class Lamp : public sqobject::Object {
public:
    /// Lamp(colour: integer, label: string = "")
    /// A lamp of one colour, 0xRRGGBBAA.
    static Lamp* Create(HSQUIRRELVM) { return new Lamp(); }

    /// The brightness, 0 to 255.
    int32_t GetLevel() { return level; }
    /// Sets the brightness, 0 to 255.
    void SetLevel(int32_t brightness) { level = brightness; }
    /// Darkens by one step.
    void TurnOff() { level = 0; }
    void Dim(int32_t) {}
    /// blink(times: integer) -> bool
    /// blink(times: integer, period: float) -> bool
    /// Blinks `times` times, each `period` seconds long (0.5 when left out).
    SQInteger Blink(HSQUIRRELVM) { return 0; }
    SQInteger Flash(HSQUIRRELVM) { return 0; }
    /// swap(other: Lmp)
    /// Swaps the colours of two lamps.
    SQInteger Swap(HSQUIRRELVM) { return 0; }
    /// getName(index: integer) -> string
    /// The lamp's label.
    std::string GetName() { return {}; }
    /// getColour() -> integer
    /// The colour, 0xRRGGBBAA
    int32_t GetColour() { return 0; }

    int32_t level = 0;
};

class Shade : public sqobject::Object {
public:
    static Shade* Create(HSQUIRRELVM) { return new Shade(); }
};

/// A post that lamps hang from.
class Post : public sqobject::Object {
public:
    /// Post(height: integer)
    static Post* Create(HSQUIRRELVM) { return new Post(); }
};

// Functions registered as the script language's library registers its own: from a table of
// entries, into the root table.
SQInteger Glow(HSQUIRRELVM) { return 0; }
/// fade(seconds: float)
/// Fades every lamp out.
SQInteger Fade(HSQUIRRELVM) { return 0; }

// The packing is the fixture: an entry that shares a line has no block of its own.
// clang-format off
const SQRegFunction kLampLibrary[] = {
    /// glow(level: integer) -> bool
    /// Lights every lamp at `level`.
    {"glow", Glow, 2, ".n"}, {"flicker", Glow, 2, ".n"},
    {"fade", Fade, 2, ".n"},
    /// dimAll(level: integer)
    /// Dims every lamp.
    {"dimAll", Glow, 3, ".nn"},
    // Two of the stock math library's names taken over: one says how `sq`'s differs, one does not.
    /// floor(x: number) -> integer
    /// Rounds down, to an integer.
    {"floor", Glow, 2, ".n"},
    /// ceil(x: number) -> integer
    /// Rounds up, to an integer; `sq` gives a float.
    {"ceil", Glow, 2, ".n"},
    {nullptr, nullptr, 0, nullptr},
};
// clang-format on

void RegisterLamp(HSQUIRRELVM v)
{
    sq_pushroottable(v);
    sqstd::RegisterFunctions(v, kLampLibrary);
    sq_pop(v, 1);
    sqobject::ClassBuilder<Lamp>(v, "Lamp", sqobject::ConstructorPolicy::Factory)
        .Method("getLevel", &Lamp::GetLevel)
        .Method("setLevel", &Lamp::SetLevel)
        /// Switches the lamp off.
        .Method("off", &Lamp::TurnOff)
        .Method("dim", &Lamp::Dim)
        .RawMethod("blink", &Lamp::Blink)
        .RawMethod("flash", &Lamp::Flash)
        .RawMethod("swap", &Lamp::Swap)
        .Method("getName", &Lamp::GetName)
        .Method("getColour", &Lamp::GetColour);
    sqobject::ClassBuilder<Shade>(v, "Shade", sqobject::ConstructorPolicy::Factory);
    using P = Post;
    sqobject::ClassBuilder<P>(v, "Post", sqobject::ConstructorPolicy::Factory);
    static constexpr std::array<sqobject::NamedConstant, 2> kKinds = {{
        /// A lamp that stays lit.
        {"STEADY", 0},
        {"BLINKING", 1},
    }};
    /// The kinds of lamp.
    sqobject::NewConstantTable(v, "LAMP", kKinds);
}

constexpr const char* kThisFile = "tests/host/ScriptReferenceTest.cpp";

TEST(ScriptReference, WritesFormsArgumentsAndSentencesFromTheSources)
{
    sqobject::RecordBindings();
    ScriptHost host;
    RegisterLamp(sqobject::GetVM());
    const std::string reference = WriteScriptReference(sqobject::GetVM(), ORVEK_SOURCE_DIR);
    struct Case {
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        {"constructor forms and sentence",
         "Scripts make one with `Lamp(colour: integer, label: string = \"\")`. A lamp of one colour, 0xRRGGBBAA.\n"},
        {"parameter names from the declaration",
         "| `setLevel` | `(brightness: integer)` |  | Sets the brightness, 0 to 255. |\n"},
        {"result from the binding", "| `getLevel` | `()` | `integer` | The brightness, 0 to 255. |\n"},
        {"a block above the registration wins", "| `off` | `()` |  | Switches the lamp off. |\n"},
        {"several forms of a raw member, one result",
         "| `blink` | `(times: integer)`<br>`(times: integer, period: float)` | `bool` | Blinks `times` times, each "
         "`period` seconds long (0.5 when left out). |\n"},
        {"a raw member without forms", "| `flash` | `(...)` |  |  |\n"},
        {"an unnamed parameter shows its type", "| `dim` | `(integer)` |  |  |\n"},
        {"an undescribed constructor", "Scripts make one with `Shade(...)`.\n"},
        {"a class registered through an alias",
         "### Post (extends Object)\n\nA post that lamps hang from.\n\nScripts make one with `Post(height: "
         "integer)`.\n"},
        {"a group's description", "### LAMP\n\nThe kinds of lamp.\n"},
        {"a constant's sentence", "| `LAMP.STEADY` | `0` | A lamp that stays lit. |\n"},
        {"a constant without one", "| `LAMP.BLINKING` | `1` |  |\n"},
        {"a library entry's forms and sentence",
         "| `glow` (not in `sq`) | `(level: integer)` | `bool` | Lights every lamp at "
         "`level`. |\n"},
        {"a library entry described beside its native",
         "| `fade` (not in `sq`) | `(seconds: float)` |  | Fades every lamp out. |\n"},
        {"an entry packed after another has no block", "| `flicker` (not in `sq`) | `(...)` |  |  |\n"},
        {"a stock name taken over", "| `ceil` (differs in `sq`) | `(x: number)` | `integer` | Rounds up"},
        {"the language's functions", "| `print` | `(value: any)` |  | Writes the value as text"},
        {"the language's class", "Scripts make one with `regexp(pattern: string)`. Compiles the pattern"},
        {"the methods of strings count bytes", "| `len` | `()` | `integer` | The length in bytes, not in characters"},
        {"the engine's additions to the methods",
         "| `mbsubstr` (not in `sq`) | `(start: integer = 0, length: integer = mblen() - start)` | `string` |"},
        {"the engine's additions to the math library", "| `iabs` (not in `sq`) | `(x: number)` | `integer` |"},
        {"the math library as `sq` has it", "| `sqrt` | `(x: number)` | `float` |"},
        {"the stock class, its members as `sq` has them", "#### regexp\n\n"},
        {"a stock member as `sq` has it", "| `search` | `(text: string, start: integer = 0)` |"},
        {"a method the engine changed, saying how `sq`'s differs",
         "| `tointeger` (differs in `sq`) | `()` | `integer` | The number the string starts with"},
        {"the same method of numbers as `sq` has it", "| `tointeger` | `()` | `integer` | The number as an integer"},
        {"the engine's form of a stock function", "| `abs` (differs in `sq`) | `(x: number)` | `integer or float` |"},
    };
    for (const Case& c : cases)
        EXPECT_NE(reference.find(c.line), std::string::npos) << c.name;
}

TEST(ScriptReference, CheckListsEveryGapByFile)
{
    sqobject::RecordBindings();
    ScriptHost host;
    RegisterLamp(sqobject::GetVM());
    const ScriptReferenceCheck check = CheckScriptReference(sqobject::GetVM(), ORVEK_SOURCE_DIR, kThisFile);
    EXPECT_EQ(check.report, std::string(kThisFile) +
                                ": 13\n"
                                "  Lamp.dim: arguments (parameter 1 of Lamp::Dim has no name)\n"
                                "  Lamp.dim: sentence\n"
                                "  Lamp.flash: arguments (no form line)\n"
                                "  Lamp.flash: sentence\n"
                                "  Lamp.getColour: sentence (does not end with a full stop)\n"
                                "  Lamp.getName: arguments (the form takes 1 argument, the native 0)\n"
                                "  Lamp.swap: arguments (form `swap(other: Lmp)`: unknown type `Lmp`)\n"
                                "  Shade: constructor line\n"
                                "  LAMP.BLINKING: constant sentence\n"
                                "  dimAll: arguments (its parameter check takes exactly 2 arguments)\n"
                                "  flicker: arguments (no form line)\n"
                                "  flicker: sentence\n"
                                "  floor: sentence (does not say how `sq`'s differs)\n"
                                "gaps: 13 in 1 file (constructor lines 1, member sentences 5, member arguments 6, "
                                "constants 1)\n");
    EXPECT_EQ(check.gaps, 13u);

    // Another folder: nothing of this file.
    const ScriptReferenceCheck elsewhere = CheckScriptReference(sqobject::GetVM(), ORVEK_SOURCE_DIR, "docs/");
    EXPECT_EQ(elsewhere.gaps, 0u);
}

} // namespace
