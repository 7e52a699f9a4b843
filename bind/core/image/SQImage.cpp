#include "bind/core/image/SQImage.h"

#include <array>
#include <string>

#include "bind/core/image/SQRawImage.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/psb/PSBObject.h"

using namespace sqobject;

SQImage::~SQImage()
{
    // The textures go before the document they were read from.
    ReleasePictureTextures(m_picture);
}

SQImage* SQImage::Create(HSQUIRRELVM v)
{
    const SQInteger count = ArgumentCount(v);
    SQPSBObject* object = count == 1 || count == 2 ? SQPSBObject::Get(v, 2) : nullptr;
    if (!object || (count == 2 && sq_gettype(v, 3) != OT_STRING)) {
        ThrowError(v, "invalid argument.");
        return nullptr;
    }
    const std::string label = count == 2 ? ReadString(v, 3) : std::string();
    auto* image = new SQImage();
    image->m_documentObject = ObjectInfo(v, 2);
    image->m_document = object->Document();
    if (PSBObject* document = object->GetDocument())
        LoadPictureFromPSB(image->m_picture, document->Root(), label);
    return image;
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
        {"GRAYSCALE_METHOD_INT_NTSC", 0},
        {"GRAYSCALE_METHOD_NTSC", 1},
        {"GRAYSCALE_METHOD_ITU", 2},
    }};
    NewConstantTable(v, "IMAGE", kConstants);
}
