/*
 * Binds the script class "LayerRawTex". Create checks the owning Layer and the size, and the
 * constructor passes a new MRawTex on through SetNative while keeping a raw pointer to it. Every
 * member reaches the texture through Texture(), which gives null once the owner has gone, so each
 * getter then answers 0 and each setter does nothing. Pixels arrive three ways: "restore" uploads
 * a RawImage of equal size or an int8 array of red, green and blue bytes, and "generateNoise"
 * writes grey noise into the texture's own pixel buffer and uploads it.
 */
#include "bind/core/image/SQLayerRawTex.h"

#include <vector>

#include "bind/core/image/SQRawImage.h"
#include "bind/core/layer/SQLayer.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQStruct.h"
#include "src/core/pixel/PixelOperators.h"
#include "squirrel/stdlib/sqstdlib.h"
#include "src/core/base/MSaturatingInt.h"

using namespace sqobject;

namespace {
constexpr const char* kInvalidArgument = "invalid argument.";

// Minifying and magnifying get the same filter, 1 when smoothing and 0 when not, as the callers
// pass it; an MRawTex whose texture is null is skipped.
void SetFilters(MRawTex& texture, uint32_t filter)
{
    if (texture.texture)
        texture.texture->minFilter = texture.texture->magFilter = filter;
}
} // namespace

void SetNoisePixel(uint8_t* pixel)
{
    // The cast keeps the low eight bits of the shifted value; for example, 23100 >> 7 = 180, which
    // gives a grey of 180.
    const uint8_t grey = static_cast<uint8_t>(sqstd::CRuntimeRand() >> 7);
    // Equal red, green and blue make the pixel grey whatever the byte order, so the same value
    // suits a BGRA buffer.
    pixel[0] = pixel[1] = pixel[2] = grey;
    pixel[3] = 255;
}

void CopyFromRawImage(MRawTex& texture, SQRawImage& picture)
{
    RawImageBuffer& buffer = picture.Buffer();
    // The sizes are compared as floats against the texture's float size, and a mismatch returns
    // without an error; "restore" counts that as changing nothing.
    if (static_cast<float>(buffer.width) != texture.width || static_cast<float>(buffer.height) != texture.height)
        return;
    // An empty buffer returns before the upload, so no pointer into an empty vector is handed on.
    if (buffer.bytes.empty())
        return;
    // The row pitch is width × 4 bytes, one BGRA pixel each; a 3 × 2 picture has rows 12 bytes
    // apart.
    texture.UploadBGRA(buffer.bytes.data(), static_cast<size_t>(buffer.width) * 4);
}

SQInteger RestoreFromCharArray(HSQUIRRELVM v, SQInteger idx, MRawTex& texture, uint64_t width, uint64_t height)
{
    // The order of these checks decides the script error: a value that is not a StructValue gives
    // "invalid argument.", one that is no int8 array gives "require char array.", and a wrong
    // count gives the size mismatch.
    if (!SQStructValue::Get(v, idx))
        return sq_throwerror(v, kInvalidArgument);
    MStructValue field;
    if (!SQStructValue::GetInt8Array(v, idx, &field))
        return sq_throwerror(v, "require char array.");
    // The count must be exactly width × 3 × height; a 4 × 2 texture needs 24 bytes.
    if (field.Count() != width * 3 * height)
        return sq_throwerror(v, "char array size mismatch.");
    std::vector<uint8_t> bytes(field.Count());
    if (!bytes.empty())
        field.ReadBytes(bytes.data(), bytes.size());
    // The pitch is width × 3, because the rows are packed RGB with no padding.
    texture.UploadRGB(bytes.data(), static_cast<size_t>(width * 3));
    return 0;
}

SQLayerRawTex::SQLayerRawTex(SQMotionLayerBase* owner, std::unique_ptr<MRawTex> texture)
    : SQLayerScaleObject(owner),
      m_texture(texture.get())
{
    // The new picture object takes on the owner's smoothing at this moment; later changes reach it
    // through OnSmoothing.
    SetFilters(*texture, owner->GetSmoothing() ? 1u : 0u);
    // m_texture was taken before this release, so it still points at the object that SetNative now
    // owns.
    SetNative(texture.release());
}

SQLayerRawTex* SQLayerRawTex::Create(HSQUIRRELVM v)
{
    // The Layer must be the first argument and there must be at least three arguments; more than
    // three are not refused here.
    SQLayer* owner = ArgumentCount(v) >= 3 ? SQLayer::FromArgument(v, 2) : nullptr;
    if (!owner) {
        ThrowError(v, kInvalidArgument);
        return nullptr;
    }
    // A negative size makes an empty raw texture (as for "RawTex"); one beyond the device's limit
    // is refused before its buffer is made.
    const int64_t width = PictureIntArg(v, 3), height = PictureIntArg(v, 4);
    if (!RawTexFits(width, height)) {
        ThrowError(v, kInvalidArgument);
        return nullptr;
    }
    // Width and height become floats, the form in which MRawTex keeps its size.
    return new SQLayerRawTex(owner, std::make_unique<MRawTex>(static_cast<float>(width), static_cast<float>(height)));
}

void SQLayerRawTex::OnSmoothing(bool smoothing)
{
    if (MRawTex* texture = Texture())
        SetFilters(*texture, smoothing ? 1u : 0u);
}

void SQLayerRawTex::SetCoord(float x, float y)
{
    if (MRawTex* texture = Texture())
        texture->SetPosition(x, y);
}

void SQLayerRawTex::SetLeft(float x)
{
    if (MRawTex* texture = Texture())
        texture->SetPosition(x, texture->y);
}

float SQLayerRawTex::GetLeft()
{
    MRawTex* texture = Texture();
    return texture ? texture->x : 0.0f;
}

void SQLayerRawTex::SetTop(float y)
{
    if (MRawTex* texture = Texture())
        texture->SetPosition(texture->x, y);
}

float SQLayerRawTex::GetTop()
{
    MRawTex* texture = Texture();
    return texture ? texture->y : 0.0f;
}

int32_t SQLayerRawTex::GetWidth()
{
    MRawTex* texture = Texture();
    return texture ? SaturatingInt(texture->width) : 0;
}

int32_t SQLayerRawTex::GetHeight()
{
    MRawTex* texture = Texture();
    return texture ? SaturatingInt(texture->height) : 0;
}

void SQLayerRawTex::SetOpacity(int32_t opacity)
{
    if (MRawTex* texture = Texture())
        texture->opacity = static_cast<uint32_t>(opacity);
}

int32_t SQLayerRawTex::GetOpacity()
{
    MRawTex* texture = Texture();
    return texture ? static_cast<int32_t>(texture->opacity) : 0;
}

SQInteger SQLayerRawTex::Restore(HSQUIRRELVM v)
{
    MRawTex* texture = Texture();
    if (!texture)
        return 0;
    // Only one argument is accepted: the source.
    if (ArgumentCount(v) != 1)
        return sq_throwerror(v, kInvalidArgument);
    // A RawImage is tried first; any other value goes on to the char-array path, which raises the
    // errors.
    if (SQRawImage* picture = SQRawImage::Get(v, 2)) {
        CopyFromRawImage(*texture, *picture);
        return 0;
    }
    // The texture's pixel size is the size the byte count must match.
    return RestoreFromCharArray(v, 2, *texture, texture->PixelWidth(), texture->PixelHeight());
}

void SQLayerRawTex::GenerateNoise()
{
    MRawTex* texture = Texture();
    if (!texture)
        return;
    // dirty marks pixels that were written but not yet uploaded. When it is already set, the noise
    // is not written and the pending pixels are uploaded as they are.
    if (!texture->dirty) {
        texture->dirty = true;
        ApplyPixelOperator(&SetNoisePixel, reinterpret_cast<uint8_t*>(texture->pixels.data()),
                           static_cast<int>(texture->pitch), static_cast<int>(texture->PixelWidth()),
                           static_cast<int>(texture->PixelHeight()));
    }
    // The upload runs in both cases, so the texture shows the buffer as it now stands.
    texture->Upload();
}

void SQLayerRawTex::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQLayerRawTex> builder(v, "LayerRawTex", ConstructorPolicy::Factory);
    // The scale-object methods shared with the other picture objects are added before this class's
    // own methods.
    AddScaleObjectMethods(builder);
    builder.Method("setCoord", &SQLayerRawTex::SetCoord)
        .Method("setLeft", &SQLayerRawTex::SetLeft)
        .Method("getLeft", &SQLayerRawTex::GetLeft)
        .Method("setTop", &SQLayerRawTex::SetTop)
        .Method("getTop", &SQLayerRawTex::GetTop)
        .Method("getWidth", &SQLayerRawTex::GetWidth)
        .Method("getHeight", &SQLayerRawTex::GetHeight)
        .Method("setOpacity", &SQLayerRawTex::SetOpacity)
        .Method("getOpacity", &SQLayerRawTex::GetOpacity)
        .RawMethod("restore", &SQLayerRawTex::Restore)
        .Method("generateNoise", &SQLayerRawTex::GenerateNoise);
}
