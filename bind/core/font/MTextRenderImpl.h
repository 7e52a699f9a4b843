#pragma once
// The text view of the script class "TextRender": every font choice and every question of the
// layout engine goes to methods of the owning script instance.
//
//   "findFont"(size, face name, style) -> a "PSBObject" holding a font document
//   "findRubyFont"(size) -> likewise, for ruby
//   "onEval"(text) -> string; "onLabel"(name) -> integer; "onGraph"(name) -> {w, h}
//
// A missing, failing or unfitting answer gives the hook's failure result: no font (nothing is
// measured or drawn), "", 0, a 0 x 0 graphic. The view makes a bitmap font for each document
// answered (body and ruby apart, the last few kept), rescales it for each request, and asks the
// script again only when the requested size, face or style changes.
//
// Once a hook runs the view holds its script instance and the owner layer's instance until the
// frame is over (SQFrameHold), so a hook that drops the last other reference to either, even
// while the layer draws, cannot free the view or the layer under it; InHook
// tells the script class to refuse calls that would change the text meanwhile. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bind/core/SQDriver/SQFrameHold.h"
#include "bind/core/sqbind/ObjectInfo.h"
#include "src/core/text/MTextRender.h"

class MPSBFont;
class PSBObject;

class MTextRenderImpl : public MTextRender {
public:
    /// `owner` (held weakly) receives the hooks; `layer` (held weakly) is kept alive during them.
    MTextRenderImpl(const sqobject::ObjectInfo& owner, const sqobject::ObjectInfo& layer);
    ~MTextRenderImpl() override;

    void SelectFont(float size, int32_t faceId, int32_t style, bool smoothing) override;
    void SelectRubyFont(float size, bool smoothing) override;
    void DrawGlyphText(float x, float y, const TextRenderGlyph& glyph, uint32_t colour) override;
    void DrawRubyText(float x, float y, const TextRenderRuby& ruby, uint32_t colour) override;

    std::u16string Eval(const std::u16string& text) override;
    int32_t Label(const std::u16string& name) override;
    float TextWidth(const std::u16string& text) override;
    float CharWidth(char16_t c) override;
    float TextHeight(const std::u16string& text) override;
    float CharHeight(char16_t c) override;
    float RubyTextWidth(const std::u16string& text) override;
    float RubyCharWidth(char16_t c) override;
    /// Measured in the body font without reporting it as a character the font lacks: the layout
    /// asks for it whatever the text holds.
    float IdeographicSpaceWidth() override;
    void Graph(const std::u16string& name, float& width, float& height) override;

    /// A script array of one table per glyph of the display list from `start` (0 when negative),
    /// `count` of them (0: to the end), clipped to the list.
    sqobject::ObjectInfo GetCharacters(int32_t start, int32_t count) const;

    /// A hook of this view is running.
    bool InHook() const { return m_hookDepth > 0; }

    MPSBFont* GetFont() const { return m_body.font; }
    MPSBFont* GetRubyFont() const { return m_ruby.font; }

private:
    // A bitmap font made from a document a hook answered with, and that answer (which keeps the
    // document alive).
    struct MadeFont {
        sqobject::ObjectInfo object;
        const PSBObject* document = nullptr;
        std::unique_ptr<MPSBFont> font;
    };
    // One font slot: the font selected now (null after a failed request) and the fonts made for
    // the documents answered most recently, the latest first. Keeping a few means that a page in
    // two faces does not make each face's font again at every change of face.
    struct FontSlot {
        MPSBFont* font = nullptr;
        std::vector<MadeFont> made;
    };
    static constexpr size_t kMadeFontsKept = 4;

    // Calls the hook `name` with the arguments pushed by `pushArguments` (which returns their
    // count); on success leaves the result on top of the stack and returns true. The caller
    // restores the stack top.
    template <class PushArguments>
    bool CallHook(const char* name, PushArguments pushArguments);
    // Takes the "PSBObject" on top of the stack into the slot (a new font when its document is
    // new) and scales it for `size`; selects no font when the value does not fit.
    void TakeFont(FontSlot& slot, bool called, float size);

    sqobject::ObjectInfo m_owner; // weak
    sqobject::ObjectInfo m_layer; // weak
    FontSlot m_body;
    FontSlot m_ruby;
    float m_lastSize = -1.0f;
    int32_t m_lastFace = -1;
    int32_t m_lastStyle = -1;
    float m_lastRubySize = -1.0f;
    int32_t m_hookDepth = 0;
    SQFrameHold m_frameHold; // the script instance and the layer's, once a hook has run this frame
};
