#pragma once
// Matrix helpers of the display and the device. Two shapes:
// - Matrix3x4: the 2D transform stack's row-major 3x4 matrices acting on column vectors, with an
//   implicit last row (0 0 0 1);
// - Matrix4x4: the device's row-vector matrices (v' = v · M), as the projection pipeline uses.
#include "src/core/display/D3DTypes.h"

struct Matrix3x4 {
    float m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    static Matrix3x4 Identity() { return {}; }
    bool operator==(const Matrix3x4&) const = default;
};

struct Matrix4x4 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    static Matrix4x4 Identity() { return {}; }
    bool operator==(const Matrix4x4&) const = default;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

// out = a · b (b applied first); out may alias a or b.
void Matrix3x4Multiply(const Matrix3x4& a, const Matrix3x4& b, Matrix3x4& out);
// Look-at matrix: z = normalize(eye − target), x = normalize(up × z), y = z × x.
void Matrix3x4LookAt(Matrix3x4& out, const Vec3& eye, const Vec3& up, const Vec3& target);

Matrix4x4 Matrix4x4Multiply(const Matrix4x4& a, const Matrix4x4& b); // a then b (row vectors)
Matrix4x4 Matrix4x4Transpose(const Matrix4x4& a);
Matrix4x4 Matrix4x4Scaling(float sx, float sy, float sz);
// General inverse; false (and `out` untouched) when the matrix is singular.
bool Matrix4x4Inverse(const Matrix4x4& a, Matrix4x4& out);
Vec4 Vec4Transform(const Vec4& v, const Matrix4x4& m);
// Point through world, view and projection, then the viewport (D3D's projection helper).
Vec3 Vec3Project(const Vec3& v, const D3DVIEWPORT& viewport, const Matrix4x4& projection, const Matrix4x4& view,
                 const Matrix4x4& world);
