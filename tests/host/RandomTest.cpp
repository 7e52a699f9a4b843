// The script class "Random".
#include <gtest/gtest.h>

#include "bind/core/random/SQRandom.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "tests/host/ScriptHostHarness.h"

namespace {

struct Case {
    const char* name;
    const char* script;
    const char* printed;
};

TEST(ScriptRandom, SeededSequences)
{
    // The seed-5 lines fix the exact sequence the generator gives. The other cases check how
    // arguments are read: a float seed is truncated (5.9 reads as 5), true reads as 1, and a
    // string seed or bound reads as 0. They also check the range of intrandom(n). Its bound is
    // inclusive: "9 10 9" shows 10 from intrandom(10), and intrandom(1) gives both 0 and 1 within
    // 200 draws.
    const Case cases[] = {
        {"random of seed 5", "print(Random(5).random())", "0.660504"},
        {"three intrandom(10) of seed 5",
         "local r = Random(5); print(r.intrandom(10) + \" \" + r.intrandom(10) + \" \" + r.intrandom(10))", "9 10 9"},
        {"same seed same sequence",
         "local a = Random(77), b = Random(77); local same = true;"
         "for (local i = 0; i < 50; i++) same = same && a.intrandom(1000) == b.intrandom(1000); print(same)",
         "true"},
        {"float seed truncated", "print(Random(5.9).random() == Random(5).random())", "true"},
        {"bool seed", "print(Random(true).random() == Random(1).random())", "true"},
        {"string seed reads 0", "print(Random(\"x\").random() == Random(0).random())", "true"},
        {"intrandom(0) is always 0",
         "local r = Random(3); local s = 0; for (local i = 0; i < 100; i++) s += r.intrandom(0); print(s)", "0"},
        {"intrandom(1) is 0 or 1",
         "local r = Random(3); local ok = true; local seen = [0,0];"
         "for (local i = 0; i < 200; i++) { local x = r.intrandom(1); ok = ok && (x == 0 || x == 1); seen[x]++; }"
         "print(ok && seen[0] > 0 && seen[1] > 0)",
         "true"},
        {"intrandom(-1) does not fail", "local x = Random(5).intrandom(-1); print(x >= 0)", "true"},
        {"random stays below 1",
         "local r = Random(11); local ok = true;"
         "for (local i = 0; i < 1000; i++) { local x = r.random(); ok = ok && x >= 0.0 && x < 1.0; } print(ok)",
         "true"},
        {"unseeded objects work", "local x = Random().random(); print(x >= 0.0 && x < 1.0)", "true"},
        {"string where int expected reads 0", "print(Random(5).intrandom(\"9\"))", "0"},
    };
    // Each case builds its own ScriptHost and registers Random on the VM that sqobject::GetVM
    // gives once that host exists, so Random is bound in every fresh VM before the script runs.
    for (const Case& c : cases) {
        ScriptHost host;
        SQRandom::Register(sqobject::GetVM());
        // An empty string from Run means the script ran without error; ASSERT stops the test at
        // the first case whose script fails, since its printed text would mean nothing.
        ASSERT_EQ(host.Run(c.script), "") << c.name;
        // Printed holds the text of every print call of the case joined together, so each script
        // prints exactly once.
        EXPECT_EQ(ScriptHost::Printed(), c.printed) << c.name;
    }
}

} // namespace
