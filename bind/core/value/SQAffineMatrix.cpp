/*
 * Implements the script class "AffineMatrix" over the public 4x4 float array m. Create builds each
 * new instance, copying a matrix given as the first argument. Each building step (translate,
 * flips, rotate, scale, slant, multiply) rewrites m in place as m × step, while the transforms
 * only read it. Instances are unwrapped by class tag in two ways: MatrixArgument raises an error
 * for the raw methods, and GetAffineMatrixArgument quietly gives null so that callers can fall
 * back.
 */
#include "bind/core/value/SQAffineMatrix.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "bind/core/sqbind/SQBind.h"

namespace {

// The matrix argument of "copy" and "multiply": an AffineMatrix instance, or null after raising
// the instance lookup's error.
SQAffineMatrix* MatrixArgument(HSQUIRRELVM v, SQInteger idx, SQInteger* error)
{
    if (idx > sq_gettop(v) || sq_gettype(v, idx) != OT_INSTANCE) {
        *error = sq_throwerror(v, "the object is not a class instance");
        return nullptr;
    }
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, sqobject::ClassTag<SQAffineMatrix>::Tag())) || !p) {
        // The failed tag check's error state is cleared so that the error raised next is this
        // message.
        sq_reseterror(v);
        *error = sq_throwerror(v, "invalid type tag");
        return nullptr;
    }
    return static_cast<SQAffineMatrix*>(p);
}

} // namespace

SQAffineMatrix* SQAffineMatrix::Create(HSQUIRRELVM v)
{
    auto matrix = std::make_unique<SQAffineMatrix>();
    if (const SQAffineMatrix* source = GetAffineMatrixArgument(v, 2))
        *matrix = *source;
    return matrix.release();
}

void SQAffineMatrix::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQAffineMatrix>(v, "AffineMatrix", sqobject::ConstructorPolicy::ValueFactory)
        .Method("isIdentity", &SQAffineMatrix::IsIdentityMethod)
        .RawMethod("copy", &SQAffineMatrix::Copy)
        .Method("reset", &SQAffineMatrix::reset)
        .Method("initPerspective", &SQAffineMatrix::InitPerspective)
        .Method("translate", &SQAffineMatrix::Translate)
        .Method("translateInteger", &SQAffineMatrix::TranslateInteger)
        .Method("flipx", &SQAffineMatrix::FlipX)
        .Method("flipy", &SQAffineMatrix::FlipY)
        .Method("rotate", &SQAffineMatrix::Rotate)
        .Method("scale", &SQAffineMatrix::Scale)
        .Method("slant", &SQAffineMatrix::Slant)
        .RawMethod("multiply", &SQAffineMatrix::Multiply)
        .Method("transformX", &SQAffineMatrix::TransformX)
        .Method("transformY", &SQAffineMatrix::TransformY)
        .RawMethod("transformAreaX", &SQAffineMatrix::TransformAreaX)
        .RawMethod("transformAreaY", &SQAffineMatrix::TransformAreaY)
        .Method("print", &SQAffineMatrix::Print);
}

bool SQAffineMatrix::isIdentity() const
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(m[r][c] == (r == c ? 1.0f : 0.0f)))
                return false;
    return true;
}

void SQAffineMatrix::reset()
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = r == c ? 1.0f : 0.0f;
}

void SQAffineMatrix::multiply(const SQAffineMatrix& other)
{
    // The products go to a temporary because every result element still needs the old values of m;
    // writing into m during the loop would corrupt later sums.
    float result[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += m[r][k] * other.m[k][c];
            result[r][c] = sum;
        }
    std::memcpy(m, result, sizeof m);
}

void SQAffineMatrix::InitPerspective()
{
    m[3][2] = 1.0f;
    m[3][3] = 0.0f;
}

void SQAffineMatrix::Translate(float dx, float dy, float dz)
{
    // Right-multiplying by a translation changes only column 3. Each row, including row 3, gains
    // its first three elements dotted with (dx, dy, dz). On the identity, translate(5, 0, 0) sets
    // m[0][3] to 5.
    for (auto& row : m)
        row[3] += row[0] * dx + row[1] * dy + row[2] * dz;
}

void SQAffineMatrix::TranslateInteger(float dx, float dy, float dz)
{
    for (auto& row : m)
        row[3] += std::trunc(row[0] * dx + row[1] * dy + row[2] * dz);
}

void SQAffineMatrix::FlipX()
{
    for (auto& row : m)
        row[0] = -row[0];
}

void SQAffineMatrix::FlipY()
{
    for (auto& row : m)
        row[1] = -row[1];
}

void SQAffineMatrix::Rotate(float degrees)
{
    // The angle is formed as the stored scripts expect, in single precision: rotate(360) is
    // therefore not exactly the identity.
    const float angle = (degrees * 3.1415927f + degrees * 3.1415927f) / 360.0f;
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    for (int r = 0; r < 3; ++r) {
        const float a = m[r][0];
        const float b = m[r][1];
        // Column 0 becomes a·c + b·s and column 1 becomes b·c − a·s. On the identity with 90
        // degrees, m[0][1] is -1 and m[1][0] is 1, so TransformX/TransformY take (1, 0) to about
        // (0, 1).
        m[r][0] = a * c + b * s;
        m[r][1] = b * c - a * s;
    }
}

void SQAffineMatrix::Scale(float sx, float sy, float sz)
{
    for (int r = 0; r < 3; ++r) {
        m[r][0] *= sx;
        m[r][1] *= sy;
        m[r][2] *= sz;
    }
}

void SQAffineMatrix::Slant(float a, float b)
{
    for (int r = 0; r < 3; ++r) {
        const float u = m[r][0];
        const float v = m[r][1];
        m[r][0] = u + v * b;
        m[r][1] = v + u * a;
    }
}

float SQAffineMatrix::TransformX(float x, float y, float z)
{
    // With the default bottom row (0, 0, 0, 1) the divisor is 1. A divisor of 0 yields an infinity
    // or NaN rather than an error.
    return (m[0][0] * x + m[0][1] * y + m[0][2] * z + m[0][3]) / (m[3][0] * x + m[3][1] * y + m[3][2] * z + m[3][3]);
}

float SQAffineMatrix::TransformY(float x, float y, float z)
{
    return (m[1][0] * x + m[1][1] * y + m[1][2] * z + m[1][3]) / (m[3][0] * x + m[3][1] * y + m[3][2] * z + m[3][3]);
}

SQInteger SQAffineMatrix::PushArea(HSQUIRRELVM v, int row)
{
    const float w = sqobject::ReadFloat(v, 2);
    const float h = sqobject::ReadFloat(v, 3);
    const float* n = m[row];
    const float* p = m[3];
    // The corners (0,0), (w,0), (0,h) and (w,h) go through the same formula as TransformX/Y with z
    // = 0. After translate(10, 0, 0), width 4 gives the x values 10, 14, 10, 14.
    const float corners[4] = {
        n[3] / p[3],
        (n[0] * w + n[3]) / (p[0] * w + p[3]),
        (n[1] * h + n[3]) / (p[1] * h + p[3]),
        (n[1] * h + n[0] * w + n[3]) / (p[1] * h + p[0] * w + p[3]),
    };
    sq_newarray(v, 0);
    for (float corner : corners) {
        sq_pushfloat(v, corner);
        // Index -2 is the array beneath the float just pushed; appending pops the float, so only
        // the array remains as the single result.
        sq_arrayappend(v, -2);
    }
    return 1;
}

SQInteger SQAffineMatrix::Copy(HSQUIRRELVM v)
{
    SQInteger error = 0;
    const SQAffineMatrix* other = MatrixArgument(v, 2, &error);
    if (!other)
        return error;
    std::memcpy(m, other->m, sizeof m);
    // Returning 0 gives the script null; the result is the change made in place.
    return 0;
}

SQInteger SQAffineMatrix::Multiply(HSQUIRRELVM v)
{
    SQInteger error = 0;
    const SQAffineMatrix* other = MatrixArgument(v, 2, &error);
    if (!other)
        return error;
    const SQAffineMatrix copy = *other; // a matrix multiplied by itself reads the old values
    multiply(copy);
    return 0;
}

void PushAffineMatrix(HSQUIRRELVM v, const SQAffineMatrix& matrix)
{
    // A failed copy still leaves exactly one value, null, on the stack for the caller.
    if (!sqobject::PushCopy(v, matrix))
        sq_pushnull(v);
}

SQAffineMatrix* GetAffineMatrixArgument(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v) || sq_gettype(v, idx) != OT_INSTANCE)
        return nullptr;
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, sqobject::ClassTag<SQAffineMatrix>::Tag()))) {
        // The cleared error lets callers such as Create treat a matrix of the wrong class like a
        // missing argument.
        sq_reseterror(v);
        return nullptr;
    }
    return static_cast<SQAffineMatrix*>(p);
}
