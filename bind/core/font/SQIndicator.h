#pragma once
// The script class "Indicator": a one-font text label on a layer. Printed text is laid out at
// once and the label takes the size of the laid-out text; the label view (MIndicator, owned by
// the layer's object set) draws it. "Indicator" derives from "LayerView", whose methods move and
// show the label.
#include <cstdint>
#include <string>
#include <vector>

#include "bind/core/layer/SQLayerObject.h"

class MFont;
class MIndicator;

class SQIndicator : public SQLayerView {
public:
    // Takes `font` (owned by the view from then on) and the values it needs alive.
    SQIndicator(SQMotionLayerBase* owner, MFont* font, std::vector<sqobject::ObjectInfo> resources);
    // Unless the layer has gone, finishes the view (its set deletes it with the font).
    ~SQIndicator() override;

    static void Register(HSQUIRRELVM v);
    // "Indicator"(layer, font): a "Layer" (or derived) and a "Font" or a "PSBObject" holding a
    // document; anything else raises "invalid argument".
    static SQIndicator* Create(HSQUIRRELVM v);

    void OnSmoothing(bool smoothing) override;
    MView* GetView() override;
    MIndicator* GetIndicator() const { return m_view; }

    // Once the layer has gone the setters do nothing and the getters answer fixed values.
    void Print(std::string text);
    void SetFontScale(float scale);
    void SetFontScaleX(float scaleX);
    void SetFontScaleY(float scaleY);
    float GetFontScale();
    float GetFontScaleX();
    float GetFontScaleY();
    float GetFontMaxSizeX();
    float GetFontMaxSizeY();
    void SetFontColor(int32_t colour);
    int32_t GetFontColor();
    void SetRecognizeTag(bool recognize);
    bool GetRecognizeTag();
    void SetSpace(float x, float y);
    void SetSpaceX(float x);
    void SetSpaceY(float y);
    float GetSpaceX();
    float GetSpaceY();
    void SetDrawAtIntegerCoord(bool integer);
    bool GetDrawAtIntegerCoord();
    void SetOpacity(int32_t opacity);
    int32_t GetOpacity();
    void AnimateOpacity(int32_t target, int32_t duration, int32_t easing);
    void SetAlignment(int32_t alignment);
    int32_t GetAlignment();

private:
    // The view while the layer lives.
    MIndicator* Live() const { return IsOwnerGone() ? nullptr : m_view; }

    MFont* m_font;      // owned by the view
    MIndicator* m_view; // owned by the layer's object set
    std::vector<sqobject::ObjectInfo> m_resources;
};
