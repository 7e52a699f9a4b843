/*
 * A 3x4 matrix acts as a 4x4 whose missing fourth row is 0 0 0 1, with its translation in the last
 * column. The 4x4 helpers treat a point as a row vector on the left, so Vec3Project composes
 * world, then view, then projection, divides by w and maps the result into the viewport. Inversion
 * works in double and reports a singular matrix instead of dividing by a near-zero pivot.
 */
#include "src/core/display/MMatrix.h"

#include <cmath>
#include <utility>

void Matrix3x4Multiply(const Matrix3x4& a, const Matrix3x4& b, Matrix3x4& out)
{
    // The product is built in `r` and copied out last, so `out` may be the same object as `a` or
    // `b`.
    Matrix3x4 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            float s = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
            // The last column also takes `a`'s own translation, since `b`'s implied fourth row is
            // 0 0 0 1.
            if (j == 3)
                s += a.m[i][3];
            r.m[i][j] = s;
        }
    }
    out = r;
}

namespace {
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Normalize(const Vec3& v)
{
    const float len = std::sqrt(Dot(v, v));
    // A zero vector comes back unchanged rather than as NaN, for instance when `up` is parallel to
    // the line from target to eye.
    if (len == 0.0f)
        return v;
    return {v.x / len, v.y / len, v.z / len};
}
} // namespace

void Matrix3x4LookAt(Matrix3x4& out, const Vec3& eye, const Vec3& up, const Vec3& target)
{
    // `z` points from the target back to the eye; `y` needs no normalizing because `z` and `x` are
    // already unit and perpendicular.
    const Vec3 z = Normalize(Sub(eye, target));
    const Vec3 x = Normalize(Cross(up, z));
    const Vec3 y = Cross(z, x);
    const Vec3 rows[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        out.m[i][0] = rows[i].x;
        out.m[i][1] = rows[i].y;
        out.m[i][2] = rows[i].z;
        // Subtracting each axis's projection of the eye moves the eye to the origin.
        out.m[i][3] = -Dot(rows[i], eye);
    }
}

Matrix4x4 Matrix4x4Multiply(const Matrix4x4& a, const Matrix4x4& b)
{
    Matrix4x4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

Matrix4x4 Matrix4x4Transpose(const Matrix4x4& a)
{
    Matrix4x4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[j][i];
    return r;
}

Matrix4x4 Matrix4x4Scaling(float sx, float sy, float sz)
{
    Matrix4x4 r;
    r.m[0][0] = sx;
    r.m[1][1] = sy;
    r.m[2][2] = sz;
    return r;
}

bool Matrix4x4Inverse(const Matrix4x4& a, Matrix4x4& out)
{
    // Gauss-Jordan with partial pivoting, in double for a stable result.
    double w[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j)
            w[i][j] = j < 4 ? a.m[i][j] : (j - 4 == i ? 1.0 : 0.0);
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(w[r][c]) > std::fabs(w[pivot][c]))
                pivot = r;
        // A pivot below 1e-12 counts as singular; the function returns false and leaves `out`
        // untouched.
        if (std::fabs(w[pivot][c]) < 1e-12)
            return false;
        if (pivot != c)
            for (int j = 0; j < 8; ++j)
                std::swap(w[c][j], w[pivot][j]);
        const double d = w[c][c];
        for (int j = 0; j < 8; ++j)
            w[c][j] /= d;
        // Every other row is cleared in this column, above as well as below the pivot, so the left
        // half ends as the identity and the right half holds the inverse.
        for (int r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            const double f = w[r][c];
            for (int j = 0; j < 8; ++j)
                w[r][j] -= f * w[c][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = static_cast<float>(w[i][j + 4]);
    return true;
}

Vec4 Vec4Transform(const Vec4& v, const Matrix4x4& m)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2],
            v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3]};
}

Vec3 Vec3Project(const Vec3& v, const D3DVIEWPORT& viewport, const Matrix4x4& projection, const Matrix4x4& view,
                 const Matrix4x4& world)
{
    // Row-vector order: world is applied first and projection last.
    const Matrix4x4 m = Matrix4x4Multiply(Matrix4x4Multiply(world, view), projection);
    Vec4 p = Vec4Transform({v.x, v.y, v.z, 1.0f}, m);
    // When w is 0 the divide is skipped, and the coordinates pass through as they are.
    if (p.w != 0.0f) {
        p.x /= p.w;
        p.y /= p.w;
        p.z /= p.w;
    }
    // x runs from -1..1 to viewport.x..x+width, and y is flipped so that +1 is the top; with width
    // 800, p.x 0 maps to viewport.x + 400.
    return {static_cast<float>(viewport.x) + (1.0f + p.x) * static_cast<float>(viewport.width) / 2.0f,
            static_cast<float>(viewport.y) + (1.0f - p.y) * static_cast<float>(viewport.height) / 2.0f,
            viewport.minZ + p.z * (viewport.maxZ - viewport.minZ)};
}
