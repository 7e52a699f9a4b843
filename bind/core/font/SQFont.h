#pragma once
// The script classes that describe a font without drawing: "Font" (the abstract base), "PSBFont"
// (bitmap fonts of a font document) and "SystemFont" (fonts of the system's glyph rasteriser).
// A console or an indicator asks its font object for a native font of its own and keeps alive the
// script values that native font needs (the font document), so a script may drop the font object
// once the view is made.
//
// The module (orvek_sqfont) also holds: "Indicator" (SQIndicator.h) and "Console" (SQConsole.h),
// layer views over MIndicator and MConsole with a font from a "Font" or straight from a
// "PSBObject"; the console's "onFilter" hook and its and its layer's instances held while a hook
// runs; and "TextRender" (SQTextRender.h), whose view MTextRenderImpl (MTextRenderImpl.h) asks its
// script instance for fonts, evaluations, labels and inline graphics and refuses text changes
// until a hook returns. The driver registers the fonts, "Indicator" and "Console"; the game host
// registers "TextRender".
#include <memory>
#include <string>
#include <vector>

#include "bind/core/sqbind/Object.h"

class MFont;
class SQPSBObject;

/// The base of the fonts that "Console" and "Indicator" draw with.
class SQFont : public sqobject::Object {
public:
    static void Register(HSQUIRRELVM v);
    // The font object at `idx` ("Font" or a subclass), or null.
    static SQFont* Get(HSQUIRRELVM v, SQInteger idx);
    // The native font a view's font argument at `idx` makes: a font object's own, or a bitmap font
    // at scale 1.0 over a "PSBObject" holding a document. Appends the script values it needs
    // alive to `resources`; null (nothing appended) for any other argument.
    static std::unique_ptr<MFont> CreateFromArgument(HSQUIRRELVM v, SQInteger idx,
                                                     std::vector<sqobject::ObjectInfo>& resources);

    // A new native font; null when this object makes none.
    virtual std::unique_ptr<MFont> CreateFont() { return nullptr; }
    // Appends the script values a font made by this object needs alive while it is in use.
    virtual void GetResources(std::vector<sqobject::ObjectInfo>& resources) { (void)resources; }
};

/// A bitmap font whose glyphs come from a font document.
class SQPSBFont : public SQFont {
public:
    SQPSBFont(SQPSBObject* holder, sqobject::ObjectInfo argument);

    static void Register(HSQUIRRELVM v);
    // "PSBFont"(document): a "PSBObject" (or "PSBFile") holding a document; further arguments are
    // ignored. Anything else raises "invalid argument".
    /// PSBFont(document: PSBObject)
    /// A font whose glyphs come from the font document `document` ("PSBFile" too), drawn pixel for
    /// pixel at scale 1.0; a value holding no document raises "invalid argument".
    static SQPSBFont* Create(HSQUIRRELVM v);

    // A new bitmap font over the holder's document at scale 1.0 (null once the holder has no
    // document any more).
    std::unique_ptr<MFont> CreateFont() override;
    void GetResources(std::vector<sqobject::ObjectInfo>& resources) override;

private:
    SQPSBObject* m_holder;
    sqobject::ObjectInfo m_argument; // keeps the holder, and so its document, alive
};

/// A font of the system's font faces, 24 pixels high at scale 1.0.
class SQSystemFont : public SQFont {
public:
    SQSystemFont(float size, std::string face) : m_size(size), m_face(std::move(face)) {}

    static void Register(HSQUIRRELVM v);
    // "SystemFont"([size [, face]]): size 1.0 and the default face when omitted; a size that is
    // no number reads as 0.0. A negative size, a face that is no string or three or more
    // arguments raise "invalid argument".
    /// SystemFont(size: number = 1.0, face: string = "")
    /// A font of the system's font faces rendered at 24 × `size` pixels, in the family `face`
    /// (empty, or a name the system does not know: its Japanese sans-serif face); a size that is
    /// no number counts as 0, and a negative size, a face that is no string or a third argument
    /// raise "invalid argument". Its glyphs are drawn whole, and measure as drawn, at any size
    /// (with the scale of a console or label and of a "#{scale,...}" tag): rendered at their own
    /// size while a glyph's line is at most 192 pixels high (up to a size of about 5.5 in the
    /// default face, whose line is about 1.46 × its pixel size), and past that magnified from the
    /// largest rendering that fits, so they look coarser; sizes past 2730 draw as 2730.
    static SQSystemFont* Create(HSQUIRRELVM v);

    std::unique_ptr<MFont> CreateFont() override;
    // "ready"(): true at once (a system font needs no loading); a static member, called on the
    // class as well as on an instance.
    /// ready() -> bool
    /// Always true: a system font needs no loading; it may be called on the class as well.
    static SQInteger Ready(HSQUIRRELVM v);

    float Size() const { return m_size; }
    const std::string& Face() const { return m_face; }

private:
    float m_size;
    std::string m_face;
};
