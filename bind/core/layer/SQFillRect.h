#pragma once
// The script class "FillRect": one solid, optionally translucent rectangle placed on a layer as a
// picture-type object. Its drawing task (MFillRect) sits in the layer's object set.
#include <cstdint>

#include "bind/core/layer/SQLayerObject.h"
#include "src/core/task/MTask.h"

class MFillRect : public MTask {
public:
    void Update() override {}
    // Nothing for colour 0; else the rectangle with the colour's alpha scaled by the opacity,
    // always with the plain alpha blend (the blend mode is only kept).
    void Draw(int arg) override;

    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
    uint32_t colour = 0; // 0xRRGGBBAA
    uint32_t opacity = 255;
    uint32_t blendMode = 0;
};

/// A solid, optionally translucent rectangle on a "Layer", drawn among the layer's objects in the
/// order they were made; it is moved, scaled and turned like the layer's pictures.
class SQFillRect : public SQLayerScaleObject {
public:
    explicit SQFillRect(SQMotionLayerBase* owner);

    static void Register(HSQUIRRELVM v);
    // "FillRect"(layer): a "Layer" or derived; further arguments are ignored.
    /// FillRect(layer: Layer, ...)
    /// A rectangle on `layer`, drawn among its objects in the order they were made; it starts at
    /// 0, 0 with size 0 × 0 and colour 0, so nothing shows until it gets a size and a colour.
    /// Further arguments are ignored; a first one that is not a Layer raises "invalid argument".
    static SQFillRect* Create(HSQUIRRELVM v);

    // Once the layer has gone the setters do nothing and the getters answer fixed values.
    /// Places the rectangle's top-left corner at x, y in the layer's content coordinates.
    void SetCoord(float x, float y);
    /// Sets the x of the rectangle's left edge.
    void SetLeft(float x);
    /// The x of the rectangle's left edge; 0.0 once the layer has been released.
    float GetLeft();
    /// Sets the y of the rectangle's top edge.
    void SetTop(float y);
    /// The y of the rectangle's top edge; 0.0 once the layer has been released.
    float GetTop();
    /// Sets the rectangle's size; a negative width or height spans it the other way from its
    /// corner.
    void SetSize(float width, float height);
    /// Sets the rectangle's width; a negative one spans it to the left of its corner.
    void SetWidth(float width);
    /// The rectangle's width; 0.0 once the layer has been released.
    float GetWidth();
    /// Sets the rectangle's height; a negative one spans it above its corner.
    void SetHeight(float height);
    /// The rectangle's height; 0.0 once the layer has been released.
    float GetHeight();
    /// Sets the colour, 0xRRGGBBAA; 0 draws nothing (0 at start).
    void SetColor(int32_t colour);
    /// The colour, 0xRRGGBBAA; -1 once the layer has been released.
    int32_t GetColor();
    /// Sets the opacity, 0 to 255, by which the colour's alpha is scaled (255 at start); only the
    /// low 8 bits are kept, so 256 gives 0.
    void SetOpacity(int32_t opacity);
    /// The opacity; 255 once the layer has been released.
    int32_t GetOpacity();
    /// Stores a blend mode; the rectangle is always drawn with plain alpha blending.
    void SetBlendMode(int32_t mode);
    /// The blend mode stored by `setBlendMode` (0 at start); 255 once the layer has been released.
    int32_t GetBlendMode();

    MFillRect* GetRect() const { return m_rect; }

private:
    // The rectangle while the layer lives.
    MFillRect* Live() const { return IsOwnerGone() ? nullptr : m_rect; }

    MFillRect* m_rect; // owned by the layer's object set (or the object's locator)
};
