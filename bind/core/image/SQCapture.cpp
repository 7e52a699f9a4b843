/*
 * Exposes two layer classes to Squirrel scripts. Capture puts an MCapture view in its layer's
 * children, and storeThumbnail reads that view's pixels back into a RawImage (32-bit) or into a
 * char array (RGB24), optionally at a scale. Captured draws a given Capture's view through an
 * MCaptured and keeps that Capture object in m_capture. It adds opacity, an opacity map taken from
 * an Image's first texture or built from a RawImage, map filtering and repeat, and opacity
 * animation. DropMap detaches and releases the current map; every map setter and the destructor go
 * through it.
 */
#include "bind/core/image/SQCapture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bind/core/image/SQImage.h"
#include "bind/core/image/SQRawImage.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQStruct.h"
#include "src/core/display/MRuleTransition.h"
#include "src/core/pixel/PixelOperators.h"
#include "src/core/task/MTaskSet.h"

using namespace sqobject;

namespace {
constexpr const char* kInvalidArgument = "invalid argument.";

// The read-back size for a thumbnail of width x height at `scale`: false when the scale is not a
// positive finite number or the scaled size is empty or its byte count does not fit an int.
bool ScaledSize(int64_t width, int64_t height, float scale, int& scaledWidth, int& scaledHeight)
{
    // Written as !(scale > 0) so that NaN is rejected as well as zero and negative scales.
    if (!(scale > 0.0f) || !std::isfinite(scale))
        return false;
    // Sizes are truncated, not rounded: 1000x600 at 0.5 gives 500x300, while 1000x600 at 0.0005
    // gives 0x0 and fails below.
    const double w = std::trunc(static_cast<double>(width) * scale),
                 h = std::trunc(static_cast<double>(height) * scale);
    // The byte bound assumes 4 bytes per pixel, which also covers the 3-byte RGB path.
    if (!(w >= 1.0) || !(h >= 1.0) || w * h * 4.0 > 2147483647.0)
        return false;
    scaledWidth = static_cast<int>(w);
    scaledHeight = static_cast<int>(h);
    return true;
}
} // namespace

// ---- Capture --------------------------------------------------------------------------------

SQCapture::SQCapture(const ObjectInfo& owner, int32_t width, int32_t height)
    : SQLayerBase(owner),
      m_view(new MCapture(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)))
{
    // The view is activated and appended to the child set, so it is drawn with this layer.
    m_view->Activate();
    GetChildSet().Append(m_view);
}

SQCapture* SQCapture::Create(HSQUIRRELVM v)
{
    ObjectInfo owner;
    SQInteger remaining = 0, next = 0;
    // ParseOwnerArgument consumes the owner argument and reports how many arguments remain and
    // where they start; exactly two (width, height) must follow.
    ParseOwnerArgument(v, owner, remaining, next);
    if (remaining != 2) {
        ThrowError(v, "invalid argument");
        return nullptr;
    }
    // A non-integer size is read as 0 and raises no error.
    auto size = [&](SQInteger idx) {
        SQInteger value = 0;
        if (sq_gettype(v, idx) == OT_INTEGER)
            sq_getinteger(v, idx, &value);
        return static_cast<int32_t>(value);
    };
    return new SQCapture(owner, size(next), size(next + 1));
}

SQCapture* SQCapture::Get(HSQUIRRELVM v, SQInteger idx)
{
    // An index beyond the stack top yields null instead of reading a missing slot.
    if (idx > sq_gettop(v))
        return nullptr;
    return static_cast<SQCapture*>(Object::Native(v, idx, ClassTag<SQCapture>::Tag()));
}

SQInteger SQCapture::StoreThumbnail(HSQUIRRELVM v)
{
    // One or two arguments mean a RawImage plus an optional scale; three or four mean a char
    // array, width, height and an optional scale.
    const SQInteger count = ArgumentCount(v);
    if (count == 1 || count == 2) {
        SQRawImage* image = SQRawImage::Get(v, 2);
        if (!image)
            return sq_throwerror(v, kInvalidArgument);
        const float scale = count == 2 ? PictureFloatArg(v, 3) : 1.0f;
        RawImageBuffer& buffer = image->Buffer();
        const int width = static_cast<int>(buffer.width), height = static_cast<int>(buffer.height);
        int sw = 0, sh = 0;
        if (!ScaledSize(width, height, scale, sw, sh)) {
            // A picture without pixels takes nothing, whatever the scale.
            if (width == 0 || height == 0)
                return (sq_pushinteger(v, 0), 1);
            return sq_throwerror(v, kInvalidArgument);
        }
        // At scale 1 the view is read straight into the picture's bytes; the read-back result is
        // not checked.
        if (scale == 1.0f) {
            m_view->ReadBack32(buffer.bytes.data(), width, height);
            sq_pushinteger(v, 0);
            return 1;
        }
        // If the scaled read-back fails, the picture is left as it was and 0 is still returned.
        std::vector<uint8_t> read(static_cast<size_t>(sw) * static_cast<size_t>(sh) * 4);
        if (m_view->ReadBack32(read.data(), sw, sh)) {
            // Reduced by area averages; a smaller read-back is stretched to the picture instead.
            if (width <= sw && height <= sh)
                ShrinkAreaAverage(read.data(), sw * 4, sw, sh, buffer.bytes.data(), image->Stride(), width, height);
            else
                StretchNearest(read.data(), sw * 4, sw, sh, buffer.bytes.data(), image->Stride(), width, height);
        }
        sq_pushinteger(v, 0);
        return 1;
    }
    if (count == 3 || count == 4) {
        if (sq_gettype(v, 2) == OT_NULL)
            return sq_throwerror(v, kInvalidArgument);
        MStructValue field;
        if (!SQStructValue::GetInt8Array(v, 2, &field))
            return sq_throwerror(v, "require char array.");
        auto size = [&](SQInteger idx) -> int64_t {
            SQInteger value = 0;
            if (sq_gettype(v, idx) == OT_INTEGER)
                sq_getinteger(v, idx, &value);
            return value;
        };
        const int64_t width = size(3), height = size(4);
        // The array must hold exactly 3 bytes per pixel: 4x2 needs 24 chars.
        if (static_cast<int64_t>(field.Count()) != width * 3 * height)
            return sq_throwerror(v, "char array size mismatch.");
        const float scale = count == 4 ? PictureFloatArg(v, 5) : 1.0f;
        int sw = 0, sh = 0;
        // Unlike the RawImage path, zero or negative sizes raise an error here.
        if (width <= 0 || height <= 0 || !ScaledSize(width, height, scale, sw, sh))
            return sq_throwerror(v, kInvalidArgument);
        const int w = static_cast<int>(width), h = static_cast<int>(height);
        std::vector<uint8_t> rgb(static_cast<size_t>(field.Count()));
        if (scale == 1.0f) {
            // If the capture fails, 0 is returned and the script's array is not written.
            if (!CaptureSceneRGB24(m_view, rgb.data(), w, h))
                return (sq_pushinteger(v, 0), 1);
        } else {
            std::vector<uint8_t> read(static_cast<size_t>(sw) * static_cast<size_t>(sh) * 3);
            if (!CaptureSceneRGB24(m_view, read.data(), sw, sh))
                return (sq_pushinteger(v, 0), 1);
            // The scaled capture is resampled into the w x h buffer before it is copied to the
            // array.
            BoxDownscaleRGB24(read.data(), sw * 3, sw, sh, rgb.data(), w * 3, w, h);
        }
        // The array is filled only after a successful capture, in one write of width*3*height
        // bytes.
        field.WriteBytes(rgb.data(), rgb.size());
        sq_pushinteger(v, 0);
        return 1;
    }
    return sq_throwerror(v, kInvalidArgument);
}

void SQCapture::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQCapture, SQLayerBase>(v, "Capture", ConstructorPolicy::Factory)
        .Method("setOffset", &SQCapture::SetViewOffset)
        .RawMethod("storeThumbnail", &SQCapture::StoreThumbnail);
}

// ---- Captured -------------------------------------------------------------------------------

SQCaptured::SQCaptured(const ObjectInfo& owner, const ObjectInfo& capture, MCapture* view)
    : SQLayerBase(owner),
      m_capture(capture),
      m_view(new MCaptured(view))
{
    m_view->SetPosition(0.0f, 0.0f);
    m_view->Activate();
    AppendContent(m_view);
}

SQCaptured::~SQCaptured()
{
    // The map goes first because DropMap resets the view's map before the raw texture and map
    // image are released.
    DropMap();
    m_capture = ObjectInfo();
}

SQCaptured* SQCaptured::Create(HSQUIRRELVM v)
{
    ObjectInfo owner;
    SQInteger remaining = 0, next = 0;
    ParseOwnerArgument(v, owner, remaining, next);
    if (remaining != 1) {
        // Any argument count other than one after the owner is reported as this error.
        ThrowError(v, "screen not found.");
        return nullptr;
    }
    SQCapture* capture = SQCapture::Get(v, next);
    if (!capture) {
        ThrowError(v, kInvalidArgument);
        return nullptr;
    }
    // The new view shares the Capture's MCapture, and the Capture object is kept in m_capture.
    return new SQCaptured(owner, ObjectInfo(v, next), capture->View());
}

void SQCaptured::SetSmoothing(uint8_t smoothing)
{
    SQLayerBase::SetSmoothing(smoothing);
    // Filter 1 when smoothing is on, 0 when off.
    m_view->minFilter = m_view->magFilter = smoothing ? 1u : 0u;
}

void SQCaptured::SetOpacity(int32_t opacity)
{
    // Opacity is clamped: 300 becomes 255 and -5 becomes 0.
    m_view->opacity = std::clamp(static_cast<float>(opacity), 0.0f, 255.0f);
}

void SQCaptured::DropMap()
{
    // The view lets go of the map texture before its owner (m_rawMap or the image in m_mapImage)
    // is released.
    m_view->ResetOpacityMap();
    m_rawMap.reset();
    m_mapImage = ObjectInfo();
}

SQInteger SQCaptured::SetOpacityMap(HSQUIRRELVM v)
{
    SQImage* image = ArgumentCount(v) == 2 ? SQImage::Get(v, 2) : nullptr;
    // The map uses the first piece's texture, so an Image without pieces or texture is refused.
    if (!image || image->Picture().pieces.empty() || !image->Picture().pieces.front().texture)
        return sq_throwerror(v, kInvalidArgument);
    // The second argument is clamped to 1..765: 0 becomes 1 and 1000 becomes 765.
    const int32_t vague = static_cast<int32_t>(std::clamp<int64_t>(PictureIntArg(v, 3), 1, 765));
    // The image is held before DropMap runs, and m_mapImage keeps it while the view uses its
    // texture.
    ObjectInfo held(v, 2);
    DropMap();
    m_mapImage = held;
    m_view->SetOpacityMap(image->Picture().pieces.front().texture.get(), vague);
    // The map rectangle spans the whole source image at its own pixel size.
    m_view->mapRect = {0.0f, 0.0f, static_cast<float>(image->Picture().width),
                       static_cast<float>(image->Picture().height)};
    return 0;
}

SQInteger SQCaptured::SetOpacityMapRaw(HSQUIRRELVM v)
{
    SQRawImage* image = ArgumentCount(v) == 2 ? SQRawImage::Get(v, 2) : nullptr;
    // A picture without pixels makes no texture.
    if (!image || image->Buffer().width == 0 || image->Buffer().height == 0)
        return sq_throwerror(v, kInvalidArgument);
    const int32_t vague = static_cast<int32_t>(std::clamp<int64_t>(PictureIntArg(v, 3), 1, 765));
    const RawImageBuffer& buffer = image->Buffer();
    // The raw bytes are read as 32-bit pixels of the buffer's width and height.
    std::unique_ptr<MPSBTexture> texture =
        CreateTextureFromPixels(reinterpret_cast<const uint32_t*>(buffer.bytes.data()), buffer.width, buffer.height);
    if (!texture)
        return sq_throwerror(v, kInvalidArgument);
    // Dropping the old map first ensures the view never refers to a texture that has been freed.
    DropMap();
    // This layer now owns the texture, and the view only borrows it.
    m_rawMap.reset(texture.release());
    m_view->SetOpacityMap(m_rawMap.get(), vague);
    return 0;
}

void SQCaptured::ResetOpacityMap() { DropMap(); }

void SQCaptured::SetOpacityMapSmoothing(bool smoothing)
{
    // The flag is kept so the getter can report it, and the view's map filters follow it.
    m_mapSmoothing = smoothing;
    m_view->mapMinFilter = m_view->mapMagFilter = smoothing ? 1u : 0u;
}

void SQCaptured::SetOpacityMapRepeat(float x, float y)
{
    // The repeat counts are stored as the map's scale factors on each axis.
    m_view->mapScaleX = x;
    m_view->mapScaleY = y;
}

void SQCaptured::AnimateOpacity(int32_t opacity, int32_t frames, int32_t easing)
{
    // The animation starts from the current opacity truncated to an integer: 127.6 starts at 127.
    AttachAnimation(SQAnimateKind::CapturedOpacity,
                    new MCapturedOpacityAnime(m_view, static_cast<uint32_t>(frames), easing,
                                              static_cast<float>(static_cast<int32_t>(m_view->opacity)),
                                              static_cast<float>(opacity)));
}

void SQCaptured::Register(HSQUIRRELVM v)
{
    // Raw methods read their own arguments from the stack, while the others are converted by the
    // builder.
    ClassBuilder<SQCaptured, SQLayerBase>(v, "Captured", ConstructorPolicy::Factory)
        .Method("getWidth", &SQCaptured::GetWidth)
        .Method("getHeight", &SQCaptured::GetHeight)
        .Method("setOpacity", &SQCaptured::SetOpacity)
        .Method("getOpacity", &SQCaptured::GetOpacity)
        .RawMethod("setOpacityMap", &SQCaptured::SetOpacityMap)
        .RawMethod("setOpacityMapRaw", &SQCaptured::SetOpacityMapRaw)
        .Method("resetOpacityMap", &SQCaptured::ResetOpacityMap)
        .Method("setOpacityMapSmoothing", &SQCaptured::SetOpacityMapSmoothing)
        .Method("getOpacityMapSmoothing", &SQCaptured::GetOpacityMapSmoothing)
        .Method("setOpacityMapRepeat", &SQCaptured::SetOpacityMapRepeat)
        .Method("animateOpacity", &SQCaptured::AnimateOpacity);
}
