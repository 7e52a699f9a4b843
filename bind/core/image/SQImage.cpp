#include "bind/core/image/SQImage.h"

#include <array>
#include <memory>
#include <string>

#include "bind/core/image/SQRawImage.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/base/DebugLog.h"
#include "src/core/psb/PSBObject.h"
#include "squirrel/include/sqcallcheck.h"

using namespace sqobject;

SQImage::~SQImage()
{
    // The textures go before the document they were read from.
    ReleasePictureTextures(m_picture);
}

namespace {

// The labels of a picture document's images, for the line that says a label was not found.
std::string LabelsOf(const PSBValueRef& root)
{
    PSBValueRef images;
    if (!root.FindKey("imageList", &images) || images.Count() == 0)
        return "it has no images";
    std::string labels = "its labels:";
    for (uint32_t i = 0; i < images.Count(); ++i) {
        PSBValueRef label;
        if (images.Item(i).FindKey("label", &label) && label.Kind() == kPSBKindString)
            labels += std::string(i ? ", \"" : " \"") + label.ToString() + "\"";
    }
    return labels;
}

} // namespace

SQImage* SQImage::Create(HSQUIRRELVM v)
{
    const SQInteger count = ArgumentCount(v);
    SQPSBObject* object = count == 1 || count == 2 ? SQPSBObject::Get(v, 2) : nullptr;
    if (!object || (count == 2 && sq_gettype(v, 3) != OT_STRING)) {
        // find() gives null for a file that was not loaded; the bare error would not say so.
        if ((count == 1 || count == 2) && sq_gettype(v, 2) == OT_NULL)
            DebugLog(0, __FILE__, __LINE__, __func__,
                     "Image: the document is null (Resource.find gives null for a file that is not there or not "
                     "loaded yet).\n");
        else if ((count == 1 || count == 2) && !object)
            DebugLog(0, __FILE__, __LINE__, __func__, "Image: the document is a %s, not a PSBObject.\n",
                     sq_typenameof(sq_gettype(v, 2)));
        ThrowError(v, "invalid argument.");
        return nullptr;
    }
    const std::string label = count == 2 ? ReadString(v, 3) : std::string();
    auto image = std::make_unique<SQImage>();
    image->m_documentObject = ObjectInfo(v, 2);
    image->m_document = object->Document();
    if (PSBObject* document = object->GetDocument()) {
        // A label no image has leaves the picture empty (0 x 0, not valid); say which labels there are.
        if (!LoadPictureFromPSB(image->m_picture, document->Root(), label)) {
            if (label.empty())
                DebugLog(0, __FILE__, __LINE__, __func__, "Image: the document has no images; the picture is empty.\n");
            else
                DebugLog(0, __FILE__, __LINE__, __func__,
                         "Image: no image \"%s\" in the document (%s); the picture is empty.\n",
                         ShownInLog(label).c_str(), ShownInLog(LabelsOf(document->Root())).c_str());
        }
    }
    return image.release();
}

SQImage* SQImage::Get(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v))
        return nullptr;
    return static_cast<SQImage*>(Object::Native(v, idx, ClassTag<SQImage>::Tag()));
}

void SQImage::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQImage>(v, "Image", ConstructorPolicy::Factory)
        .Method("getValid", &SQImage::GetValid)
        .Method("getWidth", &SQImage::GetWidth)
        .Method("getHeight", &SQImage::GetHeight)
        .Method("reset", &SQImage::Reset)
        .Method("grayscale", &SQImage::Grayscale)
        .Method("negate", &SQImage::Negate)
        .Method("adjustLevel", &SQImage::AdjustLevel)
        .Method("adjustGamma", &SQImage::AdjustGamma);
    static constexpr std::array<NamedConstant, 3> kConstants = {{
        /// Grey = (3 × red + 6 × green + blue) / 10 in whole numbers.
        {"GRAYSCALE_METHOD_INT_NTSC", 0},
        /// Grey = 0.298912 × red + 0.586611 × green + 0.114478 × blue.
        {"GRAYSCALE_METHOD_NTSC", 1},
        /// Grey = the luminance of the colour's linear light (gamma 2.2), weighing red 0.222015,
        /// green 0.706655 and blue 0.07133.
        {"GRAYSCALE_METHOD_ITU", 2},
    }};
    /// How "grayscale" of Image and RawImage weighs red, green and blue.
    NewConstantTable(v, "IMAGE", kConstants);
}
