/*
 * Binds three script classes that show an Image's picture through an MPictureLayer task:
 * "LayerPicture" and its subclass "LayerRaster" as picture objects on a Layer, and "Picture" as a
 * layer of its own. Each one keeps a PictureHolder with the task pointer, a reference to the Image
 * and the registered vertex modulators, so the objects the task points into stay held while it
 * uses them. Create reads the owner, MakePictureTask reads the Image and an optional source
 * rectangle and builds the task, and the constructor hands the task to the owner. The LayerPicture
 * and LayerRaster members reach the task through Live() or LiveRaster(), and they do nothing or
 * answer 0 when that gives null.
 */
#include "bind/core/image/SQPictureLayers.h"

#include <algorithm>

#include "bind/core/image/SQImage.h"
#include "bind/core/image/SQRawImage.h"
#include "bind/core/image/SQVertexModulator.h"
#include "bind/core/layer/SQAnimateHandler.h"
#include "bind/core/layer/SQLayer.h"
#include "bind/core/sqbind/SQBind.h"
#include "src/core/task/MTaskSet.h"

using namespace sqobject;

namespace {
constexpr const char* kInvalidArgument = "invalid argument.";

// The animation starts from the task's opacity at the moment of the call, so it carries on from
// wherever a previous change left the opacity.
MPictureLayerOpacityAnime* OpacityAnime(MPictureLayer* task, int32_t opacity, int32_t frames, int32_t easing)
{
    return new MPictureLayerOpacityAnime(task, static_cast<uint32_t>(frames), easing, static_cast<float>(task->opacity),
                                         static_cast<float>(opacity));
}

// Reads the constructor arguments after the owner: image [, x, y, w, h] at `first`; makes the
// picture task. Null (with the script error raised) on bad arguments.
template <class Task>
std::unique_ptr<Task> MakePictureTask(HSQUIRRELVM v, SQInteger first, SQInteger count, ObjectInfo& image)
{
    // The first argument after the owner must be an Image; anything else raises "invalid
    // argument." and gives null.
    SQImage* native = SQImage::Get(v, first);
    if (!native) {
        ThrowError(v, kInvalidArgument);
        return nullptr;
    }
    // The task will point into the Image's PictureData, so the caller stores this reference to the
    // Image in its holder.
    image = ObjectInfo(v, first);
    // With the Image alone the task covers the whole picture.
    if (count == 1)
        return std::make_unique<Task>(&native->Picture());
    // The script gives a width and a height, but the task takes right and bottom edges; x 10 with
    // w 30 gives a right edge of 40.
    const float x = PictureFloatArg(v, first + 1), y = PictureFloatArg(v, first + 2), w = PictureFloatArg(v, first + 3),
                h = PictureFloatArg(v, first + 4);
    return std::make_unique<Task>(&native->Picture(), x, y, x + w, y + h);
}

// Reads "assignImageRange"(left, top, right, bottom [, x, y]) into `r` (an offset not given is 0).
// False on any other argument count.
bool RangeArgs(HSQUIRRELVM v, float (&r)[6])
{
    const SQInteger count = ArgumentCount(v);
    if (count != 4 && count != 6)
        return false;
    // With four arguments the two offsets are 0; (0, 0, 64, 32) gives {0, 0, 64, 32, 0, 0}.
    for (SQInteger i = 0; i < 6; ++i)
        r[i] = i < count ? PictureFloatArg(v, 2 + i) : 0.0f;
    return true;
}
} // namespace

// The task's visible pieces, its modulator pointers and its picture pointer are cleared first.
// Only then are the modulator references and the Image reference dropped, so the task never points
// into objects the holder has stopped holding.
void PictureHolder::Release()
{
    if (task) {
        task->ClearVisiblePieces();
        task->modulators.clear();
        task->picture = nullptr;
    }
    modulators.clear();
    image = ObjectInfo();
}

SQInteger PictureHolder::Register(HSQUIRRELVM v)
{
    // Exactly one argument is accepted, and it must be a vertex modulator.
    SQVertexModulator* modulator = ArgumentCount(v) == 1 ? SQVertexModulator::Get(v, 2) : nullptr;
    if (!modulator)
        return sq_throwerror(v, kInvalidArgument);
    // Duplicates are found by their native object, so the same modulator given a second time is
    // refused even through another script reference.
    for (const ObjectInfo& held : modulators)
        if (Object::NativeOf(held) == modulator)
            return sq_throwerror(v, "multiply register same object.");
    task->AddVertexModulator(modulator->Native());
    // The task's list and the holder's references are kept in step, one entry in each for every
    // registration.
    modulators.emplace_back(v, 2);
    return 0;
}

SQInteger PictureHolder::Unregister(HSQUIRRELVM v)
{
    SQVertexModulator* modulator = ArgumentCount(v) == 1 ? SQVertexModulator::Get(v, 2) : nullptr;
    if (!modulator)
        return sq_throwerror(v, kInvalidArgument);
    // The modulator is found by its native object, as in Register.
    const auto held = std::find_if(modulators.begin(), modulators.end(),
                                   [&](const ObjectInfo& o) { return Object::NativeOf(o) == modulator; });
    if (held == modulators.end())
        return sq_throwerror(v, "try to unregister not registered vertex modulator.");
    // It leaves the task before its reference leaves the holder, so the task never keeps a pointer
    // the holder no longer backs.
    task->RemoveVertexModulator(modulator->Native());
    modulators.erase(held);
    return 0;
}

SQInteger PictureHolder::AssignRange(HSQUIRRELVM v)
{
    float r[6];
    if (!RangeArgs(v, r))
        return sq_throwerror(v, kInvalidArgument);
    // Each call adds another range of pieces, in the picture's coordinates, with its offset.
    task->AddVisiblePieces(r[0], r[1], r[2], r[3], r[4], r[5]);
    return 0;
}

// ---- LayerPicture ---------------------------------------------------------------------------

SQLayerPicture::SQLayerPicture(SQMotionLayerBase* owner, std::unique_ptr<MPictureLayer> task, const ObjectInfo& image)
    : SQLayerScaleObject(owner),
      m_holder(image)
{
    // Made before the task goes to the layer's sets, which then hold both: until then a failed
    // allocation frees them with the constructor's arguments.
    auto animations = std::make_unique<MParallelTaskSet>(false);
    m_holder.task = task.get();
    // The task takes on the owner's smoothing at this moment; OnSmoothing passes on later changes.
    m_holder.SetSmoothing(owner->GetSmoothing() != 0);
    SetNative(task.release());
    // The owner's child set takes over the animation set; the raw pointer is kept for
    // AnimateOpacity and the destructor.
    m_animations = animations.release();
    owner->GetChildSet().Append(m_animations);
}

SQLayerPicture::~SQLayerPicture()
{
    if (!IsOwnerGone()) {
        // The animation set is finished before the holder lets go, so no opacity animation goes on
        // touching a task whose picture and modulators are released.
        m_animations->Finish();
        m_holder.Release();
    } else {
        // The owner's sets have deleted the task already.
        m_holder.task = nullptr;
        // With task null, Release only drops the holder's references and does not touch the
        // deleted task.
        m_holder.Release();
    }
}

SQLayerPicture* SQLayerPicture::Create(HSQUIRRELVM v)
{
    const SQInteger count = ArgumentCount(v);
    SQLayer* owner = count >= 2 ? SQLayer::FromArgument(v, 2) : nullptr;
    // count includes the Layer: 2 is the Layer and the Image, and 6 adds x, y, w and h.
    if (!owner || (count != 2 && count != 6)) {
        ThrowError(v, "invalid argument");
        return nullptr;
    }
    ObjectInfo image;
    // The arguments after the Layer start at index 3, and there are count − 1 of them.
    std::unique_ptr<MPictureLayer> task = MakePictureTask<MPictureLayer>(v, 3, count - 1, image);
    if (!task)
        return nullptr;
    return new SQLayerPicture(owner, std::move(task), image);
}

void SQLayerPicture::OnSmoothing(bool smoothing)
{
    if (!IsOwnerGone())
        m_holder.SetSmoothing(smoothing);
}

void SQLayerPicture::SetCoord(float x, float y)
{
    if (MPictureLayer* task = Live()) {
        task->x = x;
        task->y = y;
    }
}

void SQLayerPicture::SetLeft(float x)
{
    if (MPictureLayer* task = Live())
        task->x = x;
}

float SQLayerPicture::GetLeft()
{
    MPictureLayer* task = Live();
    return task ? task->x : 0.0f;
}

void SQLayerPicture::SetTop(float y)
{
    if (MPictureLayer* task = Live())
        task->y = y;
}

float SQLayerPicture::GetTop()
{
    MPictureLayer* task = Live();
    return task ? task->y : 0.0f;
}

int32_t SQLayerPicture::GetWidth()
{
    MPictureLayer* task = Live();
    return task ? task->width : 0;
}

int32_t SQLayerPicture::GetHeight()
{
    MPictureLayer* task = Live();
    return task ? task->height : 0;
}

void SQLayerPicture::SetOpacity(int32_t opacity)
{
    if (MPictureLayer* task = Live())
        task->opacity = opacity;
}

int32_t SQLayerPicture::GetOpacity()
{
    MPictureLayer* task = Live();
    return task ? task->opacity : 0;
}

void SQLayerPicture::AnimateOpacity(int32_t opacity, int32_t frames, int32_t easing)
{
    // The handler goes into this object's own animation set, which the destructor finishes.
    if (MPictureLayer* task = Live())
        SQAnimateHandler::AttachTo(
            new SQAnimateHandler(SQAnimateKind::PictureOpacity, OpacityAnime(task, opacity, frames, easing)),
            *m_animations);
}

void SQLayerPicture::SetBlendMode(int32_t mode)
{
    if (MPictureLayer* task = Live())
        task->blendMode = static_cast<MBlendMode>(mode);
}

int32_t SQLayerPicture::GetBlendMode()
{
    MPictureLayer* task = Live();
    return task ? static_cast<int32_t>(task->blendMode) : 0;
}

void SQLayerPicture::SetMeshSize(float size)
{
    if (MPictureLayer* task = Live())
        task->SetMeshSize(size);
}

// Once the layer has gone, these three raw methods answer 0 without raising, whatever their
// arguments.
SQInteger SQLayerPicture::RegisterModulator(HSQUIRRELVM v) { return Live() ? m_holder.Register(v) : 0; }

SQInteger SQLayerPicture::UnregisterModulator(HSQUIRRELVM v) { return Live() ? m_holder.Unregister(v) : 0; }

void SQLayerPicture::ClearImageRange()
{
    if (Live())
        m_holder.ClearRange();
}

SQInteger SQLayerPicture::AssignImageRange(HSQUIRRELVM v) { return Live() ? m_holder.AssignRange(v) : 0; }

bool SQLayerPicture::Contains(float x, float y)
{
    MPictureLayer* task = Live();
    if (!task)
        return false;
    // A scale of 0 leaves its coordinate undivided; the rotation is not considered.
    const float u = scaleX != 0.0f ? (x + offsetX) / scaleX : x + offsetX;
    const float v = scaleY != 0.0f ? (y + offsetY) / scaleY : y + offsetY;
    // The hit test runs on the point in the picture's own coordinates.
    return task->HitTest(u, v);
}

void SQLayerPicture::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQLayerPicture> builder(v, "LayerPicture", ConstructorPolicy::Factory);
    AddScaleObjectMethods(builder);
    builder.Method("setCoord", &SQLayerPicture::SetCoord)
        .Method("setLeft", &SQLayerPicture::SetLeft)
        .Method("getLeft", &SQLayerPicture::GetLeft)
        .Method("setTop", &SQLayerPicture::SetTop)
        .Method("getTop", &SQLayerPicture::GetTop)
        .Method("getWidth", &SQLayerPicture::GetWidth)
        .Method("getHeight", &SQLayerPicture::GetHeight)
        .Method("setOpacity", &SQLayerPicture::SetOpacity)
        .Method("getOpacity", &SQLayerPicture::GetOpacity)
        .Method("animateOpacity", &SQLayerPicture::AnimateOpacity)
        .Method("setBlendMode", &SQLayerPicture::SetBlendMode)
        .Method("getBlendMode", &SQLayerPicture::GetBlendMode)
        .Method("setMeshSize", &SQLayerPicture::SetMeshSize)
        .RawMethod("registerVertexModulator", &SQLayerPicture::RegisterModulator)
        .RawMethod("unregisterVertexModulator", &SQLayerPicture::UnregisterModulator)
        .Method("clearImageRange", &SQLayerPicture::ClearImageRange)
        .RawMethod("assignImageRange", &SQLayerPicture::AssignImageRange)
        .Method("contains", &SQLayerPicture::Contains);
}

// ---- LayerRaster ----------------------------------------------------------------------------

SQLayerRaster::SQLayerRaster(SQMotionLayerBase* owner, std::unique_ptr<MRasterLayer> task, const ObjectInfo& image)
    : SQLayerPicture(owner, std::move(task), image)
{}

// This does the same as LayerPicture's Create, with an MRasterLayer task in its place.
SQLayerRaster* SQLayerRaster::Create(HSQUIRRELVM v)
{
    const SQInteger count = ArgumentCount(v);
    SQLayer* owner = count >= 2 ? SQLayer::FromArgument(v, 2) : nullptr;
    if (!owner || (count != 2 && count != 6)) {
        ThrowError(v, "invalid argument");
        return nullptr;
    }
    ObjectInfo image;
    std::unique_ptr<MRasterLayer> task = MakePictureTask<MRasterLayer>(v, 3, count - 1, image);
    if (!task)
        return nullptr;
    return new SQLayerRaster(owner, std::move(task), image);
}

void SQLayerRaster::ClearRanges()
{
    if (MRasterLayer* task = LiveRaster())
        task->ClearRanges();
}

// It takes the same arguments as LayerPicture's "assignImageRange", but the range goes to the
// raster task's own list rather than through the holder.
SQInteger SQLayerRaster::AssignRange(HSQUIRRELVM v)
{
    MRasterLayer* task = LiveRaster();
    if (!task)
        return 0;
    float r[6];
    if (!RangeArgs(v, r))
        return sq_throwerror(v, kInvalidArgument);
    task->AddRange(r[0], r[1], r[2], r[3], r[4], r[5]);
    return 0;
}

int32_t SQLayerRaster::GetRaster()
{
    MRasterLayer* task = LiveRaster();
    return task ? task->amplitude : 0;
}

void SQLayerRaster::SetRaster(int32_t amplitude)
{
    if (MRasterLayer* task = LiveRaster())
        task->SetAmplitude(amplitude);
}

int32_t SQLayerRaster::GetRasterLines()
{
    MRasterLayer* task = LiveRaster();
    return task ? task->cycleLines : 0;
}

void SQLayerRaster::SetRasterLines(int32_t lines)
{
    if (MRasterLayer* task = LiveRaster())
        task->cycleLines = lines;
}

int32_t SQLayerRaster::GetRasterCycle()
{
    MRasterLayer* task = LiveRaster();
    return task ? task->cycleTime : 0;
}

void SQLayerRaster::SetRasterCycle(int32_t milliseconds)
{
    if (MRasterLayer* task = LiveRaster())
        task->cycleTime = milliseconds;
}

int32_t SQLayerRaster::GetRasterTime()
{
    MRasterLayer* task = LiveRaster();
    return task ? static_cast<int32_t>(task->time) : 0;
}

void SQLayerRaster::SetRasterTime(int32_t frames)
{
    // The frame count is stored unsigned, and GetRasterTime reads it back as int32_t.
    if (MRasterLayer* task = LiveRaster())
        task->time = static_cast<uint32_t>(frames);
}

void SQLayerRaster::Register(HSQUIRRELVM v)
{
    using R = SQLayerRaster;
    ClassBuilder<SQLayerRaster> builder(v, "LayerRaster", ConstructorPolicy::Factory);
    AddScaleObjectMethods(builder);
    // The static_casts turn SQLayerPicture member pointers into SQLayerRaster ones for the
    // builder. animateOpacity, setMeshSize and the two modulator methods are not bound for
    // LayerRaster, and clearImageRange and assignImageRange go to the raster's own range methods.
    builder.Method("setCoord", static_cast<void (R::*)(float, float)>(&SQLayerPicture::SetCoord))
        .Method("setLeft", static_cast<void (R::*)(float)>(&SQLayerPicture::SetLeft))
        .Method("getLeft", static_cast<float (R::*)()>(&SQLayerPicture::GetLeft))
        .Method("setTop", static_cast<void (R::*)(float)>(&SQLayerPicture::SetTop))
        .Method("getTop", static_cast<float (R::*)()>(&SQLayerPicture::GetTop))
        .Method("getWidth", static_cast<int32_t (R::*)()>(&SQLayerPicture::GetWidth))
        .Method("getHeight", static_cast<int32_t (R::*)()>(&SQLayerPicture::GetHeight))
        .Method("setOpacity", static_cast<void (R::*)(int32_t)>(&SQLayerPicture::SetOpacity))
        .Method("getOpacity", static_cast<int32_t (R::*)()>(&SQLayerPicture::GetOpacity))
        .Method("setBlendMode", static_cast<void (R::*)(int32_t)>(&SQLayerPicture::SetBlendMode))
        .Method("getBlendMode", static_cast<int32_t (R::*)()>(&SQLayerPicture::GetBlendMode))
        .Method("clearImageRange", &R::ClearRanges)
        .RawMethod("assignImageRange", &R::AssignRange)
        .Method("getRaster", &R::GetRaster)
        .Method("setRaster", &R::SetRaster)
        .Method("getRasterCycle", &R::GetRasterCycle)
        .Method("setRasterCycle", &R::SetRasterCycle)
        .Method("getRasterLines", &R::GetRasterLines)
        .Method("setRasterLines", &R::SetRasterLines)
        .Method("getRasterTime", &R::GetRasterTime)
        .Method("setRasterTime", &R::SetRasterTime)
        .Method("contains", static_cast<bool (R::*)(float, float)>(&SQLayerPicture::Contains));
}

// ---- Picture --------------------------------------------------------------------------------

SQPicture::SQPicture(const ObjectInfo& owner, std::unique_ptr<MPictureLayer> task, const ObjectInfo& image)
    : SQLayerBase(owner),
      m_holder(image)
{
    // The holder keeps a raw pointer. The task is activated and then handed to the layer as its
    // content.
    m_holder.task = task.get();
    task->Activate();
    AppendContent(task.release());
}

// Release runs while task is still set, so the task's pieces, modulators and picture pointer are
// cleared first.
SQPicture::~SQPicture() { m_holder.Release(); }

SQPicture* SQPicture::Create(HSQUIRRELVM v)
{
    ObjectInfo owner;
    SQInteger remaining = 0, next = 0;
    // remaining counts the arguments after any owner, and next is the index of the first of them.
    ParseOwnerArgument(v, owner, remaining, next);
    // 1 is the Image alone; 5 adds x, y, w and h.
    if (remaining != 1 && remaining != 5) {
        ThrowError(v, kInvalidArgument);
        return nullptr;
    }
    ObjectInfo image;
    std::unique_ptr<MPictureLayer> task = MakePictureTask<MPictureLayer>(v, next, remaining, image);
    if (!task)
        return nullptr;
    return new SQPicture(owner, std::move(task), image);
}

void SQPicture::SetSmoothing(uint8_t smoothing)
{
    // The base layer keeps the flag, and the holder passes it on to the task.
    SQLayerBase::SetSmoothing(smoothing);
    m_holder.SetSmoothing(smoothing != 0);
}

void SQPicture::AnimateOpacity(int32_t opacity, int32_t frames, int32_t easing)
{
    // The animation goes through the layer base's AttachAnimation, unlike LayerPicture, which uses
    // its own task set.
    AttachAnimation(SQAnimateKind::PictureOpacity, OpacityAnime(m_holder.task, opacity, frames, easing));
}

void SQPicture::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQPicture, SQLayerBase>(v, "Picture", ConstructorPolicy::Factory)
        .Method("getWidth", &SQPicture::GetWidth)
        .Method("getHeight", &SQPicture::GetHeight)
        .Method("setOpacity", &SQPicture::SetOpacity)
        .Method("getOpacity", &SQPicture::GetOpacity)
        .Method("animateOpacity", &SQPicture::AnimateOpacity)
        .Method("clearImageRange", &SQPicture::ClearImageRange)
        .RawMethod("assignImageRange", &SQPicture::AssignImageRange)
        .RawMethod("registerVertexModulator", &SQPicture::RegisterModulator)
        .RawMethod("unregisterVertexModulator", &SQPicture::UnregisterModulator)
        .Method("setMeshSize", &SQPicture::SetMeshSize)
        .Method("getMeshSize", &SQPicture::GetMeshSize);
}
