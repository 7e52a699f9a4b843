#pragma once
// The script classes "Capture" and "Captured". A Capture is a layer whose capture view takes,
// each time the layer is drawn, its rectangle of the screen as drawn so far; it reads that
// picture back into a RawImage or a StructValue byte array as a thumbnail. A Captured is a layer
// that shows a Capture's picture with an opacity, optionally through an opacity map (an Image's
// first texture, or a texture of its own made from a RawImage), and holds the Capture alive.
#include <cstdint>
#include <memory>

#include "bind/core/layer/SQLayerBase.h"
#include "bind/core/sqbind/ObjectInfo.h"
#include "src/core/texture/MPSBTexture.h"
#include "src/core/view/MCapture.h"

class SQCapture : public SQLayerBase {
public:
    SQCapture(const sqobject::ObjectInfo& owner, int32_t width, int32_t height);

    // "Capture"([owner,] width, height).
    static SQCapture* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);
    // Reader for arguments: the Capture behind the value at `idx`, or null.
    static SQCapture* Get(HSQUIRRELVM v, SQInteger idx);

    MCapture* View() { return m_view; }

    // The view's position becomes (-x, -y).
    void SetViewOffset(float x, float y) { m_view->SetPosition(-x, -y); }
    // "storeThumbnail"(image [, scale]) or (array, width, height [, scale]).
    SQInteger StoreThumbnail(HSQUIRRELVM v);

private:
    MCapture* m_view; // owned by the layer's child set
};

class SQCaptured : public SQLayerBase {
public:
    SQCaptured(const sqobject::ObjectInfo& owner, const sqobject::ObjectInfo& capture, MCapture* view);
    // Deletes the raw map texture and lets the map's Image and the Capture go; the layer base
    // then removes the layer.
    ~SQCaptured() override;

    // "Captured"([owner,] capture).
    static SQCaptured* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    // Stores the flag and hands it to the view's filters.
    void SetSmoothing(uint8_t smoothing) override;

    float GetWidth() { return m_view->width; }
    float GetHeight() { return m_view->height; }
    void SetOpacity(int32_t opacity);
    int32_t GetOpacity() { return static_cast<int32_t>(m_view->opacity); }
    SQInteger SetOpacityMap(HSQUIRRELVM v);
    SQInteger SetOpacityMapRaw(HSQUIRRELVM v);
    void ResetOpacityMap();
    void SetOpacityMapSmoothing(bool smoothing);
    bool GetOpacityMapSmoothing() { return m_mapSmoothing; }
    void SetOpacityMapRepeat(float x, float y);
    void AnimateOpacity(int32_t opacity, int32_t frames, int32_t easing);

    MCaptured* View() { return m_view; }

private:
    // Takes the map off the view and lets the raw texture and the map's Image go.
    void DropMap();

    sqobject::ObjectInfo m_capture;
    MCaptured* m_view; // owned by the layer's locator
    bool m_mapSmoothing = false;
    std::unique_ptr<MPSBTexture, void (*)(MPSBTexture*)> m_rawMap{nullptr, &DeleteTextureObject};
    sqobject::ObjectInfo m_mapImage; // the Image whose texture is the map
};
