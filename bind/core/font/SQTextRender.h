#pragma once
// The script class "TextRender": laid-out message text on a layer. A script sets the layout
// options and the default font and style, feeds marked-up text with "render", finishes it with
// "done" and then chooses how many glyphs show, where the text sits and how far it scrolls. A
// script subclass supplies the fonts and answers the view's questions through "findFont",
// "findRubyFont", "onEval", "onLabel" and "onGraph" (see MTextRenderImpl).
//
// The view (MTextRenderImpl) sits in the layer's object set, which owns it. Once the layer has
// gone the setters do nothing and the getters answer fixed values; while a hook of the view runs,
// the calls that would change the text or its layout answer the same way.
#include <cstdint>
#include <string>

#include "bind/core/layer/SQLayerObject.h"

class MTextRenderImpl;

class SQTextRender : public SQLayerScaleObject {
public:
    SQTextRender(SQMotionLayerBase* owner, const sqobject::ObjectInfo& self, const sqobject::ObjectInfo& layer);

    static void Register(HSQUIRRELVM v);
    // "TextRender"(layer): a "Layer" (or derived); anything else raises "invalid argument".
    static SQTextRender* Create(HSQUIRRELVM v);

    void OnSmoothing(bool smoothing) override;
    MTextRenderImpl* GetView() const { return m_view; }

    void SetCoord(float x, float y);
    void SetLeft(float x);
    float GetLeft();
    void SetTop(float y);
    float GetTop();
    float GetWidth();
    float GetHeight();
    SQInteger SetOption(HSQUIRRELVM v);
    SQInteger SetDefault(HSQUIRRELVM v);
    void SetRenderSize(float width, float height);
    bool GetVertical();
    void SetVertical(bool vertical);
    float GetTimeScale();
    void SetTimeScale(float scale);
    void Clear();
    SQInteger SetFont(HSQUIRRELVM v);
    SQInteger SetStyle(HSQUIRRELVM v);
    void ResetFont();
    void ResetStyle();
    bool Render(std::string text, int32_t bracketIndent, int32_t delay, int32_t duration, bool continued);
    void Done();
    bool GetRenderOver();
    int32_t GetRenderLines();
    int32_t GetRenderCount();
    float GetRenderDelay();
    int32_t GetRenderCurX();
    int32_t GetRenderCurY();
    SQInteger GetRenderBounds(HSQUIRRELVM v);
    float GetMaxScrollOffset();
    int32_t GetMaxScrollLine();
    sqobject::ObjectInfo GetKeyWait();
    float CalcLineOffset(int32_t line);
    int32_t CalcShowCount(int32_t time);
    SQInteger GetCharacters(HSQUIRRELVM v);
    void SetShowCount(int32_t count);
    void SetOffsetPos(float x, float y);
    void SetOffsetLine(int32_t line);
    void SetClipMode(int32_t mode);
    int32_t GetClipMode();

private:
    // The view while the layer lives.
    MTextRenderImpl* Live() const;
    // The view when its text may change now: the layer lives and no hook of the view runs.
    MTextRenderImpl* Changeable() const;
    // The layer's script instance, held by the calls that may run hooks: a hook that drops the
    // last other reference to the layer cannot delete the view before the call is over.
    sqobject::ObjectInfo KeepLayer() const;

    MTextRenderImpl* m_view; // owned by the layer's object set (or the object's locator)
};
