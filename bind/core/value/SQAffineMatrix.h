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

/// A 4 × 4 matrix of floats that scripts build step by step for the affine layers: each step
/// acts on points before the steps added earlier, so "translate" then "rotate" turns a point
/// first and moves it afterwards.
class SQAffineMatrix {
public:
    SQAffineMatrix() { reset(); }

    /// AffineMatrix()
    /// AffineMatrix(source: AffineMatrix)
    /// A copy of `source`, else the identity (also for an argument that is no AffineMatrix).
    static SQAffineMatrix* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    // Exact comparison with the identity (a NaN anywhere gives false).
    bool isIdentity() const;
    /// Makes this matrix the identity.
    void reset();
    void multiply(const SQAffineMatrix& other);

    /// Sets element [3][2] to 1 and [3][3] to 0, the rest unchanged: on a fresh matrix the
    /// transforms then divide x and y by z.
    void InitPerspective();
    /// Adds a step that moves points by dx, dy, dz.
    void Translate(float dx, float dy, float dz);
    /// As "translate", with the move each row of the matrix gains truncated toward zero, so that
    /// the translation stays in whole units.
    void TranslateInteger(float dx, float dy, float dz);
    /// Adds a step that mirrors points left to right (negates x).
    void FlipX();
    /// Adds a step that mirrors points top to bottom (negates y).
    void FlipY();
    /// Adds a step that turns points by `degrees` from the x axis toward the y axis: clockwise on
    /// the screen, where y grows downward.
    void Rotate(float degrees);
    /// Adds a step that scales points by sx, sy and sz (1.0 keeps the size).
    void Scale(float sx, float sy, float sz);
    /// Adds a step that slants points: x gains a × y and y gains b × x.
    void Slant(float a, float b);
    /// The x coordinate the matrix takes the point x, y, z to, after the division by the bottom row.
    float TransformX(float x, float y, float z);
    /// The y coordinate the matrix takes the point x, y, z to, after the division by the bottom row.
    float TransformY(float x, float y, float z);
    /// transformAreaX(width: float, height: float) -> array
    /// The x coordinates the matrix takes the corners of the rectangle width × height at 0, 0 to,
    /// as four floats: top left, top right, bottom left, bottom right.
    SQInteger TransformAreaX(HSQUIRRELVM v) { return PushArea(v, 0); }
    /// transformAreaY(width: float, height: float) -> array
    /// The y coordinates the matrix takes the corners of the rectangle width × height at 0, 0 to,
    /// as four floats: top left, top right, bottom left, bottom right.
    SQInteger TransformAreaY(HSQUIRRELVM v) { return PushArea(v, 1); }
    /// copy(source: AffineMatrix)
    /// Makes this matrix a copy of `source`; another value raises "the object is not a class
    /// instance" or "invalid type tag".
    SQInteger Copy(HSQUIRRELVM v);
    /// multiply(other: AffineMatrix)
    /// Adds `other` as a step (this matrix := this × other); another value raises as "copy" does.
    SQInteger Multiply(HSQUIRRELVM v);
    /// Does nothing.
    void Print() {}
    /// True when all 16 elements are exactly the identity's (a NaN anywhere gives false).
    bool IsIdentityMethod() { return isIdentity(); }

    float m[4][4];

private:
    SQInteger PushArea(HSQUIRRELVM v, int row);
};

// Pushes a new "AffineMatrix" instance holding a copy of `matrix`; null when it cannot be made.
void PushAffineMatrix(HSQUIRRELVM v, const SQAffineMatrix& matrix);
// The matrix behind the value at `idx` when it is an "AffineMatrix" instance, else null.
SQAffineMatrix* GetAffineMatrixArgument(HSQUIRRELVM v, SQInteger idx);
