// "Region", "BitFlag" and "AffineMatrix" as scripts see them, case by case.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/value/SQAffineMatrix.h"
#include "bind/core/value/SQBitFlag.h"
#include "bind/core/value/SQRegion.h"
#include "tests/host/ScriptHostHarness.h"

namespace {

// Each test gets a new ScriptHost. The three value classes are registered on its VM, and two
// script helpers are defined as globals: rects prints a region's rectangles as "l,t,r,b;" pairs,
// and area prints the four values of an array. The ASSERT makes the test stop in SetUp if the
// helper script raises.
class ValueClasses : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_host = std::make_unique<ScriptHost>();
        HSQUIRRELVM v = sqobject::GetVM();
        SQRegion::Register(v);
        SQBitFlag::Register(v);
        SQAffineMatrix::Register(v);
        // The rectangles of a region as "l,t,r,b;..." for comparisons.
        ASSERT_EQ(m_host->Run(R"(
            ::rects <- function(g) {
                local s = "";
                for (local i = 0; i < g.getCount(); i++) {
                    local r = g.getRect(i);
                    s += format("%g,%g,%g,%g;", r.l, r.t, r.r, r.b);
                }
                return s;
            }
            ::area <- function(a) { return format("%g %g %g %g", a[0], a[1], a[2], a[3]); }
        )"),
                  "");
    }
    std::string Eval(const std::string& expression) { return m_host->Eval(expression); }
    std::unique_ptr<ScriptHost> m_host;
};

// One step of a table test: `setup` is run as statements and must report no error, then
// `expression` is evaluated and its text compared with `expected`.
struct Case {
    const char* name;
    const char* setup;
    const char* expression;
    const char* expected;
};

// Cases share one host and build on each other's globals. A failing setup therefore stops the
// remaining cases through ASSERT, while a wrong value only fails its own case.
void RunCases(ScriptHost& host, const Case* begin, const Case* end)
{
    for (const Case* c = begin; c != end; ++c) {
        ASSERT_EQ(host.Run(c->setup), "") << c->name;
        EXPECT_EQ(host.Eval(c->expression), c->expected) << c->name;
    }
}

TEST_F(ValueClasses, RegionKeepsItsRectanglesApart)
{
    // Rectangles are given as x, y, width, height and read back as edges. include(5, 5, 10, 10)
    // covers 5 to 15 on both axes, so the parts not yet covered are a strip at y 10 to 15 spanning
    // x 5 to 15, and a block at x 10 to 15, y 5 to 10. exclude(3, 3, 4, 4) cuts a hole from 3 to
    // 7. A rectangle that only touches an edge leaves the region as it was.
    const Case kCases[] = {
        {"a new region is empty", "::g <- Region();", "g.getCount()", "0"},
        {"set makes one rectangle", "g.set(0, 0, 10, 10);", "rects(g)", "0,0,10,10;"},
        {"include of a contained rectangle adds nothing", "g.include(2, 2, 3, 3);", "rects(g)", "0,0,10,10;"},
        {"include of an overlapping rectangle adds the uncovered parts", "g.include(5, 5, 10, 10);", "rects(g)",
         "0,0,10,10;5,10,15,15;10,5,15,10;"},
        {"exclude in the middle leaves top, bottom, left, right", "g.set(0, 0, 10, 10); g.exclude(3, 3, 4, 4);",
         "rects(g)", "0,0,10,3;0,7,10,10;0,3,3,7;7,3,10,7;"},
        {"touching is not overlapping", "g.set(0, 0, 10, 10); g.exclude(10, 0, 5, 5); g.exclude(0, -5, 5, 5);",
         "rects(g)", "0,0,10,10;"},
        {"offset moves every rectangle", "g.set(0, 0, 10, 4); g.include(0, 4, 2, 2); g.offset(1.5, -2);", "rects(g)",
         "1.5,-2,11.5,2;1.5,2,3.5,4;"},
        {"width and height stay", "", "g.getRect(0).w + \",\" + g.getRect(0).h", "10,4"},
        {"getRect past the end", "", "g.getRect(2)", "error: invalid argument."},
        {"getRect before the start", "", "g.getRect(-1)", "error: invalid argument."},
    };
    RunCases(*m_host, std::begin(kCases), std::end(kCases));
}

TEST_F(ValueClasses, BitFlagFindsTheFirstClearBit)
{
    // find gives the index of the lowest clear bit, or -1 when there is none. set outside 0 to
    // count-1 has no effect and get reads false there. The count "8" and the count -5 both leave
    // zero bits.
    const Case kCases[] = {
        {"all clear at creation", "::f <- BitFlag(10);", "f.find()", "0"},
        {"all ten set", "for (local i = 0; i < 10; i++) f.set(i, true);", "f.find()", "-1"},
        {"bit 3 cleared", "f.set(3, false);", "f.find()", "3"},
        {"get of a set bit", "", "f.get(9)", "true"},
        {"indices outside are ignored and read false", "f.set(10, true); f.set(-1, true);", "f.get(10) || f.get(-1)",
         "false"},
        {"no bits", "::z <- BitFlag(0);", "z.find() + \",\" + z.get(0)", "-1,false"},
        {"a negative count has no bits", "::n <- BitFlag(-5);", "n.find() + \",\" + n.get(0)", "-1,false"},
        {"a float count is truncated", "::t <- BitFlag(2.9); t.set(0, true); t.set(1, true);", "t.find()", "-1"},
        {"a count of another type is 0", "::s <- BitFlag(\"8\");", "s.find()", "-1"},
        {"no argument", "", "BitFlag()", "error: invalid argument"},
    };
    RunCases(*m_host, std::begin(kCases), std::end(kCases));
}

TEST_F(ValueClasses, BitFlagByteCountsAndLargeCounts)
{
    struct Sizes {
        const char* count;
        int bytes;
    };
    // The expected byte counts are the bit count rounded up to whole bytes: 10 bits take 2 bytes,
    // and 2147483647 bits are 268435455.875 bytes, which round up to 268435456.
    for (const Sizes& s : {Sizes{"10", 2}, Sizes{"8", 1}, Sizes{"0", 0}, Sizes{"2147483647", 268435456}}) {
        ASSERT_EQ(m_host->Run(std::string("::b <- BitFlag(") + s.count + ");"), "") << s.count;
        HSQUIRRELVM v = sqobject::GetVM();
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, "b", -1);
        sq_get(v, -2);
        SQUserPointer p = nullptr;
        // Reads the native pointer of the global b using the SQBitFlag class tag, then restores
        // the stack before asserting, so a failed assertion does not leave values on the VM stack.
        sq_getinstanceup(v, -1, &p, sqobject::ClassTag<SQBitFlag>::Tag());
        sq_settop(v, top);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(static_cast<SQBitFlag*>(p)->ByteCount(), s.bytes) << s.count;
        // Clearing b drops the script's reference before the next size is created.
        ASSERT_EQ(m_host->Run("::b <- null;"), "");
    }
}

TEST_F(ValueClasses, AffineMatrixSteps)
{
    // Worked values. After scale(3), translateInteger(0.5) gives an offset of 1.5, truncated to 1.
    // With the rotation before the scale, (1, 0) is first scaled to (2, 0) and then turned by 30
    // degrees, giving (1.7321, 1.0000). slant(0.5, 2) maps (2, 4) to (2 + 0.5 × 4, 4 + 2 × 2) =
    // (4, 8). translate(1) multiplied by a scale of 2 maps 3 to 3 × 2 + 1 = 7. initPerspective
    // divides 4 by z = 2.
    const Case kCases[] = {
        {"a new matrix is the identity", "::m <- AffineMatrix();", "m.isIdentity()", "true"},
        {"translate by nothing keeps it", "m.translate(0, 0, 0);", "m.isIdentity()", "true"},
        {"rotate(360) is not exactly the identity", "m.rotate(360);", "m.isIdentity()", "false"},
        {"translate then transform", "m.reset(); m.translate(10, 20, 0);",
         "m.transformX(1, 2, 0) + \",\" + m.transformY(1, 2, 0)", "11,22"},
        {"translateInteger truncates each row's offset", "m.reset(); m.translateInteger(0.5, 0, 0);", "m.isIdentity()",
         "true"},
        {"translateInteger after a scale by 3", "m.reset(); m.scale(3, 1, 1); m.translateInteger(0.5, 0, 0);",
         "m.transformX(0, 0, 0)", "1"},
        {"rotate(90) maps x onto y", "m.reset(); m.rotate(90);",
         "(m.transformX(1, 0, 0) * m.transformX(1, 0, 0) < 0.000001) + \",\" + m.transformY(1, 0, 0)", "true,1"},
        {"rotate then scale scales first", "m.reset(); m.rotate(30); m.scale(2, 2, 1);",
         "format(\"%.4f %.4f\", m.transformX(1, 0, 0), m.transformY(1, 0, 0))", "1.7321 1.0000"},
        {"transformAreaX on the identity", "m.reset();", "area(m.transformAreaX(100, 50))", "0 100 0 100"},
        {"transformAreaY on the identity", "", "area(m.transformAreaY(100, 50))", "0 0 50 50"},
        {"initPerspective divides by z", "m.initPerspective();", "m.transformX(4, 0, 2)", "2"},
        {"flipx and flipy", "m.reset(); m.flipx(); m.flipy();", "m.transformX(3, 4, 0) + \",\" + m.transformY(3, 4, 0)",
         "-3,-4"},
        {"slant", "m.reset(); m.slant(0.5, 2);", "m.transformX(2, 4, 0) + \",\" + m.transformY(2, 4, 0)", "4,8"},
        {"multiply composes",
         "m.reset(); m.translate(1, 0, 0); ::o <- AffineMatrix(); o.scale(2, 2, 1); m.multiply(o);",
         "m.transformX(3, 0, 0)", "7"},
        {"a copy is independent", "::c <- AffineMatrix(m); c.reset();", "m.isIdentity() + \",\" + c.isIdentity()",
         "false,true"},
        {"copy takes the values", "c.copy(m);", "c.transformX(3, 0, 0)", "7"},
        {"a non-matrix argument gives the identity", "::d <- AffineMatrix(5);", "d.isIdentity()", "true"},
        {"multiply with a number", "", "m.multiply(1)", "error: the object is not a class instance"},
        {"multiply with another class", "", "m.multiply(Region())", "error: invalid type tag"},
        {"print answers null", "", "m.print()", "null"},
    };
    RunCases(*m_host, std::begin(kCases), std::end(kCases));
}

TEST_F(ValueClasses, RegionPushedByValueIsACopy)
{
    // A Region is pushed as a copy into the root global p, and the script then offsets p. The C++
    // region must still start at x0 = 0, which shows that later script changes never reach it.
    HSQUIRRELVM v = sqobject::GetVM();
    SQRegion region;
    region.Set(0, 0, 4, 4);
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, "p", -1);
    ASSERT_TRUE(sqobject::PushCopy(v, region));
    // After the key and the value are pushed, the root table sits at -3. SQFalse makes p an
    // ordinary slot rather than a static one.
    sq_newslot(v, -3, SQFalse);
    sq_settop(v, top);
    ASSERT_EQ(m_host->Run("p.offset(10, 0);"), "");
    EXPECT_EQ(Eval("rects(p)"), "10,0,14,4;");
    EXPECT_EQ(region.Rects()[0].x0, 0.0f);
}

TEST_F(ValueClasses, AffineMatrixNatives)
{
    HSQUIRRELVM v = sqobject::GetVM();
    SQAffineMatrix matrix;
    matrix.Translate(5, 6, 0);
    const SQInteger top = sq_gettop(v);
    // The pushed matrix must be a different object that holds the same translation (x offset 5).
    // An integer on the stack must not be accepted as a matrix argument.
    PushAffineMatrix(v, matrix);
    SQAffineMatrix* pushed = GetAffineMatrixArgument(v, -1);
    ASSERT_NE(pushed, nullptr);
    EXPECT_NE(pushed, &matrix) << "a copy";
    EXPECT_EQ(pushed->TransformX(0, 0, 0), 5.0f);
    sq_pushinteger(v, 3);
    EXPECT_EQ(GetAffineMatrixArgument(v, -1), nullptr);
    sq_settop(v, top);
    SQAffineMatrix nan;
    // A NaN element compares unequal to everything, so the matrix must not count as the identity.
    nan.m[2][1] = std::nanf("");
    EXPECT_FALSE(nan.isIdentity());
}

} // namespace
