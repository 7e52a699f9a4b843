#pragma once
// Drawing objects on layers: the script class "LayerDraw" places a DrawingProxy in a layer's
// object set; when the layer draws, the proxy hands the draw to the native drawable behind the
// script value it holds, an instance of a class derived from "DrawObject" (SQDrawObject). Any
// other value draws nothing. "DrawObject" itself has no constructor: native drawables derive
// from it.
#include <cstdint>

#include "bind/core/layer/SQLayerObject.h"
#include "bind/core/sqbind/ObjectInfo.h"
#include "src/core/task/MTask.h"

/// The base class of native drawing objects that a "LayerDraw" shows; scripts cannot make one.
class SQDrawObject : public sqobject::Object {
public:
    virtual void Draw(int32_t drawArgument, int32_t opacity)
    {
        (void)drawArgument;
        (void)opacity;
    }
    static void Register(HSQUIRRELVM v);
};

// Holds the draw object (a reference kept until the proxy goes) and an opacity passed on as is.
class DrawingProxy : public MTask {
public:
    explicit DrawingProxy(const sqobject::ObjectInfo& drawObject) : m_drawObject(drawObject) {}
    void Update() override {}
    // The native drawable of the held value (the object of a weak reference), if any, draws.
    void Draw(int arg) override;

    int32_t opacity = 255;

private:
    sqobject::ObjectInfo m_drawObject;
};

/// A native drawing object placed on a "Layer": when the layer draws, the object it holds (an
/// instance of a class derived from "DrawObject") draws in its place among the layer's objects,
/// with the opacity given; any other value draws nothing.
class SQLayerDraw : public SQLayerScaleObject {
public:
    SQLayerDraw(SQMotionLayerBase* owner, const sqobject::ObjectInfo& drawObject);

    static void Register(HSQUIRRELVM v);
    // "LayerDraw"(layer, drawObject).
    /// LayerDraw(layer: Layer, drawObject: any, ...)
    /// Places `drawObject` on `layer`, drawn among its objects in the order they were made, and
    /// holds it. Further arguments are ignored; fewer than two, or a first that is not a Layer,
    /// raise "invalid argument".
    static SQLayerDraw* Create(HSQUIRRELVM v);

    /// Sets the opacity handed to the drawing object when it draws, stored unchanged (255 at
    /// start).
    void SetOpacity(int32_t opacity);
    /// The opacity; 255 once the layer has been released.
    int32_t GetOpacity();

private:
    DrawingProxy* m_proxy; // owned by the layer's object set
};
