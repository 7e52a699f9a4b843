// The script class "Time" (local time is Japan's: nine hours east of UTC, no daylight saving).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "bind/core/utility/SQTime.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/utility/UtilityTestSupport.h"

namespace {

TEST(ScriptTime, MadeFromFieldsAndSeconds)
{
    ScriptHost host;
    ExpectValues(
        host,
        {
            {"mkutc of a year", "Time.mkutc(2017).tointeger()", "1483228800"},
            {"mkutc fields", "local t = Time.mkutc(2017); t.getYear() + \"-\" + t.getMon() + \"-\" + t.getMday()",
             "2017-1-1"},
            {"mkutc is UTC", "Time.mkutc(2017).getIsutc()", "true"},
            {"month 13 rolls into the next year",
             "local t = Time.mkutc(2017, 13, 1); t.getYear() + \"-\" + t.getMon() + \"-\" + t.getMday()", "2018-1-1"},
            {"day 32 rolls into the next month", "Time.mkutc(2017, 1, 32).getMon()", "2"},
            {"every field", "Time.mkutc(2000, 3, 1, 12, 34, 56).tointeger()", "951914096"},
            {"fields read as integers", "Time.mkutc(2017.9, true, 1.5).tointeger()", "1483228800"},
            {"a string field reads 0", "Time.mkutc(2017, \"5\").getMon()", "12"},
            {"epoch in UTC",
             "local t = Time.at(0).toutc(); t.getYear() + \"-\" + t.getMon() + \"-\" + t.getMday() + \" \" + "
             "t.getHour() + "
             "\":\" + t.getMin() + \":\" + t.getSec() + \" w\" + t.getWday() + \" y\" + t.getYday()",
             "1970-1-1 0:0:0 w4 y0"},
            {"epoch east of UTC is still 1970", "Time.at(0).getYear() + \" \" + Time.at(0).getHour()", "1970 9"},
            {"at is local", "Time.at(0).getIslocal()", "true"},
            {"at of a float truncates", "Time.at(-2.9).tointeger()", "-2"},
            {"at of a float past the seconds holds at their nearer end",
             "\"\" + Time.at(1.0e30) + \" \" + Time.at(-1.0e30) + \" \" + Time.at(1.0e30 * 1.0e30)",
             "9223372036854775807 -9223372036854775808 9223372036854775807"},
            {"at of NaN is 0", "\"\" + Time.at((1.0e30 * 1.0e30) - (1.0e30 * 1.0e30))", "0"},
            {"at of a decimal string", "Time.at(\"  -42xyz\").tointeger()", "-42"},
            {"at of a string without digits", "Time.at(\"abc\").tointeger()", "0"},
            {"mklocal", "Time.mklocal(1970, 1, 1, 9).tointeger()", "0"},
            {"mklocal is local", "Time.mklocal(2017).getIslocal()", "true"},
            {"failed mklocal gives -1", "Time.mklocal(-2147483647 - 1, 5).tointeger()", "-1"},
            {"no daylight saving here", "Time.mkutc(2017, 7).getIsdst()", "false"},
        });
}

TEST(ScriptTime, ArithmeticAndComparison)
{
    ScriptHost host;
    ExpectValues(
        host,
        {
            {"plus makes a new local Time",
             "local t = Time.at(100); local u = t + 60; u.tointeger() + \" \" + u.getIslocal() + \" \" + t.tointeger()",
             "160 true 100"},
            {"plus keeps the UTC flag", "(Time.mkutc(2017) + 1).getIsutc()", "true"},
            {"minus a number", "local t = Time.at(100); (t - 60).tointeger() + \" \" + t.tointeger()", "40 100"},
            {"minus keeps the UTC flag", "(Time.mkutc(2017) - 1).getIsutc()", "true"},
            {"Time minus Time is seconds", "Time.at(100) - Time.at(160)", "-60"},
            {"compare two Times", "(Time.at(5) < Time.at(6)) + \" \" + (Time.mkutc(2017) > Time.at(6))", "true true"},
            {"text of the epoch", "\"\" + Time.at(0)", "0"},
            {"text of -1", "Time.at(-1)", "-1"},
            {"sums wrap instead of overflowing",
             "\"\" + (Time.at(\"9223372036854775807\") + 1) + \" \" + (Time.at(\"-9223372036854775808\") - 1)",
             "-9223372036854775808 9223372036854775807"},
            {"differences keep the low 32 bits", "Time.at(\"4294967296\") - Time.at(0)", "0"},
            {"tointeger keeps the low 32 bits", "Time.at(\"4294967297\").tointeger()", "1"},
        });
}

// The metamethods with the values that operators do not hand them: the machine compares only values
// of the same type, and a string operand of "+" concatenates.
TEST(ScriptTime, MetamethodsTakeNumbersTextsAndTimes)
{
    ScriptHost host;
    struct MetaCase {
        const char* name;
        SQInteger (SQTime::*method)(HSQUIRRELVM);
        const char* argument;
        const char* result;
    };
    const MetaCase cases[] = {
        {"plus a decimal string", &SQTime::Add, "\"5\"", "105"},
        {"plus a float", &SQTime::Add, "2.9", "102"},
        {"plus a Time fails", &SQTime::Add, "Time.at(2)", "error: invalid argument."},
        {"plus null fails", &SQTime::Add, "null", "error: invalid argument."},
        {"plus nothing fails", &SQTime::Add, "", "error: invalid argument."},
        {"minus a decimal string", &SQTime::Sub, "\"40\"", "60"},
        {"minus a table fails", &SQTime::Sub, "{}", "error: invalid argument."},
        {"compare with the string 200", &SQTime::Cmp, "\"200\"", "-1"},
        {"compare with the string 100", &SQTime::Cmp, "\"100\"", "0"},
        {"compare with a float", &SQTime::Cmp, "99.9", "1"},
        {"compare with a Time", &SQTime::Cmp, "Time.at(100)", "0"},
        {"compare with null fails", &SQTime::Cmp, "null", "error: invalid argument."},
        {"compare with nothing fails", &SQTime::Cmp, "", "error: invalid argument."},
    };
    for (const MetaCase& c : cases)
        EXPECT_EQ(CallMetamethod(host, "Time.at(100)", c.method, c.argument), c.result) << c.name;
}

TEST(ScriptTime, ConversionsInPlaceAndToNewTimes)
{
    ScriptHost host;
    ExpectValues(host,
                 {
                     {"setutc in place",
                      "local t = Time.at(0); t.setutc(); t.getIsutc() + \" \" + t.getHour() + \" \" + t.tointeger()",
                      "true 0 0"},
                     {"setlocal in place",
                      "local t = Time.mkutc(1970); t.setlocal(); t.getIslocal() + \" \" + t.getHour()", "true 9"},
                     {"toutc leaves the Time",
                      "local t = Time.at(0); local u = t.toutc(); t.getIslocal() + \" \" + u.getIsutc()", "true true"},
                     {"tolocal", "Time.mkutc(1970).tolocal().getHour()", "9"},
                 });
}

TEST(ScriptTime, ArgumentCountsAndConstruction)
{
    ScriptHost host;
    ExpectValues(host, {
                           {"now", "Time.now().getIslocal()", "true"},
                           {"localtime", "Time.localtime().getIslocal()", "true"},
                           {"utctime", "Time.utctime().getIsutc()", "true"},
                           {"now with an argument", "Time.now(1)", "error: invalid argument."},
                           {"localtime with an argument", "Time.localtime(1)", "error: invalid argument."},
                           {"utctime with an argument", "Time.utctime(1)", "error: invalid argument."},
                           {"at without an argument", "Time.at()", "error: invalid argument."},
                           {"at with two", "Time.at(1, 2)", "error: invalid argument."},
                           {"at of null", "Time.at(null)", "error: invalid argument."},
                           {"mkutc without fields", "Time.mkutc()", "error: invalid argument."},
                           {"mkutc with seven", "Time.mkutc(1, 1, 1, 1, 1, 1, 1)", "error: invalid argument."},
                           {"mklocal without fields", "Time.mklocal()", "error: invalid argument."},
                           {"toutc with an argument", "Time.at(0).toutc(1)", "error: invalid argument."},
                           {"scripts cannot construct", "Time()", "error: can't create instance"},
                           {"a Time is an Object", "Time.at(0) instanceof Object", "true"},
                       });
}

TEST(ScriptTime, NowIsTheCurrentTime)
{
    ScriptHost host;
    const long long before = static_cast<long long>(std::time(nullptr));
    const long long now = std::atoll(host.Eval("Time.now().tointeger()").c_str());
    EXPECT_LE(std::llabs(now - before), 5);
}

// Extreme fields must neither overflow (the sanitizer build would report it) nor fail.
TEST(ScriptTime, ExtremeFields)
{
    ScriptHost host;
    ExpectValues(
        host,
        {
            {"largest fields",
             "local t = Time.mkutc(2147483647, 2147483647, 2147483647, 2147483647, 2147483647, "
             "2147483647); t.getYear() + \" \" + (t - t)",
             "0 0"},
            {"smallest fields",
             "local m = -2147483647 - 1; local t = Time.mkutc(m, m, m, m, m, m); t.getYear() + \" \" + ((t + 1) - t)",
             "0 1"},
            {"largest local fields", "Time.mklocal(2147483647, 2147483647, 2147483647).tointeger()", "-1"},
        });
}

} // namespace
