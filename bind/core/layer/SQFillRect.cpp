/*
 * Binds the script class "FillRect" to a native drawing task. Each script object makes one
 * MFillRect and hands it to its base through SetNative. Every setter and getter reaches that task
 * only while the owning layer lives. MFillRect draws nothing but a rectangle filled from its
 * stored fields, with the colour's alpha scaled by the opacity.
 */
#include "bind/core/layer/SQFillRect.h"

#include "bind/core/layer/SQLayer.h"
#include "bind/core/sqbind/SQBind.h"
#include "src/core/display/MPrimitives.h"

void MFillRect::Draw(int /*arg*/)
{
    // Only colour 0 is skipped here; a non-zero colour whose alpha byte is 0 still goes to
    // FillRectColor, with alpha 0.
    if (colour == 0)
        return;
    // Example: colour 0xFF000080 at opacity 128 gives (128 × 128) / 255 = 64, so 0xFF000040 is
    // drawn; opacity 255 leaves the alpha as it is.
    const uint32_t alpha = ((colour & 0xFFu) * opacity) / 255u;
    FillRectColor((colour & 0xFFFFFF00u) | (alpha & 0xFFu), 0.0f, left, top, left + width, top + height);
}

// The drawing task is made here and registered with SetNative; m_rect keeps only a plain pointer
// to it.
SQFillRect::SQFillRect(SQMotionLayerBase* owner) : SQLayerScaleObject(owner), m_rect(new MFillRect())
{
    SetNative(m_rect);
}

SQFillRect* SQFillRect::Create(HSQUIRRELVM v)
{
    // Index 1 holds the class; the layer is the first script argument, and a call with no argument
    // gets null from FromArgument.
    SQLayer* owner = SQLayer::FromArgument(v, 2);
    if (!owner) {
        sq_throwerror(v, "invalid argument");
        return nullptr;
    }
    return new SQFillRect(owner);
}

void SQFillRect::SetCoord(float x, float y)
{
    if (MFillRect* rect = Live()) {
        rect->left = x;
        rect->top = y;
    }
}

void SQFillRect::SetLeft(float x)
{
    if (MFillRect* rect = Live())
        rect->left = x;
}

// Live() answers null once the layer has gone, so m_rect is read only while the layer lives.
float SQFillRect::GetLeft() { return Live() ? m_rect->left : 0.0f; }

void SQFillRect::SetTop(float y)
{
    if (MFillRect* rect = Live())
        rect->top = y;
}

float SQFillRect::GetTop() { return Live() ? m_rect->top : 0.0f; }

void SQFillRect::SetSize(float width, float height)
{
    if (MFillRect* rect = Live()) {
        rect->width = width;
        rect->height = height;
    }
}

void SQFillRect::SetWidth(float width)
{
    if (MFillRect* rect = Live())
        rect->width = width;
}

float SQFillRect::GetWidth() { return Live() ? m_rect->width : 0.0f; }

void SQFillRect::SetHeight(float height)
{
    if (MFillRect* rect = Live())
        rect->height = height;
}

float SQFillRect::GetHeight() { return Live() ? m_rect->height : 0.0f; }

void SQFillRect::SetColor(int32_t colour)
{
    if (MFillRect* rect = Live())
        rect->colour = static_cast<uint32_t>(colour);
}

int32_t SQFillRect::GetColor() { return Live() ? static_cast<int32_t>(m_rect->colour) : -1; }

void SQFillRect::SetOpacity(int32_t opacity)
{
    // Only the low byte is stored: -1 becomes 255 and 300 becomes 44.
    if (MFillRect* rect = Live())
        rect->opacity = static_cast<uint32_t>(opacity) & 0xFFu;
}

int32_t SQFillRect::GetOpacity() { return Live() ? static_cast<int32_t>(m_rect->opacity) : 255; }

void SQFillRect::SetBlendMode(int32_t mode)
{
    if (MFillRect* rect = Live())
        rect->blendMode = static_cast<uint32_t>(mode);
}

int32_t SQFillRect::GetBlendMode() { return Live() ? static_cast<int32_t>(m_rect->blendMode) : 255; }

void SQFillRect::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQFillRect> builder(v, "FillRect", sqobject::ConstructorPolicy::Factory);
    // The methods shared by scale objects are added before the rectangle's own ones.
    AddScaleObjectMethods(builder);
    builder.Method("setCoord", &SQFillRect::SetCoord)
        .Method("setLeft", &SQFillRect::SetLeft)
        .Method("getLeft", &SQFillRect::GetLeft)
        .Method("setTop", &SQFillRect::SetTop)
        .Method("getTop", &SQFillRect::GetTop)
        .Method("setSize", &SQFillRect::SetSize)
        .Method("setWidth", &SQFillRect::SetWidth)
        .Method("getWidth", &SQFillRect::GetWidth)
        .Method("setHeight", &SQFillRect::SetHeight)
        .Method("getHeight", &SQFillRect::GetHeight)
        .Method("setColor", &SQFillRect::SetColor)
        .Method("getColor", &SQFillRect::GetColor)
        .Method("setOpacity", &SQFillRect::SetOpacity)
        .Method("getOpacity", &SQFillRect::GetOpacity)
        .Method("setBlendMode", &SQFillRect::SetBlendMode)
        .Method("getBlendMode", &SQFillRect::GetBlendMode);
}
