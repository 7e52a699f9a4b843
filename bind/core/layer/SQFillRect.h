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

class SQFillRect : public SQLayerScaleObject {
public:
    explicit SQFillRect(SQMotionLayerBase* owner);

    static void Register(HSQUIRRELVM v);
    // "FillRect"(layer): a "Layer" or derived; further arguments are ignored.
    static SQFillRect* Create(HSQUIRRELVM v);

    // Once the layer has gone the setters do nothing and the getters answer fixed values.
    void SetCoord(float x, float y);
    void SetLeft(float x);
    float GetLeft();
    void SetTop(float y);
    float GetTop();
    void SetSize(float width, float height);
    void SetWidth(float width);
    float GetWidth();
    void SetHeight(float height);
    float GetHeight();
    void SetColor(int32_t colour);
    int32_t GetColor();
    void SetOpacity(int32_t opacity);
    int32_t GetOpacity();
    void SetBlendMode(int32_t mode);
    int32_t GetBlendMode();

    MFillRect* GetRect() const { return m_rect; }

private:
    // The rectangle while the layer lives.
    MFillRect* Live() const { return IsOwnerGone() ? nullptr : m_rect; }

    MFillRect* m_rect; // owned by the layer's object set (or the object's locator)
};
