#pragma once
// The script class "AffineMatrix": a 4x4 single-precision matrix that scripts build step by
// step. Every step multiplies the current matrix on the right by the step's matrix, so a point
// given to the transforms is moved by the last step first. Element [r][c] is float 4r + c;
// points are columns (x, y, z, 1), so column 3 holds the translation and row 3 the projective
// part. A value class owned by its script instance; the affine layers use it natively.
//
// The module (orvek_value_classes) also holds "Region" (SQRegion.h), non-overlapping rectangles
// built by include and exclude, and "BitFlag" (SQBitFlag.h), bits with a first-clear search; the
// game host registers all three.
#include <cstdint>

#include "squirrel/include/squirrel.h"

class SQAffineMatrix {
public:
    SQAffineMatrix() { reset(); }

    // AffineMatrix() and AffineMatrix(x) for a non-matrix x give the identity; AffineMatrix(m)
    // a copy of m.
    static SQAffineMatrix* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    // Exact comparison with the identity (a NaN anywhere gives false).
    bool isIdentity() const;
    void reset();
    void multiply(const SQAffineMatrix& other);

    void InitPerspective();
    void Translate(float dx, float dy, float dz);
    // As Translate, each row's offset truncated toward zero first.
    void TranslateInteger(float dx, float dy, float dz);
    void FlipX();
    void FlipY();
    void Rotate(float degrees);
    void Scale(float sx, float sy, float sz);
    void Slant(float a, float b);
    float TransformX(float x, float y, float z);
    float TransformY(float x, float y, float z);
    SQInteger TransformAreaX(HSQUIRRELVM v) { return PushArea(v, 0); }
    SQInteger TransformAreaY(HSQUIRRELVM v) { return PushArea(v, 1); }
    SQInteger Copy(HSQUIRRELVM v);
    SQInteger Multiply(HSQUIRRELVM v);
    void Print() {}
    bool IsIdentityMethod() { return isIdentity(); }

    float m[4][4];

private:
    SQInteger PushArea(HSQUIRRELVM v, int row);
};

// Pushes a new "AffineMatrix" instance holding a copy of `matrix`; null when it cannot be made.
void PushAffineMatrix(HSQUIRRELVM v, const SQAffineMatrix& matrix);
// The matrix behind the value at `idx` when it is an "AffineMatrix" instance, else null.
SQAffineMatrix* GetAffineMatrixArgument(HSQUIRRELVM v, SQInteger idx);
