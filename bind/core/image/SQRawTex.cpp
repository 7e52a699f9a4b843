/*
 * Implements the script class "RawTex", a layer whose content is an MRawTex. Create reads an
 * optional owner, then either a RawImage or a width and height, and an optional options table; it
 * checks the size and builds the layer. The constructor hands the MRawTex to the layer's content
 * and puts a locked parallel task set into the driver's game task set. Restore copies pixels at
 * once. RestoreBackground snapshots a RawImage into the shared PendingCopy, hides the texture and
 * queues a copy task followed by FinishCopy, which uploads and shows it. SetRawTexColor packs
 * colour as red × 65536 + green × 256 + blue, and the colour animation calls it on each step.
 */
#include "bind/core/image/SQRawTex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "bind/core/SQDriver/SQDriver.h"
#include "bind/core/image/SQLayerRawTex.h"
#include "bind/core/image/SQRawImage.h"
#include "bind/core/sqbind/SQBind.h"
#include "src/core/task/MBgTask.h"
#include "src/core/task/MCallTask0.h"
#include "src/core/task/MTaskSet.h"
#include "src/core/base/MSaturatingInt.h"

using namespace sqobject;

namespace {
// Restore and RestoreBackground use this message with its final period, while Create throws
// "invalid argument" without one.
constexpr const char* kInvalidArgument = "invalid argument.";

uint32_t ChannelByte(float value)
{
    // Truncated and taken as unsigned: a negative channel below -1/255 wraps to a huge number
    // and so gives 255.
    const float scaled = value * 255.0f;
    // The negated test also catches NaN, which fails both comparisons, and any value too large for
    // int32; both return 255.
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f))
        return 255;
    // For example, 0.5 gives 127.5, truncated to 127. 1.2 gives 306, which is capped at 255. -0.5
    // gives -127, which wraps to a huge unsigned value and so also becomes 255.
    return std::min<uint32_t>(255u, static_cast<uint32_t>(static_cast<int32_t>(scaled)));
}

// 1 + floor(log2(max(width, height))), at least 1.
int32_t ComputeMipCount(int64_t width, int64_t height)
{
    // For example, 640 × 480 starts at 640 and halves nine times down to 1, giving 10. A zero or
    // negative side skips the loop and gives 1.
    int64_t side = std::max(width, height);
    int32_t count = 1;
    while (side > 1) {
        side >>= 1;
        ++count;
    }
    return count;
}

// `idx` must be an absolute stack index, because the pushed key and value shift any negative
// index. A "mipCount" that is neither a number nor "auto" reads as 0. The count is not clamped,
// and any value other than 1 selects the mip-map filters in the constructor.
int32_t MipCountOption(HSQUIRRELVM v, SQInteger idx, int64_t width, int64_t height)
{
    int32_t count = 1;
    sq_pushstring(v, "mipCount", -1);
    if (SQ_SUCCEEDED(sq_get(v, idx))) {
        if (sq_gettype(v, -1) == OT_STRING && ReadString(v, sq_gettop(v)) == "auto")
            count = ComputeMipCount(width, height);
        else
            count = static_cast<int32_t>(PictureIntArg(v, sq_gettop(v)));
        // This pops only the value that sq_get pushed on success. On failure sq_get has already
        // popped the key, so nothing is left behind.
        sq_pop(v, 1);
    }
    return count;
}

// Copies the pending pixels into the raw texture's buffer on background worker 2; the upload
// waits for the main thread.
class RawTexCopyTask : public MBgTask {
public:
    // The pending state is shared with the layer, so a copy outlives neither the pixels nor the
    // knowledge of whether the target still exists.
    explicit RawTexCopyTask(std::shared_ptr<SQRawTex::PendingCopy> pending) : MBgTask(2), m_pending(std::move(pending))
    {}
    ~RawTexCopyTask() override { WaitForWork(); }
    void Work() override
    {
        // The lock is held for the whole copy, so the layer's destructor blocks on the same mutex
        // until a running copy ends, and a later call sees a null target.
        std::lock_guard lock(m_pending->mutex);
        MRawTex* target = m_pending->target;
        if (!target || m_pending->pixels.empty())
            return;
        auto* buffer = reinterpret_cast<uint8_t*>(target->pixels.data());
        const size_t rowBytes = static_cast<size_t>(target->PixelWidth()) * 4;
        // The copy goes row by row because the source stride (RawImage width × 4) and the
        // texture's pitch may differ; only PixelWidth × 4 bytes of each row are copied.
        for (uint32_t row = 0; row < target->PixelHeight(); ++row)
            std::memcpy(buffer + static_cast<size_t>(row) * target->pitch,
                        m_pending->pixels.data() + static_cast<size_t>(row) * m_pending->stride, rowBytes);
        target->dirty = true;
    }

private:
    std::shared_ptr<SQRawTex::PendingCopy> m_pending;
};
} // namespace

// For example, (1.0, 0.5, 0.0) packs to 255 × 65536 + 127 × 256 + 0.
void SetRawTexColor(MRawTex& texture, float red, float green, float blue)
{
    texture.color = ChannelByte(red) * 65536u + ChannelByte(green) * 256u + ChannelByte(blue);
}

MRawTexColor3fAnime::MRawTexColor3fAnime(MRawTex* target, float fromR, float fromG, float fromB, float toR, float toG,
                                         float toB, uint32_t duration, int32_t easing)
    : MColor3fAnime(fromR, fromG, fromB, toR, toG, toB, duration, 1, easing),
      target(target)
{}

// The base class moves currentR, currentG and currentB; this pushes them into the texture's packed
// colour on each step, skipping a null target.
void MRawTexColor3fAnime::Apply(int32_t step)
{
    MColor3fAnime::Apply(step);
    if (target)
        SetRawTexColor(*target, currentR, currentG, currentB);
}

SQRawTex::SQRawTex(const ObjectInfo& owner, float width, float height, int32_t mipCount)
    : SQLayerBase(owner),
      m_pending(std::make_shared<PendingCopy>()),
      m_mipCount(mipCount)
{
    // Both are made whole before the locator and the game set hold them: until then a failed
    // allocation frees them.
    auto texture = std::make_unique<MRawTex>(width, height);
    auto restoreSet = std::make_unique<MParallelTaskSet>(false);
    restoreSet->SetLocked();
    if (texture->texture) {
        // Without mip levels both filters start at 0; with them, minification starts at 2.
        // SetSmoothing keeps this same split.
        texture->texture->minFilter = mipCount == 1 ? 0u : 2u;
        texture->texture->magFilter = 0;
    }
    texture->Show();
    texture->SetPosition(0.0f, 0.0f);
    m_texture = texture.get();
    m_pending->target = m_texture;
    AppendContent(texture.release());
    m_restoreSet = restoreSet.release();
    // If the driver's game set exists, it takes the restore set; otherwise the layer keeps it and
    // deletes it itself.
    if (SQDriver* driver = SQDriver::Peek(); driver && driver->GetGameTaskSet())
        driver->GetGameTaskSet()->Append(m_restoreSet);
    else
        m_restoreSetOwned = true; // no game set: restores stay queued until the layer goes
}

SQRawTex::~SQRawTex()
{
    // A copy still queued does nothing once the target is cleared; one running is waited for by
    // taking the mutex. The finished restore set goes with its pending tasks at the game set's
    // next update, without running them.
    {
        std::lock_guard lock(m_pending->mutex);
        m_pending->target = nullptr;
    }
    // An owned set is deleted directly. One held by the game set is only marked finished and is
    // released there.
    if (m_restoreSetOwned)
        delete m_restoreSet;
    else
        m_restoreSet->Finish();
}

SQRawTex* SQRawTex::Create(HSQUIRRELVM v)
{
    ObjectInfo owner;
    SQInteger remaining = 0, next = 0;
    ParseOwnerArgument(v, owner, remaining, next);
    if (remaining < 1 || remaining > 3) {
        ThrowError(v, "invalid argument");
        return nullptr;
    }
    // Options are only ever the last argument. RawTex(img), RawTex(img, {…}) and RawTex(64, 32)
    // give one, two and two remaining arguments, with optionsLast false, true and false
    // respectively.
    const bool optionsLast = sq_gettype(v, next + remaining - 1) == OT_TABLE;
    SQRawImage* picture = nullptr;
    int64_t width = 0, height = 0;
    bool pictureForm = remaining == 1 || (remaining == 2 && optionsLast);
    if (pictureForm) {
        picture = SQRawImage::Get(v, next);
        if (!picture) {
            ThrowError(v, "invalid argument");
            return nullptr;
        }
        width = picture->Buffer().width;
        height = picture->Buffer().height;
    } else {
        width = PictureIntArg(v, next);
        height = PictureIntArg(v, next + 1);
    }
    // Refused before its buffer is made (a negative size makes an empty raw texture).
    if (!RawTexFits(width, height)) {
        ThrowError(v, "invalid argument");
        return nullptr;
    }
    // A table that is the only argument has already failed as a picture, so options are read only
    // when there are at least two arguments.
    const int32_t mipCount = optionsLast && remaining >= 2 ? MipCountOption(v, next + remaining - 1, width, height) : 1;
    auto layer = std::make_unique<SQRawTex>(owner, static_cast<float>(width), static_cast<float>(height), mipCount);
    if (picture)
        CopyFromRawImage(*layer->m_texture, *picture);
    return layer.release();
}

// A mip-mapped texture uses its own minification pair (smoothed or not), while magnification
// follows the same rule as a single-level texture.
void SQRawTex::SetSmoothing(uint8_t smoothing)
{
    SQLayerBase::SetSmoothing(smoothing);
    if (!m_texture->texture)
        return;
    if (m_mipCount == 1)
        m_texture->texture->minFilter = m_texture->texture->magFilter = smoothing ? 1u : 0u;
    else {
        m_texture->texture->minFilter = smoothing ? 5u : 2u;
        m_texture->texture->magFilter = smoothing ? 1u : 0u;
    }
}

int32_t SQRawTex::GetWidth() { return SaturatingInt(m_texture->width); }

int32_t SQRawTex::GetHeight() { return SaturatingInt(m_texture->height); }

// A RawImage is copied in at once. Any other value is treated as a byte array of the layer's size,
// with a negative size clamped to 0.
SQInteger SQRawTex::Restore(HSQUIRRELVM v)
{
    if (ArgumentCount(v) != 1)
        return sq_throwerror(v, kInvalidArgument);
    if (SQRawImage* picture = SQRawImage::Get(v, 2)) {
        if (!SameSize(picture))
            return sq_throwerror(v, "image size mismatch.");
        CopyFromRawImage(*m_texture, *picture);
        return 0;
    }
    const int64_t w = std::max<int64_t>(0, GetWidth()), h = std::max<int64_t>(0, GetHeight());
    return RestoreFromCharArray(v, 2, *m_texture, static_cast<uint64_t>(w), static_cast<uint64_t>(h));
}

// A value that is not a RawImage returns without error and queues nothing.
SQInteger SQRawTex::RestoreBackground(HSQUIRRELVM v)
{
    if (ArgumentCount(v) != 1)
        return sq_throwerror(v, kInvalidArgument);
    SQRawImage* picture = SQRawImage::Get(v, 2);
    if (!picture)
        return 0;
    if (!SameSize(picture))
        return sq_throwerror(v, "image size mismatch.");
    {
        // The bytes are copied here, so the script may change the RawImage at once. A second call
        // before the copy runs replaces the snapshot, and every queued copy then takes the latest
        // pixels.
        std::lock_guard lock(m_pending->mutex);
        m_pending->pixels = picture->Buffer().bytes;
        m_pending->stride = picture->Buffer().width * 4;
    }
    // Made whole before the texture hides: a failed allocation leaves it shown and nothing held.
    auto serial = std::make_unique<MSerialTaskSet>(true);
    auto copy = std::make_unique<RawTexCopyTask>(m_pending);
    auto finish = std::make_unique<MCallTask0<SQRawTex>>(this, &SQRawTex::FinishCopy);
    serial->Append(copy.release());
    serial->Append(finish.release());
    // The texture stays hidden until FinishCopy, so the old pixels are not shown while the copy is
    // under way.
    m_texture->Hide();
    m_restoreSet->Append(serial.release());
    return 0;
}

void SQRawTex::FinishCopy()
{
    m_texture->Upload();
    m_texture->Show();
}

// The RawImage's unsigned sizes are widened to 64 bits before comparing them with the layer's
// saturated sizes.
bool SQRawTex::SameSize(SQRawImage* picture)
{
    return static_cast<int64_t>(picture->Buffer().width) == GetWidth() &&
           static_cast<int64_t>(picture->Buffer().height) == GetHeight();
}

// Only RestoreBackground appends to this set, so it reports whether any queued copy-and-show
// sequence is still pending.
bool SQRawTex::GetRunning() { return !m_restoreSet->IsEmpty(); }

void SQRawTex::AnimateOpacity(int32_t opacity, int32_t frames, int32_t easing)
{
    AttachAnimation(SQAnimateKind::RawTexOpacity,
                    new MRawTexOpacityAnime(m_texture, static_cast<uint32_t>(frames), easing,
                                            static_cast<float>(m_texture->opacity), static_cast<float>(opacity)));
}

void SQRawTex::AnimateColor(float red, float green, float blue, int32_t frames, int32_t easing)
{
    const uint32_t c = m_texture->color;
    // The current packed colour is unpacked to 0..1 as the start value; for example, red byte 255
    // gives 1.0 and 127 gives about 0.498.
    AttachAnimation(SQAnimateKind::RawTexColor,
                    new MRawTexColor3fAnime(m_texture, static_cast<float>((c >> 16) & 0xFF) / 255.0f,
                                            static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                                            static_cast<float>(c & 0xFF) / 255.0f, red, green, blue,
                                            static_cast<uint32_t>(frames), easing));
}

void SQRawTex::Register(HSQUIRRELVM v)
{
    // "restore" and "restoreBackground" are raw methods that read the VM stack themselves; the
    // other methods take typed parameters.
    ClassBuilder<SQRawTex, SQLayerBase>(v, "RawTex", ConstructorPolicy::Factory)
        .Method("getWidth", &SQRawTex::GetWidth)
        .Method("getHeight", &SQRawTex::GetHeight)
        .Method("setOpacity", &SQRawTex::SetOpacity)
        .Method("getOpacity", &SQRawTex::GetOpacity)
        .RawMethod("restore", &SQRawTex::Restore)
        .RawMethod("restoreBackground", &SQRawTex::RestoreBackground)
        .Method("getRunning", &SQRawTex::GetRunning)
        .Method("animateOpacity", &SQRawTex::AnimateOpacity)
        .Method("animateColor", &SQRawTex::AnimateColor)
        .Method("setColor", &SQRawTex::SetColor);
}
