#pragma once
// The script classes that show an "Image": "LayerPicture", a picture object on a "Layer" (its
// MPictureLayer sits in the layer's object set, placed by the object's locator), and "Picture",
// a layer of its own whose MPictureLayer is the content of its locator. Both hold the Image (and
// so the picture data) and every registered "VertexModulator" (and so its native) while they
// show them; before letting them go the picture task is emptied, so a task that its set has not
// deleted yet draws nothing from them.
#include <cstdint>
#include <memory>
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

/// A picture object on a "Layer" showing an "Image", or parts of it, with an opacity, a blend mode
/// and waves from vertex modulators; once the layer has gone every member does nothing.
class SQLayerPicture : public SQLayerScaleObject {
public:
    SQLayerPicture(SQMotionLayerBase* owner, std::unique_ptr<MPictureLayer> task, const sqobject::ObjectInfo& image);
    ~SQLayerPicture() override;

    /// LayerPicture(layer: Layer, image: Image)
    /// LayerPicture(layer: Layer, image: Image, x: number, y: number, w: number, h: number)
    /// A picture object on `layer` showing `image` whole, or its rectangle `w` × `h` at x, y, with
    /// its top-left at 0, 0; a bad layer or argument count raises "invalid argument", no Image
    /// "invalid argument.".
    // "LayerPicture"(layer, image) or (layer, image, x, y, w, h).
    static SQLayerPicture* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    void OnSmoothing(bool smoothing) override;

    /// Places the picture's top-left corner at x, y in the layer's coordinates (pixels).
    void SetCoord(float x, float y);
    /// Sets the x of the picture's top-left corner, y unchanged.
    void SetLeft(float x);
    /// The x of the picture's top-left corner; 0 once the layer has gone.
    float GetLeft();
    /// Sets the y of the picture's top-left corner, x unchanged.
    void SetTop(float y);
    /// The y of the picture's top-left corner; 0 once the layer has gone.
    float GetTop();
    /// The width in pixels the image ranges cover from the picture's left edge; 0 once the layer
    /// has gone.
    int32_t GetWidth();
    /// The height in pixels the image ranges cover from the picture's top edge; 0 once the layer
    /// has gone.
    int32_t GetHeight();
    /// Sets the opacity, 0 (invisible) to 255 (at first).
    void SetOpacity(int32_t opacity);
    /// The opacity, 0 to 255; 0 once the layer has gone.
    int32_t GetOpacity();
    /// Moves the opacity from its current value to `opacity` over `frames` frames (0 jumps
    /// there), replacing a running opacity animation. `easing` 0 is linear, 1 to 10 ease in and
    /// −1 to −10 ease out (more strongly as the number grows), above 10 ease in then out and
    /// below −10 out then in.
    void AnimateOpacity(int32_t opacity, int32_t frames, int32_t easing);
    /// Sets how the picture is blended with what is below: 0 alpha
    /// (at first), 1 add, 2 subtract, 3 multiply, 4 screen, 5 inverted subtract; other words as
    /// the display takes them, unknown ones as 0.
    void SetBlendMode(int32_t mode);
    /// The blend mode set last; 0 once the layer has gone.
    int32_t GetBlendMode();
    /// Sets the size in pixels of the grid cells that vertex modulators move (16 at first; less
    /// than 1 counts as 1).
    void SetMeshSize(float size);
    /// registerVertexModulator(modulator: VertexModulator)
    /// Lets `modulator` bend the picture from now on, advancing it every frame; another argument
    /// raises "invalid argument.", one registered already "multiply register same object.".
    SQInteger RegisterModulator(HSQUIRRELVM v);
    /// unregisterVertexModulator(modulator: VertexModulator)
    /// Stops `modulator` bending the picture; another argument raises "invalid argument.", one
    /// not registered "try to unregister not registered vertex modulator.".
    SQInteger UnregisterModulator(HSQUIRRELVM v);
    /// Removes every image range: nothing is drawn until one is assigned, and the size becomes
    /// 0 × 0.
    void ClearImageRange();
    /// assignImageRange(left: number, top: number, right: number, bottom: number, x: number = 0, y: number = 0)
    /// Adds the image's rectangle from left, top to right, bottom (right and bottom excluded),
    /// drawn with its top-left at x, y of the picture, and grows the size to cover it; another
    /// argument count raises "invalid argument.".
    SQInteger AssignImageRange(HSQUIRRELVM v);
    /// True when x, y (in the layer's coordinates, the object's offset and scale undone, its
    /// rotation not) falls on a drawn part of the picture, left and top edges included.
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
/// A picture object on a "Layer" showing an "Image" as one-pixel rows shifted sideways by a wave
/// that travels down; once the layer has gone every member does nothing.
class SQLayerRaster : public SQLayerPicture {
public:
    SQLayerRaster(SQMotionLayerBase* owner, std::unique_ptr<MRasterLayer> task, const sqobject::ObjectInfo& image);

    /// LayerRaster(layer: Layer, image: Image)
    /// LayerRaster(layer: Layer, image: Image, x: number, y: number, w: number, h: number)
    /// A picture object on `layer` showing `image` whole, or its rectangle `w` × `h` at x, y, as
    /// one-pixel rows a wave shifts sideways; it shows nothing until "setRaster" has been given
    /// an amplitude above 0. A bad layer or argument count raises "invalid argument", no Image "invalid
    /// argument.".
    // "LayerRaster"(layer, image) or (layer, image, x, y, w, h).
    static SQLayerRaster* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    /// Removes every image range and what is drawn; the size becomes 0 × 0.
    void ClearRanges();
    /// assignImageRange(left: number, top: number, right: number, bottom: number, x: number = 0, y: number = 0)
    /// Adds the image's rectangle from left, top to right, bottom (held inside the image), drawn
    /// with its top-left at x, y of the picture from the next wave step on; another argument count
    /// raises "invalid argument.".
    SQInteger AssignRange(HSQUIRRELVM v);
    /// The largest sideways shift of a row, in pixels (0 at first).
    int32_t GetRaster();
    /// Sets the largest sideways shift of a row in pixels: while it is above 0 the wave moves every
    /// frame; 0 after a wave shows the ranges straight, and a negative value freezes the rows.
    void SetRaster(int32_t amplitude);
    /// The wave's length in rows.
    int32_t GetRasterLines();
    /// Sets the wave's length in rows (0 at first: no shift).
    void SetRasterLines(int32_t lines);
    /// The wave's travel time in milliseconds.
    int32_t GetRasterCycle();
    /// Sets how many milliseconds the wave takes to travel down half the height of the ranges (0
    /// at first: it does not travel).
    void SetRasterCycle(int32_t milliseconds);
    /// The frames the wave has run.
    int32_t GetRasterTime();
    /// Sets the frames the wave has run, which place it.
    void SetRasterTime(int32_t frames);

private:
    // The picture task is the MRasterLayer this object was made with.
    MRasterLayer* LiveRaster() { return static_cast<MRasterLayer*>(Live()); }
};

/// A layer showing an "Image", or parts of it, with an opacity and waves from vertex modulators.
class SQPicture : public SQLayerBase {
public:
    SQPicture(const sqobject::ObjectInfo& owner, std::unique_ptr<MPictureLayer> task,
              const sqobject::ObjectInfo& image);
    ~SQPicture() override;

    /// Picture(image: Image)
    /// Picture(image: Image, x: number, y: number, w: number, h: number)
    /// A layer showing `image` whole, or its rectangle `w` × `h` at x, y, with its top-left at the
    /// layer's origin; a first argument that is a Screen, a LayerFolder or null is the owner, as
    /// for every layer. Another argument count or no Image raises "invalid argument.".
    // "Picture"([owner,] image) or ([owner,] image, x, y, w, h).
    static SQPicture* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    // Stores the flag and sets both texture filters of the picture.
    void SetSmoothing(uint8_t smoothing) override;

    /// The width in pixels the image ranges cover from the layer's origin.
    int32_t GetWidth() { return m_holder.task->width; }
    /// The height in pixels the image ranges cover from the layer's origin.
    int32_t GetHeight() { return m_holder.task->height; }
    /// Sets the picture's opacity, 0 (invisible) to 255 (at first).
    void SetOpacity(int32_t opacity) { m_holder.task->opacity = opacity; }
    /// The picture's opacity, 0 to 255.
    int32_t GetOpacity() { return m_holder.task->opacity; }
    /// Moves the picture's opacity from its current value to `opacity` over `frames` frames (0
    /// jumps there), replacing a running opacity animation. `easing` 0 is linear, 1 to 10 ease in
    /// and −1 to −10 ease out (more strongly as the number grows), above 10 ease in then out and
    /// below −10 out then in.
    void AnimateOpacity(int32_t opacity, int32_t frames, int32_t easing);
    /// Removes every image range: nothing is drawn until one is assigned, and the size becomes
    /// 0 × 0.
    void ClearImageRange() { m_holder.ClearRange(); }
    /// assignImageRange(left: number, top: number, right: number, bottom: number, x: number = 0, y: number = 0)
    /// Adds the image's rectangle from left, top to right, bottom (right and bottom excluded),
    /// drawn with its top-left at x, y of the layer, and grows the size to cover it; another
    /// argument count raises "invalid argument.".
    SQInteger AssignImageRange(HSQUIRRELVM v) { return m_holder.AssignRange(v); }
    /// registerVertexModulator(modulator: VertexModulator)
    /// Lets `modulator` bend the picture from now on, advancing it every frame; another argument
    /// raises "invalid argument.", one registered already "multiply register same object.".
    SQInteger RegisterModulator(HSQUIRRELVM v) { return m_holder.Register(v); }
    /// unregisterVertexModulator(modulator: VertexModulator)
    /// Stops `modulator` bending the picture; another argument raises "invalid argument.", one
    /// not registered "try to unregister not registered vertex modulator.".
    SQInteger UnregisterModulator(HSQUIRRELVM v) { return m_holder.Unregister(v); }
    /// Sets the size in pixels of the grid cells that vertex modulators move (16 at first; less
    /// than 1 counts as 1).
    void SetMeshSize(float size) { m_holder.task->SetMeshSize(size); }
    /// The size in pixels of the grid cells that vertex modulators move.
    float GetMeshSize() { return m_holder.task->GetMeshSize(); }

private:
    PictureHolder m_holder;
};
