#include "src/core/layer/M2DCameraLocator.h"

#include <cmath>

#include "src/core/display/MDisplay.h"
#include "src/core/task/MClip.h"

Matrix3x4 M2DCameraLocator::LocalMatrix() const
{
    // M = R × S with S scaling about the centre, then the centre and the camera offset added to
    // the translation.
    Matrix3x4 scale;
    scale.m[0][0] = scaleX;
    scale.m[0][3] = -centerX * scaleX;
    scale.m[1][1] = scaleY;
    scale.m[1][3] = -centerY * scaleY;
    Matrix3x4 rotate;
    const float c = std::cos(rotation), s = std::sin(rotation);
    rotate.m[0][0] = c;
    rotate.m[0][1] = -s;
    rotate.m[1][0] = s;
    rotate.m[1][1] = c;
    Matrix3x4 m;
    Matrix3x4Multiply(rotate, scale, m);
    m.m[0][3] += centerX - offsetX;
    m.m[1][3] += centerY - offsetY;
    return m;
}

void M2DCameraLocator::Draw(int arg)
{
    MDisplay* display = MDisplay::Instance();
    if (!display) {
        MParallelTaskSet::Draw(arg);
        return;
    }
    // The transform is popped on every way out, a child that throws included.
    struct TransformScope {
        MDisplay& display;
        explicit TransformScope(MDisplay& d, const Matrix3x4& local) : display(d)
        {
            display.PushTransform();
            Matrix3x4& top = display.TransformStack().back();
            Matrix3x4Multiply(top, local, top);
            display.UploadTransform(top);
        }
        ~TransformScope() { display.PopTransform(); }
    } transform(*display, LocalMatrix());
    MClipScope clip(clipRect);
    if (!clip.IsEmpty())
        MParallelTaskSet::Draw(arg);
}
