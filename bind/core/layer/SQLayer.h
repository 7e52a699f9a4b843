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
    // "Layer"([owner]).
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

    void SetObjectClip(float x, float y, float width, float height);
    void ResetObjectClip();

    // Motion documents: registered into FORE and then BACK (both count a document they hold once
    // more), the resource id being FORE's; the map keeps the first script object of an id.
    SQInteger RegisterMotionResource(HSQUIRRELVM v);
    SQInteger UnregisterMotionResource(HSQUIRRELVM v);
    SQInteger GetMotionCharaNameList(HSQUIRRELVM v);
    // FORE first; BACK only when FORE succeeded (FORE keeps its change when BACK fails).
    SQInteger RenameMotionChara(HSQUIRRELVM v);
    SQInteger RemoveMotionChara(HSQUIRRELVM v);
    SQInteger GetMotionReferenceProjectFileList(HSQUIRRELVM v);
    // An "Image" standing in for a source icon on both planes; the slot is FORE's. The origin
    // defaults to the middle of the image, halves truncated.
    SQInteger RegisterMotionSourceIconImage(HSQUIRRELVM v);
    SQInteger UnregisterMotionSourceIconImage(HSQUIRRELVM v);
    // Stored on FORE only.
    void SetMotionLayerSplitThreshold(float x, float y);
    // Both planes; read back from FORE.
    void SetMotionCoordAlignmentToInteger(bool on);
    bool GetMotionCoordAlignmentToInteger();
    void SetMotionMaskRegionClipping(bool on);
    bool GetMotionMaskRegionClipping();

private:
    // Owned by the task tree.
    MMotionLayer* m_fore;
    MMotionLayer* m_back;
    MParallelTaskSet* m_objectSet;
    MParallelTaskSet* m_motionSet;
    std::map<int32_t, HeldResource> m_motionResources;
    std::map<int32_t, HeldResource> m_iconPictures;
    MClip* m_objectClip;
};
