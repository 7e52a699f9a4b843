// Fuzz target: a font document from outside, read by the bitmap font: its metrics, the glyph
// records of some units (those the seeds hold and some they do not) measured and drawn over the
// fake device. Missing required keys are fatal by design and caught.

#include <cstdint>
#include <memory>

#include "src/core/font/MPSBFont.h"
#include "src/core/psb/PSBObject.h"
#include "tests/fuzz/FuzzDisplay.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzDisplay display;
    const FuzzThrowingPSBFatal fatal;
    const std::unique_ptr<PSBObject> document = PSBObject::Load(data, size, kPSBCopied);
    if (!document)
        return 0;
    try {
        MPSBFont font(document.get(), 1.5f);
        (void)font.GetMaxSize();
        for (const char16_t unit : {u'A', u'B', u'C', u'D', u'a', u'\u3042', u'\n', u'\0'}) {
            MGlyphItem item;
            item.text = std::u16string(1, unit);
            (void)font.HasGlyph(unit);
            (void)font.MeasureChar(unit);
            font.DrawGlyphDirect(10.0f, 20.0f, item);
        }
        (void)font.MeasureUtf8("AB\xE3\x81\x82");
        (void)font.HasGlyphUtf8("\xF0\x9F\x98\x80");
    } catch (const FuzzPSBFatal&) {}
    return 0;
}
