#pragma once
// The motion layer base: a layer that holds objects (pictures, text, rectangles, views) and
// motions. Objects and motions talk to their layer only through this base: where their drawing
// tasks go (GetObjectSet, GetMotionSet), which motion host a motion uses (GetMotionManager) and
// how a motion is placed (GetPositionScale, IsPositionLayer). "Layer" (SQLayer) is the one
// implementation.
//
// The base keeps the list of its objects (not owned) in creation order. When the layer goes
// first, every listed object is told its owner is gone and the list is emptied; the objects
// then live on as script objects that touch nothing of the layer.
#include <vector>

#include "bind/core/layer/SQLayerBase.h"

class MMotionManager;
class SQLayerObject;

/// The base of the layers that hold objects (pictures, text, rectangles, views) and motions:
/// "Layer" and "AffineLayer".
class SQMotionLayerBase : public SQLayerBase {
public:
    explicit SQMotionLayerBase(const sqobject::ObjectInfo& owner) : SQLayerBase(owner) {}
    // Tells every object its owner is gone and empties the list.
    ~SQMotionLayerBase() override;

    static void Register(HSQUIRRELVM v);
    // The native of the value at `idx` when it is an instance of "MotionLayerBase" or of a class
    // derived from it; null otherwise (no error raised).
    static SQMotionLayerBase* FromStack(HSQUIRRELVM v, SQInteger idx);

    // Stores the value, then tells every object in list order.
    void SetSmoothing(uint8_t smoothing) override;

    virtual MParallelTaskSet* GetObjectSet() = 0;
    virtual MParallelTaskSet* GetMotionSet() = 0;
    virtual float GetPositionScale() { return 1.0f; }
    // The motion host of plane 0 (behind the objects) or of any other plane (in front); none in
    // the base.
    virtual MMotionManager* GetMotionManager(int32_t plane)
    {
        (void)plane;
        return nullptr;
    }
    virtual bool IsPositionLayer() { return false; }

    // Called by the object base (SQLayerObject) only.
    void AddObject(SQLayerObject* object) { m_objects.push_back(object); }
    void RemoveObject(SQLayerObject* object);
    const std::vector<SQLayerObject*>& GetObjects() const { return m_objects; }

    // The motion layer of a script value, or null when it is none.
    static SQMotionLayerBase* FromArgument(HSQUIRRELVM v, SQInteger idx);

private:
    std::vector<SQLayerObject*> m_objects;
};
