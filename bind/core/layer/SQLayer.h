#pragma once
// The script class "Layer": the motion layer with two motion planes, BACK drawn behind its
// objects and FORE in front of them, and between them its objects inside an object clip.
//
// Tree under the locator, in drawing order: the motion set (the motion tasks, which fill their
// planes' draw lists when drawn), BACK, the object clip holding the object set, FORE. So an
// object made at any time draws between BACK and FORE.
//
// The two resource maps hold the script documents ("PSBObject") and pictures ("Image")
// registered into both planes alive while they are registered. The destructor deletes the motion
// tasks before it lets those go, so no motion task outlives the document it plays.
//
// The module (orvek_sqlayer) holds every layer class: "LayerBase" (SQLayerBase.h) with the animate
// handlers that drive one MAnime each (SQAnimateHandler.h); the object bases SQLayerObject and
// SQLayerScaleObject and "LayerView" (SQLayerObject.h); "MotionLayerBase" (SQMotionLayerBase.h);
// this "Layer"; "Motion" (SQMotion.h, properties in SQMotionProperties.cpp); "MotionLayerSetter",
// "MotionLayerGetter" and "MotionShapeContains" (SQMotionLayerAccess.h, with MotionScriptState.h);
// "LayerFolder" (SQLayerFolder.h); "Screen" and "ScreenProjection" over the driver's virtual
// screens (SQScreen.h); "LayerProxy" (SQLayerProxy.h); "FillRect", "DrawObject" and "LayerDraw"
// (SQFillRect.h, SQLayerDraw.h); "AffineLayer" placed by 2.5D properties (SQAffineLayer.h) with
// the depth order of AffineLayerManager (AffineLayerManager.h). The driver registers the core
// ones, the game host "FillRect", "DrawObject", "LayerDraw" and "AffineLayer".
#include <map>

#include "bind/core/layer/SQMotionLayerBase.h"

class MClip;
class MMotionLayer;

class SQLayer : public SQMotionLayerBase {
public:
    struct HeldResource {
        int32_t count = 0;
        sqobject::ObjectInfo object;
    };

    explicit SQLayer(const sqobject::ObjectInfo& owner);
    ~SQLayer() override;

    static void Register(HSQUIRRELVM v);
    /// Layer(owner: Screen or LayerFolder or null = null)
    /// A layer for objects and motions, drawn by `owner` (null: the game screen); any other
    /// argument raises "invalid argument.".
    static SQLayer* Create(HSQUIRRELVM v);
    // The native of a "Layer" (or derived) instance, or null.
    static SQLayer* FromArgument(HSQUIRRELVM v, SQInteger idx);

    // The objects' smoothing, then the planes' (FORE, then BACK).
    void SetSmoothing(uint8_t smoothing) override;

    MParallelTaskSet* GetObjectSet() override { return m_objectSet; }
    MParallelTaskSet* GetMotionSet() override { return m_motionSet; }
    // Plane 0 is BACK; any other value FORE.
    MMotionManager* GetMotionManager(int32_t plane) override;

    MMotionLayer* GetFore() const { return m_fore; }
    MMotionLayer* GetBack() const { return m_back; }
    MClip* GetObjectClip() const { return m_objectClip; }
    // Registered motion documents by resource id, and icon pictures by slot.
    std::map<int32_t, HeldResource>& MotionResources() { return m_motionResources; }
    std::map<int32_t, HeldResource>& IconPictures() { return m_iconPictures; }

    /// Draws the layer's objects (pictures, text, rectangles, views; not its motions) only inside
    /// the rectangle width × height at x, y in the layer's content coordinates; a width or height
    /// of 0 shows none, a negative one switches the clip off.
    void SetObjectClip(float x, float y, float width, float height);
    /// Switches the clip of `setObjectClip` off (the default).
    void ResetObjectClip();

    // Motion documents: registered into FORE and then BACK (both count a document they hold once
    // more), the resource id being FORE's; the map keeps the first script object of an id.
    /// registerMotionResource(document: PSBObject) -> integer
    /// Registers a motion document with both motion planes of the layer, so that its motions can
    /// be played there, and holds it while registered; returns its resource id, the same id again
    /// (counted once more) for a document already registered. Another argument raises "invalid
    /// argument".
    SQInteger RegisterMotionResource(HSQUIRRELVM v);
    /// unregisterMotionResource(id: integer)
    /// Undoes one `registerMotionResource` of resource `id`; the last one makes both planes forget
    /// the document and release its textures, and lets the document go. An id that is not
    /// registered raises "invalid resource id".
    SQInteger UnregisterMotionResource(HSQUIRRELVM v);
    /// getMotionCharaNameList(id: integer) -> array
    /// The names of the charas of registered document `id` in ascending order, as strings; empty
    /// for an id that is not registered.
    SQInteger GetMotionCharaNameList(HSQUIRRELVM v);
    // FORE first; BACK only when FORE succeeded (FORE keeps its change when BACK fails).
    /// renameMotionChara(id: integer, name: string, newName: string)
    /// Renames chara `name` of registered document `id` to `newName` for this layer's motions (the
    /// document itself is not changed); raises "rename motion chara failed" when the id is not
    /// registered, there is no chara `name` or `newName` is taken.
    SQInteger RenameMotionChara(HSQUIRRELVM v);
    /// removeMotionChara(id: integer, name: string)
    /// Makes this layer's motions forget chara `name` of registered document `id` (the document
    /// itself is not changed); raises "remove motion chara failed" when the id is not registered.
    SQInteger RemoveMotionChara(HSQUIRRELVM v);
    /// getMotionReferenceProjectFileList(chara: string, motion: string) -> array
    /// The texts of the "referenceProjectFileList" of motion `motion` of chara `chara` in the
    /// registered documents, as strings; empty when none has that motion. Arguments that are not
    /// two strings raise "invalid argument".
    SQInteger GetMotionReferenceProjectFileList(HSQUIRRELVM v);
    // An "Image" standing in for a source icon on both planes; the slot is FORE's. The origin
    // defaults to the middle of the image, halves truncated.
    /// registerMotionSourceIconImage(image: Image, source: string, icon: string, originX: float = width / 2, originY: float = height / 2) -> integer
    /// Lets the picture of `image` stand in for icon `icon` of source `source` in this layer's
    /// motions, with its origin at originX, originY in pixels (by default its middle, halves
    /// rounded down), and holds the image while registered; returns the registration's slot. An
    /// image that was not loaded, or other arguments, raise "invalid argument".
    SQInteger RegisterMotionSourceIconImage(HSQUIRRELVM v);
    /// unregisterMotionSourceIconImage(slot: integer)
    /// Makes this layer's motions forget the icon picture registered under `slot` and lets its
    /// image go; a slot that is not registered raises "invalid resource id".
    SQInteger UnregisterMotionSourceIconImage(HSQUIRRELVM v);
    // Stored on FORE only.
    /// Stores a pair of split thresholds for the motions in front of the objects; the drawing
    /// does not use it.
    void SetMotionLayerSplitThreshold(float x, float y);
    // Both planes; read back from FORE.
    /// Stores whether the layer's motions should keep their coordinates to whole pixels; the
    /// drawing does not use it.
    void SetMotionCoordAlignmentToInteger(bool on);
    /// The flag stored by `setMotionCoordAlignmentToInteger` (false at start).
    bool GetMotionCoordAlignmentToInteger();
    /// Sets whether the drawing of a masked part of the layer's motions is limited to the screen
    /// region its masks and its content share (false at start).
    void SetMotionMaskRegionClipping(bool on);
    /// True when `setMotionMaskRegionClipping` switched the limit on.
    bool GetMotionMaskRegionClipping();

private:
    // Owned by the task tree.
    MMotionLayer* m_fore = nullptr;
    MMotionLayer* m_back = nullptr;
    MParallelTaskSet* m_objectSet = nullptr;
    MParallelTaskSet* m_motionSet = nullptr;
    std::map<int32_t, HeldResource> m_motionResources;
    std::map<int32_t, HeldResource> m_iconPictures;
    MClip* m_objectClip = nullptr;
};
