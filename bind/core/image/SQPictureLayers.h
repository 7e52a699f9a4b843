#pragma once
// The script classes that show an "Image": "LayerPicture", a picture object on a "Layer" (its
// MPictureLayer sits in the layer's object set, placed by the object's locator), and "Picture",
// a layer of its own whose MPictureLayer is the content of its locator. Both hold the Image (and
// so the picture data) and every registered "VertexModulator" (and so its native) while they
// show them; before letting them go the picture task is emptied, so a task that its set has not
// deleted yet draws nothing from them.
#include <cstdint>
#include <vector>

#include "bind/core/layer/SQLayerBase.h"
#include "bind/core/layer/SQLayerObject.h"
#include "bind/core/sqbind/ObjectInfo.h"
#include "src/core/view/MPictureLayer.h"
#include "src/core/view/MRasterLayer.h"

class MParallelTaskSet;

// What both classes share: the picture task, the held Image and the registered modulators.
class PictureHolder {
public:
    explicit PictureHolder(const sqobject::ObjectInfo& image) : image(image) {}
    // Empties the task's parts and modulators and lets the modulators and the image go.
    void Release();

    // "registerVertexModulator"(modulator) and "unregisterVertexModulator"(modulator).
    SQInteger Register(HSQUIRRELVM v);
    SQInteger Unregister(HSQUIRRELVM v);
    // "assignImageRange"(left, top, right, bottom [, x, y]).
    SQInteger AssignRange(HSQUIRRELVM v);
    void ClearRange() { task->ClearVisiblePieces(); }
    // Both texture filters follow the smoothing flag.
    void SetSmoothing(bool smoothing) { task->minFilter = task->magFilter = smoothing ? 1u : 0u; }

    MPictureLayer* task = nullptr; // owned by the set or locator it is in
    sqobject::ObjectInfo image;
    std::vector<sqobject::ObjectInfo> modulators;
};

class SQLayerPicture : public SQLayerScaleObject {
public:
    SQLayerPicture(SQMotionLayerBase* owner, MPictureLayer* task, const sqobject::ObjectInfo& image);
    ~SQLayerPicture() override;

    // "LayerPicture"(layer, image) or (layer, image, x, y, w, h).
    static SQLayerPicture* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    void OnSmoothing(bool smoothing) override;

    void SetCoord(float x, float y);
    void SetLeft(float x);
    float GetLeft();
    void SetTop(float y);
    float GetTop();
    int32_t GetWidth();
    int32_t GetHeight();
    void SetOpacity(int32_t opacity);
    int32_t GetOpacity();
    void AnimateOpacity(int32_t opacity, int32_t frames, int32_t easing);
    void SetBlendMode(int32_t mode);
    int32_t GetBlendMode();
    void SetMeshSize(float size);
    SQInteger RegisterModulator(HSQUIRRELVM v);
    SQInteger UnregisterModulator(HSQUIRRELVM v);
    void ClearImageRange();
    SQInteger AssignImageRange(HSQUIRRELVM v);
    bool Contains(float x, float y);

protected:
    MPictureLayer* Live() { return IsOwnerGone() ? nullptr : m_holder.task; }

private:
    PictureHolder m_holder;
    MParallelTaskSet* m_animations = nullptr; // owned by the owner's child set
};

// "LayerRaster": a picture object whose task is an MRasterLayer; its image ranges are kept by the
// task and turned into rows by its updates. It shares the placement, size, opacity, blend and hit
// test methods of "LayerPicture".
class SQLayerRaster : public SQLayerPicture {
public:
    SQLayerRaster(SQMotionLayerBase* owner, MRasterLayer* task, const sqobject::ObjectInfo& image);

    // "LayerRaster"(layer, image) or (layer, image, x, y, w, h).
    static SQLayerRaster* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    void ClearRanges();
    SQInteger AssignRange(HSQUIRRELVM v);
    int32_t GetRaster();
    void SetRaster(int32_t amplitude);
    int32_t GetRasterLines();
    void SetRasterLines(int32_t lines);
    int32_t GetRasterCycle();
    void SetRasterCycle(int32_t milliseconds);
    int32_t GetRasterTime();
    void SetRasterTime(int32_t frames);

private:
    // The picture task is the MRasterLayer this object was made with.
    MRasterLayer* LiveRaster() { return static_cast<MRasterLayer*>(Live()); }
};

class SQPicture : public SQLayerBase {
public:
    SQPicture(const sqobject::ObjectInfo& owner, MPictureLayer* task, const sqobject::ObjectInfo& image);
    ~SQPicture() override;

    // "Picture"([owner,] image) or ([owner,] image, x, y, w, h).
    static SQPicture* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    // Stores the flag and sets both texture filters of the picture.
    void SetSmoothing(uint8_t smoothing) override;

    int32_t GetWidth() { return m_holder.task->width; }
    int32_t GetHeight() { return m_holder.task->height; }
    void SetOpacity(int32_t opacity) { m_holder.task->opacity = opacity; }
    int32_t GetOpacity() { return m_holder.task->opacity; }
    void AnimateOpacity(int32_t opacity, int32_t frames, int32_t easing);
    void ClearImageRange() { m_holder.ClearRange(); }
    SQInteger AssignImageRange(HSQUIRRELVM v) { return m_holder.AssignRange(v); }
    SQInteger RegisterModulator(HSQUIRRELVM v) { return m_holder.Register(v); }
    SQInteger UnregisterModulator(HSQUIRRELVM v) { return m_holder.Unregister(v); }
    void SetMeshSize(float size) { m_holder.task->SetMeshSize(size); }
    float GetMeshSize() { return m_holder.task->GetMeshSize(); }

private:
    PictureHolder m_holder;
};
